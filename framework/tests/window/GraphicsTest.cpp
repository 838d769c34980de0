// Native and resource pixmaps, graphics contexts drawing into DIB sections and windows, and font
// sizes. The drawn picture is also written as .bmp (with the expected picture as .ppm) and the
// window showing it is photographed with ImageMagick's import; both are compared natively.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DibFile.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"
#include "basic/graphic/Graphics.h"
#include "basic/graphic/NativePixmap.h"
#include "basic/graphic/Window.h"
#include "basic/simple/Exception.h"

namespace {

using namespace kuvo;

constexpr uint32_t kFixtureId = 101;

Palette Grey(uint32_t n) {
    Palette p;
    p.SetEntryCount(n);
    for (uint32_t i = 0; i < n; ++i)
        p.SetEntry(PaletteEntry(uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16)), i);
    return p;
}

TEST(NativePixmapTest, CreateLaysOutDibSections) {
    Palette two = Grey(2);
    NativePixmap p;
    ASSERT_TRUE(p.Create(1, 1, kFormat1, &two));
    EXPECT_EQ(p.GetRowBytes(), 4u);
    EXPECT_NE(p.GetHandle(), nullptr);
    EXPECT_FALSE(p.IsTopDown());
    ASSERT_TRUE(p.Create(33, 1, kFormat1, &two));
    EXPECT_EQ(p.GetRowBytes(), 8u);
    EXPECT_FALSE(p.Create(16, 16, kFormat8, nullptr));
    EXPECT_EQ(p.GetHandle(), nullptr);
    EXPECT_FALSE(p.Create(0, 16, kFormat24BG, nullptr));
    EXPECT_FALSE(p.Create(16, 16, FourCC("none"), nullptr));

    ASSERT_TRUE(p.Create(16, 16, kFormatL565, nullptr));
    DIBSECTION s;
    ASSERT_EQ(GetObjectA(p.GetHandle(), sizeof s, &s), int(sizeof s));
    EXPECT_EQ(s.dsBmih.biCompression, DWORD(BI_BITFIELDS));
    EXPECT_EQ(s.dsBitfields[0], 0xF800u);
    EXPECT_EQ(s.dsBitfields[1], 0x07E0u);
    EXPECT_EQ(s.dsBitfields[2], 0x001Fu);

    // 16 palette entries in an 8-bit section: a table of 256, the rest black.
    Palette sixteen = Grey(16);
    ASSERT_TRUE(p.Create(8, 8, kFormat8, &sixteen));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, p.GetHandle());
    RGBQUAD table[256];
    std::memset(table, 0x55, sizeof table);
    EXPECT_EQ(GetDIBColorTable(dc, 0, 256, table), 256u);
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(table[15].rgbRed, 240);
    EXPECT_EQ(table[15].rgbBlue, 240);
    bool restBlack = true;
    for (int i = 16; i < 256; ++i)
        restBlack &= table[i].rgbRed == 0 && table[i].rgbGreen == 0 && table[i].rgbBlue == 0;
    EXPECT_TRUE(restBlack);
    ASSERT_NE(p.GetPalette(), nullptr);
    EXPECT_EQ(p.GetPalette()->GetEntryCount(), 16u);

    // A 24-bit section starts zeroed; its rows are bottom-up in the section's memory.
    ASSERT_TRUE(p.Create(3, 2, kFormat24BG, nullptr));
    EXPECT_EQ(p.GetPixelAddress(0, 1), p.GetBits());
    EXPECT_EQ(p.GetPixelAddress(0, 0)[0], 0);
}

