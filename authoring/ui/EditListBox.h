#pragma once
// A list box whose lines can be renamed in place: a click on a line that already was selected,
// or the release of F2, opens an edit field over the line; the field ends when it loses the
// focus (Enter gives the focus back to the list). The parent decides whether the new text is
// taken through a WM_NOTIFY of code kEndEdit.
#include <windows.h>

#include <vector>

#include "mfc/Controls.h"

namespace kuvo {

// What the list box sends its parent when an edit ends: the header (the list box, its id,
// kEndEdit), then the new text. The parent answers non-zero to accept it.
struct EditListNotify {
    NMHDR header;
    const char* text;  // zero-terminated, valid during the call
};

class CEditListBox : public CListBox {
public:
    static constexpr UINT kEndEdit = 6;
    static constexpr int kEditId = 1;

    CEditListBox();
    ~CEditListBox() override;

    // Opens the edit field over the line (any open one ends first); false for a line that is
    // not there.
    BOOL BeginEdit(int index);
    // The line being edited (also while its end is notified), -1 when none is.
    int EditedLine() const { return editing_ >= 0 ? editing_ : ending_; }
    // Puts the text in place of the line, keeping its item data, and selects it.
    void ReplaceLine(int index, const char* text);
    // The edit field while a line is being edited, else null.
    HWND EditWindow() const { return editing_ >= 0 ? edit_.m_hWnd : nullptr; }

    void OnSelChange();
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnEditKillFocus();

private:
    // The edit field: Enter, pressed or released, hands the focus back to the list.
    class Field : public CEdit {
    public:
        void OnKeyDown(UINT key, UINT repeat, UINT flags);
        void OnKeyUp(UINT key, UINT repeat, UINT flags);
        void OnChar(UINT key, UINT repeat, UINT flags);
        DECLARE_MESSAGE_MAP()
    };

    void EndEdit();
    LRESULT OnDestroyField(WPARAM, LPARAM);
    void RememberSelection();

    Field edit_;
    int editing_ = -1;
    int ending_ = -1;
    int rememberedCount_ = 0;
    std::vector<int> rememberedSelection_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
