/*
 * Runs the real application object inside the test process and gives the tests ways to drive it.
 * App() prepares the object and its scratch folder on its first call, Frame() builds on that by
 * running InitInstance once, and later calls return the same pointers, so state carries over from
 * test to test. A drop menu never waits for a user: its texts go into one shared list and the
 * shared chooser supplies the command.
 */
#include "MainWindowSupport.h"

#include <shlobj.h>

#include <cstring>
#include <fstream>

#include "Bmp24.h"
#include "core/Workspace.h"

namespace kuvo::testing {

IMPLEMENT_DYNCREATE(TestMainFrame, CMainFrame)

std::vector<std::string>& TestMainFrame::MenuTexts() {
    static std::vector<std::string> texts;
    return texts;
}

std::function<UINT(HMENU)>& TestMainFrame::Chooser() {
    static std::function<UINT(HMENU)> chooser;
    return chooser;
}

namespace {

// Depth first, so a submenu's items directly follow its title; a separator has no text and adds
// just the indent.
void ListMenu(HMENU menu, const std::string& indent) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[256] = {};
        GetMenuStringA(menu, UINT(i), text, int(sizeof text), MF_BYPOSITION);
        TestMainFrame::MenuTexts().push_back(indent + text);
        if (HMENU sub = GetSubMenu(menu, i)) ListMenu(sub, indent + " ");
    }
}

}  // namespace

UINT TestMainFrame::TrackDropMenu(HMENU menu) {
    MenuTexts().clear();
    ListMenu(menu, "");
    return Chooser() ? Chooser()(menu) : 0;
}

std::string UpdateFolder() { return ExeDir() + "update-http"; }

std::string UpdateBase() {
    std::ifstream in(UpdateFolder() + "\\port");
    std::string port;
    in >> port;
    return "http://127.0.0.1:" + port;
}

TestApp& App() {
    // Set up once and never deleted, so no destructor runs at exit.
    static TestApp* app = [] {
        auto* a = new TestApp;
        AfxWinInit(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW);
        const std::string folder = ExeDir() + "program";
        // Nothing of an earlier run: its categories, settings and temp files.
        RemoveTree(folder);
        SHCreateDirectoryExA(nullptr, (folder + "\\resources\\English").c_str(), nullptr);
        CopyFileA((ProgramDir() + "\\resources\\English\\Scenewright.dat").c_str(),
                  (folder + "\\resources\\English\\Scenewright.dat").c_str(), FALSE);
        std::ofstream(folder + "\\version.txt") << "3.1.0.7\r\nsecond line\r\n";
        DeleteFileA((folder + "\\Scenewright.cfg").c_str());
        a->folder = folder;
        // The port is read here once, so the server must have written its file before the first
        // App() call.
        a->updateUrl = (UpdateBase() + "/swupdatewin.xml").c_str();
        return a;
    }();
    return *app;
}

TestMainFrame* Frame() {
    static TestMainFrame* frame = [] {
        TestApp& app = App();
        // Scenes dropped in the tests are not stitched at once.
        ProgramSettings().autoStitchOnLoad = 0;
        // A failed start is remembered as null and not tried again.
        if (!app.InitInstance()) return static_cast<TestMainFrame*>(nullptr);
        return dynamic_cast<TestMainFrame*>(app.GetMainFrame());
    }();
    return frame;
}

void PumpAll() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Timer messages are taken off the queue and dropped, so a test that needs a tick must
        // pump for itself.
        if (msg.message == WM_TIMER) continue;
        if (!CWinThread::PreTranslateForThread(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        if (GetTickCount() - start > milliseconds) return false;
        PumpAll();
        // The 10 ms limit lets a condition changed by another thread be noticed without a message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

HDROP MakeDrop(const std::vector<std::string>& paths) {
    // The list ends with an extra null: "a" and "bc" need 1 + 2 + 3 = 6 characters.
    size_t chars = 1;
    for (const auto& p : paths) chars += p.size() + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* at = reinterpret_cast<char*>(drop + 1);
    for (const auto& p : paths) {
        std::memcpy(at, p.c_str(), p.size() + 1);
        at += p.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

void WriteShot(const std::string& path, int width, int height, uint8_t shade) {
    std::vector<uint8_t> row(size_t(width) * 3);
    // One buffer serves all rows, so a returned pointer's contents last only until the next call.
    WriteBmp24(path, width, height, 3, [&](int32_t y) {
        for (int x = 0; x < width; ++x) {
            // Wraps at 256: shade 250 at x = 10 gives 4.
            row[size_t(x) * 3] = uint8_t(shade + x);
            row[size_t(x) * 3 + 1] = uint8_t(shade + y);
            row[size_t(x) * 3 + 2] = shade;
        }
        return row.data();
    });
}

}  // namespace kuvo::testing
