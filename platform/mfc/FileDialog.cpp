/*
 * Runs the system's open or save dialog and binds this object to the child window the system makes
 * inside it. DoModal points the system's structure at HookProc, which subclasses the child on
 * WM_INITDIALOG; from then on the dialog's notifications arrive in OnNotify and reach the virtual
 * handlers. The controls and the running selection belong to the parent of m_hWnd, so requests
 * about them go there. After the dialog closes, the path getters read the result from the buffer
 * in m_ofn.
 */
#include "mfc/FileDialog.h"

#include <cderr.h>
#include <dlgs.h>

#include <cstring>

#include "mfc/App.h"

namespace kuvo {

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

BEGIN_MESSAGE_MAP(CFileDialog, CDialog)
END_MESSAGE_MAP()

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : m_bOpenFileDialog(openFileDialog), fileBuffer_(MAX_PATH, '\0') {
    m_pParentWnd = parent;
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    // m_ofn keeps bare pointers, so the extension and the filter are copied into members that live
    // as long as it does.
    if (defaultExt) {
        defaultExt_ = defaultExt;
        m_ofn.lpstrDefExt = defaultExt_;
    }
    if (fileName) lstrcpynA(fileBuffer_.data(), fileName, int(fileBuffer_.size()));
    m_ofn.lpstrFile = fileBuffer_.data();
    m_ofn.nMaxFile = DWORD(fileBuffer_.size());
    m_ofn.lpstrFileTitle = titleBuffer_;
    m_ofn.nMaxFileTitle = sizeof titleBuffer_;
    if (filter) {
        // The system wants the pairs separated by terminators and closed by two.
        filter_ = filter;
        // In "Text|*.txt|" the last bar becomes the first closing terminator, and the string's own
        // terminator is the second.
        filter_.Replace('|', '\0');
        m_ofn.lpstrFilter = filter_;
    }
}

CFileDialog::~CFileDialog() = default;

UINT_PTR CALLBACK CFileDialog::HookProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) return 0;
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
    auto* dialog = reinterpret_cast<CFileDialog*>(ofn->lCustData);
    if (!dialog || CWnd::FromHandlePermanent(window)) return 0;
    dialog->SubclassWindow(window);
    // An exception must not unwind through the system code that called this hook, so it ends here
    // as debug output.
    try {
        dialog->OnInitDialog();
    } catch (const std::exception& e) {
        OutputDebugStringA(e.what());
    }
    return TRUE;
}

INT_PTR CFileDialog::DoModal() {
    // Set again because m_ofn is public and the caller may have replaced its flags; without the
    // hook the object would not be bound to the child and its handlers would stay silent.
    m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
    m_ofn.lpfnHook = &CFileDialog::HookProc;
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    if ((m_ofn.Flags & OFN_ENABLETEMPLATE) && !m_ofn.hInstance) m_ofn.hInstance = AfxGetResourceHandle();
    // Without a parent window the main window owns the dialog, but only if it is visible. The loop
    // then climbs from a child window to the top-level window that holds it.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner)
        if (CWnd* main = AfxGetMainWnd()) owner = ::IsWindowVisible(main->m_hWnd) ? main->m_hWnd : nullptr;
    while (owner && (::GetWindowLongPtrA(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
    m_ofn.hwndOwner = owner;
    // The buffer may be the caller's own, so its last byte is forced to a terminator before the
    // system reads the initial name from it.
    if (m_ofn.lpstrFile && m_ofn.nMaxFile > 0) m_ofn.lpstrFile[m_ofn.nMaxFile - 1] = '\0';
    endedWith_ = 0;
    const BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
    if (m_hWnd) UnsubclassWindow();
    // Ended from the child: the system answers with whatever result it was given.
    if (endedWith_) return endedWith_;
    if (ok) return IDOK;
    // A selection that did not fit leaves no name at all, rather than part of one.
    if (CommDlgExtendedError() != 0) {
        if (m_ofn.lpstrFile && m_ofn.nMaxFile > 0) m_ofn.lpstrFile[0] = '\0';
        return 0;
    }
    return IDCANCEL;
}

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<OFNOTIFYA*>(lParam);
    const UINT code = header->hdr.code;
    // The codes count down from CDN_FIRST, so CDN_LAST is the smaller number and the range test
    // looks reversed.
    if (code < CDN_LAST || code > CDN_FIRST) return CDialog::OnNotify(wParam, lParam, result);
    *result = 0;
    switch (code) {
        case CDN_INITDONE:
            OnInitDone();
            return TRUE;
        case CDN_SELCHANGE:
            OnFileNameChange();
            return TRUE;
        case CDN_FOLDERCHANGE:
            OnFolderChange();
            return TRUE;
        case CDN_TYPECHANGE:
            m_ofn.nFilterIndex = header->lpOFN ? header->lpOFN->nFilterIndex : m_ofn.nFilterIndex;
            OnTypeChange();
            return TRUE;
        case CDN_FILEOK: {
            // The system reads the refusal from the child's message result.
            *result = OnFileNameOK() ? 1 : 0;
            ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, *result);
            return TRUE;
        }
        case CDN_SHAREVIOLATION:
            *result = OnShareViolation(header->pszFile);
            ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, *result);
            return TRUE;
        default:
            return FALSE;
    }
}

