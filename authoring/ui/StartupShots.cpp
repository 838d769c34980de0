/*
 * Turns the start-up words into a scene type, a shot list and a picture file, then opens the shots
 * as one scene and starts its stitch. Parsing fills only the options; opening checks them against
 * the workspace's types before it makes a scene. When a picture is wanted, the scene goes to one
 * global watch that a timer looks at every 100 ms. Once the stitched scene has stayed up a while,
 * or the wait has run out, the timer writes the main window's picture, drops its scene reference
 * and asks the frame to close.
 */
#include "ui/StartupShots.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Workspace.h"
#include "mfc/App.h"
#include "ui/AuthoringApp.h"
#include "ui/MainFrame.h"

namespace kuvo {

namespace {

bool StartsWith(const String& word, const char* prefix, String* rest) {
    const size_t n = std::strlen(prefix);
    if (word.size() < n || lstrcmpiA(word.substr(0, n).c_str(), prefix) != 0) return false;
    *rest = word.substr(n);
    return true;
}

// Empty parts are kept: "bmp,,a" gives three, "bmp," gives two and an empty text gives one empty
// part. The result therefore has a front() in every case, which ParseStartupShots relies on.
std::vector<String> SplitList(const String& text) {
    std::vector<String> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

StartupShots ParseStartupShots(const std::vector<String>& words) {
    StartupShots options;
    for (const String& word : words) {
        String rest;
        if (StartsWith(word, "/shots=", &rest) || StartsWith(word, "-shots=", &rest)) {
            std::vector<String> parts = SplitList(rest);
            // Both are cleared before the checks, so a malformed option also takes back what an
            // earlier one set.
            options.sceneType = 0;
            options.shots.clear();
            const String& type = parts.front();
            if (type.empty() || type.size() > 4 || parts.size() < 2) continue;
            // The code as its four characters read, blanks after a shorter one ("bmp " for bmp).
            char code[4] = {' ', ' ', ' ', ' '};
            for (size_t i = 0; i < type.size(); ++i) code[i] = type[i];
            // The first character lands in the top byte: "bmp " becomes 0x626D7020. The cast
            // through uint8_t keeps a character above 127 from spreading its sign over the other
            // bytes.
            options.sceneType = (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                                (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
            // Empty parts are dropped here, so "bmp,a,,b" gives the two shots a and b, while
            // "bmp," leaves a scene type without shots, which Valid() refuses.
            for (size_t i = 1; i < parts.size(); ++i)
                if (!parts[i].empty()) options.shots.push_back(parts[i]);
        } else if (StartsWith(word, "/screenshot=", &rest) || StartsWith(word, "-screenshot=", &rest)) {
            options.screenshot = rest;
        }
    }
    return options;
}

namespace {

// The screenshot's watch: the scene, the file and how long the stitched picture has shown.
struct Watch {
    Workspace* workspace = nullptr;
    CMainFrame* frame = nullptr;
    kvISceneType* scene = nullptr;  // a reference held
    String file;
    int stitchedTicks = 0;
    int ticks = 0;
    double shownAfter = -1;  // seconds from the program's start to the first tick that saw it stitched
};

// Seconds since this process was created.
double SecondsSinceStart() {
    FILETIME created, exited, kernel, user, now;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
    ::GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(now) - ticks(created)) * 1e-7;
}
Watch g_watch;

// A 24-bit bottom-up BMP file of 32-bit top-down rows.
bool WriteBmp(const String& file, int width, int height, const uint8_t* pixels) {
    // Rows of a BMP file fill whole groups of four bytes: a width of 5 needs 15 bytes and gets 16.
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t data = stride * uint32_t(height);
    uint8_t header[54] = {'B', 'M'};
    const uint32_t size = 54 + data, offset = 54, info = 40, w = uint32_t(width), h = uint32_t(height);
    std::memcpy(header + 2, &size, 4);
    std::memcpy(header + 10, &offset, 4);
    std::memcpy(header + 14, &info, 4);
    std::memcpy(header + 18, &w, 4);
    std::memcpy(header + 22, &h, 4);
    header[26] = 1;
    header[28] = 24;
    std::memcpy(header + 34, &data, 4);
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<uint8_t> row(stride, 0);
    for (int y = height - 1; y >= 0 && ok; --y) {
        const uint8_t* from = pixels + size_t(y) * size_t(width) * 4;
        // Blue, green and red are copied and the fourth byte is left out: pixel 2 goes from offset
        // 8 to offset 6. Padding bytes stay zero from the row's creation.
        for (int x = 0; x < width; ++x) std::memcpy(&row[size_t(x) * 3], from + size_t(x) * 4, 3);
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // fclose stands first so that the file is closed after a failed write too, and an error at the
    // final flush counts.
    return std::fclose(f) == 0 && ok;
}

// The pixels come from the screen at the window's place, not from the window itself, so anything
// lying over it is in the picture.
bool WriteWindowPicture(HWND window, const String& file) {
    RECT r;
    ::GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for top-down rows, the order WriteBmp reads.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    uint8_t* bits = nullptr;
    HBITMAP bitmap =
        ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::BitBlt(dc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    // bits stays null when no bitmap could be made; GdiFlush has finished the copy before the
    // memory is read.
    const bool ok = bits && WriteBmp(file, width, height, bits);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return ok;
}

void CALLBACK OnWatchTick(HWND, UINT, UINT_PTR id, DWORD) {
    Watch& w = g_watch;
    ++w.ticks;
    ComPtr<kvIImage> sphere;
    const bool stitched = w.workspace->GetTaskCount(nullptr) == 0 &&
                          w.scene->GetKindImage(FourCC("vsph"), sphere.Put()) >= 0 && sphere;
    // Shown for a second (ten ticks): the views have had their repaints. The start-up picture
    // above the frame has gone by then too.
    CAuthoringApp* app = CAuthoringApp::Get();
    const bool splash = app && app->Splash().m_hWnd && ::IsWindowVisible(app->Splash().m_hWnd);
    // stitchedTicks rises only on ticks that find the scene stitched and the splash gone; its step
    // from 0 takes the time once.
    if (stitched && !splash && w.stitchedTicks++ == 0) w.shownAfter = SecondsSinceStart();
    // Ten such ticks end the wait, as do 6000 ticks of 100 ms, ten minutes, in all. After such a
    // timeout the picture is still taken.
    if (w.stitchedTicks < 10 && w.ticks < 10 * 600) return;
    ::KillTimer(nullptr, id);
    const bool written = WriteWindowPicture(w.frame->m_hWnd, w.file);
    if (w.shownAfter >= 0) std::printf("stitched scene shown %.2f s after the start\n", w.shownAfter);
    std::printf("%s: %s\n", written ? "screenshot" : "no screenshot", w.file.c_str());
    std::fflush(stdout);
    // Nothing is kept: the scene is not asked about when the window closes.
    w.scene->SetModified(0);
    w.scene->Release();
    w.scene = nullptr;
    w.frame->PostMessage(WM_CLOSE);
}

}  // namespace

bool OpenStartupShots(CAuthoringApp& app, const StartupShots& options) {
    Workspace* workspace = app.GetWorkspace();
    CMainFrame* frame = app.GetMainFrame();
    if (!workspace || !frame || !options.Valid()) return false;
    // The category of the scene type and the type's record.
    FileTypeInfo type{};
    bool found = false;
    for (uint32_t c = 0; c < workspace->GetSceneTypeCount() && !found; ++c) {
        SceneTypeInfo category{};
        category.size = sizeof category;
        workspace->GetSceneTypeInfo(&category, c);
        category.name.Clear();
        for (uint32_t t = 0; t < workspace->GetFileTypeCount(category.category) && !found; ++t) {
            workspace->GetFileTypeInfo(&type, category.category, t);
            type.name.Clear();
            found = type.type == options.sceneType;
        }
    }
    if (!found || type.slotCount != options.shots.size()) return false;
    AppSettings& settings = app.Settings();
    char number[16];
    std::snprintf(number, sizeof number, "%d", settings.nextSceneNumber++);
    ComPtr<kvISceneType> scene(workspace->CreateScene(options.sceneType, settings.sceneNamePrefix + number));
    if (!scene) return false;
    for (size_t i = 0; i < options.shots.size(); ++i) {
        ComPtr<kvIImageLoader> loader;
        if (workspace->CreateImageLoader(options.shots[i].c_str(), loader.Put()) < 0 || !loader) {
            // Closes the half-filled scene, so a failed shot leaves none open.
            workspace->CloseScenes(scene.Get());
            return false;
        }
        scene->SetSourceImage(uint32_t(i), loader.Get());
    }
    // As a drop: the new scene alone is selected (the list shows it so), and the stitch takes it
    // alone.
    workspace->SelectScenes(nullptr, 0);
    workspace->SelectScenes(scene.Get(), 1);
    // Current before the list is rebuilt, whose thumbnail layout is that of the current scene.
    workspace->SetCurrentScene(scene.Get(), FourCC("proj"), 0);
    frame->RebuildSceneList();
    app.OnAutoStitch();
    if (!options.screenshot.empty()) {
        g_watch.workspace = workspace;
        g_watch.frame = frame;
        // Detach hands the reference over without releasing it, so the watch holds it until the
        // timer's last tick. The timer has no window; its id reaches the callback, which kills it.
        g_watch.scene = scene.Detach();
        g_watch.file = options.screenshot;
        ::SetTimer(nullptr, 0, 100, &OnWatchTick);
    }
    return true;
}

}  // namespace kuvo
