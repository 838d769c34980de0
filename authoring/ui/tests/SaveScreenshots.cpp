// The save dialog with the outputs of a group for two scenes and the Saving dialog at 40 % as the
// screen shows them, each compared by screenshots.py with the client area as the window and its
// controls paint themselves into a bitmap (WM_PRINTCLIENT and WM_PRINT). The program lives in the
// program folder, where the workspace finds the plug-ins.
//   save_road_screenshots <work folder>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Bmp24.h"
#include "DialogDriver.h"
#include "ScreenshotHandshake.h"
#include "core/Workspace.h"
#include "data/OutputType.h"
#include "data/Settings.h"
#include "ui/SaveDialog.h"
#include "ui/SavingDialog.h"
#include "ui/StringListDialogs.h"

namespace {

using namespace kuvo;
using namespace kuvo::screenshots;
using kuvo::testing::DialogDriver;

// Paints the window's client area at (x, y) of the device context as the window paints itself
// (its background, then WM_PRINTCLIENT), and then its visible children, bottom first, each
// clipped to its place.
void PrintTree(HWND window, HDC dc, int x, int y) {
    RECT client;
    GetClientRect(window, &client);
    const int saved = SaveDC(dc);
    SetViewportOrgEx(dc, x, y, nullptr);
    IntersectClipRect(dc, 0, 0, client.right, client.bottom);
    SendMessageA(window, WM_ERASEBKGND, WPARAM(dc), 0);
    SendMessageA(window, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT);
    RestoreDC(dc, saved);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    for (HWND child = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDLAST); child;
         child = GetWindow(child, GW_HWNDPREV)) {
        if (!IsWindowVisible(child)) continue;
        RECT outer;
        GetWindowRect(child, &outer);
        const int cx = x + outer.left - origin.x, cy = y + outer.top - origin.y;
        const int inner = SaveDC(dc);
        IntersectClipRect(dc, x, y, x + client.right, y + client.bottom);
        // The child's frame (borders, scroll bars) first, then its client area and its own children.
        SetViewportOrgEx(dc, cx, cy, nullptr);
        IntersectClipRect(dc, 0, 0, outer.right - outer.left, outer.bottom - outer.top);
        SendMessageA(child, WM_PRINT, WPARAM(dc), PRF_NONCLIENT);
        RestoreDC(dc, inner);
        POINT childOrigin = {0, 0};
        ClientToScreen(child, &childOrigin);
        const int clip = SaveDC(dc);
        IntersectClipRect(dc, x, y, x + client.right, y + client.bottom);
        PrintTree(child, dc, x + childOrigin.x - origin.x, y + childOrigin.y - origin.y);
        RestoreDC(dc, clip);
    }
}

// The window's client area as it paints itself into a bitmap of its size.
Picture Rendering(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PrintTree(window, dc, 0, 0);
    GdiFlush();
    Picture picture(width, height, 0);
    for (int i = 0; i < width * height; ++i) picture.pixels[size_t(i)] = bits[i] & 0x00FFFFFF;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return picture;
}

bool Shoot(const std::string& name, HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    DispatchAll();
    GdiFlush();
    RECT screen;
    GetClientRect(window, &screen);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&screen), 2);
    return HandOver(name, screen, Rendering(window));
}

// Holds the export task at its start until the picture is taken.
class HeldSink : public WorkspaceSink {
public:
    explicit HeldSink(WorkspaceSink* to) : to_(to) {}
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void OnTaskStarted() override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(90), [&] { return open_; });
        lock.unlock();
        to_->OnTaskStarted();
    }
    bool OnProgress(String text, uint32_t percent) override { return to_->OnProgress(text, percent); }
    void OnTaskFinished(int32_t result, const String* text) override { to_->OnTaskFinished(result, text); }

private:
    WorkspaceSink* to_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetFolder(argv[1]);
    const std::string folder = argv[1];
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    ComPtr<Workspace> workspace(new Workspace());
    workspace->Initialize(Path(temp), "Kuvo Scenewright", 1, "1.1.0.0");
    for (const char* name : {"Hall", "Garden"}) {
        ComPtr<kvISceneType> scene(workspace->CreateScene(FourCC("2hmi"), name));
        for (uint32_t i = 0; scene && i < 2; ++i) {
            const std::string path = folder + "\\" + name + std::to_string(i) + ".bmp";
            std::vector<uint8_t> grey(32 * 32 * 3, 90);
            WriteBmp24(path, 32, 32, 3, [&](int32_t y) { return &grey[size_t(y) * 32 * 3]; });
            ComPtr<kvIImageLoader> loader;
            if (workspace->CreateImageLoader(path.c_str(), loader.Put()) >= 0 && loader)
                scene->SetSourceImage(i, loader.Get());
        }
    }
    Settings settings;
    settings.AddSuffix("No Suffix");
    settings.AddSuffix("_lo");
    // A group brings its exporters' settings: no exporter dialog writes a defaults file here.
    auto* group = new OutputTypeGroup("Web");
    group->AddType(new OutputType("Native", "Kuvo Image"));
    auto* thumb = new OutputType("Small", "Thumbnail");
    thumb->SetSuffix("_th");
    group->AddType(thumb);
    settings.AddGroup(group);
    bool ok = true;
    {
        DialogDriver driver;
        CSaveDlg dialog(workspace.Get(), settings, folder, nullptr);
        dialog.currentEntry = int(workspace->GetExporterCount()) + 2;
        driver.Then([&](HWND system) {
            DialogDriver::Press(dialog.m_hWnd, CSaveDlg::kAddOutputsId);
            ok = Shoot("save", system) && ok;
            DialogDriver::Press(system, IDCANCEL);
        });
        ok = dialog.DoModal() == IDCANCEL && ok;
    }
    {
        DialogDriver driver;
        CSavingDlg dialog(workspace.Get(), folder, nullptr);
        HeldSink held(&dialog);
        workspace->SetSink(&held);
        driver.Then([&](HWND saving) {
            dialog.OnProgress("Saving Hall.kvo", 40);
            ok = Shoot("saving", saving) && ok;
            held.Open();
        });
        ok = dialog.DoModal() == CSavingDlg::kFinished && ok;
        workspace->SetSink(nullptr);
    }
    workspace->Shutdown();
    return ok ? 0 : 1;
}
