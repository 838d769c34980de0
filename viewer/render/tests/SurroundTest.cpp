#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Fixture.h"

namespace kuvo::viewer {
namespace {

// An image whose rows lie further apart than the pixels need.
class WideStrideImage : public DewarpImage {
public:
    WideStrideImage(int w, int h, int bpp, int extra)
        : w_(w),
          h_(h),
          bpp_(bpp),
          stride_(w * bpp + extra),
          pixels_(static_cast<size_t>(stride_) * h, 0xAB) {}
    uint8_t* Pixels() const override { return const_cast<uint8_t*>(pixels_.data()); }
    int BytesPerPixel() const override { return bpp_; }
    int Stride() const override { return stride_; }
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    WarpPoint GetOrigin() const override { return {(w_ - 1) / 2.0, (h_ - 1) / 2.0}; }

private:
    int w_, h_, bpp_, stride_;
    std::vector<uint8_t> pixels_;
};

int RenderSurround(RenderContent& content, DewarpImage& dest, int fieldOfView, int offset) {
    CViewRenderer r;
    r.SetDestination(&dest);
    r.SetSource(&content);
    r.SetSurroundParams(fieldOfView, offset, 0);
    content.Header().flatFlag = 5;
    const int result = r.Render();
    int a, b, c;
    r.GetSurroundParams(&a, &b, &c);
    EXPECT_EQ(b, offset);  // the stored value is not changed by drawing
    EXPECT_EQ(r.LastFamily(), result == 0 ? Family::kSurround : Family::kNone);
    return result;
}

// The strip against the cylinder: output column k of the front half looks along azimuth
// phi = 2 pi k / Wd - pi / 2 and row Hd / 2 + j at height j on a cylinder of radius
// f = Hd / (2 tan(fov / 2)); the back half shows the mirrored columns of the back hemisphere.
TEST(SurroundTest, StripFollowsTheCylinder) {
    auto sphere = test::PositionSphere(512, true);
    const int wd = 240, hd = 100;
    MemoryImage dest(wd, hd, 3);
    ASSERT_EQ(RenderSurround(sphere->content, dest, 90, -90), 0);
    const double f = hd / (2.0 * std::tan(3.141592654 / 4));  // 50: a first value of 90 gives f = hd / 2
    const double pixelAngle = (test::kPi / 2) / 256.0;        // R = 256 pixels for 90 degrees
    double worst = 0;
    int drawn = 0;
    for (int k = 0; k < wd / 2; ++k)
        for (int r = 0; r < hd; ++r) {
            const int j = r - hd / 2;
            if (j < 1 - wd / 2 || j > wd / 2 - 2) continue;
            double phi = 2 * 3.141592654 * k / wd - 3.141592654 / 2;
            if (phi < 0) phi += 2 * 3.141592654;
            for (int back = 0; back < 2; ++back) {
                const int c = back ? wd - k - 1 : k;
                const uint32_t code = test::Code(dest, c, r);
                const int x = code & 4095, y = (code >> 12) & 4095;
                if (back != (y >= 512)) {
                    ADD_FAILURE() << "column " << c << " row " << r << " from the wrong square";
                    continue;
                }
                // The strip's pixel reads (R - rho cos psi, R + rho sin psi): the fisheye point of
                // the ray (-f sin phi, -j, +-f cos phi) in the coded sphere's frame.
                const test::Dir expect = test::Normalised(
                    {-f * std::sin(phi), -static_cast<double>(j), (back ? -1 : 1) * f * std::cos(phi)});
                const double c0 = 256.0;  // the strip's circle centre R (not the pixel centre 255.5)
                const test::Dir shown =
                    test::FisheyeDirection(x + 0.5 - c0, (y % 512) + 0.5 - c0, 256.0, back ? -1 : 1);
                worst = std::max(worst, test::AngleBetween(shown, expect) / pixelAngle);
                ++drawn;
            }
        }
    EXPECT_GT(drawn, wd * hd / 2);
    EXPECT_LE(worst, 0.75);  // truncation toward zero: within a pixel's half diagonal of the sample
}

// Offsets, wrap, stride and the rows the strip reaches.
TEST(SurroundTest, OffsetWrapStrideAndRows) {
    auto sphere = test::NoiseContent(256, 512, 3, 5);
    sphere->SetStacked(true);
    // No source pixel is black, so a pixel left black was not drawn.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 256 * 3; ++x) sphere->image.PixelAt(0, y)[x] |= 1;
    const int wd = 200, hd = 150;
    MemoryImage plain(wd, hd, 3), shifted(wd, hd, 3), again(wd, hd, 3);
    ASSERT_EQ(RenderSurround(sphere->content, plain, 90, -90), 0);
    ASSERT_EQ(RenderSurround(sphere->content, again, 90, -90), 0);
    EXPECT_TRUE(test::SamePixels(plain, again));  // the offset is derived anew each frame
    // Second value 0: h = -90, the strip moves a quarter of the width to the left.
    ASSERT_EQ(RenderSurround(sphere->content, shifted, 90, 0), 0);
    for (int r = 0; r < hd; ++r)
        for (int c = 0; c < wd; ++c)
            ASSERT_EQ(test::Code(shifted, c, r), test::Code(plain, (c + wd / 4) % wd, r)) << c << "," << r;
    // Every column of the middle row is drawn (the wrap leaves no column out).
    for (int c = 0; c < wd; ++c) EXPECT_NE(test::Code(shifted, c, hd / 2), 0u) << c;
    // Rows beyond +-(Wd / 2 - 2) around the middle stay black in a taller output.
    MemoryImage tall(40, 100, 3);
    ASSERT_EQ(RenderSurround(sphere->content, tall, 90, -90), 0);
    for (int r = 0; r < 100; ++r) {
        const int j = r - 50;
        const bool reached = j >= 1 - 20 && j <= 20 - 2;
        bool any = false;
        for (int c = 0; c < 40; ++c) any |= test::Code(tall, c, r) != 0;
        EXPECT_EQ(any, reached) << r;
    }
    // Rows are addressed through the stride: a destination with wider rows gets the same pixels
    // and its padding stays as it was.
    WideStrideImage wide(wd, hd, 3, 40);
    ASSERT_EQ(RenderSurround(sphere->content, wide, 90, -90), 0);
    EXPECT_TRUE(test::SamePixels(plain, wide));
    for (int r = 0; r < hd; ++r)
        for (int i = wd * 3; i < wide.Stride(); ++i) ASSERT_EQ(wide.Pixels()[r * wide.Stride() + i], 0xAB);
    // A source with padded rows: the same pixels as from the packed source (a row addressed by
    // its width would read the padding, 0xAB, or the wrong row).
    WideStrideImage padded(256, 512, 3, 52);
    for (int y = 0; y < 512; ++y)
        std::memcpy(padded.Pixels() + y * padded.Stride(), sphere->image.PixelAt(0, y), 256 * 3);
    MemoryContent paddedContent(&padded, sphere->focal);
    paddedContent.Header() = sphere->content.Header();
    MemoryImage fromPadded(wd, hd, 3);
    ASSERT_EQ(RenderSurround(paddedContent, fromPadded, 90, -90), 0);
    EXPECT_TRUE(test::SamePixels(plain, fromPadded));
    // What cannot be drawn.
    MemoryImage other(wd, hd, 1), tiny(1, 10, 3);
    EXPECT_EQ(RenderSurround(sphere->content, other, 90, -90), 1);
    EXPECT_EQ(RenderSurround(sphere->content, tiny, 90, -90), 1);
    EXPECT_EQ(RenderSurround(sphere->content, plain, 0, -90), 1);
}

}  // namespace
}  // namespace kuvo::viewer