TEST(NativePixmapTest, AttachAndDetach) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 5;
    info.bmiHeader.biHeight = -3;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HBITMAP detached = nullptr;
    {
        NativePixmap p;
        p.Attach(bitmap);
        EXPECT_EQ(p.GetFormat(), kFormat24BG);
        EXPECT_TRUE(p.IsTopDown());
        EXPECT_EQ(p.GetWidth(), 5);
        EXPECT_EQ(p.GetHeight(), 3);
        EXPECT_EQ(p.GetRowBytes(), 16u);
        EXPECT_EQ(p.GetPixelAddress(0, 0), bits);
        detached = p.Detach();
        EXPECT_EQ(detached, bitmap);
        EXPECT_EQ(p.GetWidth(), 0);
        EXPECT_EQ(p.GetHandle(), nullptr);
    }
    // The pixmap's end left the detached bitmap alone.
    BITMAP b;
    EXPECT_EQ(GetObjectA(detached, sizeof b, &b), int(sizeof b));
    DeleteObject(detached);

    // Copying into a native pixmap makes a DIB section of the source's pixels.
    BufferPixmap source(2, 2, kFormatBGRA, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) std::memset(source.GetPixelAddress(x, y), 10 * (y * 2 + x + 1), 4);
    NativePixmap copy;
    copy.CopyFrom(source);
    ASSERT_NE(copy.GetHandle(), nullptr);
    EXPECT_EQ(copy.GetPixelAddress(1, 1)[0], 40);
    EXPECT_EQ(copy.GetPixelAddress(1, 0)[0], 20);
}

TEST(NativePixmapTest, ResourcePixmaps) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    ResourcePixmap p(kFixtureId, 0, module);
    ASSERT_EQ(p.GetWidth(), 4);
    ASSERT_EQ(p.GetHeight(), 2);
    EXPECT_EQ(p.GetFormat(), kFormat24BG);
    // Top row red, green, blue, white; bottom row black, grey, yellow, cyan (bytes blue first).
    const uint8_t* red = p.GetPixelAddress(0, 0);
    EXPECT_EQ(red[0] + red[1] * 256 + red[2] * 65536, 0xFF0000);
    const uint8_t* yellow = p.GetPixelAddress(2, 1);
    EXPECT_EQ(yellow[0] + yellow[1] * 256 + yellow[2] * 65536, 0xFFFF00);
    // Its pixels come only from the resource: Create refuses and leaves them.
    EXPECT_FALSE(p.Create(8, 8, kFormat24BG, nullptr));
    EXPECT_EQ(p.GetWidth(), 4);

    ResourcePixmap missing(999, 0, module);
    EXPECT_EQ(missing.GetWidth(), 0);
    EXPECT_EQ(missing.GetHeight(), 0);
    EXPECT_THROW(ResourcePixmap(kFixtureId, 1, module), InvalidArgException);

    SharedResourcePixmap* shared = new SharedResourcePixmap(kFixtureId, module);
    EXPECT_EQ(shared->GetWidth(), 4);
    delete shared;
}

TEST(FontTest, PointsAndPixelsAt96Dpi) {
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    ReleaseDC(nullptr, screen);
    LOGFONTA lf;
    Font twelve("Arial", 12, PDFont::kBold | PDFont::kItalic | PDFont::kUnderline, Color::Red);
    ASSERT_TRUE(twelve.MakeLogFont(&lf));
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfStrikeOut, 0);
    Font defaults;
    ASSERT_TRUE(defaults.MakeLogFont(&lf));
    EXPECT_EQ(lf.lfHeight, -1);
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    Font minus("Arial", -12, 0);
    ASSERT_TRUE(minus.MakeLogFont(&lf));
    EXPECT_EQ(lf.lfHeight, 16);
    Font longFace(String(40, 'x'), 10, 0);
    ASSERT_TRUE(longFace.MakeLogFont(&lf));
    EXPECT_EQ(std::strlen(lf.lfFaceName), 31u);
    EXPECT_EQ(Font("", 10, 0).MakeHandle(), nullptr);
    EXPECT_EQ(Font("Arial", 0, 0).MakeHandle(), nullptr);

    // Reading back: the sign of the character height stays; weight 550 is normal, 551 bold.
    struct Case {
        LONG height, weight;
        BYTE italic, strike;
        int32_t size;
        uint32_t style;
    } cases[] = {{-16, 400, 0, 0, -12, 1}, {16, 550, 1, 0, 12, 5}, {-16, 551, 0, 1, -12, 0x12}};
    for (const Case& c : cases) {
        LOGFONTA in = {};
        in.lfHeight = c.height;
        in.lfWeight = c.weight;
        in.lfItalic = c.italic;
        in.lfStrikeOut = c.strike;
        std::strcpy(in.lfFaceName, "Arial");
        HFONT h = CreateFontIndirectA(&in);
        Font f("", 0, 0, Color::Blue);
        f.SetFromHandle(h);
        DeleteObject(h);
        EXPECT_EQ(f.GetSize(), c.size) << c.height;
        EXPECT_EQ(f.GetStyle(), c.style) << c.weight;
        EXPECT_EQ(f.GetFace(), "Arial");
        EXPECT_EQ(f.GetColor(), Color::Blue);
    }
    Font copy(twelve);
    EXPECT_EQ(copy.GetColor(), Color::Red);
    EXPECT_EQ(copy.GetSize(), 12);
}

