#pragma once
// The application layer of the class library: threads with a message loop (idle time updates the
// state of the main window's bars), the application object (one a module) with its profile,
// recent files, document templates and command line, message boxes captioned with the
// application's title, and worker threads.
#include <windows.h>

#include <memory>
#include <vector>

#include "mfc/Wnd.h"

namespace kuvo {

class CDocTemplate;
class CDocument;
class CRecentFileList;

using AFX_THREADPROC = UINT(__cdecl*)(LPVOID);

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    // A worker thread that runs proc(param) (AfxBeginThread).
    CWinThread(AFX_THREADPROC proc, LPVOID param);
    ~CWinThread() override;

    // Starts the thread (suspended with CREATE_SUSPENDED).
    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
    BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
    operator HANDLE() const { return m_hThread; }

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance();
    // The message loop: idle work while the queue is empty, then the messages, until WM_QUIT.
    virtual int Run();
    // Idle work: count 0 updates the main window's bars; later counts free temporary wrappers.
    // True while more idle work is wanted.
    virtual BOOL OnIdle(LONG count);
    virtual BOOL PreTranslateMessage(MSG* msg);
    // One message from the queue, translated and dispatched; false on WM_QUIT.
    virtual BOOL PumpMessage();
    virtual BOOL IsIdleMessage(MSG* msg);
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }

    // The thread object of the calling thread, or null.
    static CWinThread* GetCurrent();
    // PreTranslateMessage of the calling thread's object, or the window tree's without one (for
    // modal loops of the library).
    static BOOL PreTranslateForThread(MSG* msg);

    CWnd* m_pMainWnd = nullptr;
    CWnd* m_pActiveWnd = nullptr;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;  // the object is deleted when its thread ends
    MSG m_msgCur{};
    int m_nExitCode = 0;

protected:
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    static unsigned __stdcall ThreadEntry(void* self);
    void BindToCallingThread();
};

// A worker thread running proc(param); the object deletes itself when the thread ends unless the
// caller clears m_bAutoDelete (start suspended to do so safely). Null when it cannot start.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
// A thread with a message loop of its own, of a class derived from CWinThread.
CWinThread* AfxBeginThread(const CRuntimeClass* threadClass, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);

// What the command line asks for.
class CCommandLineInfo : public CObject {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
    ~CCommandLineInfo() override = default;
    // One token: a switch (flag set, the leading "-" or "/" dropped) or a parameter.
    virtual void ParseParam(const char* param, BOOL flag, BOOL last);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    CString m_strFileName;
    CString m_strPrinterName;
};

// Splits a command line into tokens at blanks outside double quotes; the quotes are dropped.
std::vector<CString> AfxSplitCommandLine(const char* line);

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitApplication() { return TRUE; }
    BOOL InitInstance() override { return TRUE; }
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;
    int Run() override;

    // Document templates and documents.
    void AddDocTemplate(CDocTemplate* docTemplate);
    const std::vector<CDocTemplate*>& GetDocTemplates() const { return templates_; }
    virtual CDocument* OpenDocumentFile(const char* fileName);
    virtual BOOL SaveAllModified();
    void CloseAllDocuments(BOOL endSession);

    // The command line.
    void ParseCommandLine(CCommandLineInfo& info);
    // A new document, the file to open, ...; false when it failed or left no main window.
    BOOL ProcessShellCommand(CCommandLineInfo& info);

    // The profile: the registry below HKEY_CURRENT_USER\Software\<key>\<application> once
    // SetRegistryKey was called, else the initialization file m_pszProfileName.
    void SetRegistryKey(const char* key);
    UINT GetProfileInt(const char* section, const char* entry, int defaultValue);
    CString GetProfileString(const char* section, const char* entry, const char* defaultValue = nullptr);
    BOOL WriteProfileInt(const char* section, const char* entry, int value);
    BOOL WriteProfileString(const char* section, const char* entry, const char* value);
    // Reads the recent-file list (maxRecent entries, 0 for none) from the profile.
    void LoadStdProfileSettings(UINT maxRecent = 4);
    virtual void AddToRecentFileList(const char* path);
    CRecentFileList* GetRecentFileList() { return recent_.get(); }

    // Set-up calls of older programs; the system's controls are used as they are.
    void Enable3dControls() {}
    void Enable3dControlsStatic() {}
    // The background and text colours of every dialog of the program.
    void SetDialogBkColor(COLORREF background = RGB(192, 192, 192), COLORREF text = RGB(0, 0, 0));

    HCURSOR LoadCursor(UINT id) const;
    HCURSOR LoadStandardCursor(const char* id) const { return ::LoadCursor(nullptr, id); }
    HICON LoadIcon(UINT id) const;
    HICON LoadStandardIcon(const char* id) const { return ::LoadIcon(nullptr, id); }

    // The message box of the program: captioned with the application's title, owned by the
    // main window (or the thread's active window).
    virtual int DoMessageBox(const char* prompt, UINT type, UINT helpId);

    // Commands of the application (the program maps the ones it offers).
    void OnFileNew();
    void OnFileOpen();
    void OnAppExit();
    BOOL OnOpenRecentFile(UINT id);
    void OnUpdateRecentFileMenu(CCmdUI* ui);

    CString m_strAppName;
    const char* m_pszAppName = nullptr;  // points into m_strAppName
    HINSTANCE m_hInstance = nullptr;
    HINSTANCE m_hPrevInstance = nullptr;
    char* m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    CString m_strProfileName;
    const char* m_pszProfileName = nullptr;
    CString m_strRegistryKey;
    const char* m_pszRegistryKey = nullptr;
    CString m_strExeName;
    const char* m_pszExeName = nullptr;

    // Brushes and colours set by SetDialogBkColor (null brush: the system's own).
    HBRUSH m_hDialogBrush = nullptr;
    COLORREF m_colorDialogText = 0;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    std::vector<CDocTemplate*> templates_;
    std::unique_ptr<CRecentFileList> recent_;
    CString cmdLine_;
    HKEY AppKey(const char* section, bool create);
};

// The most recently opened files, kept in the profile ("Recent File List", "File1", ...).
class CRecentFileList {
public:
    CRecentFileList(UINT start, const char* section, const char* entryFormat, int size);
    int GetSize() const { return size_; }
    int GetCount() const { return int(files_.size()); }
    const CString& operator[](int i) const { return files_[size_t(i)]; }
    // To the front; an equal path (case ignored) moves rather than repeats.
    void Add(const char* path);
    void Remove(int index);
    void ReadList(CWinApp* app);
    void WriteList(CWinApp* app) const;
    // Replaces the menu item of the first entry's command with the list (or a disabled
    // placeholder when the list is empty).
    void UpdateMenu(CCmdUI* ui);

private:
    UINT start_;
    CString section_, entryFormat_, placeholder_;
    int size_;
    std::vector<CString> files_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
CWinThread* AfxGetThread();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
// The application's title: its name, or string 57344 of the resources without an application.
CString AfxGetAppTitle();
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = UINT(-1));
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
// The program's start: initialisation, InitInstance, the message loop, ExitInstance. A program
// calls it from its WinMain.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
// No-op set-up call of programs that host controls.
inline void AfxEnableControlContainer() {}
// Frees the calling thread's temporary wrappers of windows, menus and device contexts.
void AfxDeleteTempMaps();

}  // namespace kuvo
