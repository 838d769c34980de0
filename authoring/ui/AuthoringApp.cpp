/*
 * Brings the program up and takes it down in a fixed order. Start-up checks the display, shows the
 * splash, clears old temporary files and loads the settings before the workspace exists; the main
 * frame then comes from the command line's processing, and the saved plug-in choices are handed
 * over last. Shutdown stops the workspace before its sink is disconnected and the splash picture
 * freed. The splash window class also shows the About box and the plug-ins' about images, with a
 * modal loop in those cases.
 */
#include "ui/AuthoringApp.h"

#include <shellapi.h>

#include <cctype>
#include <cstdio>

#include "basic/graphic/FormatConverter.h"
#include "basic/graphic/NativePixmap.h"
#include "core/Workspace.h"
#include "data/ProgramHelpers.h"
#include "runtime/ImageObject.h"
#include "ui/AboutPluginsDlg.h"
#include "ui/ImagePixmap.h"
#include "ui/ImageView.h"
#include "ui/MainFrame.h"
#include "ui/PixmapDrawing.h"
#include "ui/StartupShots.h"

#ifndef KUVO_UPDATE_URL
#define KUVO_UPDATE_URL "http://updates.kuvo.invalid/swupdatewin.xml"
#endif

namespace kuvo {

namespace {

// The Workspace of the program: a plug-in that sets a paint colour is shown in the Color palette.
class AppWorkspace : public Workspace {
public:
    kvResult STDMETHODCALLTYPE SetForegroundColor(const ColorValue* colour) override {
        // The base class takes the colour first, so that the palette is refreshed after the
        // change; its result is passed on unaltered and the refresh happens even if it failed.
        const kvResult r = Workspace::SetForegroundColor(colour);
        Changed();
        return r;
    }
    kvResult STDMETHODCALLTYPE SetBackgroundColor(const ColorValue* colour) override {
        const kvResult r = Workspace::SetBackgroundColor(colour);
        Changed();
        return r;
    }

private:
    static void Changed() {
        CAuthoringApp* app = CAuthoringApp::Get();
        // The workspace is created before the main frame, so a colour may be set while there is no
        // palette to update.
        if (app && app->GetMainFrame()) app->GetMainFrame()->UpdateColorPalette();
    }
};

}  // namespace

std::unique_ptr<BufferPixmap> ProgramBitmapPixmap(UINT id) {
    // LR_CREATEDIBSECTION keeps the pixels readable in memory, which the GetBits test and the
    // conversion below depend on.
    HBITMAP bitmap = static_cast<HBITMAP>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap) return nullptr;
    NativePixmap native;
    native.Attach(bitmap);
    if (!native.GetBits()) return nullptr;
    // The pixels are converted into a separate ARGB pixmap, so the result does not depend on the
    // loaded bitmap's format. A missing resource or unreadable bits give null, and callers must
    // test for it.
    std::unique_ptr<BufferPixmap> pixmap(
        new BufferPixmap(native.GetWidth(), native.GetHeight(), kFormatARGB));
    ConvertPixels(native, *pixmap);
    return pixmap;
}

namespace {

// One name per program folder: instances started from one folder share its temp folder.
String InstanceMutexName(const String& folder) {
    // The folder is hashed in lower case because Windows paths ignore case: the same folder
    // written in two ways must give one name. The multiplication wraps at 32 bits, as unsigned
    // arithmetic does. The hash also keeps backslashes out of the name, where they are not allowed
    // after the "Local\" prefix.
    uint32_t hash = 2166136261u;
    for (char c : folder) hash = (hash ^ uint8_t(std::tolower(static_cast<unsigned char>(c)))) * 16777619u;
    char name[64];
    std::snprintf(name, sizeof name, "Local\\Kuvo Scenewright %08X", unsigned(hash));
    return name;
}

}  // namespace

AppSettings& ProgramSettings() {
    // One object for the whole program, built on the first call; callers get a reference to it and
    // so see each other's changes.
    static AppSettings settings;
    return settings;
}

// --- Splash and About windows ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSplashWnd::CSplashWnd(const String& caption) : caption_(caption) {}

CSplashWnd::~CSplashWnd() {
    // Needed when the object goes while its window is still up, as a splash shown without a modal
    // loop may be.
    if (m_hWnd) DestroyWindow();
}