uint32_t Rgb(const NativePixmap& p, int x, int y) {
    const uint8_t* a = p.GetPixelAddress(x, y);
    return uint32_t(a[2]) << 16 | uint32_t(a[1]) << 8 | a[0];
}

// The picture both the .bmp and the screenshot must show.
void DrawPicture(PixmapGraphics& g) {
    g.SetForeColor(Color::White);
    g.FillRect(Rect(0, 0, 64, 48));
    g.SetForeColor(Color::Red);
    g.FillRect(Rect(4, 4, 20, 16));
    g.SetForeColor(Color::Blue);
    g.DrawLine(Point(0, 30), Point(30, 30));
    g.SetForeColor(Color::Green);
    Point triangle[3] = {Point(40, 4), Point(60, 4), Point(40, 24)};
    g.FillPolygon(triangle, 3);
    g.SetForeColor(Color::Black);
    g.FrameEllipse(Point(50, 38), Size(16, 16));
    g.FrameRect(Rect(24, 4, 34, 14));
    g.SetFont(Font("Arial", 8, 0));
    g.SetBackColor(Color::White);
    g.DrawText("Hi", Rect(2, 34, 40, 48));
    g.SetPixel(Point(63, 47), Color(255, 0, 255));
}

const int kShotX = 200, kShotY = 150;

void WritePicture(const NativePixmap& p, const std::string& dir, const std::string& name, bool asBmp) {
    CreateDirectoryA(dir.c_str(), nullptr);
    const int w = p.GetWidth(), h = p.GetHeight();
    std::ofstream ppm(dir + name + ".ppm", std::ios::binary);
    ppm << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* a = p.GetPixelAddress(x, y);
            const char rgb[3] = {char(a[2]), char(a[1]), char(a[0])};
            ppm.write(rgb, 3);
        }
    if (!asBmp) return;
    // The DIB section exactly as it lies in memory, bottom-up.
    BITMAPINFOHEADER ih = {};
    const uint32_t image = p.GetRowBytes() * uint32_t(h);
    ih.biSize = sizeof ih;
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biSizeImage = image;
    kuvo::testing::WriteDibFile(dir + name + ".bmp", &ih, sizeof ih, p.GetBits(), image);
}

// Runs ImageMagick's import (a Linux program, started through Wine) to photograph the
// rectangle of the root window as a .bmp.
bool Screenshot(const std::string& dir, int x, int y, int w, int h) {
    CreateDirectoryA(dir.c_str(), nullptr);
    DeleteFileA((dir + "screen.bmp").c_str());
    char full[MAX_PATH];
    GetFullPathNameA((dir + "screen.bmp").c_str(), MAX_PATH, full, nullptr);
    // Drive Z: is the Linux root.
    std::string unixPath = std::string(full).substr(2);
    for (char& c : unixPath)
        if (c == '\\') c = '/';
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", w, h, x, y);
    std::string command =
        "/usr/bin/import -window root -crop " + std::string(geometry) + " +repage BMP3:" + unixPath;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // A Linux program is not waited for through its handle: wait for the whole file, keeping the
    // window alive meanwhile.
    const std::string file = dir + "screen.bmp";
    const DWORD whole = 54 + DWORD((w * 3 + 3) / 4 * 4) * DWORD(h);
    for (int i = 0; i < 200; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow >= whole) {
            Sleep(50);
            return true;
        }
        kuvo::testing::Pump();
        Sleep(50);
    }
    return false;
}

