// The filter preview: its sizes, the nearest-pixel copy, and the kernel it draws through (the
// system's kernel library beside the test program, found as a plug-in finds it).
#include <gtest/gtest.h>

#include <cstring>

#include "basic/graphic/BufferPixmap.h"
#include "dialogs/FilterPreview.h"
#include "runtime/ImageObject.h"

using namespace kuvo;

namespace {

// Every pixel holds its column in the low 16 bits and its row in the high 16 bits.
BufferPixmap* Indexed(int w, int h, PixelFormat format = FourCC("BGRA")) {
    // The caller owns the returned pixmap, and the tests hand it to a unique_ptr or to an
    // ImageObject. Only BGRA is filled, because the loop writes four bytes per pixel and a 24-bit
    // pixel has three.
    auto* pixmap = new BufferPixmap(w, h, format);
    if (format == FourCC("BGRA")) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Column 7 of row 5 becomes 0x00050007, so a copied pixel tells which source pixel
                // it came from.
                const uint32_t v = static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 16);
                std::memcpy(pixmap->GetPixelAddress(x, y), &v, 4);
            }
    }
    return pixmap;
}

// Reads four bytes, so it suits 32-bit formats only; memcpy avoids any alignment or aliasing
// assumption about the byte pointer.
uint32_t At(const Pixmap& p, int x, int y) {
    uint32_t v;
    std::memcpy(&v, p.GetPixelAddress(x, y), 4);
    return v;
}

// Counts the calls of both hooks, and inverts because that undoes itself: a filter run twice over
// the same pixels would show the original colours again.
class Inverting : public FilterPreview {
public:
    using FilterPreview::FilterPreview;
    int processed = 0;
    int redrawn = 0;
    void ProcessPreview(Pixmap& pixmap) override {
        ++processed;
        for (int y = 0; y < pixmap.GetHeight(); ++y)
            for (int x = 0; x < pixmap.GetWidth(); ++x) {
                uint8_t* p = pixmap.GetPixelAddress(x, y);
                // The fourth byte, alpha, is left alone, which is why the tests below mask with
                // 0xFFFFFF before comparing.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(255 - p[c]);
            }
    }
    void RedrawPreview(const RECT& rect) override {
        ++redrawn;
        FilterPreview::RedrawPreview(rect);
    }
};

// Reads the number the kernel keeps under "ldvc" in its properties, or 0 when there is no such
// entry or it lacks the entry interface. Each interface obtained on the way is released here.
uint32_t LdevCount(kvIKernelRenderer* renderer) {
    kvIKernelProperties* properties = nullptr;
    renderer->GetProperties(&properties);
    kvIUnknown* entry = nullptr;
    properties->GetProperty(FourCC("ldvc"), &entry, 4);
    properties->Release();
    if (!entry) return 0;
    kvIProperty* node = nullptr;
    uint32_t count = 0;
    if (entry->QueryInterface(IID_kvIKernelEntry, reinterpret_cast<void**>(&node)) >= 0 && node) {
        node->GetData(&count);
        node->Release();
    }
    entry->Release();
    return count;
}

}  // namespace

TEST(FilterPreviewTest, PreviewSizesByImageKind) {
    struct Case {
        uint32_t kind;
        Size image, box;
        float preset;
        Size expected;
        float scale;
    };
    // For a flat image with no preset the larger of the two ratios wins, so the image covers the
    // box: 256/1000 is 0.256, 512/800 is 0.64, giving 640 x 512. A preset overrides the box, and
    // the "vsph" and "fhmi" kinds take the box as it is, leaving the scale at 0.
    const Case cases[] = {
        {FourCC("flat"), Size(1000, 800), Size(256, 512), 0, Size(640, 512), 0.64f},
        {FourCC("flat"), Size(100, 50), Size(256, 512), 0.5f, Size(50, 25), 0.5f},  // preset (sharpen, blur)
        {FourCC("vsph"), Size(300, 700), Size(256, 512), 0, Size(256, 512), 0},
        {FourCC("fhmi"), Size(1000, 700), Size(256, 256), 0, Size(256, 256), 0},
        {FourCC("flat"), Size(0, 0), Size(256, 512), 0, Size(256, 512), 0},  // no pixels: no division
    };
    for (const Case& c : cases) {
        // The scale goes in as the preset and comes out as the factor used, so each case works on
        // its own copy.
        float scale = c.preset;
        const Size got = PreviewSizeFor(c.kind, c.image, c.box, &scale);
        EXPECT_EQ(got.width, c.expected.width) << c.image.width;
        EXPECT_EQ(got.height, c.expected.height) << c.image.width;
        EXPECT_FLOAT_EQ(scale, c.scale);
    }
}

