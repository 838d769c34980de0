#include <gtest/gtest.h>

#include <vector>

#include "Fixture.h"
#include "PictureTransfer.h"
#include "WarpChain.h"

namespace kuvo::viewer {
namespace {

// A 24-bit picture whose pixels carry their position (and are never 0).
struct Picture {
    MemoryImage image;
    Picture(int w, int h) : image(w, h, 3) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t code = test::PositionCode(x, y) | 0x800000;
                std::memcpy(image.PixelAt(x, y), &code, 3);
            }
    }
};

struct Placement {
    std::unique_ptr<test::Content> sphere = test::PositionSphere(256, true);
    Picture picture{120, 80};
    MemoryImage dest{200, 150, 3};
    void Setup(CWarpChain& chain, const ViewAngles& view, const ViewAngles& placed) {
        chain.SetDestination(&dest);
        chain.SetSource(&sphere->content);
        chain.SetView(0, &view);
        chain.SetPicture(&picture.image);
        // The picture's centre on its own axis, pixel centres on whole positions.
        chain.SetOrigin({-60.5, -40.5});
        chain.SetPictureView(0, &placed);
    }
};

// A picture placed where the view looks, at the view's zoom, shows unwarped: output pixel (x, y)
// shows picture pixel (x - 99 + 60, y - 74 + 40) (the grid's stepping may round a pixel
// away); beyond the picture the output keeps what was there. The pair kernels give the same
// pixels, and also draw the positions equal to the limits (the last column and row), which the
// plain kernels never draw.
TEST(PictureTest, PlacedPictureAndItsKernels) {
    const ViewAngles view{30, 10, 0, 1};
    Placement a, b;
    CTileRenderer plain, pairs;
    plain.SetMmxFlag(false);
    pairs.SetMmxFlag(true);
    a.Setup(plain, view, view);
    b.Setup(pairs, view, view);
    ASSERT_EQ(plain.Render(), 0);
    ASSERT_EQ(pairs.Render(), 0);
    EXPECT_FALSE(plain.DrewPairs());
    EXPECT_TRUE(pairs.DrewPairs());
    int drawn = 0, lastPlain = 0, lastPairs = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint32_t p = test::Code(a.dest, x, y), q = test::Code(b.dest, x, y);
            if (p) {
                ++drawn;
                EXPECT_EQ(p, q) << x << "," << y;
                const int px = p & 4095, py = (p >> 12) & 2047;
                EXPECT_LE(std::abs(px - (x - 99 + 60)), 1) << x << "," << y;
                EXPECT_LE(std::abs(py - (y - 74 + 40)), 1) << x << "," << y;
                lastPlain += px == 119 || py == 79;
            } else {
                const bool inside =
                    x - 100 + 60 >= 1 && x - 100 + 60 < 118 && y - 75 + 40 >= 1 && y - 75 + 40 < 78;
                EXPECT_FALSE(inside) << x << "," << y;
            }
            if (q) lastPairs += (q & 4095) == 119 || ((q >> 12) & 2047) == 79;
        }
    EXPECT_GT(drawn, 110 * 70);
    EXPECT_EQ(lastPlain, 0);
    EXPECT_GT(lastPairs, 0);
}

// What is not drawn: a picture outside the output (no tiles, yet a drawn frame), a picture whose
// corner lies behind the viewer, an odd output width without pairs, a picture in another format.
TEST(PictureTest, PicturesThatAreNotDrawn) {
    const ViewAngles view{0, 0, 0, 1};
    {
        Placement p;
        CTileRenderer r;
        p.Setup(r, view, ViewAngles{0, 60, 0, 1});  // above the view, in front of the viewer
        ASSERT_EQ(r.Render(), 0);
        EXPECT_EQ(r.GridRows() * r.GridColumns(), 0);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) ASSERT_EQ(test::Code(p.dest, x, y), 0u);
    }
    {
        Placement p;
        CTileRenderer r;
        p.Setup(r, view, ViewAngles{100, 0, 0, 1});  // the far corners behind the viewer
        EXPECT_EQ(r.Render(), 1);
    }
    {
        Placement p;
        p.dest.Create(201, 150, 3);
        CTileRenderer r;
        r.SetMmxFlag(true);
        p.Setup(r, view, view);
        ASSERT_EQ(r.Render(), 0);
        EXPECT_FALSE(r.DrewPairs());
    }
    {
        Placement p;
        MemoryImage other(120, 80, 1);
        CTileRenderer r;
        p.Setup(r, view, view);
        r.SetPicture(&other);
        EXPECT_EQ(r.Render(), 1);
    }
}