TEST(GraphicsTest, DrawsIntoDibSectionsAndWindows) {
    NativePixmap p(64, 48, kFormat24BG);
    ASSERT_NE(p.GetHandle(), nullptr);
    {
        PixmapGraphics g(&p);
        EXPECT_EQ(g.GetPixmap(), &p);
        DrawPicture(g);
        EXPECT_EQ(g.GetPixel(Point(10, 10)).GetValue(), Color::Red.GetValue());
        EXPECT_EQ(g.DeselectPixmap(), &p);
    }
    EXPECT_EQ(Rgb(p, 4, 4), 0xFF0000u);
    EXPECT_EQ(Rgb(p, 19, 15), 0xFF0000u);
    EXPECT_EQ(Rgb(p, 20, 15), 0xFFFFFFu);
    EXPECT_EQ(Rgb(p, 0, 30), 0x0000FFu);
    EXPECT_EQ(Rgb(p, 29, 30), 0x0000FFu);
    EXPECT_EQ(Rgb(p, 30, 30), 0xFFFFFFu);  // a line leaves out its end point
    EXPECT_EQ(Rgb(p, 0, 31), 0xFFFFFFu);
    EXPECT_EQ(Rgb(p, 44, 8), 0x00FF00u);
    EXPECT_EQ(Rgb(p, 58, 22), 0xFFFFFFu);
    EXPECT_EQ(Rgb(p, 42, 38), 0x000000u);  // ellipse box (42, 30)-(58, 46): left edge
    EXPECT_EQ(Rgb(p, 50, 38), 0xFFFFFFu);  // hollow inside
    EXPECT_EQ(Rgb(p, 24, 9), 0x000000u);
    EXPECT_EQ(Rgb(p, 28, 9), 0xFFFFFFu);
    EXPECT_EQ(Rgb(p, 63, 47), 0xFF00FFu);
    int ink = 0;
    for (int y = 34; y < 48; ++y)
        for (int x = 2; x < 20; ++x) ink += Rgb(p, x, y) == 0;
    EXPECT_GT(ink, 5) << "the text left no black pixels";
    WritePicture(p, kuvo::testing::ExeDir() + "drawn\\", "drawn", true);

    // The same picture shown in a window: copied through the DIB drawing library.
    HWND h = kuvo::testing::CreateTestWindow(kShotX, kShotY, 64, 48);
    Window window(false);
    window.Attach(h);
    Graphics* wg = window.CreateGraphics();
    {
        PixmapGraphics pg(&p);
        pg.BlitTo(*wg);
    }
    EXPECT_EQ(wg->GetPixel(Point(10, 10)).GetValue(), Color::Red.GetValue());
    EXPECT_EQ(wg->GetPixel(Point(44, 8)).GetValue(), Color::Green.GetValue());
    window.ReleaseGraphics(wg);
    GdiFlush();
    kuvo::testing::Pump();
    Sleep(300);  // the window surface reaches the X server
    std::string screenDir = kuvo::testing::ExeDir() + "screen\\";
    EXPECT_TRUE(Screenshot(screenDir, kShotX, kShotY, 64, 48));
    WritePicture(p, screenDir, "screen", false);
}