TEST(FilterPreviewTest, NearestCopyTakesTheCentresOfTheSteps) {
    std::unique_ptr<BufferPixmap> source(Indexed(8, 6));
    BufferPixmap half;
    ScaleImageNearest(*source, half, Size(4, 3));
    ASSERT_EQ(half.GetWidth(), 4);
    // Halving makes steps of two pixels, and the centre of step j is (j + 0.5) * 2 = 2j + 1:
    // columns 1, 3, 5, 7. Taking the start of the step would give 0, 2, 4, 6.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(At(half, j, 0) & 0xFFFF, static_cast<uint32_t>(2 * j + 1)) << j;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(At(half, 0, i) >> 16, static_cast<uint32_t>(2 * i + 1)) << i;
    BufferPixmap same;
    ScaleImageNearest(*source, same, Size(8, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(At(same, x, y), At(*source, x, y));
    // Enlarging stays inside the source.
    BufferPixmap large;
    ScaleImageNearest(*source, large, Size(20, 13));
    // The last column maps to 19.5 * 8 / 20 = 7.8 and the last row to 12.5 * 6 / 13 = 5.77, which
    // cut down to 7 and 5, the source's last pixel.
    EXPECT_EQ(At(large, 19, 12), At(*source, 7, 5));
    // A 24-bit source is not copied, and the target keeps the zero width it was constructed with.
    std::unique_ptr<BufferPixmap> rgb(Indexed(8, 6, FourCC("24BG")));
    BufferPixmap untouched;
    ScaleImageNearest(*rgb, untouched, Size(4, 3));
    EXPECT_EQ(untouched.GetWidth(), 0);
}

TEST(FilterPreviewTest, RendersThroughTheKernelAndRefreshesWithTheFilter) {
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 256, 256, nullptr, nullptr,
                                  nullptr, nullptr);
    auto* image = new ImageObject(Indexed(1000, 800), true);
    {
        // The inner scope destroys the preview before the image is released and the window
        // destroyed, as it has been given both.
        Inverting preview(nullptr, FourCC("simg"), 0, Size(256, 512));
        // The two views differ in zoom, 1 against 0.5, so the view read back from the kernel shows
        // which one was used.
        const ViewRecord current{0.2f, 0, 0, 1, 0};
        const ViewRecord initial{0, 0, 0, 0.5f, 0};
        const ViewRecord reference{0, 0, 0, 0, 0};
        ASSERT_GE(preview.RenderImage(window, image, FourCC("flat"), current, initial, reference), 0);
        EXPECT_EQ(preview.PreviewSize().width, 640);
        EXPECT_EQ(preview.PreviewSize().height, 512);
        ASSERT_NE(preview.Renderer(), nullptr) << "the kernel library beside the program";
        EXPECT_EQ(LdevCount(preview.Renderer()), 1u);
        ViewRecord shown;
        preview.Renderer()->GetView(&shown);
        EXPECT_EQ(shown.zoom, 0.5f) << "the preview opens on the initial view";

        // The kernel hears of the image once.
        ASSERT_GE(preview.RenderImage(window, image, FourCC("flat"), current, initial, reference), 0);
        EXPECT_EQ(LdevCount(preview.Renderer()), 1u);

        // By the nearest-pixel rule, 10.5 * 1000 / 640 = 16.4, and the row likewise, so this is
        // source pixel (16, 16), 0x00100010; inverted, its low 24 bits are 0xEFFFEF.
        const uint32_t before = At(preview.PreviewPixmap(), 10, 10);
        preview.Refresh();
        EXPECT_EQ(preview.processed, 1);
        EXPECT_EQ(preview.redrawn, 1);
        EXPECT_EQ(At(preview.PreviewPixmap(), 10, 10) & 0xFFFFFF, ~before & 0xFFFFFF);
        // Refresh starts again from the unfiltered pixels.
        preview.Refresh();
        // Inverting the already inverted pixels would bring the value of before back and fail
        // here.
        EXPECT_EQ(At(preview.PreviewPixmap(), 10, 10) & 0xFFFFFF, ~before & 0xFFFFFF);
    }
    image->Release();
    DestroyWindow(window);
}

namespace {

// Both colours are opaque, so they compare equal to what WindowRow returns with its alpha forced
// to 0xFF.
constexpr uint32_t kSky = 0xFF0000FFu;     // BGRA blue
constexpr uint32_t kGround = 0xFF00FF00u;  // BGRA green

// The colour GDI reads back from the middle of a window's row, counted from the top.
uint32_t WindowRow(HWND window, int w, int h, int yFromTop) {
    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so the row index counts from the top; 32-bit
    // rows need no padding.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP grab = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, grab);
    BitBlt(memory, 0, 0, w, h, windowDc, 0, 0, SRCCOPY);
    // GDI may batch its drawing, so the blit must be finished before the bits are read directly.
    GdiFlush();
    // GDI gives the fourth byte of such a bitmap no meaning, so it is set before the comparison.
    const uint32_t v = static_cast<uint32_t*>(bits)[yFromTop * w + w / 2] | 0xFF000000u;
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteObject(grab);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    return v;
}

}  // namespace

// A stitched sphere as the stitcher hands it out (top-down rows, each disc's upper half the sky)
// looked at straight ahead: the preview shows the sky above the ground, as the exported panorama
// has them, whichever row order the scene's image has.
TEST(FilterPreviewTest, AStitchedSphereIsPreviewedUpright) {
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 128, 128, nullptr, nullptr,
                                  nullptr, nullptr);
    for (bool topDown : {true, false}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        // Two discs of 256 rows lie one above the other, and y % 256 below 128 picks the upper
        // half of each.
        auto* pixmap = new BufferPixmap(256, 512, FourCC("BGRA"), topDown);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 256; ++x)
                std::memcpy(pixmap->GetPixelAddress(x, y), (y % 256) < 128 ? &kSky : &kGround, 4);
        auto* image = new ImageObject(pixmap, true);
        {
            // The box halves the image, so each disc takes 128 rows of the preview: row 10 is in
            // the first disc's sky and row 118 in its ground.
            Inverting preview(nullptr, FourCC("proj"), 0, Size(128, 256));
            const ViewRecord ahead{0, 0, 0, 1, 0};
            const ViewRecord reference{0, 0, 0, 0, 0};
            ASSERT_GE(preview.RenderImage(window, image, FourCC("vsph"), ahead, ahead, reference), 0);
            ASSERT_NE(preview.Renderer(), nullptr);
            // The scaled copy keeps the rows' order; the kernel draws it upright.
            EXPECT_EQ(At(preview.PreviewPixmap(), 64, 10), kSky);
            EXPECT_EQ(At(preview.PreviewPixmap(), 64, 118), kGround);
            // Rows 4 and 123 are equally far from the window's top and bottom edges, so a flipped
            // picture would swap the two colours.
            EXPECT_EQ(WindowRow(window, 128, 128, 4), kSky);
            EXPECT_EQ(WindowRow(window, 128, 128, 123), kGround);
        }
        image->Release();
    }
    DestroyWindow(window);
}
