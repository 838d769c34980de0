#pragma once
// The small modal dialogs the windows of the authoring program share: the choice of one scene
// type of a category, a one-line text prompt, and the question with Yes, Yes All and Cancel.
#include <windows.h>

#include <cstdint>

#include "basic/simple/String.h"
#include "ui/ProgramDialog.h"

namespace kuvo {

class Workspace;

// "Select Scene Type": the scene types of one category in a drop-down list.
class CSelectSceneTypeDlg : public ProgramDialog {
public:
    static constexpr uint16_t kTemplate = 161;
    static constexpr int kListId = 1082;

    // The category by its index in the workspace's category order; the workspace is not owned.
    CSelectSceneTypeDlg(Workspace* workspace, uint32_t categoryIndex, HWND parent);
    // After OK: the index of the chosen scene type in the category's list, -1 when none was.
    int GetSelection() const { return selection_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    Workspace* workspace_;
    uint32_t category_;
    int selection_ = 0;
};

// A prompt, an edit line and OK, which is enabled only while the line is not empty. The caption
// is the title given.
class CTextPromptDlg : public ProgramDialog {
public:
    static constexpr uint16_t kTemplate = 104;
    static constexpr int kPromptId = 1014;
    static constexpr int kEditId = 1013;

    CTextPromptDlg(const String& prompt, const String& text, const String& title, HWND parent);
    // After OK the line's text; otherwise the initial text.
    String GetText() const { return text_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(UINT notifyCode, UINT id) override;

private:
    String prompt_;
    String text_;
    String title_;
};

// A message with the answers Yes (6), Yes All (4) and Cancel (2, also Escape and the close box).
class CYesAllDlg : public ProgramDialog {
public:
    static constexpr uint16_t kTemplate = 142;
    static constexpr int kMessageId = 1039;
    static constexpr int kYes = IDYES;
    static constexpr int kYesAll = 4;

    CYesAllDlg(const String& message, HWND parent);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(UINT notifyCode, UINT id) override;

private:
    String message_;
};

}  // namespace kuvo