TEST(GraphicsTest, BoundsShiftClampAndSkip) {
    NativePixmap p(40, 40, kFormat24BG);
    PixmapGraphics g(&p);
    g.SetForeColor(Color::White);
    g.FillRect(Rect(0, 0, 40, 40));
    g.SetBounds(Rect(10, 20, 30, 30));
    g.SetForeColor(Color::Blue);
    g.DrawLine(Point(0, 0), Point(5, 5));
    EXPECT_EQ(Rgb(p, 10, 20), 0x0000FFu);
    EXPECT_EQ(Rgb(p, 14, 24), 0x0000FFu);
    EXPECT_EQ(g.GetPixel(Point(0, 0)).GetValue(), Color::Blue.GetValue());
    // Outside the bounds SetPixel draws nothing (not the nearest edge pixel).
    g.SetPixel(Point(500, 500), Color::Red);
    g.SetPixel(Point(20, 10), Color::Red);  // (30, 30): just outside
    g.SetPixel(Point(-1, 0), Color::Red);
    g.SetPixel(Point(19, 9), Color::Green);  // (29, 29): the last pixel inside
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (Rgb(p, x, y) == 0xFF0000u) ADD_FAILURE() << "pixel set at " << x << "," << y;
    EXPECT_EQ(Rgb(p, 29, 29), 0x00FF00u);
    // Clip rectangles are clamped to the bounds, then kept in device coordinates.
    g.SetBounds(Rect(0, 0, 40, 40));
    g.SetClipRect(Rect(-50, -50, 10, 10));
    EXPECT_EQ(g.GetClipRect(), Rect(0, 0, 10, 10));
    g.SetForeColor(Color::Black);
    g.FillRect(Rect(0, 0, 40, 40));
    EXPECT_EQ(Rgb(p, 9, 9), 0u);
    EXPECT_EQ(Rgb(p, 10, 10), 0xFFFFFFu);
    // Polygons: two points one line, three a closed outline; empty text draws nothing.
    g.SetClipRect(Rect(0, 0, 40, 40));
    g.SetForeColor(Color::White);
    g.FillRect(Rect(0, 0, 40, 40));
    g.SetForeColor(Color::Red);
    Point two[2] = {Point(2, 35), Point(12, 35)};
    g.FramePolygon(two, 2);
    EXPECT_EQ(Rgb(p, 5, 35), 0xFF0000u);
    EXPECT_EQ(Rgb(p, 12, 35), 0xFFFFFFu);
    Point three[3] = {Point(20, 20), Point(30, 20), Point(20, 30)};
    g.FramePolygon(three, 3);
    EXPECT_EQ(Rgb(p, 20, 25), 0xFF0000u);  // the closing line
    g.FillPolygon(two, 2);
    g.DrawText("", Rect(0, 0, 40, 40));
    Size text = g.MeasureText("Wide words wrap", Rect(0, 0, 60, 40));
    Size line = g.MeasureText("Wide", Rect(0, 0, 60, 40));
    EXPECT_GT(text.height, line.height);  // wrapped
    EXPECT_GT(text.height, 0);
    EXPECT_EQ(g.GetPenSize(), Size(1, 1));
}

TEST(GraphicsTest, MemoryContextAndPixelFormat) {
    Graphics g;
    EXPECT_EQ(g.GetBounds(), Rect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    HDC screen = GetDC(nullptr);
    Graphics s(screen);
    EXPECT_EQ(s.GetPixelFormat(), kFormatBGRA);  // Xvfb at 24 bits shows 32 bits per pixel
    ReleaseDC(nullptr, s.RestoreObjects());
    EXPECT_EQ(s.GetHDC(), nullptr);
}

}  // namespace