void CFileDialog::EndDialog(int result) {
    if (!m_hWnd) return;
    // DoModal returns this value in place of the system's answer. A result of 0 counts as none,
    // and DoModal then goes by what the system reports.
    endedWith_ = result;
    ::EndDialog(::GetParent(m_hWnd), result);
}

CString CFileDialog::GetPathName() const {
    if (m_hWnd) {
        char path[MAX_PATH * 4] = {};
        if (::SendMessageA(::GetParent(m_hWnd), CDM_GETFILEPATH, sizeof path,
                           reinterpret_cast<LPARAM>(path)) > 0)
            return CString(path);
        return CString();
    }
    if (!m_ofn.lpstrFile) return CString();
    // nFileOffset is where the first name starts. It is 8 both for "C:\docs\a.txt" and for
    // "C:\docs" followed by a terminator and "a.txt"; the byte at 7 is a backslash in the first
    // and a terminator in the second, which marks a multiple selection. Only the first name is
    // returned then.
    const char* buffer = m_ofn.lpstrFile;
    // A multiple selection: the folder, then each name after its own terminator.
    if (m_ofn.nFileOffset > 0 && buffer[m_ofn.nFileOffset - 1] == '\0') {
        CString folder = buffer;
        if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '\\') folder += '\\';
        return folder + (buffer + m_ofn.nFileOffset);
    }
    return CString(buffer);
}

std::vector<CString> CFileDialog::GetPathNames() const {
    std::vector<CString> paths;
    if (!m_ofn.lpstrFile || !m_ofn.lpstrFile[0]) return paths;
    const char* buffer = m_ofn.lpstrFile;
    if (m_ofn.nFileOffset > 0 && buffer[m_ofn.nFileOffset - 1] == '\0') {
        CString folder = buffer;
        if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '\\') folder += '\\';
        // An empty name ends the list: it is the second of the two terminators that close the
        // buffer.
        for (const char* name = buffer + m_ofn.nFileOffset; *name; name += std::strlen(name) + 1)
            paths.push_back(folder + name);
    } else {
        paths.push_back(CString(buffer));
    }
    return paths;
}

CString CFileDialog::GetFileName() const {
    const CString path = GetPathName();
    // Without a backslash the search gives -1, so Mid starts at 0 and keeps the whole string.
    return path.Mid(path.ReverseFind('\\') + 1);
}

CString CFileDialog::GetFileExt() const {
    const CString name = GetFileName();
    // Only the last dot counts: "a.tar.gz" has the extension "gz", and GetFileTitle makes it
    // "a.tar".
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
    if (!m_hWnd) return CString();
    char path[MAX_PATH * 4] = {};
    if (::SendMessageA(::GetParent(m_hWnd), CDM_GETFOLDERPATH, sizeof path, reinterpret_cast<LPARAM>(path)) <=
        0)
        return CString();
    return CString(path);
}

namespace {

// The id the system dialog really uses for the control asked for: the file name in the combo
// box where there is no edit box, the file list in the shell's view where the list box is only a
// hidden placeholder for it.
int SystemControlId(HWND system, int id) {
    if (id == edt1 && !::GetDlgItem(system, edt1) && ::GetDlgItem(system, cmb13)) return cmb13;
    if (id == lst1) {
        HWND list = ::GetDlgItem(system, lst1);
        if ((!list || !(::GetWindowLongPtrA(list, GWL_STYLE) & WS_VISIBLE)) && ::GetDlgItem(system, lst2))
            return lst2;
    }
    return id;
}

}  // namespace

CWnd* CFileDialog::GetSystemControl(int id) const {
    if (!m_hWnd) return nullptr;
    HWND system = ::GetParent(m_hWnd);
    return CWnd::FromHandle(::GetDlgItem(system, SystemControlId(system, id)));
}

void CFileDialog::SetControlText(int id, const char* text) {
    if (!m_hWnd) return;
    HWND system = ::GetParent(m_hWnd);
    ::SendMessageA(system, CDM_SETCONTROLTEXT, SystemControlId(system, id), reinterpret_cast<LPARAM>(text));
}

void CFileDialog::HideControl(int id) {
    if (!m_hWnd) return;
    HWND system = ::GetParent(m_hWnd);
    ::SendMessageA(system, CDM_HIDECONTROL, SystemControlId(system, id), 0);
}

void CFileDialog::SetDefExt(const char* ext) {
    // Before the dialog runs this does nothing; the extension then comes from the constructor.
    if (m_hWnd) ::SendMessageA(::GetParent(m_hWnd), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(ext));
}

}  // namespace kuvo