// The single-stage variant puts the picture directly into the fisheye's coordinates: looking
// along the lens axis at zoom 1 the picture pixel under the view's centre is the one at the
// fisheye centre minus the origin, over the picture's zoom.
TEST(PictureTest, DirectPlacement) {
    Placement p;
    CDirectWarpChain r;
    r.SetMmxFlag(false);
    p.Setup(r, ViewAngles{0, 0, 0, 1}, ViewAngles{0, 0, 0, 0.5});
    r.SetOrigin({-30.0, -20.0});
    ASSERT_EQ(r.Render(), 0);
    EXPECT_EQ(r.GetViewZoom(), 0.5);
    const uint32_t centre = test::Code(p.dest, 100, 75);
    ASSERT_NE(centre, 0u);
    // Fisheye (0, 0) - origin = (30, 20), over zoom 0.5: picture pixel (60, 40).
    EXPECT_LE(std::abs(static_cast<int>(centre & 4095) - 60), 1);
    EXPECT_LE(std::abs(static_cast<int>((centre >> 12) & 2047) - 40), 1);
}

class BitMask : public PictureMask {
public:
    BitMask(int w, int h, bool set) : w_(w), h_(h), bits_(static_cast<size_t>(w) * h, set) {}
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    bool IsSet(int x, int y) const override {
        return x >= 0 && y >= 0 && x < w_ && y < h_ && bits_[y * w_ + x];
    }
    void Clear(int x, int y) { bits_[y * w_ + x] = false; }

private:
    int w_, h_;
    std::vector<bool> bits_;
};

// The masked transfers: the size rule, the empty mask, the empty target, and where the offset
// transfer reads.
TEST(PictureTest, MaskedTransfers) {
    Picture source(64, 48);
    MemoryContent content(&source.image, 20);
    content.Header().flatFlag = 1;
    MemoryImage target(10, 11, 3), square(10, 10, 3), empty;
    BitMask mask10(10, 10, false), full(10, 10, true);
    CFlatXForm flat;
    EXPECT_EQ(CPictureTransfer(&content, &target, &mask10, &flat).OffsetTransfer(), -2);
    EXPECT_EQ(CPictureTransfer(&content, &target, &mask10, &flat).MappedTransfer(), -2);
    EXPECT_EQ(CPictureTransfer(&content, &empty, &mask10, &flat).OffsetTransfer(), -1);
    EXPECT_EQ(CPictureTransfer(&content, &square, &full, &flat).OffsetTransfer(), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(test::Code(square, x, y), 0u);

    // Offset transfer: target pixel (x, y) takes the source pixel at (origin + (x, y)) * scale,
    // relative to the source's origin (31.5, 23.5), rounded half away from zero.
    BitMask some(10, 10, true);
    some.Clear(0, 0);
    some.Clear(9, 9);
    CPictureTransfer t(&content, &square, &some, &flat);
    t.SetOrigin({-10.0, -5.0});
    t.SetScale(2.0);
    ASSERT_EQ(t.OffsetTransfer(), 0);
    auto at = [](double v, double o) { return RoundHalfAway(v + o); };
    EXPECT_EQ(test::Code(square, 0, 0) & 0x7FFFFF, test::PositionCode(at(-20, 31.5), at(-10, 23.5)));
    EXPECT_EQ(test::Code(square, 9, 9) & 0x7FFFFF, test::PositionCode(at(-2, 31.5), at(8, 23.5)));
    EXPECT_EQ(test::Code(square, 5, 5), 0u);  // masked
}

}  // namespace
}  // namespace kuvo::viewer