namespace {

using namespace kuvo;

TEST(GraphicsTest, TopDownPixmapsBlitUprightAndStretch) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 8;
    info.bmiHeader.biHeight = -8;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    NativePixmap top;
    top.Attach(bitmap);
    ASSERT_TRUE(top.IsTopDown());
    ASSERT_EQ(top.GetFormat(), kFormatBGRA);
    // Top half red, bottom half blue, drawn through GDI.
    {
        PixmapGraphics g(&top);
        g.SetForeColor(Color::Red);
        g.FillRect(Rect(0, 0, 8, 4));
        g.SetForeColor(Color::Blue);
        g.FillRect(Rect(0, 4, 8, 8));
    }
    EXPECT_EQ(top.GetPixelAddress(0, 0)[2], 255);  // red byte of the top row
    NativePixmap target(16, 16, kFormat24BG);
    PixmapGraphics into(&target);
    into.SetForeColor(Color::White);
    into.FillRect(Rect(0, 0, 16, 16));
    PixmapGraphics from(&top);
    from.BlitTo(into);
    EXPECT_EQ(into.GetPixel(Point(1, 1)).GetValue(), Color::Red.GetValue());
    EXPECT_EQ(into.GetPixel(Point(1, 6)).GetValue(), Color::Blue.GetValue());
    EXPECT_EQ(into.GetPixel(Point(9, 1)).GetValue(), Color::White.GetValue());
    // Stretched to twice the size.
    from.StretchTo(into, Rect(0, 0, 8, 8), Rect(0, 0, 16, 16));
    EXPECT_EQ(into.GetPixel(Point(2, 2)).GetValue(), Color::Red.GetValue());
    EXPECT_EQ(into.GetPixel(Point(13, 14)).GetValue(), Color::Blue.GetValue());
    // A bottom-up pixmap stretched by a plain context copy keeps its orientation as well.
    NativePixmap small(4, 4, kFormat24BG);
    {
        PixmapGraphics g(&small);
        g.SetForeColor(Color::Green);
        g.FillRect(Rect(0, 0, 4, 2));
        g.SetForeColor(Color::Black);
        g.FillRect(Rect(0, 2, 4, 4));
        g.PDGraphics::StretchTo(into, Rect(0, 0, 4, 4), Rect(0, 0, 8, 8));
    }
    EXPECT_EQ(into.GetPixel(Point(1, 1)).GetValue(), Color::Green.GetValue());
    EXPECT_EQ(into.GetPixel(Point(6, 6)).GetValue(), Color::Black.GetValue());
}

TEST(GraphicsTest, ArcsAndPiesInDegrees) {
    NativePixmap p(41, 41, kFormat24BG);
    PixmapGraphics g(&p);
    g.SetForeColor(Color::White);
    g.FillRect(Rect(0, 0, 41, 41));
    g.SetForeColor(Color::Red);
    // The quarter from three o'clock to twelve o'clock: the upper right of the circle.
    g.FillPie(Rect(0, 0, 41, 41), 0, 90);
    EXPECT_EQ(g.GetPixel(Point(30, 10)).GetValue(), Color::Red.GetValue());
    EXPECT_EQ(g.GetPixel(Point(10, 10)).GetValue(), Color::White.GetValue());
    EXPECT_EQ(g.GetPixel(Point(30, 30)).GetValue(), Color::White.GetValue());
    g.SetForeColor(Color::Blue);
    g.DrawArc(Rect(0, 0, 41, 41), 180, 90);  // left to bottom
    int blue = 0, wrong = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            if (g.GetPixel(Point(x, y)).GetValue() == Color::Blue.GetValue())
                (x <= 21 && y >= 19 ? blue : wrong)++;
    EXPECT_GT(blue, 20);
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

using namespace kuvo;

TEST(GraphicsTest, PaletteSelectedAndGivenBack) {
    Palette grey;
    grey.SetEntryCount(4);
    for (uint32_t i = 0; i < 4; ++i)
        grey.SetEntry(PaletteEntry(uint8_t(i * 80), uint8_t(i * 80), uint8_t(i * 80)), i);
    Graphics g;
    HGDIOBJ stock = GetCurrentObject(g.GetHDC(), OBJ_PAL);
    g.SetPalette(grey);
    EXPECT_EQ(g.GetPalette().GetEntryCount(), 4u);
    HPALETTE selected = static_cast<HPALETTE>(GetCurrentObject(g.GetHDC(), OBJ_PAL));
    EXPECT_NE(selected, stock);
    EXPECT_EQ(GetPaletteEntries(selected, 0, 0, nullptr), 4u);
    HDC dc = g.RestoreObjects();
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), stock);
    EXPECT_EQ(GetObjectType(selected), 0u);  // ours went with the context's hold on the DC
    EXPECT_EQ(g.GetPalette().GetEntryCount(), 0u);
    g.Attach(dc);  // the context's own DC again, deleted with it
}

}  // namespace
