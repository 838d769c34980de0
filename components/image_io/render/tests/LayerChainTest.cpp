/*
 * Checks which drawing layer of CBubbleDewarp takes each combination of source size, output width,
 * processor flags and smoothing, and that layers meant to be interchangeable give equal bytes.
 * Most tests pass a source, a view and forced flags to RenderWith, then look at its result, the
 * reported layer and the pixels. Two kinds of source are used: noise, where a wrongly picked pixel
 * is likely to show, and images whose pixels encode their own position or direction. The processor
 * detection test stands apart and draws nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SphereFixture.h"

namespace kuvo {
namespace {

// The tests use neither flag, mmx alone or both; sse is never set without mmx.
struct Flags {
    bool mmx, sse;
};

// Renders one view with the processor flags forced, so that each layer can be compared on one
// machine. Returns Render's result; the layer that drew is left in *layer.
int RenderWith(DewarpSource* source, MemoryImage& dest, const ViewAngles& view, Flags f, RenderLayer* layer,
               int smoothing = 0) {
    // A new renderer for each call, so no grid, view or flag carries over from an earlier
    // configuration.
    CBubbleDewarp r;
    r.SetMmxFlag(f.mmx);
    r.SetSseFlag(f.sse);
    r.SetSmoothing(smoothing);
    r.SetDestination(&dest);
    r.SetSource(source);
    r.SetView(0, &view);
    int result = r.Render();
    // Stored even when Render fails, because EachConfigurationFindsItsLayer expects kNone together
    // with result 1. Callers that don't need the layer pass null.
    if (layer) *layer = r.LastLayer();
    return result;
}

// Compares row by row over the pixel bytes only, so padding at the end of a row cannot cause a
// difference. Both images must have the same size and pixel format, since only the dimensions of a
// are read.
bool SamePixels(const MemoryImage& a, const MemoryImage& b) {
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.PixelAt(0, y), b.PixelAt(0, y), a.Width() * a.BytesPerPixel()) != 0) return false;
    return true;
}

// Pan, tilt and rotation in degrees, then zoom. Other tests pick entries 1 (looking sideways at
// the rim) and 2 (tilted and rotated) by index, so new views belong at the end.
const ViewAngles kViews[] = {
    {0, 0, 0, 1}, {90, 0, 0, 1}, {135, 30, 20, 0.6}, {-60, -45, 0, 2}, {180, 89, 0, 1}, {45, 10, 100, 0.4},
};

// The plain, pair and prefetching loops give the same pixels for every pixel size, for stacked,
// mirrored and single-hemisphere sources, for views across the seam, and for output widths whose
// last tile column is narrower than 16.
TEST(LayerChainTest, WrapAroundLayersDrawIdenticalPixels) {
    struct Shape {
        int h;
        bool stacked, mirrored;
    };
    // With a width of 256, a height of 512 holds two squares and 256 only one. The last shape has
    // no pixels for the back hemisphere, so the layers must also agree on what they put there.
    const Shape shapes[] = {{512, true, false}, {256, false, true}, {256, false, false}};
    // 64 is four whole tiles. 104 is 6 x 16 + 8 and 1000 is 62 x 16 + 8, so both end in a column 8
    // pixels wide.
    const int sizes[][2] = {{64, 48}, {104, 40}, {1000, 20}};
    for (int bpp = 1; bpp <= 4; ++bpp)
        for (const Shape& shape : shapes) {
            test::NoiseSource src(256, shape.h, bpp, 7 + bpp);
            src.bubble.SetStacked(shape.stacked);
            src.bubble.SetMirrored(shape.mirrored);
            src.bubble.SetRadius(128);
            for (auto& size : sizes)
                for (size_t v = 0; v < std::size(kViews); ++v) {
                    std::string where = "bpp " + std::to_string(bpp) + " height " + std::to_string(shape.h) +
                                        " mirrored " + std::to_string(shape.mirrored) + " width " +
                                        std::to_string(size[0]) + " view " + std::to_string(v);
                    MemoryImage plain(size[0], size[1], bpp), pair(size[0], size[1], bpp),
                        quad(size[0], size[1], bpp);
                    RenderLayer a, b, c;
                    ASSERT_EQ(RenderWith(&src.bubble, plain, kViews[v], {false, false}, &a), 0) << where;
                    ASSERT_EQ(RenderWith(&src.bubble, pair, kViews[v], {true, false}, &b), 0) << where;
                    ASSERT_EQ(RenderWith(&src.bubble, quad, kViews[v], {true, true}, &c), 0) << where;
                    // The layers are checked before the pixels: if two configurations fell through
                    // to the same layer, the comparison below would pass without proving anything.
                    ASSERT_EQ(a, RenderLayer::kTile);
                    ASSERT_EQ(b, RenderLayer::kMmx);
                    ASSERT_EQ(c, RenderLayer::kSse);
                    EXPECT_TRUE(SamePixels(plain, pair)) << where;
                    EXPECT_TRUE(SamePixels(plain, quad)) << where;
                }
        }
}

// Sides of 200 and 1000 are no powers of two, which keeps these sources out of the wrap-around
// layers. The output of 96 x 50 is six whole tile columns, but its last tile row has only 2 lines
// (50 = 3 x 16 + 2).
TEST(LayerChainTest, AnySizeLayersDrawIdenticalPixels) {
    for (int bpp = 1; bpp <= 4; ++bpp) {
        test::NoiseSource stacked(200, 400, bpp, 3);
        stacked.bubble.SetStacked(true);
        stacked.bubble.SetRadius(100);
        test::NoiseSource single(1000, 1000, bpp, 4);
        single.bubble.SetRadius(500);
        for (MemoryBubble* b : {&stacked.bubble, &single.bubble})
            for (size_t v = 0; v < std::size(kViews); ++v) {
                MemoryImage plain(96, 50, bpp), pair(96, 50, bpp);
                RenderLayer la, lb;
                ASSERT_EQ(RenderWith(b, plain, kViews[v], {false, false}, &la), 0);
                ASSERT_EQ(RenderWith(b, pair, kViews[v], {true, true}, &lb), 0);
                EXPECT_EQ(la, RenderLayer::kAnySize);
                EXPECT_EQ(lb, RenderLayer::kMmxAnySize);
                EXPECT_TRUE(SamePixels(plain, pair)) << "bpp " << bpp << " view " << v;
            }
    }
}

// Where each configuration is drawn, and the ones that are not drawn at all.
TEST(LayerChainTest, EachConfigurationFindsItsLayer) {
    // The sides select the family of layers: 1000 goes to the any-size ones, 1024 and 256 to the
    // wrap-around ones, and 4096 to the large one.
    test::NoiseSource s1000(1000, 1000, 1, 1), s1024(1024, 1024, 1, 2), s4096(4096, 4096, 1, 3);
    test::NoiseSource s256rgb(256, 256, 3, 4);
    for (auto* s : {&s1000, &s1024, &s4096, &s256rgb}) s->bubble.SetMirrored(true);
    struct Row {
        MemoryBubble* source;
        int width;
        Flags flags;
        int smoothing;
        int result;
        RenderLayer layer;
    };
    // The widths probe the limits of the loops: 640 is 40 whole tiles, 642 leaves 2 pixels over
    // and 641 is odd. At 1024 the pair layer still takes 642, the plain one refuses it, and 641
    // finds no layer at all. At 1000 an odd width only moves the work from the MMX loop to the
    // plain any-size one. Smoothing with both flags clear falls back to the plain tiles.
    const Row rows[] = {
        {&s1000.bubble, 640, {true, true}, 0, 0, RenderLayer::kMmxAnySize},
        {&s1000.bubble, 641, {true, true}, 0, 0, RenderLayer::kAnySize},
        {&s1000.bubble, 640, {false, false}, 0, 0, RenderLayer::kAnySize},
        {&s1024.bubble, 640, {true, true}, 0, 0, RenderLayer::kSse},
        {&s1024.bubble, 642, {true, false}, 0, 0, RenderLayer::kMmx},
        {&s1024.bubble, 640, {false, false}, 0, 0, RenderLayer::kTile},
        {&s1024.bubble, 642, {false, false}, 0, 1, RenderLayer::kNone},
        {&s1024.bubble, 641, {true, true}, 0, 1, RenderLayer::kNone},
        {&s4096.bubble, 640, {true, true}, 0, 0, RenderLayer::kLarge},
        {&s4096.bubble, 641, {false, false}, 0, 0, RenderLayer::kLarge},
        {&s256rgb.bubble, 64, {true, true}, CSmoothTileDewarp::kSmooth, 0, RenderLayer::kSmooth},
        {&s256rgb.bubble, 64, {false, false}, CSmoothTileDewarp::kSmooth, 0, RenderLayer::kTile},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // The destination takes the source's pixel size, because Render returns 1 when the formats
        // differ and that would hide the choice of layer.
        MemoryImage dest(row.width, 32, row.source->MainImage()->BytesPerPixel());
        RenderLayer layer = RenderLayer::kNone;
        EXPECT_EQ(RenderWith(row.source, dest, kViews[1], row.flags, &layer, row.smoothing), row.result)
            << "row " << i;
        EXPECT_EQ(layer, row.layer) << "row " << i;
    }
}

// A 4096-pixel source (beyond the 32-bit wrap format) and a source of no power of two still show
// the right directions. Pixels of the large source carry their column and row.
TEST(LayerChainTest, LargeAndAnySizeSourcesShowTheRightDirections) {
    MemoryImage big(4096, 4096, 4);
    for (int y = 0; y < 4096; ++y)
        for (int x = 0; x < 4096; ++x) {
            // Twelve bits each are enough for 0 to 4095. Column 5 of row 3 is stored as 5 + 3 x
            // 4096 = 12293, which gives back 5 from the low bits and 3 after the shift.
            uint32_t e = static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 12);
            std::memcpy(big.PixelAt(x, y), &e, 4);
        }
    MemoryBubble bubble(&big);
    bubble.SetMirrored(true);
    bubble.SetRadius(2046);
    // The middle of the square lies between pixels 2047 and 2048, at 2047.5.
    const double c = 4096 * 0.5 - 0.5;
    // The one mirrored square serves both hemispheres and its pixels don't say which one was
    // meant, so the side is taken from the sign of the exact direction's z.
    auto position = [c](uint32_t value, test::Dir exact) {
        return test::FisheyeDirection((value & 4095) - c, ((value >> 12) & 4095) - c, 2046,
                                      exact.z >= 0 ? 1 : -1);
    };
    for (const ViewAngles& view : kViews) {
        MemoryImage dest(128, 96, 4);
        CBubbleDewarp r;
        r.SetDestination(&dest);
        r.SetSource(&bubble);
        r.SetView(0, &view);
        ASSERT_EQ(r.Render(), 0);
        EXPECT_EQ(r.LastLayer(), RenderLayer::kLarge);
        // The limit is in source pixels: with 2046 pixels for 90 degrees, 3 of them are about 0.13
        // degrees.
        EXPECT_LE(test::WorstDirectionError(r, dest, 2046, position), 3.0);
    }

    // Here the pixels hold longitude and latitude, so they decode to a full direction and the
    // exact one is not needed to choose a side.
    static test::LonLatSphere odd(500);
    for (const ViewAngles& view : kViews) {
        MemoryImage dest(120, 90, 4);
        CBubbleDewarp r;
        r.SetDestination(&dest);
        r.SetSource(&odd.bubble);
        r.SetView(0, &view);
        ASSERT_EQ(r.Render(), 0);
        // This test leaves the flags as the renderer set them, so the expected layer depends on
        // the machine.
        EXPECT_EQ(r.LastLayer(), r.MmxFlag() ? RenderLayer::kMmxAnySize : RenderLayer::kAnySize);
        EXPECT_LE(test::WorstDirectionError(r, dest, odd.focal,
                                            [](uint32_t v, test::Dir) { return test::DecodeLonLat(v); }),
                  3.0);
    }
}

// A single hemisphere that is not mirrored has nothing behind it: the tiles there take the
// first source pixel in the wrap-around layers and the background (0) in the any-size layers.
TEST(LayerChainTest, EmptySideFallbacks) {
    test::NoiseSource pow2(256, 256, 4, 9), odd(250, 250, 4, 9);
    pow2.bubble.SetRadius(128);
    odd.bubble.SetRadius(125);
    // Looks straight back, and zoom 2 keeps the view narrow, so the loops below can demand the
    // fallback value in every output pixel.
    ViewAngles behind{180, 0, 0, 2};
    for (Flags f : {Flags{false, false}, Flags{true, false}, Flags{true, true}}) {
        MemoryImage a(64, 32, 4), b(64, 32, 4);
        ASSERT_EQ(RenderWith(&pow2.bubble, a, behind, f, nullptr), 0);
        ASSERT_EQ(RenderWith(&odd.bubble, b, behind, f, nullptr), 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(std::memcmp(a.PixelAt(x, y), pow2.image.PixelAt(0, 0), 4), 0) << x << "," << y;
                uint32_t zero = 0;
                ASSERT_EQ(std::memcmp(b.PixelAt(x, y), &zero, 4), 0) << x << "," << y;
            }
    }
}

// The interpolating layer: a flat source stays flat (within the weights' truncation of one level,
// which sharpening may double), sharpening keeps and the outer rows and columns, and with its flags clear it
// draws nothing itself.
TEST(LayerChainTest, SmoothingLayer) {
    MemoryImage grey(256, 512, 3);
    // Fills whole strides, padding included, in one call, which relies on the rows lying one after
    // another from row 0 upwards.
    std::memset(grey.PixelAt(0, 0), 100, grey.Stride() * 512);
    MemoryBubble bubble(&grey);
    bubble.SetStacked(true);
    bubble.SetRadius(128);
    // Value 1 interpolates only, 3 also sharpens. The grey of 100 may therefore come out as 99 to
    // 101 in the first case and 98 to 102 in the second.
    for (int flags : {1, 3}) {
        MemoryImage dest(64, 48, 3);
        RenderLayer layer;
        ASSERT_EQ(RenderWith(&bubble, dest, kViews[1], {true, true}, &layer, flags), 0);
        EXPECT_EQ(layer, RenderLayer::kSmooth);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64 * 3; ++x)
                ASSERT_NEAR(dest.PixelAt(0, y)[x], 100, flags == 1 ? 1 : 2) << flags;
    }

    // Sharpening shows only where neighbouring pixels differ, so this half needs noise instead of
    // the flat grey.
    test::NoiseSource noise(256, 512, 4, 5);
    noise.bubble.SetStacked(true);
    noise.bubble.SetRadius(128);
    MemoryImage smooth(64, 48, 4), sharp(64, 48, 4);
    ASSERT_EQ(RenderWith(&noise.bubble, smooth, kViews[2], {true, true}, nullptr, 1), 0);
    ASSERT_EQ(RenderWith(&noise.bubble, sharp, kViews[2], {true, true}, nullptr, 3), 0);
    // Sharpening must leave the border as it was: the first and last rows are compared whole here,
    // then the first and last pixel of each row in the loop.
    EXPECT_EQ(std::memcmp(smooth.PixelAt(0, 0), sharp.PixelAt(0, 0), 64 * 4), 0);
    EXPECT_EQ(std::memcmp(smooth.PixelAt(0, 47), sharp.PixelAt(0, 47), 64 * 4), 0);
    for (int y = 0; y < 48; ++y) {
        EXPECT_EQ(std::memcmp(smooth.PixelAt(0, y), sharp.PixelAt(0, y), 4), 0);
        EXPECT_EQ(std::memcmp(smooth.PixelAt(63, y), sharp.PixelAt(63, y), 4), 0);
    }
    // Without this check the border comparisons would also pass if flag value 3 did no sharpening
    // at all.
    EXPECT_FALSE(SamePixels(smooth, sharp));
}

// With third argument 0 or 1 the level comes from the processor type (486 gives 4), while with 2
// it is the last argument, so type 586 with level 6 gives 6. The negative results tell the
// refusals apart: -1 for the architecture, -2 for a false second argument, -3 for a third argument
// of 3.
TEST(LayerChainTest, ProcessorDetection) {
    EXPECT_EQ(ProcessorLevelFrom(PROCESSOR_ARCHITECTURE_INTEL, true, 1, 486, 0), 4);
    EXPECT_EQ(ProcessorLevelFrom(PROCESSOR_ARCHITECTURE_INTEL, true, 0, 386, 0), 3);
    EXPECT_EQ(ProcessorLevelFrom(PROCESSOR_ARCHITECTURE_INTEL, true, 1, 586, 0), 5);
    EXPECT_EQ(ProcessorLevelFrom(PROCESSOR_ARCHITECTURE_INTEL, true, 2, 586, 6), 6);
    EXPECT_EQ(ProcessorLevelFrom(PROCESSOR_ARCHITECTURE_AMD64, true, 2, 8664, 6), 6);
    EXPECT_EQ(ProcessorLevelFrom(PROCESSOR_ARCHITECTURE_ARM, true, 2, 0, 6), -1);
    EXPECT_EQ(ProcessorLevelFrom(PROCESSOR_ARCHITECTURE_INTEL, false, 2, 0, 6), -2);
    EXPECT_EQ(ProcessorLevelFrom(PROCESSOR_ARCHITECTURE_INTEL, true, 3, 0, 6), -3);
    // Bits 23, 24 and 25 of the feature word that CPUID function 1 returns in EDX.
    const uint32_t mmx = 1u << 23, fxsave = 1u << 24, sse = 1u << 25;
    // The feature bit alone is not enough: level 4 is refused even with it set, and level 5 is
    // accepted.
    EXPECT_EQ(MmxFromFeatures(4, mmx), 0);
    EXPECT_EQ(MmxFromFeatures(5, mmx), 1);
    // SSE also needs the fxsave bit, and like MMX it is refused at level 4 whatever the bits say.
    EXPECT_EQ(SseFromFeatures(6, mmx | sse), 0);
    EXPECT_EQ(SseFromFeatures(6, mmx | sse | fxsave), 1);
    EXPECT_EQ(SseFromFeatures(4, mmx | sse | fxsave), 0);
    // Every 64-bit processor has both.
    EXPECT_EQ(HasMMX(), 1);
    EXPECT_EQ(HasSSE(), 1);
}

}  // namespace
}  // namespace kuvo
