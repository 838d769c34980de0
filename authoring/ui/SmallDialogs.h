#pragma once
// The small modal dialogs the windows of the authoring program share: the choice of one scene
// type of a category, a one-line text prompt, and the question with Yes, Yes All and Cancel.
#include <windows.h>

#include <cstdint>

#include "basic/simple/String.h"
#include "mfc/Dialog.h"

namespace kuvo {

class Workspace;

// "Select Scene Type": the scene types of one category in a drop-down list.
class CSelectSceneTypeDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 161;
    static constexpr int kListId = 1082;

    // The category by its index in the workspace's category order; the workspace is not owned.
    CSelectSceneTypeDlg(Workspace* workspace, uint32_t categoryIndex, CWnd* parent);
    // After OK: the index of the chosen scene type in the category's list, -1 when none was.
    int GetSelection() const { return selection_; }

    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    Workspace* workspace_;
    uint32_t category_;
    int selection_ = 0;
};

// A prompt, an edit line and OK, which is enabled only while the line is not empty. The caption
// is the title given.
class CTextPromptDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 104;
    static constexpr int kPromptId = 1014;
    static constexpr int kEditId = 1013;

    CTextPromptDlg(const String& prompt, const String& text, const String& title, CWnd* parent);
    // After OK the line's text; otherwise the initial text.
    String GetText() const { return text_; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    // Whenever the line changes: OK is enabled exactly while it is not empty.
    void OnTextChange();

private:
    String prompt_;
    String text_;
    String title_;
    DECLARE_MESSAGE_MAP()
};

// A message with the answers Yes (6), Yes All (4) and Cancel (2, also Escape and the close box).
class CYesAllDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 142;
    static constexpr int kMessageId = 1039;
    static constexpr int kYes = IDYES;
    static constexpr int kYesAll = 4;

    CYesAllDlg(const String& message, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnYes() { EndDialog(kYes); }
    void OnYesAll() { EndDialog(kYesAll); }

private:
    String message_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