BOOL CSplashWnd::Show(const Pixmap* pixmap, UINT timeout, bool modal, CWnd* owner) {
    // The three values are stored before the window is created, because WM_CREATE arrives inside
    // CreateEx and OnCreate reads the picture's size and the timeout. The picture is kept by
    // pointer, not copied, so the caller must keep it alive until the window is gone.
    pixmap_ = pixmap;
    timeout_ = timeout;
    modal_ = modal;
    // A second Show replaces the window of the first, so one object has at most one window.
    if (m_hWnd) DestroyWindow();
    const BOOL made = CreateEx(0, AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)), caption_.c_str(),
                               WS_POPUP | WS_DLGFRAME, 0, 0, 1, 1,
                               owner ? owner->m_hWnd : ::GetDesktopWindow(), HMENU(nullptr));
    if (!made) return FALSE;
    RECT mine;
    // The window was created as 1 by 1 and resized by OnCreate, so its real size is read back
    // before centring.
    GetWindowRect(&mine);
    const int w = mine.right - mine.left, h = mine.bottom - mine.top;
    int left, top;
    if (owner && owner->m_hWnd) {
        RECT o;
        owner->GetWindowRect(&o);
        // Half of the space left over goes on each side: an owner from 100 to 900 and a window 400
        // wide give 100 + (800 - 400) / 2 = 300. A window wider than its owner sticks out equally
        // on both sides.
        left = o.left + ((o.right - o.left) - w) / 2;
        top = o.top + ((o.bottom - o.top) - h) / 2;
    } else {
        left = (::GetSystemMetrics(SM_CXSCREEN) - w) / 2;
        top = (::GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    }
    SetWindowPos(nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A picture above the others that takes no activation: the keyboard stays with the window
    // below (at start-up the main frame, shown meanwhile), and the system's window manager
    // neither decorates nor tracks it (under Wine its close then never waits for one).
    ShowWindow(SW_SHOWNOACTIVATE);
    UpdateWindow();
    // With modal set, Show does not return until Close ends the loop; otherwise it returns at once
    // and the caller's messages drive the window.
    if (modal) RunModalLoop();
    return TRUE;
}

int CSplashWnd::OnCreate(LPCREATESTRUCT) {
    // The rectangle is the wanted client area and is widened by the frame. With a border of 3 a
    // picture 400 wide becomes -3 to 403, so the width must be taken as right minus left, 406.
    // Without a picture the client area is 1 by 1.
    RECT r = {0, 0, pixmap_ ? pixmap_->GetWidth() : 1, pixmap_ ? pixmap_->GetHeight() : 1};
    ::AdjustWindowRectEx(&r, GetStyle(), FALSE, GetExStyle());
    SetWindowPos(&wndTopMost, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOACTIVATE);
    // A timeout of 0 sets no timer, and the window then waits for a click.
    if (timeout_) SetTimer(kTimer, timeout_);
    return 0;
}

void CSplashWnd::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(&client);
    if (pixmap_) {
        Rect drawn;
        DrawPixmapFitted(drawn, dc, *pixmap_, Rect(client.left, client.top, client.right, client.bottom));
    }
    // Drawn after the picture so that the text lies on top of it.
    DrawOverlay(CDC::FromHandle(dc));
    ::EndPaint(m_hWnd, &ps);
}

void CSplashWnd::Close() {
    // The loop is ended before the window is destroyed, so that RunModalLoop can return to Show.
    // The timer and the mouse click both come through here.
    if (modal_ && ContinueModal()) EndModalLoop(IDOK);
    DestroyWindow();
}

void CSplashWnd::OnTimer(UINT_PTR) { Close(); }
void CSplashWnd::OnLButtonDown(UINT, CPoint) { Close(); }

