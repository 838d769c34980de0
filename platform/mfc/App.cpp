/*
 * Starts, runs and ends an application and its threads. AfxWinMain fills in the application object
 * and calls InitApplication and InitInstance; Run then pumps messages and spends quiet time in
 * OnIdle until WM_QUIT leads to ExitInstance. The application object must exist before AfxWinMain,
 * because its constructor sets the global pointer that the Afx functions read. Settings go to the
 * registry once SetRegistryKey has named a key and to an initialization file before that, and the
 * recent file list is stored through the same calls.
 */
#include "mfc/App.h"

#include <process.h>

#include <cstdio>
#include <cstring>

#include "mfc/DocView.h"
#include "mfc/FileDialog.h"
#include "mfc/Frame.h"

namespace kuvo {

namespace {

CWinApp* theApp = nullptr;
HINSTANCE instanceHandle = nullptr;
HINSTANCE resourceHandle = nullptr;
// One pointer per thread, null in a thread that never bound a CWinThread to itself.
thread_local CWinThread* currentThread = nullptr;

}  // namespace

CWinApp* AfxGetApp() { return theApp; }

// A thread without its own object gets the application, and so AfxGetMainWnd gives it the
// application's main window.
CWinThread* AfxGetThread() { return currentThread ? currentThread : theApp; }

CWnd* AfxGetMainWnd() {
    CWinThread* thread = AfxGetThread();
    return thread ? thread->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    if (!instanceHandle) instanceHandle = GetModuleHandleA(nullptr);
    return instanceHandle;
}

// Resources come from the program itself until AfxSetResourceHandle names another module; setting
// null goes back to the program.
HINSTANCE AfxGetResourceHandle() { return resourceHandle ? resourceHandle : AfxGetInstanceHandle(); }

void AfxSetResourceHandle(HINSTANCE module) { resourceHandle = module; }

// Tries the application's name, then the title string resource, then the program's file name
// without folder and extension.
CString AfxGetAppTitle() {
    if (theApp && theApp->m_pszAppName && *theApp->m_pszAppName) return CString(theApp->m_pszAppName);
    CString title;
    if (title.LoadString(AFX_IDS_APP_TITLE)) return title;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(AfxGetInstanceHandle(), path, MAX_PATH);
    CString name = path;
    name = name.Mid(name.ReverseFind('\\') + 1);
    const int dot = name.ReverseFind('.');
    // A dot at position 0 is part of the name: "Editor.exe" gives "Editor", but ".exe" stays
    // whole.
    return dot > 0 ? name.Left(dot) : name;
}

void AfxDeleteTempMaps() {
    CWnd::DeleteTempMap();
    CMenu::DeleteTempMap();
    CDC::DeleteTempMap();
}

namespace {

// Picks the owner so that the box comes up over an open dialog: the main window's last active
// pop-up, else the thread's active window. A disabled window is not used, and the box then has no
// owner.
int DefaultMessageBox(const char* text, UINT type) {
    HWND owner = nullptr;
    if (CWnd* main = AfxGetMainWnd()) {
        if (main->m_hWnd) owner = ::GetLastActivePopup(main->m_hWnd);
    }
    if (!owner) owner = ::GetActiveWindow();
    if (owner && !::IsWindowEnabled(owner)) owner = nullptr;
    const CString title = AfxGetAppTitle();
    return ::MessageBoxA(owner, text ? text : "", title, type);
}

}  // namespace

int AfxMessageBox(const char* text, UINT type, UINT helpId) {
    if (theApp) return theApp->DoMessageBox(text, type, helpId);
    return DefaultMessageBox(text, type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
    CString text;
    text.LoadString(promptId);
    // Without a help id of its own the message uses the id of its text.
    return AfxMessageBox(text, type, helpId == UINT(-1) ? promptId : helpId);
}

// --- Threads -----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

const AFX_MSGMAP* CWinThread::GetThisMessageMap() {
    // Holds just the closing entry: the class handles no message itself, and the search goes on in
    // the map of CCmdTarget.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWinThread::GetMessageMap() const { return GetThisMessageMap(); }

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}

CWinThread::~CWinThread() {
    // Closes the handle only; a thread that is still running goes on.
    if (m_hThread) CloseHandle(m_hThread);
    // Clears the pointer of the calling thread alone. A delete from another thread leaves the slot
    // of the thread described here as it is.
    if (currentThread == this) currentThread = nullptr;
}

CWinThread* CWinThread::GetCurrent() { return currentThread; }

// Must run on the thread that the object stands for, since both the pointer and the id are those
// of the caller.
void CWinThread::BindToCallingThread() {
    currentThread = this;
    m_nThreadID = GetCurrentThreadId();
}

// Runs on the new thread. A plain procedure gives the exit code itself; otherwise InitInstance
// decides between the message loop and an immediate ExitInstance.
unsigned __stdcall CWinThread::ThreadEntry(void* self) {
    auto* thread = static_cast<CWinThread*>(self);
    thread->BindToCallingThread();
    unsigned code = 0;
    try {
        if (thread->m_pfnThreadProc) {
            code = thread->m_pfnThreadProc(thread->m_pThreadParams);
        } else if (thread->InitInstance()) {
            code = unsigned(thread->Run());
        } else {
            code = unsigned(thread->ExitInstance());
        }
    } catch (...) {
        // A thread's exception must not end the process from inside the system's thread start.
        code = unsigned(-1);
    }
    AfxDeleteTempMaps();
    // Cleared before the delete, so nothing on this thread can find an object that is going away.
    currentThread = nullptr;
    // With m_bAutoDelete set, the pointer others hold is dead from here on. The exit code is a
    // local and can still be returned.
    if (thread->m_bAutoDelete) delete thread;
    return code;
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
    unsigned id = 0;
    // Started suspended so that m_hThread is set before the thread may delete the object.
    const uintptr_t handle =
        _beginthreadex(security, stackSize, &CWinThread::ThreadEntry, this, flags | CREATE_SUSPENDED, &id);
    // _beginthreadex reports failure with 0. The object is left to the caller, who has to delete
    // it.
    if (!handle) return FALSE;
    m_hThread = reinterpret_cast<HANDLE>(handle);
    m_nThreadID = id;
    // Once resumed, the thread may finish and delete this object at any moment, so no member is
    // touched after this line.
    if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
    return TRUE;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security) {
    auto* thread = new CWinThread(proc, param);
    // Kept suspended whatever the caller asked for, so that the object surely still exists when
    // the priority is set. It is resumed afterwards unless the caller wanted it suspended.
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, security)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if (!(flags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

CWinThread* AfxBeginThread(const CRuntimeClass* threadClass, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security) {
    // This check makes the cast below valid: CreateObject returns an object of whatever class was
    // passed.
    if (!threadClass || !threadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
    auto* thread = static_cast<CWinThread*>(threadClass->CreateObject());
    if (!thread) return nullptr;
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, security)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if (!(flags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

int CWinThread::ExitInstance() {
    AfxDeleteTempMaps();
    // After PostQuitMessage(3) the last message is WM_QUIT and the result is 3. If no loop ran, as
    // after a failed InitInstance, m_nExitCode is returned.
    return int(m_msgCur.message == WM_QUIT ? m_msgCur.wParam : m_nExitCode);
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
    // Paint and the system's caret timer come all the time and change no command state.
    return msg->message != WM_PAINT && msg->message != 0x0118;
}

BOOL CWinThread::PumpMessage() {
    // GetMessage returns 0 for WM_QUIT, and FALSE then ends Run. m_msgCur keeps that message for
    // ExitInstance to read the code from.
    if (!::GetMessageA(&m_msgCur, nullptr, 0, 0)) return FALSE;
    // A message that was used up here, such as an accelerator key, must be neither translated nor
    // dispatched again.
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageA(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
    // Messages posted to the thread itself have no window to translate them.
    if (!msg->hwnd) return FALSE;
    CWnd* main = GetMainWnd();
    HWND stop = main ? main->m_hWnd : nullptr;
    if (CWnd::WalkPreTranslateTree(stop, msg)) return TRUE;
    // Windows outside the main window (floating bars, modeless dialogs) still get its
    // accelerators.
    if (stop && msg->hwnd != stop && !::IsChild(stop, msg->hwnd) && main->PreTranslateMessage(msg))
        return TRUE;
    return FALSE;
}

// For callers that have no thread object at hand. If there is not even an application, only the
// windows themselves are asked, with no window to stop at.
BOOL CWinThread::PreTranslateForThread(MSG* msg) {
    if (CWinThread* thread = AfxGetThread()) return thread->PreTranslateMessage(msg);
    return CWnd::WalkPreTranslateTree(nullptr, msg);
}

// Idle work in two steps. Count 0 refreshes the command state of visible windows and asks for
// another call; count 1 drops the temporary wrapper objects and returns FALSE, which ends the idle
// phase.
BOOL CWinThread::OnIdle(LONG count) {
    if (count <= 0) {
        CWnd* main = GetMainWnd();
        if (main && main->m_hWnd && ::IsWindowVisible(main->m_hWnd)) {
            main->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
            main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
        }
        // Floating bars are top-level windows owned by the frame, not its descendants.
        if (main && main->IsFrameWnd()) static_cast<CFrameWnd*>(main)->UpdateFloatingBars();
        return TRUE;
    }
    AfxDeleteTempMaps();
    return FALSE;
}

int CWinThread::Run() {
    bool idle = true;
    LONG count = 0;
    MSG peek;
    for (;;) {
        // With an empty queue OnIdle runs with 0 and then 1, after which idle is false and
        // PumpMessage waits. A message that arrives in between stops the idle work, because the
        // queue is looked at before each call.
        while (idle && !::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(count++)) idle = false;
        do {
            if (!PumpMessage()) return ExitInstance();
            // Only messages that may change command state start a new idle phase at 0. If paint
            // messages did so too, each repaint would refresh all commands again.
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                count = 0;
            }
        } while (::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

// --- Command line ------------------------------------------------------------------------------

std::vector<CString> AfxSplitCommandLine(const char* line) {
    // Splits at blanks and tabs outside quotes and drops the quotes: /p "C:\My Files\a.txt" gives
    // "/p" and "C:\My Files\a.txt". A backslash has no special meaning, and an unclosed quote runs
    // to the end of the line.
    std::vector<CString> tokens;
    if (!line) return tokens;
    CString token;
    bool quoted = false, any = false;
    for (const char* p = line; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            // Makes an empty pair of quotes count as an argument, while several blanks in a row
            // still add nothing.
            any = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (any) tokens.push_back(token);
            token.Empty();
            any = false;
        } else {
            token += *p;
            any = true;
        }
    }
    if (any) tokens.push_back(token);
    return tokens;
}

// Takes one argument, with the leading sign of a flag already removed. Flags are compared without
// regard to case, and unknown ones are ignored.
void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL last) {
    if (flag) {
        if (lstrcmpiA(param, "Embedding") == 0 || lstrcmpiA(param, "Automation") == 0) {
            m_bRunEmbedded = TRUE;
            m_bShowSplash = FALSE;
        } else if (lstrcmpiA(param, "p") == 0) {
            m_nShellCommand = FilePrint;
        } else if (lstrcmpiA(param, "Unregister") == 0 || lstrcmpiA(param, "Unregserver") == 0) {
            m_nShellCommand = AppUnregister;
        }
        return;
    }
    if (m_strFileName.IsEmpty()) {
        m_strFileName = param;
        // Only the initial command is turned into opening, so "/p a.txt" remains a print command
        // with a file name. Further names are ignored.
        if (m_nShellCommand == FileNew) m_nShellCommand = FileOpen;
    }
}

// --- The application ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, OnOpenRecentFile)
ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) {
    theApp = this;
    if (appName) m_strAppName = appName;
    // Points into the string's own buffer, so it has to be set again whenever m_strAppName
    // changes, as AfxWinInit does.
    m_pszAppName = m_strAppName;
    // The thread code must never delete the application object, whose lifetime belongs to whoever
    // declared it.
    m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp() {
    // The application owns the templates handed to AddDocTemplate.
    for (CDocTemplate* t : templates_) delete t;
    templates_.clear();
    if (m_hDialogBrush) DeleteObject(m_hDialogBrush);
    if (theApp == this) theApp = nullptr;
}

BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    instanceHandle = instance ? instance : GetModuleHandleA(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    CWinApp* app = theApp;
    // Without an application object the handle and the common controls are still set up.
    // AfxWinMain checks for the object separately.
    if (!app) return TRUE;
    app->m_hInstance = instanceHandle;
    app->m_hPrevInstance = previous;
    app->m_lpCmdLine = commandLine;
    app->m_nCmdShow = show;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(instanceHandle, path, MAX_PATH);
    CString exe = path;
    exe = exe.Mid(exe.ReverseFind('\\') + 1);
    const int dot = exe.ReverseFind('.');
    app->m_strExeName = dot > 0 ? exe.Left(dot) : exe;
    app->m_pszExeName = app->m_strExeName;
    // Fills in only what is still empty, so a name given to the constructor wins over the string
    // resource and the program's name.
    if (app->m_strAppName.IsEmpty()) {
        CString title;
        app->m_strAppName = title.LoadString(AFX_IDS_APP_TITLE) ? title : app->m_strExeName;
        app->m_pszAppName = app->m_strAppName;
    }
    if (app->m_strProfileName.IsEmpty()) {
        // A bare name: the system's folder for initialization files holds it.
        app->m_strProfileName = app->m_strExeName + ".INI";
        app->m_pszProfileName = app->m_strProfileName;
    }
    // The main thread was not created here, so there is no handle for the destructor to close.
    app->m_hThread = nullptr;
    app->m_nThreadID = GetCurrentThreadId();
    currentThread = app;
    return TRUE;
}

int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    CWinApp* app = AfxGetApp();
    if (!AfxWinInit(instance, previous, commandLine, show) || !app) return -1;
    if (!app->InitApplication()) return app->ExitInstance();
    if (!app->InitInstance()) {
        // What InitInstance made before it failed is undone there.
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}

int CWinApp::ExitInstance() {
    // Saved before the base class ends, and also when InitInstance failed after the list had been
    // loaded.
    if (recent_) recent_->WriteList(this);
    return CWinThread::ExitInstance();
}

BOOL CWinApp::OnIdle(LONG count) { return CWinThread::OnIdle(count); }

int CWinApp::Run() {
    if (!m_pMainWnd) {
        // Without a main window nothing would ever end the loop.
        ::PostQuitMessage(0);
    }
    return CWinThread::Run();
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) {
    if (docTemplate) {
        docTemplate->LoadTemplate();
        templates_.push_back(docTemplate);
    }
}

CDocument* CWinApp::OpenDocumentFile(const char* fileName) {
    if (templates_.empty()) return nullptr;
    // The first template opens every file, whatever its extension; the others are used for the
    // dialog's filter and for saving and closing.
    return templates_.front()->OpenDocumentFile(fileName);
}

BOOL CWinApp::SaveAllModified() {
    // Stops at the first template that refuses. Those before it have already been asked.
    for (CDocTemplate* t : templates_)
        if (!t->SaveAllModified()) return FALSE;
    return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL endSession) {
    for (CDocTemplate* t : templates_) t->CloseAllDocuments(endSession);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    const std::vector<CString> tokens = AfxSplitCommandLine(m_lpCmdLine);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const CString& t = tokens[i];
        const bool flag = !t.IsEmpty() && (t[0] == '-' || t[0] == '/');
        // "/p a.txt" becomes ParseParam("p", TRUE, FALSE) and ParseParam("a.txt", FALSE, TRUE).
        // The quotes are gone by now, so a quoted name that starts with a dash counts as a flag
        // too.
        info.ParseParam(flag ? t.Mid(1) : t, flag, i + 1 == tokens.size());
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
        case CCommandLineInfo::FileNew:
            // Sent as a command first, so that an application's own handler for it is used;
            // OnFileNew is the fallback.
            if (!OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr)) OnFileNew();
            return m_pMainWnd != nullptr;
        case CCommandLineInfo::FileOpen:
            return OpenDocumentFile(info.m_strFileName) != nullptr && m_pMainWnd != nullptr;
        case CCommandLineInfo::FileNothing:
            return TRUE;
        // Printing and unregistering are recognized on the command line but not carried out here,
        // so the caller gets FALSE.
        default:
            return FALSE;
    }
}

void CWinApp::OnFileNew() {
    if (templates_.empty()) return;
    templates_.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
    CString filter;
    for (CDocTemplate* t : templates_) {
        CString name, ext;
        // Adds a pair such as "Text Files|*.txt|" for a template with the extension ".txt".
        // Templates without an extension are left out, and the closing "||" of the last entry ends
        // the list.
        if (t->GetDocString(name, CDocTemplate::filterName) &&
            t->GetDocString(ext, CDocTemplate::filterExt) && !ext.IsEmpty())
            filter += name + "|*" + ext + "|";
    }
    filter += "All Files (*.*)|*.*||";
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter, m_pMainWnd);
    if (dialog.DoModal() != IDOK) return;
    OpenDocumentFile(dialog.GetPathName());
}

void CWinApp::OnAppExit() {
    // Asks the main window to close instead of quitting, so its close handling still decides.
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

BOOL CWinApp::OnOpenRecentFile(UINT id) {
    if (!recent_) return FALSE;
    const int index = int(id - ID_FILE_MRU_FILE1);
    if (index < 0 || index >= recent_->GetCount()) return FALSE;
    // A copy, because opening the document can reorder the list through AddToRecentFileList.
    const CString path = (*recent_)[index];
    if (!OpenDocumentFile(path)) recent_->Remove(index);
    return TRUE;
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* ui) {
    if (!recent_) {
        ui->Enable(FALSE);
        return;
    }
    recent_->UpdateMenu(ui);
}

void CWinApp::AddToRecentFileList(const char* path) {
    if (recent_) recent_->Add(path);
}

// Reads the list at once, so SetRegistryKey has to come first if the list is kept in the registry.
// A maximum of 0 removes the list.
void CWinApp::LoadStdProfileSettings(UINT maxRecent) {
    if (maxRecent == 0) {
        recent_.reset();
        return;
    }
    // The menu range from ID_FILE_MRU_FILE1 to ID_FILE_MRU_FILE16 has room for 16 entries.
    if (maxRecent > 16) maxRecent = 16;
    recent_ =
        std::make_unique<CRecentFileList>(ID_FILE_MRU_FILE1, "Recent File List", "File%d", int(maxRecent));
    recent_->ReadList(this);
}

void CWinApp::SetRegistryKey(const char* key) {
    m_strRegistryKey = key ? key : "";
    // This pointer is the switch for the profile functions: null means the initialization file,
    // anything else the registry.
    m_pszRegistryKey = m_strRegistryKey.IsEmpty() ? nullptr : m_strRegistryKey.GetString();
    // In the registry the profile name is a key below the registry key, so the plain application
    // name replaces the file name.
    m_strProfileName = m_strAppName;
    m_pszProfileName = m_strProfileName;
}

// Opens Software, then the registry key, the profile name and the section under the current user.
// Reading never creates a missing section. The caller closes the key, or gets null on failure.
HKEY CWinApp::AppKey(const char* section, bool create) {
    CString path = CString("Software\\") + m_strRegistryKey + "\\" + m_strProfileName + "\\" + section;
    HKEY key = nullptr;
    LONG status = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                           nullptr, &key, nullptr)
                         : RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    return status == ERROR_SUCCESS ? key : nullptr;
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) {
    if (m_pszRegistryKey) {
        HKEY key = AppKey(section, false);
        if (!key) return UINT(defaultValue);
        DWORD value = 0, type = 0, size = sizeof value;
        const LONG status =
            RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        // A value of another type, or one too large for a DWORD, gives the default just like a
        // missing one.
        return status == ERROR_SUCCESS && type == REG_DWORD ? UINT(value) : UINT(defaultValue);
    }
    return GetPrivateProfileIntA(section, entry, defaultValue, m_pszProfileName);
}

CString CWinApp::GetProfileString(const char* section, const char* entry, const char* defaultValue) {
    if (m_pszRegistryKey) {
        HKEY key = AppKey(section, false);
        if (!key) return CString(defaultValue);
        char buffer[4096] = {};
        // One byte of the zeroed buffer is held back, so a value stored without its terminator
        // still ends. Text that does not fit gives the default.
        DWORD type = 0, size = sizeof buffer - 1;
        const LONG status =
            RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS && type == REG_SZ ? CString(buffer) : CString(defaultValue);
    }
    char buffer[4096] = {};
    GetPrivateProfileStringA(section, entry, defaultValue ? defaultValue : "", buffer, sizeof buffer,
                             m_pszProfileName);
    return CString(buffer);
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value) {
    if (m_pszRegistryKey) {
        HKEY key = AppKey(section, true);
        if (!key) return FALSE;
        const DWORD v = DWORD(value);
        const LONG status =
            RegSetValueExA(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return WritePrivateProfileStringA(section, entry, text, m_pszProfileName);
}

// A null entry empties the whole section, and a null value removes the one entry. Both branches
// follow the meaning that the file function gives to null.
BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value) {
    if (m_pszRegistryKey) {
        HKEY key = AppKey(section, true);
        if (!key) return FALSE;
        LONG status;
        if (!entry)
            status = RegDeleteTreeA(key, nullptr);
        else if (!value)
            status = RegDeleteValueA(key, entry);
        else
            status = RegSetValueExA(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                    DWORD(std::strlen(value) + 1));
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }
    return WritePrivateProfileStringA(section, entry, value, m_pszProfileName);
}

void CWinApp::SetDialogBkColor(COLORREF background, COLORREF text) {
    // The application owns the brush, so the previous one is deleted before it is replaced.
    if (m_hDialogBrush) DeleteObject(m_hDialogBrush);
    m_hDialogBrush = CreateSolidBrush(background);
    m_colorDialogText = text;
}

HCURSOR CWinApp::LoadCursor(UINT id) const {
    return ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)); }

int CWinApp::DoMessageBox(const char* prompt, UINT type, UINT helpId) {
    return DefaultMessageBox(prompt, type);
}

// --- Recent files ------------------------------------------------------------------------------

CRecentFileList::CRecentFileList(UINT start, const char* section, const char* entryFormat, int size)
    : start_(start), section_(section), entryFormat_(entryFormat), size_(size) {}

// Puts the path in front and drops an older copy, compared without regard to case. With a limit of
// 4 and the list a, b, c, d, adding C gives C, a, b, d, while adding e gives e, a, b, c.
void CRecentFileList::Add(const char* path) {
    if (!path || !*path) return;
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i].CompareNoCase(path) == 0) {
            files_.erase(files_.begin() + long(i));
            break;
        }
    files_.insert(files_.begin(), CString(path));
    if (int(files_.size()) > size_) files_.resize(size_t(size_));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < GetCount()) files_.erase(files_.begin() + index);
}

void CRecentFileList::ReadList(CWinApp* app) {
    files_.clear();
    for (int i = 0; i < size_; ++i) {
        CString entry;
        entry.Format(entryFormat_, i + 1);
        CString path = app->GetProfileString(section_, entry);
        // Empty slots are skipped, so stored entries File1 and File3 become positions 0 and 1.
        if (!path.IsEmpty()) files_.push_back(path);
    }
}

void CRecentFileList::WriteList(CWinApp* app) const {
    for (int i = 0; i < size_; ++i) {
        CString entry;
        entry.Format(entryFormat_, i + 1);
        // Slots past the end are written as null, which removes them: with 2 files and a size of
        // 4, File3 and File4 go, and no old path comes back at the next start.
        app->WriteProfileString(section_, entry, i < GetCount() ? files_[size_t(i)].GetString() : nullptr);
    }
}

// Rebuilds the file entries in place each time the menu is updated. Without a menu only the
// enabled state is set.
void CRecentFileList::UpdateMenu(CCmdUI* ui) {
    CMenu* menu = ui->m_pMenu;
    if (!menu) {
        ui->Enable(GetCount() > 0);
        return;
    }
    // Keeps the original text of the item before it is deleted below, because that text is shown
    // greyed whenever the list is empty.
    if (placeholder_.IsEmpty()) menu->GetMenuString(ui->m_nIndex, placeholder_, MF_BYPOSITION);
    // Removes every id of the range, so entries of an earlier, longer list go as well.
    for (UINT id = start_; id < start_ + UINT(size_); ++id) menu->DeleteMenu(id, MF_BYCOMMAND);
    const UINT at = ui->m_nIndex;
    if (files_.empty()) {
        menu->InsertMenu(at, MF_BYPOSITION | MF_STRING | MF_GRAYED, start_, placeholder_);
        return;
    }
    for (int i = 0; i < GetCount(); ++i) {
        CString text;
        text.Format("&%d %s", i + 1, files_[size_t(i)].GetString());
        menu->InsertMenu(at + UINT(i), MF_BYPOSITION | MF_STRING, start_ + UINT(i), text);
    }
    // The update loop goes on after the entries just put in.
    ui->m_nIndex = at + UINT(GetCount()) - 1;
    ui->m_nIndexMax = UINT(menu->GetMenuItemCount());
    ui->m_bEnableChanged = TRUE;
}

}  // namespace kuvo
