#pragma once
// The program's half of the screenshot check (screenshots.py): for each picture, the program
// shows its window, writes the picture it expects in a screen rectangle (rendered by the program,
// not read back from the window) as <name>.expected.bmp with the rectangle in <name>.rect, and
// says so with <name>.ready; the driver takes the screenshot with ImageMagick's import and
// answers with <name>.done. Meanwhile the window's messages keep flowing.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kuvo::screenshots {

inline std::string& FolderText() {
    static std::string folder;
    return folder;
}
inline void SetFolder(const std::string& folder) { FolderText() = folder; }
inline const std::string& Folder() { return FolderText(); }

struct Picture {
    int width, height;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
    Picture(int w, int h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    void Fill(int left, int top, int right, int bottom, uint32_t colour) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * width + x] = colour;
    }
};

// A 24-bit BMP file of the picture.
inline bool WriteBmp(const std::string& path, const Picture& p) {
    const int stride = (p.width * 3 + 3) & ~3;
    const uint32_t data = uint32_t(stride * p.height), size = 54 + data;
    unsigned char header[54] = {'B', 'M'};
    std::memcpy(header + 2, &size, 4);
    header[10] = 54;
    header[14] = 40;
    std::memcpy(header + 18, &p.width, 4);
    std::memcpy(header + 22, &p.height, 4);
    header[26] = 1;
    header[28] = 24;
    std::memcpy(header + 34, &data, 4);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(header, 1, sizeof header, f);
    std::vector<unsigned char> row(size_t(stride), 0);
    for (int y = p.height - 1; y >= 0; --y) {
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.pixels[size_t(y) * p.width + x];
            row[size_t(x) * 3] = uint8_t(c);
            row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(c >> 16);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    return true;
}

inline bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void DispatchAll() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Hands the driver the expected picture of the screen rectangle and keeps the messages flowing
// (through pump) until the screenshot is taken (at most a minute). The screen stays as the
// program left it.
inline bool HandOver(const std::string& name, const RECT& screen, const Picture& expected,
                     void (*pump)() = DispatchAll) {
    const std::string base = Folder() + "\\" + name;
    if (!WriteBmp(base + ".expected.bmp", expected)) return false;
    FILE* f = std::fopen((base + ".rect").c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "%ld %ld %ld %ld\n", screen.left, screen.top, screen.right - screen.left,
                 screen.bottom - screen.top);
    std::fclose(f);
    f = std::fopen((base + ".ready").c_str(), "w");
    if (!f) return false;
    std::fclose(f);
    const DWORD start = GetTickCount();
    while (!Exists(base + ".done")) {
        if (GetTickCount() - start > 60000) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        pump();
    }
    return true;
}

// Shows and paints the window, then hands over.
inline bool Handshake(const std::string& name, HWND window, const RECT& screen, const Picture& expected) {
    ShowWindow(window, SW_SHOW);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    GdiFlush();
    return HandOver(name, screen, expected);
}

}  // namespace kuvo::screenshots
