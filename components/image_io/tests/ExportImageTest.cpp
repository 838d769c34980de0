// Preparing the image of an export: the edge fill outside the image circle, the proof watermark
// from the library's bitmap, and the quadratic resampler it is scaled with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/NativePixmap.h"
#include "basic/graphic/Palette.h"
#include "plugin/NativeFormats.h"

namespace kuvo {
namespace {

// The exporter base with its document in reach.
class PreparingExporter : public KuvoExporter {
public:
    kvResult WriteVariant(kvIOutputStream*) override { return kOk; }
    bool AcceptsKind(uint32_t) const override { return true; }
    CBubGold& Doc() { return doc_; }
};

void Fill(CDib& image, int width, int height, uint8_t (*value)(int x, int y, int k)) {
    BITMAPINFOHEADER h{};
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    ASSERT_TRUE(image.Create(h, nullptr, nullptr, false));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) image.PixelAt(x, y)[k] = value(x, y, k);
}

uint8_t Pattern(int x, int y, int k) { return uint8_t(x * 3 + y * 5 + k * 40 + 1); }

bool IsBlack(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

TEST(ExportImage, EdgeFillLeavesFlatImagesAlone) {
    PreparingExporter* e = new PreparingExporter;
    CDib image(true);
    Fill(image, 512, 1024, Pattern);
    e->Doc().SetImage(image, nullptr);
    e->Doc().Header().projection = 1;
    e->Doc().SetRadius(254);
    e->FillOutsideCircle();
    CDib& out = e->Doc().MainImage();
    for (int y = 0; y < 1024; ++y) ASSERT_EQ(std::memcmp(out.PixelAt(0, y), image.PixelAt(0, y), 512 * 3), 0);
    e->Release();
}

TEST(ExportImage, EdgeFillBlackensOutsideAndExtendsTheRim) {
    struct {
        int width, height;
    } cases[] = {{512, 1024}, {512, 512}, {100, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PreparingExporter* e = new PreparingExporter;
        CDib image(true);
        Fill(image, c.width, c.height, Pattern);
        e->Doc().SetImage(image, nullptr);
        e->Doc().Header().projection = 0;
        const double r = c.width == 512 ? 254 : 48;
        e->Doc().SetRadius(r);
        e->FillOutsideCircle();
        CDib& out = e->Doc().MainImage();
        const double centre = c.width / 2 - 0.5;
        // Corner blocks lie wholly outside: black in both squares.
        EXPECT_TRUE(IsBlack(out.PixelAt(0, 0)));
        EXPECT_TRUE(IsBlack(out.PixelAt(7, 7)));
        EXPECT_TRUE(IsBlack(out.PixelAt(c.width - 1, 0)));  // the last, clipped block column
        if (c.height >= 2 * c.width) {
            EXPECT_TRUE(IsBlack(out.PixelAt(0, c.width)));  // the second square's corner block
        } else {
            // One square: the block under the circle's lowest point is only partly outside.
            EXPECT_FALSE(IsBlack(out.PixelAt(c.width / 2, c.height - 1)));
        }
        // The centre stays; a pixel just outside the circle takes the pixel one inside on its ray.
        const int cx = c.width / 2;
        EXPECT_EQ(std::memcmp(out.PixelAt(cx, cx), image.PixelAt(cx, cx), 3), 0);
        const int x = int(std::ceil(centre + r + 0.5));  // on the row through the centre
        const int y = cx;
        double vx = x - centre, vy = y - centre, len = std::sqrt(vx * vx + vy * vy);
        ASSERT_LT(x, c.width);
        ASSERT_LT(vx * vx + vy * vy, (r + 1) * (r + 1) * 4);
        const uint8_t* expected =
            image.PixelAtPoint(centre + vx * (r - 1) / len, centre + vy * (r - 1) / len);
        EXPECT_EQ(std::memcmp(out.PixelAt(x, y), expected, 3), 0);
        if (c.height >= 2 * c.width) {
            const uint8_t* below =
                image.PixelAtPoint(centre + vx * (r - 1) / len, centre + vy * (r - 1) / len + c.width);
            EXPECT_EQ(std::memcmp(out.PixelAt(x, y + c.width), below, 3), 0);
        }
        e->Release();
    }
}

BufferPixmap Source(int width, int height) {
    BufferPixmap p(width, height, kFormatBGRA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 4; ++k) p.GetPixelAddress(x, y)[k] = uint8_t(10 + 40 * x + 20 * y + k);
    return p;
}

uint8_t Byte(uint32_t pixel, int k) { return uint8_t(pixel >> (8 * k)); }

TEST(ExportImage, QuadraticSamplesAtAndBetweenPixels) {
    BufferPixmap s = Source(3, 3);
    uint32_t v;
    KuvoExporter::SampleQuadratic(s, 1.0f, 1.0f, v);
    EXPECT_EQ(std::memcmp(&v, s.GetPixelAddress(1, 1), 4), 0);
    // Half way to the right: 0.75 C + 0.375 R - 0.125 L, truncated.
    KuvoExporter::SampleQuadratic(s, 1.5f, 1.0f, v);
    for (int k = 0; k < 4; ++k) {
        double want = 0.75 * s.GetPixelAddress(1, 1)[k] + 0.375 * s.GetPixelAddress(2, 1)[k] -
                      0.125 * s.GetPixelAddress(0, 1)[k];
        EXPECT_EQ(Byte(v, k), int(want)) << k;
    }
    // At the right edge the missing neighbour counts as the centre pixel.
    KuvoExporter::SampleQuadratic(s, 2.5f, 0.0f, v);
    for (int k = 0; k < 4; ++k) {
        double c = s.GetPixelAddress(2, 0)[k], l = s.GetPixelAddress(1, 0)[k];
        EXPECT_EQ(Byte(v, k), int(0.75 * c + 0.375 * c - 0.125 * l)) << k;
    }
    // Off the source altogether: zero bytes.
    KuvoExporter::SampleQuadratic(s, 5.0f, 5.0f, v);
    EXPECT_EQ(v, 0u);
}

TEST(ExportImage, ResizeCopiesSamplesAndRefusesOtherDepths) {
    BufferPixmap s = Source(2, 2);
    BufferPixmap same;
    KuvoExporter::ResizePixmap(s, same, Size(2, 2));
    ASSERT_EQ(same.GetWidth(), 2);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(same.GetPixelAddress(0, y), s.GetPixelAddress(0, y), 8), 0);
    BufferPixmap one;
    KuvoExporter::ResizePixmap(s, one, Size(1, 1));
    uint32_t want;
    KuvoExporter::SampleQuadratic(s, 0.999f, 0.999f, want);
    ASSERT_EQ(one.GetWidth(), 1);
    EXPECT_EQ(std::memcmp(one.GetPixelAddress(0, 0), &want, 4), 0);
    BufferPixmap grey(4, 4, kFormat8), untouched;
    KuvoExporter::ResizePixmap(grey, untouched, Size(2, 2));
    EXPECT_EQ(untouched.GetWidth(), 0);
}

TEST(ExportImage, WatermarkPictureIsTheLibrarysGreyBitmap) {
    ResourcePixmap picture(103, GetModuleHandleA(nullptr));
    ASSERT_EQ(picture.GetWidth(), 1024);
    ASSERT_EQ(picture.GetHeight(), 2048);
    EXPECT_EQ(picture.GetBitsPerPixel(), 8);
    // The grey palette: entry 0 black, entry i the grey 256 - i.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(103), MAKEINTRESOURCEA(2));
    ASSERT_NE(found, nullptr);
    const auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(nullptr, found)));
    EXPECT_EQ(info->biCompression, DWORD(BI_RGB));
    const auto* quads = reinterpret_cast<const RGBQUAD*>(info + 1);
    EXPECT_EQ(quads[0].rgbRed, 0);
    EXPECT_EQ(quads[1].rgbGreen, 255);
    EXPECT_EQ(quads[252].rgbBlue, 4);
}

uint8_t Grey100(int, int, int) { return 100; }
uint8_t Grey250(int, int, int) { return 250; }

TEST(ExportImage, ProofWatermarkAddsAboutThreeThirtySecondsOfThePicture) {
    for (auto value : {Grey100, Grey250}) {
        const int base = value(0, 0, 0);
        PreparingExporter* e = new PreparingExporter;
        CDib image(true);
        Fill(image, 128, 256, value);
        e->Doc().SetImage(image, nullptr);
        e->BlendProofWatermark();
        CDib& out = e->Doc().MainImage();
        int least = 255, most = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 128 * 3; ++x) {
                least = std::min<int>(least, out.PixelAt(0, y)[x]);
                most = std::max<int>(most, out.PixelAt(0, y)[x]);
            }
        // Background (grey 4) adds nothing; marks (grey 252) add up to 7 + 15, capped at 255.
        EXPECT_EQ(least, base);
        EXPECT_EQ(most, std::min(255, base + 22));
        e->Release();
    }
}

}  // namespace
}  // namespace kuvo
