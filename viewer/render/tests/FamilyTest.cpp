#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "TileKernels.h"

namespace kuvo::viewer {
namespace {

using test::Flags;

const ViewAngles kViews[] = {
    {0, 0, 0, 1},      {90, 0, 0, 1},      {135, 30, 20, 0.6}, {-60, -45, 0, 2},
    {180, 89, 0, 1},   {45, 10, 100, 0.4}, {80, 5, 60, 0.8},  // a steep horizon across the view
    {95, 40, 10, 1.3},                                        // a flat one
};

struct Shape {
    bool stacked, mirrored;
};

// The plain, pair (MMX) and quad (SSE) families draw the same jobs with the same addressing: the
// same pixels for every pixel size, for two hemispheres, a mirrored and a single one, views
// across the horizon both ways, and output widths whose last tile column is narrower than 32.
TEST(FamilyTest, WrapAroundFamiliesDrawIdenticalPixels) {
    const Shape shapes[] = {{true, false}, {false, true}, {false, false}};
    const int sizes[][2] = {{64, 48}, {100, 40}, {160, 120}};
    for (int bpp = 1; bpp <= 3; ++bpp)
        for (const Shape& shape : shapes) {
            auto src = test::NoiseContent(256, shape.stacked ? 512 : 256, bpp, 7 + bpp);
            src->SetStacked(shape.stacked);
            src->SetMirrored(shape.mirrored);
            for (auto& size : sizes)
                for (size_t v = 0; v < std::size(kViews); ++v) {
                    const std::string where = "bpp " + std::to_string(bpp) + " stacked " +
                                              std::to_string(shape.stacked) + " mirrored " +
                                              std::to_string(shape.mirrored) + " width " +
                                              std::to_string(size[0]) + " view " + std::to_string(v);
                    MemoryImage plain(size[0], size[1], bpp), pair(size[0], size[1], bpp),
                        quad(size[0], size[1], bpp);
                    Family a, b, c;
                    ASSERT_EQ(test::RenderWith(src->content, plain, kViews[v], {false, false}, &a), 0)
                        << where;
                    ASSERT_EQ(test::RenderWith(src->content, pair, kViews[v], {true, false}, &b), 0) << where;
                    ASSERT_EQ(test::RenderWith(src->content, quad, kViews[v], {true, true}, &c), 0) << where;
                    ASSERT_EQ(a, Family::kPlain);
                    ASSERT_EQ(b, Family::kMmx);
                    ASSERT_EQ(c, Family::kSse);
                    EXPECT_TRUE(test::SamePixels(plain, pair)) << where;
                    EXPECT_TRUE(test::SamePixels(plain, quad)) << where;
                }
        }
}

// The direct stages (any size, bounds tests) in plain code and in pairs give the same pixels.
TEST(FamilyTest, DirectStagesDrawIdenticalPixels) {
    for (int bpp = 1; bpp <= 3; ++bpp) {
        auto odd = test::NoiseContent(200, 400, bpp, 3);
        odd->SetStacked(true);
        for (size_t v = 0; v < std::size(kViews); ++v) {
            MemoryImage plain(96, 50, bpp), pair(96, 50, bpp);
            Family fa, fb;
            ASSERT_EQ(test::RenderWith(odd->content, plain, kViews[v], {false, false}, &fa), 0);
            ASSERT_EQ(test::RenderWith(odd->content, pair, kViews[v], {true, true}, &fb), 0);
            EXPECT_EQ(fa, Family::kDirect);
            EXPECT_EQ(fb, Family::kDirectMmx);
            EXPECT_TRUE(test::SamePixels(plain, pair)) << "bpp " << bpp << " view " << v;
        }
    }
}

// The packed MMX stage with a second content of the same layout: even output rows from the
// content, odd rows from the second one, each as the plain family draws it; without a matching
// second content (other size, or none) the frame goes on down the chain.
TEST(FamilyTest, PackedStageInterleavesTheSecondContent) {
    for (int bpp = 1; bpp <= 2; ++bpp) {
        auto first = test::NoiseContent(256, 512, bpp, 21), second = test::NoiseContent(256, 512, bpp, 22);
        auto small = test::NoiseContent(128, 256, bpp, 23);
        for (auto* c : {first.get(), second.get(), small.get()}) c->SetStacked(true);
        for (size_t v = 0; v < std::size(kViews); ++v) {
            MemoryImage mixed(96, 64, bpp), a(96, 64, bpp), b(96, 64, bpp);
            ASSERT_EQ(test::RenderWith(first->content, a, kViews[v], {false, false}), 0);
            ASSERT_EQ(test::RenderWith(second->content, b, kViews[v], {false, false}), 0);
            CViewRenderer r;
            r.SetMmxFlag(true);
            r.SetSseFlag(true);
            r.SetDestination(&mixed);
            r.SetSource(&first->content);
            r.SetSecondContent(&second->content);
            r.SetView(0, &kViews[v]);
            ASSERT_EQ(r.Render(), 0);
            ASSERT_EQ(r.LastFamily(), Family::kPacked);
            for (int y = 0; y < 64; ++y)
                EXPECT_EQ(std::memcmp(mixed.PixelAt(0, y), ((y & 1) ? b : a).PixelAt(0, y), 96 * bpp), 0)
                    << "bpp " << bpp << " view " << v << " row " << y;
            r.SetSecondContent(&small->content);
            ASSERT_EQ(r.Render(), 0);
            EXPECT_EQ(r.LastFamily(), Family::kSse);
        }
    }
}

// Where each configuration is drawn, and what is not drawn at all.
TEST(FamilyTest, EachConfigurationFindsItsStage) {
    auto s1000 = test::NoiseContent(1000, 2000, 3, 1);
    auto s1024 = test::NoiseContent(1024, 2048, 3, 2);
    auto s4096 = test::NoiseContent(4096, 4096, 1, 3);
    auto s256x4 = test::NoiseContent(256, 256, 4, 4);
    auto s300x4 = test::NoiseContent(300, 300, 4, 5);
    s1000->SetStacked(true);
    s1024->SetStacked(true);
    for (auto* s : {s4096.get(), s256x4.get(), s300x4.get()}) s->SetMirrored(true);
    struct Row {
        test::Content* source;
        int width;
        Flags flags;
        int filter;
        int result;
        Family family;
    };
    const Row rows[] = {
        {s1000.get(), 640, {true, true}, 0, 0, Family::kDirectMmx},
        {s1000.get(), 642, {true, true}, 0, 0, Family::kDirectMmx},
        {s1000.get(), 641, {true, true}, 0, 0, Family::kDirect},  // an odd width never takes a pair family
        {s1000.get(), 640, {false, false}, 0, 0, Family::kDirect},
        {s1024.get(), 640, {true, true}, 0, 0, Family::kSse},
        {s1024.get(), 642, {true, false}, 0, 0, Family::kMmx},
        {s1024.get(), 640, {false, false}, 0, 0, Family::kPlain},
        {s1024.get(), 642, {false, false}, 0, 1, Family::kNone},  // plain: widths of multiples of 4 only
        {s1024.get(), 641, {true, true}, 0, 1, Family::kNone},
        {s1024.get(), 640, {true, true}, 1, 0, Family::kSmooth},
        {s1024.get(), 640, {true, true}, 3, 0, Family::kSmooth},
        {s1024.get(), 640, {true, true}, 2, 0, Family::kSse},      // sharpening alone does nothing
        {s1024.get(), 640, {false, false}, 1, 0, Family::kPlain},  // smoothing needs the MMX flag
        {s4096.get(), 640, {true, true}, 0, 0, Family::kLarge},
        {s4096.get(), 641, {false, false}, 0, 0, Family::kLarge},
        {s256x4.get(), 64, {true, true}, 0, 1, Family::kNone},  // 4 bytes a pixel: large or smooth only
        {s300x4.get(), 64, {true, true}, 0, 1, Family::kNone},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        MemoryImage dest(row.width, 32, row.source->image.BytesPerPixel());
        Family family = Family::kNone;
        EXPECT_EQ(test::RenderWith(row.source->content, dest, kViews[1], row.flags, &family, row.filter),
                  row.result)
            << "row " << i;
        EXPECT_EQ(family, row.family) << "row " << i;
    }
    // A source 1000 pixels wide is refused by every tiled family called directly.
    MemoryImage dest(640, 32, 3);
    CViewRenderer r;
    r.SetDestination(&dest);
    r.SetSource(&s1000->content);
    EXPECT_EQ(r.CTileGrid::Render(), 1);
    EXPECT_EQ(r.CMmxTileDewarp::Render(), 1);
    EXPECT_EQ(r.CSseTileDewarp::Render(), 1);
}

// A stacked content whose pixels tell only the square: `upper` in the upper square, `lower` in
// the lower one (8 bits a pixel).
std::unique_ptr<test::Content> MarkedSquares(int w, uint8_t upper, uint8_t lower) {
    auto c = std::make_unique<test::Content>(w, 2 * w, 1);
    c->SetStacked(true);
    for (int y = 0; y < 2 * w; ++y) std::memset(c->image.PixelAt(0, y), y < w ? upper : lower, w);
    return c;
}

// The seam lies exactly on the horizon table: along every line of the table's direction, the
// pixels before its entry come from one hemisphere image and those from it on from the other,
// in every family and stage (the large one for 4096 and wider, the packed one with its second
// content on odd rows), for steep and flat horizons.
TEST(FamilyTest, TheSeamLiesOnTheHorizonTable) {
    auto pow2 = test::PositionSphere(512, true);
    auto odd = test::PositionSphere(500, true);
    // The position code keeps 12 bits of the row, too few for a 4096 x 8192 image: its squares are
    // told by their values.
    auto large = MarkedSquares(4096, 1, 2);
    auto packed = MarkedSquares(512, 1, 2), second = MarkedSquares(512, 3, 4);
    const ViewAngles views[] = {{90, 0, 0, 1},        {80, 5, 60, 0.8}, {95, 40, 10, 1.3},
                                {-90, -20, -30, 0.5}, {60, 70, 45, 1},  {100, 0, 89, 2}};
    struct Run {
        test::Content* source;
        test::Content* second;
        Flags flags;
        Family family;
    };
    const Run runs[] = {{pow2.get(), nullptr, {false, false}, Family::kPlain},
                        {pow2.get(), nullptr, {true, false}, Family::kMmx},
                        {pow2.get(), nullptr, {true, true}, Family::kSse},
                        {odd.get(), nullptr, {false, false}, Family::kDirect},
                        {odd.get(), nullptr, {true, true}, Family::kDirectMmx},
                        {large.get(), nullptr, {true, true}, Family::kLarge},
                        {packed.get(), second.get(), {true, true}, Family::kPacked}};
    for (const Run& run : runs) {
        int crossed = 0;
        for (size_t v = 0; v < std::size(views); ++v) {
            const int bpp = run.source->image.BytesPerPixel();
            MemoryImage dest(200, 152, bpp);
            CViewRenderer r;
            r.SetMmxFlag(run.flags.mmx);
            r.SetSseFlag(run.flags.sse);
            r.SetDestination(&dest);
            r.SetSource(&run.source->content);
            if (run.second) r.SetSecondContent(&run.second->content);
            r.SetView(0, &views[v]);
            ASSERT_EQ(r.Render(), 0);
            ASSERT_EQ(r.LastFamily(), run.family);
            const int w = run.source->image.Width();
            auto lower = [&](int x, int y) {
                const uint32_t code = test::Code(dest, x, y);
                if (bpp == 1) return code == 2 || code == 4;
                return ((code >> 12) & 4095) >= static_cast<uint32_t>(w) && code != 0;
            };
            const bool steep = r.HorizonSense() == 1;
            const int lines = steep ? dest.Height() : dest.Width(),
                      along = steep ? dest.Width() : dest.Height();
            const std::vector<int32_t>& table = steep ? r.HorizonByRow() : r.HorizonByColumn();
            for (int line = 0; line < lines; ++line) {
                const int n = std::clamp(static_cast<int>(table[line]), 0, along);
                if (n > 0 && n < along) ++crossed;
                for (int a = 1; a < along; ++a) {
                    const int x = steep ? a : line, y = steep ? line : a;
                    const int px = steep ? a - 1 : line, py = steep ? line : a - 1;
                    // A switch of image inside a line happens only at the table's entry, and the
                    // table's entry inside the output is a switch.
                    const bool switched = lower(x, y) != lower(px, py);
                    ASSERT_EQ(switched, a == n) << "view " << v << " family " << static_cast<int>(run.family)
                                                << " line " << line << " at " << a << " entry " << n;
                }
            }
            if (run.second) {
                // Odd rows from the second content, even rows from the content.
                for (int y = 0; y < dest.Height(); ++y)
                    for (int x = 0; x < dest.Width(); ++x)
                        ASSERT_EQ(test::Code(dest, x, y) >= 3, (y & 1) == 1) << x << "," << y;
            }
        }
        EXPECT_GT(crossed, 200) << static_cast<int>(run.family);  // the views do cross the horizon
    }
}

// The grid's jobs as the renderer's parts draw them: every rectangle and span once, tile by tile
// along the output rows (a cut tile's spans after its rectangles, before the next tile's), for
// a steep horizon, a flat one, and a view that the horizon does not cross.
TEST(FamilyTest, JobsAreDrawnOnceInTileOrder) {
    struct Grid : CViewRenderer {
        using CTileGrid::rects_;
        using CTileGrid::spanMarks_;
        using CTileGrid::spans_;
    };
    auto src = test::NoiseContent(256, 512, 3, 3);
    src->SetStacked(true);
    const ViewAngles views[] = {{80, 5, 60, 0.8}, {95, 40, 10, 1.3}, {0, 0, 0, 1}};
    for (const ViewAngles& view : views) {
        MemoryImage dest(200, 152, 3);
        Grid r;
        r.SetMmxFlag(true);
        r.SetSseFlag(true);
        r.SetDestination(&dest);
        r.SetSource(&src->content);
        r.SetView(0, &view);
        ASSERT_EQ(r.Render(), 0);
        const int columns = r.Columns();
        std::vector<int> rectSeen(r.rects_.size()), spanSeen(r.spans_.size());
        std::vector<int> tiles;  // tile index of each job visited, in visiting order
        ForEachJob(
            r.rects_, r.spans_, &r.spanMarks_,
            [&](const RectJob& j) {
                ++rectSeen[&j - r.rects_.data()];
                tiles.push_back(j.tileTop / 32 * columns + j.tileLeft / 32);
            },
            [&](const SpanJob& s) {
                ++spanSeen[&s - r.spans_.data()];
                tiles.push_back(s.y / 32 * columns + s.x / 32);
            });
        EXPECT_EQ(std::count(rectSeen.begin(), rectSeen.end(), 1), static_cast<long>(rectSeen.size()));
        EXPECT_EQ(std::count(spanSeen.begin(), spanSeen.end(), 1), static_cast<long>(spanSeen.size()));
        EXPECT_TRUE(std::is_sorted(tiles.begin(), tiles.end()));
        EXPECT_EQ(view.zoom == 1 && view.pan == 0, r.spans_.empty());
    }
}

}  // namespace
}  // namespace kuvo::viewer