void CAboutWnd::DrawOverlay(CDC* cdc) {
    HDC dc = cdc->m_hDC;
    // Point sizes are turned into pixels with the device's resolution: 14 points at 96 pixels per
    // inch is 18.67, which MulDiv rounds to 19. The negative height asks for the character height
    // without internal leading.
    const int pixelsPerInch = ::GetDeviceCaps(dc, LOGPIXELSY);
    HFONT large = ::CreateFontA(-MulDiv(14, pixelsPerInch, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                                0, 0, 0, 0, "Verdana");
    HFONT small = ::CreateFontA(-MulDiv(9, pixelsPerInch, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                                0, 0, 0, 0, "Verdana");
    // The previous font is kept to be selected again at the end, since a font must not be deleted
    // while it is selected into a device context.
    HGDIOBJ oldFont = ::SelectObject(dc, large);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    CAuthoringApp* app = CAuthoringApp::Get();
    const String version = "Version: " + (app ? app->GetVersionText() : String());
    ::TextOutA(dc, 20, 65, version.c_str(), int(version.size()));
    ::SelectObject(dc, small);
    static const char* const notice[5] = {
        "Copyright (c) Kuvo. All rights reserved.",
        "This program is protected by copyright law and international treaties.",
        "Unauthorized reproduction or distribution of this program, or any",
        "portion of it, may result in severe civil and criminal penalties, and",
        "will be prosecuted to the maximum extent possible under the law.",
    };
    // Lines are 15 pixels apart, from 230 for the first to 290 for the fifth.
    for (int i = 0; i < 5; ++i)
        ::TextOutA(dc, 20, 230 + 15 * i, notice[i], int(std::char_traits<char>::length(notice[i])));
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(large);
    ::DeleteObject(small);
}

// --- The application ---------------------------------------------------------------------------

CAuthoringApp::CAuthoringApp() : CWinApp(kProductName), splash_(kProductName) {}

CAuthoringApp::~CAuthoringApp() {
    // The handle is held as long as the application object lives, because the named mutex is what
    // tells later instances that this one is running.
    if (instanceMutex_) ::CloseHandle(instanceMutex_);
}

// Gives null when there is no application object or it is of another class, so callers test the
// result.
CAuthoringApp* CAuthoringApp::Get() { return dynamic_cast<CAuthoringApp*>(AfxGetApp()); }

String CAuthoringApp::ProgramFolder() { return GetProgramDirectory(); }

ResourceFile& CAuthoringApp::Resources() {
    // Start-up fills this in itself; opening it here serves a caller that comes earlier.
    if (!resources_)
        resources_.reset(new ResourceFile(URL(ProgramFolder() + "\\resources\\English\\Scenewright.dat")));
    return *resources_;
}

int CAuthoringApp::DisplayBitsPerPixel() {
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    // Colour depth is bits per pixel times planes, so a display with 4 planes of 1 bit counts as
    // 4.
    const int bits = ::GetDeviceCaps(memory, BITSPIXEL) * ::GetDeviceCaps(memory, PLANES);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return bits;
}

const CRuntimeClass* CAuthoringApp::FrameClass() { return RUNTIME_CLASS(CMainFrame); }

String CAuthoringApp::UpdateDescriptionUrl() { return KUVO_UPDATE_URL; }

bool CAuthoringApp::OpenWebAddress(const String& address) {
    // An address that fails this test is never handed to the shell.
    if (!IsOfferableDownloadUrl(address)) return false;
    // The scheme's own handler (the default browser), never the file association of whatever
    // the address happens to end in.
    const String scheme =
        address.compare(0, 6, "https:") == 0 || address.compare(0, 6, "HTTPS:") == 0 ? "https" : "http";
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    // The class name flag makes the shell use lpClass for choosing the handler. The other flag
    // suppresses the shell's own error box, so failure is reported by the return value alone.
    info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI;
    info.lpClass = scheme.c_str();
    info.lpVerb = "open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWDEFAULT;
    return ::ShellExecuteExA(&info) != FALSE;
}

String CAuthoringApp::GetVersionText() {
    const String path = ProgramFolder() + "\\version.txt";
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // The returned text is shown in place of a version, so a missing file does not stop the
    // program. A file that opens but cannot be read gives an empty text.
    if (file == INVALID_HANDLE_VALUE) return "Version File Not Found";
    char buffer[512];
    DWORD read = 0;
    String text;
    if (::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) text.assign(buffer, read);
    ::CloseHandle(file);
    // Only the first line counts, and no more than 512 bytes are read: a file with "2.1", a line
    // break and further notes gives "2.1".
    const size_t end = text.find_first_of("\r\n");
    if (end != String::npos) text = text.substr(0, end);
    return text;
}

void CAuthoringApp::DeactivatePaintTool() {
    CWaitCursor wait;
    // The tool is put down first and the toolbar set to Navigate afterwards. Either part is
    // skipped when its object does not exist, so this can be called during start-up and shutdown.
    if (workspace_) workspace_->DeactivatePaintTool();
    if (mainFrame_) mainFrame_->CheckNavigate();
}

void CAuthoringApp::EndPaintSession() {
    CWaitCursor wait;
    if (workspace_) workspace_->EndPaintSession();
}

int CAuthoringApp::ReactivatePaintTool(int) {
    return workspace_ ? int(workspace_->ReactivatePaintTool()) : 0;
}

void CAuthoringApp::CleanTempFolder(const String& folder) {
    ::CreateDirectoryA(folder.c_str(), nullptr);
    // Another instance started from this folder keeps its swap and undo files here.
    instanceMutex_ = ::CreateMutexA(nullptr, FALSE, InstanceMutexName(ProgramFolder()).c_str());
    // CreateMutex returns a valid handle even when the name already exists, and the last error
    // alone shows it. The handle is kept in both cases, so the name lasts until the last instance
    // has closed.
    if (instanceMutex_ && ::GetLastError() == ERROR_ALREADY_EXISTS) return;
    WIN32_FIND_DATAA found;
    // The pattern is appended directly, so the folder must end with a backslash.
    HANDLE search = ::FindFirstFileA((folder + "*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    // FindFirstFile has already delivered the first match, so the body runs before the next one is
    // fetched.
    do {
        const String name = found.cFileName;
        // A directory whose name matches the pattern is passed over. A file that cannot be deleted
        // is left behind without a message.
        if (name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        ::DeleteFileA((folder + name).c_str());
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
}

void CAuthoringApp::PushPreferredPlugins() {
    AppSettings& settings = ProgramSettings();
    for (const auto& entry : settings.preferredAutoStitchers)
        workspace_->SetPreferredAutoStitcher(entry.first, entry.second);
    for (const auto& entry : settings.preferredManualStitchers)
        workspace_->SetPreferredManualStitcher(entry.first, entry.second);
    for (const auto& entry : settings.preferredLoaders)
        workspace_->SetPreferredImageLoader(entry.first, entry.second);
}

// Records what the workspace settled on. A type for which it names no stitcher or loader keeps the
// entry already in the settings, so the saved choice is not lost while its plug-in is absent.
void CAuthoringApp::WritePreferredPluginsBack() {
    AppSettings& settings = ProgramSettings();
    const uint32_t types = workspace_->GetFileTypeCount(0);
    for (uint32_t i = 0; i < types; ++i) {
        FileTypeInfo type = {};
        workspace_->GetFileTypeInfo(&type, 0, i);
        type.name.Clear();
        if (const PluginEntry* stitcher = workspace_->GetAutoStitcherInfo(0, type.type))
            settings.preferredAutoStitchers[type.type] = stitcher->classId;
        if (const PluginEntry* stitcher = workspace_->GetManualStitcherInfo(0, type.type))
            settings.preferredManualStitchers[type.type] = stitcher->classId;
    }
    const uint32_t files = workspace_->GetImageFileTypeCount();
    for (uint32_t j = 0; j < files; ++j) {
        const uint32_t code = workspace_->GetImageFileType(j);
        if (const PluginEntry* loader = workspace_->GetImageLoaderInfo(code, 0))
            settings.preferredLoaders[code] = loader->classId;
    }
}

// Returning FALSE ends the program. The numbered steps depend on each other: the workspace needs
// the temp folder, the frame needs the workspace, and the sink needs the frame.
BOOL CAuthoringApp::InitInstance() {
    // 1. The display.
    if (DisplayBitsPerPixel() <= 15) {
        AfxMessageBox("Your display must be in 16-bit color\nor higher to run the Scenewright.", MB_OK);
        return FALSE;
    }
    // 2, 3. The module handle is the class library's; its set-up.
    AfxEnableControlContainer();
    Enable3dControls();
    LoadStdProfileSettings(0);
    const String folder = ProgramFolder();
    resources_.reset(new ResourceFile(URL(folder + "\\resources\\English\\Scenewright.dat")));
    // 4. The splash, centred on the screen; start-up goes on meanwhile.
    splashPixmap_ = ProgramBitmapPixmap(kSplashBitmap);
    // Not modal, so the call returns while the splash is up. The picture is a member because the
    // window keeps painting from it.
    if (splashPixmap_) splash_.Show(splashPixmap_.get(), kSplashTimeout, false, nullptr);
    // 5. The temp folder.
    const String temp = folder + "\\temp\\";
    // Must come before the workspace is given this folder, or temporary files of the present run
    // could be deleted.
    CleanTempFolder(temp);
    // 6. The settings.
    settingsPath_ = folder + "\\Scenewright.cfg";
    ProgramSettings().Load(URL(settingsPath_));
    // 7. The Workspace.
    workspace_ = new AppWorkspace;
    workspace_->Initialize(Path(temp), kProductName, 1, GetVersionText());
    // 8. The idle picture.
    if (HBITMAP splash = Resources().LoadBitmap(FourCC("spls"), 0)) {
        NativePixmap* pixmap = new NativePixmap;
        pixmap->Attach(splash);
        if (pixmap->GetBits() && pixmap->GetBitsPerPixel() != 32) {
            // The kernel draws 32-bit pictures only; the resource's is stored with 24 bits.
            auto* wide = new NativePixmap(pixmap->GetWidth(), pixmap->GetHeight(), kFormatBGRA);
            ConvertPixels(*pixmap, *wide);
            delete pixmap;
            pixmap = wide;
        }
        ComPtr<ImageObject> image(new ImageObject(pixmap, true));
        workspace_->SetIdleImage(image.Get());
    }
    // 9, 10. The document template and the main frame.
    AddDocTemplate(new CSingleDocTemplate(kDocumentResource, RUNTIME_CLASS(CSpherecraftDoc), FrameClass(),
                                          RUNTIME_CLASS(CImageView)));
    CCommandLineInfo info;
    ParseCommandLine(info);
    // Handling the command line opens the first document and with it the main frame, which is why
    // m_pMainWnd is read only after this.
    if (!ProcessShellCommand(info)) return FALSE;
    // 11, 12.
    mainFrame_ = dynamic_cast<CMainFrame*>(m_pMainWnd);
    if (mainFrame_) {
        mainFrame_->ShowWindow(SW_SHOW);
        mainFrame_->UpdateWindow();
        // The splash stays above the frame shown under it. A window system that puts the newly
        // shown frame above everything (Wine's X windows) is told the order again by a change of
        // it: out of the topmost band and back in.
        if (splash_.m_hWnd) {
            const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
            splash_.SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, keep);
            splash_.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, keep);
            splash_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
    }
    // Without a main frame there is nobody to notify, and the workspace is given no sink.
    workspace_->SetSink(mainFrame_ ? &sink_ : nullptr);
    // 13, 14. Preferred plug-ins, then the present choice written back.
    PushPreferredPlugins();
    // The order matters: writing back first would replace the saved choices with the workspace's
    // defaults before they had been handed over.
    WritePreferredPluginsBack();
    // A plug-in's about image is shown in the splash window, modal over its owner.
    CAboutPluginsDlg::ShowImage() = [](const Pixmap& image, const char* caption, HWND owner) {
        CSplashWnd window{String(caption)};
        // The call is modal, so the local window and the caller's image both last until the
        // picture is closed.
        window.Show(&image, 0, true, CWnd::FromHandle(owner));
    };
    // The program's own start-up options (the main command's shots).
    std::vector<String> words;
    for (const CString& word : AfxSplitCommandLine(m_lpCmdLine))
        words.push_back(String(static_cast<const char*>(word)));
    const StartupShots shots = ParseStartupShots(words);
    // Options that do not form valid shots are ignored without a message; valid ones that cannot
    // be opened give a warning, and the program still starts.
    if (shots.Valid() && !OpenStartupShots(*this, shots))
        AfxMessageBox("The shots given on the command line could not be opened.", MB_OK | MB_ICONEXCLAMATION);
    return TRUE;
}

int CAuthoringApp::ExitInstance() {
    // Cleared first so that code reached during the shutdown finds no frame to call.
    mainFrame_ = nullptr;
    if (workspace_) {
        // The task thread is stopped and joined; the sink stays valid until then.
        workspace_->Shutdown();
        // Gives up the reference held since start-up, after the tasks have ended.
        workspace_->Release();
        workspace_ = nullptr;
    }
    sink_.Disconnect();
    // The window paints from the picture by pointer, so it must be gone before the picture is
    // freed.
    if (splash_.m_hWnd) splash_.DestroyWindow();
    splashPixmap_.reset();
    return CWinApp::ExitInstance();
}

}  // namespace kuvo
