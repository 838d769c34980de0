#pragma once
// The system's explorer-style open and save dialog. The object is the child window of the
// dialog (the caller's child template, or an empty one the system makes): its message map gets
// the child's messages, its virtual handlers the dialog's notifications, and GetParent() is the
// system's dialog with its own controls (file list 1120, file-type list 1136, file-name box
// 1152 and its label 1090, file-type label 1089, OK and Cancel).
#include <windows.h>
// The common dialogs' declarations need the types above.
#include <commdlg.h>

#include <vector>

#include "mfc/Dialog.h"

namespace kuvo {

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // The filter is pairs of "name|patterns|", closed by one more "|".
    CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);
    ~CFileDialog() override;

    // IDOK, IDCANCEL, or 0 when the dialog failed (CommDlgExtendedError tells why; a buffer too
    // small for the selection is FNERR_BUFFERTOOSMALL and is a failure, never a cut name).
    INT_PTR DoModal() override;

    // The chosen file (OK only): full path, name, extension without the dot, title (name without
    // the extension).
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    // The folder shown while the dialog runs.
    CString GetFolderPath() const;
    // Every selected file of a multiple selection as a full path.
    std::vector<CString> GetPathNames() const;
    BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }

    // While the dialog runs: the system dialog's control of the id. Where the system shows the
    // file name in a combo box (1148, as Wine's dialog does) rather than the edit box 1152 of
    // older dialogs, 1152 gives that combo box; where the file list 1120 is a hidden place holder
    // of the shell's list view (1121), 1120 gives the view. Callers written for either dialog
    // find the control the user sees.
    CWnd* GetSystemControl(int id) const;
    void SetControlText(int id, const char* text);
    void HideControl(int id);
    void SetDefExt(const char* ext);

    // Notifications of the system dialog.
    virtual void OnInitDone() {}
    virtual void OnFileNameChange() {}
    virtual void OnFolderChange() {}
    virtual void OnTypeChange() {}
    // True keeps the dialog open (the name is refused).
    virtual BOOL OnFileNameOK() { return FALSE; }
    virtual UINT OnShareViolation(const char* path) { return OFN_SHAREWARN; }

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Ends the system's dialog with the result (IDOK makes DoModal answer IDOK); the child never
    // ends on its own, so OK and Cancel of a child template do nothing here.
    void EndDialog(int result);
    void OnOK() override {}
    void OnCancel() override {}

    OPENFILENAMEA m_ofn{};
    BOOL m_bOpenFileDialog;

protected:
    static UINT_PTR CALLBACK HookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    CString filter_;
    CString defaultExt_;
    std::vector<char> fileBuffer_;  // the default buffer; the caller may put its own in m_ofn
    char titleBuffer_[MAX_PATH] = {};
    int endedWith_ = 0;  // the result EndDialog gave, 0 when the system dialog ended itself
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
