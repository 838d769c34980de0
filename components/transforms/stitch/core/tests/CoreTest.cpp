// Result record layout, progress ranges, the lens projector and the minimiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "LensProjector.h"
#include "OptimizationFramework.h"
#include "Progress.h"
#include "RowScratch.h"
#include "StitchImage.h"
#include "StitchRandom.h"
#include "StitchResult.h"

namespace {

TEST(StitchResultRecord, ExactBytes) {
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    r.exponent = 280.0;
    r.score = -7;
    r.knots[3] = 300;
    r.tables[5][11] = 1.5;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    double d;
    std::memcpy(&d, b + 24, 8);
    EXPECT_EQ(d, 280.0);
    int32_t i;
    std::memcpy(&i, b + 64, 4);
    EXPECT_EQ(i, -7);
    std::memcpy(&i, b + 80, 4);
    EXPECT_EQ(i, 300);
    std::memcpy(&d, b + 656, 8);
    EXPECT_EQ(d, 1.5);
}

TEST(Progress, NestedRangesMapIntoTheWhole) {
    std::vector<int> seen;
    kuvo::BeginProgress([&](int p) {
        seen.push_back(p);
        return 0;
    });
    kuvo::ReportProgress(10);
    kuvo::PushProgressRange(50);  // 10 .. 60
    kuvo::ReportProgress(50);     // 35
    kuvo::PushProgressRange(20);  // 35 .. 45
    kuvo::ReportProgress(100);    // 45
    kuvo::PopProgressRange();
    kuvo::ReportProgress(200);  // clamped: 60
    kuvo::PopProgressRange();
    kuvo::ReportProgress(100);
    kuvo::EndProgress();
    EXPECT_EQ(seen, (std::vector<int>{10, 35, 45, 60, 100}));
    EXPECT_EQ(kuvo::ReportProgress(50), 0);  // nobody listening
    kuvo::BeginProgress([](int p) { return p >= 30 ? 1 : 0; });
    EXPECT_EQ(kuvo::ReportProgress(20), 0);
    EXPECT_NE(kuvo::ReportProgress(30), 0);
    kuvo::EndProgress();
}

TEST(LensProjector, RoundTripsAndKnownPoints) {
    kuvo::LensProjector p;
    p.SetCentre(600.0f, 600.0f);
    const kuvo::LensBlock block{400, 512, 500, 0, 280, 0};
    // A point on the x axis left of the centre at the 90-degree circle: 90 degrees of longitude.
    double X, Y;
    p.FisheyeToPanorama(block, 512 - 400, 500, X, Y);
    EXPECT_NEAR(X, 600 - 600, 1e-6);
    EXPECT_NEAR(Y, 600, 1e-6);
    kuvo::StitchRandom random(3);
    for (int rotation : {0, 150}) {
        kuvo::LensBlock b = block;
        b.rotation = rotation;
        b.offset = rotation ? 12.5 : 0;
        for (int i = 0; i < 200; ++i) {
            double x = 512 + (random.Uniform() - 0.5) * 700, y = 500 + (random.Uniform() - 0.5) * 700;
            if (std::hypot(x - 512, y - 500) > 390 || std::fabs(x - 512) < 40) continue;
            p.FisheyeToPanorama(b, x, y, X, Y);
            double bx, by;
            p.PanoramaToFisheye(b, X, Y, bx, by);
            if (rotation == 0 || std::fabs(x - 512) > 80) {
                EXPECT_NEAR(bx, x, 1e-6) << x << "," << y << " rot " << rotation;
                EXPECT_NEAR(by, y, 1e-6) << x << "," << y << " rot " << rotation;
            }
        }
    }
    // A ray 45 degrees off axis lands r sin(0.28 pi/4) / sin(0.28 pi/2) from the centre.
    p.SetCentre(600.0f, 600.0f);
    double fx, fy;
    p.PanoramaToFisheye(block, 600 - 300, 600, fx, fy);
    const double pi = 3.14159265358979323846;
    EXPECT_NEAR(512 - fx, 400 * std::sin(0.28 * pi / 4) / std::sin(0.28 * pi / 2), 1e-4);
    EXPECT_NEAR(fy, 500, 1e-6);
}

TEST(LensProjector, MapRenderAndDirectRenderAgree) {
    kuvo::StitchImage source(200, 200);
    kuvo::StitchRandom random(9);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 3; ++c) source.Pixel(x, y)[c] = uint8_t(random.Below(256));
    const kuvo::LensBlock block{90, 100, 101, 120, 280, 0};
    const kuvo::StitchRect region{20, 30, 180, 150};
    kuvo::StitchImage mapped(200, 180, 0), direct(200, 180, 0), zeroTables(200, 180, 0);
    kuvo::LensProjector p;
    p.SetSource(&source);
    p.SetTarget(&mapped);
    p.SetRegion(region);
    ASSERT_EQ(p.BuildMap(block, 6), 0);
    const double noShift[5] = {0, 0, 0, 0, 0};
    p.RenderMapped(noShift, 5, 1);
    kuvo::LensProjector q;
    q.SetSource(&source);
    q.SetTarget(&direct);
    q.RenderCorrected(&region, block, 100.0f, 90.0f, false, nullptr, nullptr, nullptr);
    const int32_t knots[4] = {0, 100, 200, 300};
    const double zeros[12] = {};
    kuvo::LensProjector z;
    z.SetSource(&source);
    z.SetTarget(&zeroTables);
    z.RenderCorrected(&region, block, 100.0f, 90.0f, true, knots, zeros, zeros);
    EXPECT_EQ(std::memcmp(direct.Bits(), zeroTables.Bits(), 200 * 180 * 4), 0);
    int differing = 0, written = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 200; ++x) {
            if (mapped.Pixel(x, y)[0] | mapped.Pixel(x, y)[1] | mapped.Pixel(x, y)[2]) ++written;
            for (int c = 0; c < 3; ++c)
                differing += std::abs(mapped.Pixel(x, y)[c] - direct.Pixel(x, y)[c]) > 1;
        }
    EXPECT_GT(written, 10000);
    EXPECT_EQ(differing, 0);
}

// A convex bowl with its minimum at (3, -2).
class Bowl : public kuvo::OptimizationFrameworkSimplestStepRule {
public:
    double Cost(const double* v) override {
        ++evaluations;
        return (v[0] - 3) * (v[0] - 3) + (v[1] + 2) * (v[1] + 2);
    }
    int32_t IsConverged() override { return step_[0] + step_[1] < 1e-3; }
    int evaluations = 0;
};

TEST(Optimization, StepRuleFindsMinimumAndLimitsHold) {
    Bowl bowl;
    const double start[2] = {0, 0}, steps[2] = {1, 1};
    ASSERT_EQ(bowl.SetVariables(2, start, steps, nullptr), 0);
    EXPECT_EQ(bowl.Minimize(1000), 1);
    double v[2];
    bowl.GetVariables(v);
    EXPECT_NEAR(v[0], 3, 0.01);
    EXPECT_NEAR(v[1], -2, 0.01);
    EXPECT_EQ(bowl.SetVariables(21, start, steps, nullptr), int32_t(0x80000004));
    EXPECT_EQ(bowl.SetVariables(-1, start, steps, nullptr), int32_t(0x80000004));

    // The base never converges: n + 1 iterations, then 2; Minimize(0) does one.
    kuvo::OptimizationFrameworkSimplestStepRule plain;
    plain.SetVariables(1, start, steps, nullptr);
    EXPECT_EQ(plain.Minimize(4), 2);
    EXPECT_EQ(plain.GetIterationCount(), 5);
    EXPECT_EQ(plain.Minimize(0), 2);
    EXPECT_EQ(plain.GetIterationCount(), 1);
    // Difference 0 moves the variable down by its step each time.
    plain.GetVariables(v);
    EXPECT_EQ(v[0], -6);
}

class Broken : public kuvo::OptimizationFrameworkSimplestStepRule {
public:
    double Cost(const double*) override { return -1.0; }
};
class Throwing : public kuvo::OptimizationFrameworkSimplestStepRule {
public:
    double Cost(const double*) override { throw 1; }
};

TEST(Optimization, FailingCostsEndTheSearch) {
    Broken broken;
    EXPECT_EQ(broken.Minimize(10), 5);
    Throwing throwing;
    EXPECT_EQ(throwing.Minimize(10), 6);
}

}  // namespace

// The final render's grid: every 4th column exact, the rest interpolated (on this 450 tile, the
// error of a step of 8 on a 2048 tile: it grows with the step squared over the tile). On a
// smooth texture whose colour changes by up to 30 levels a pixel, a position off by a
// twentieth of a pixel would show as more than one level; corrections that bend rows are on.
TEST(LensProjector, CorrectedGridStaysOnTheExactPositions) {
    kuvo::StitchImage source(420, 420);
    for (int y = 0; y < 420; ++y)
        for (int x = 0; x < 420; ++x) {
            uint8_t* p = source.Pixel(x, y);
            p[0] = uint8_t(127.5 + 120 * std::sin(x * 0.25) * std::cos(y * 0.11));
            p[1] = uint8_t(127.5 + 120 * std::sin((x + y) * 0.2));
            p[2] = uint8_t(127.5 + 120 * std::cos(y * 0.23));
        }
    const kuvo::LensBlock block{200, 210, 205, 15, 280, 3};
    const int32_t knots[4] = {0, 150, 300, 450};
    double dx[12] = {}, dy[12] = {};
    dx[9] = 2.5, dx[10] = -1.5, dx[11] = 3.0, dx[6] = 0.01, dy[9] = -2.0, dy[10] = 1.0, dy[11] = 0.5;
    for (const bool correct : {false, true}) {
        kuvo::StitchImage exact(450, 450, 0), grid(450, 450, 0);
        for (auto [image, step] : {std::pair{&exact, 1}, std::pair{&grid, 4}}) {
            kuvo::LensProjector p;
            p.SetSource(&source);
            p.SetTarget(image);
            p.SetCorrectedGrid(step);
            const kuvo::StitchRect whole{0, 0, 450, 450};
            p.RenderCorrected(&whole, block, 225.0f, 225.0f, correct, knots, dx, dy);
        }
        int written = 0, worst = 0;
        for (int y = 0; y < 450; ++y)
            for (int x = 0; x < 450; ++x) {
                const uint8_t *a = exact.Pixel(x, y), *b = grid.Pixel(x, y);
                written += (a[0] | a[1] | a[2]) != 0;
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
            }
        EXPECT_GT(written, 100000) << correct;
        EXPECT_LE(worst, 1) << correct;
    }
}

// The prepared rows of two regions of different widths, drawn on one thread in turn and from the
// bottom up, give RenderCorrected's bytes: no row takes anything from the row drawn before it
// (the grid columns' tables are kept from row to row, sized by the widest), corrected or not.
TEST(LensProjector, PreparedRowsInAnyOrderMatchTheRender) {
    kuvo::StitchImage source(300, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t* p = source.Pixel(x, y);
            p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(x ^ (y * 3)), p[2] = uint8_t(y * 5 - x);
        }
    const kuvo::LensBlock block{140, 150, 148, 20, 280, 2};
    const int32_t knots[4] = {0, 100, 200, 320};
    double dx[12] = {}, dy[12] = {};
    dx[9] = 4.0, dx[10] = -2.5, dx[11] = 1.0, dx[6] = 0.02, dy[9] = -3.0, dy[10] = 1.5, dy[11] = 0.5;
    // The wide region first, then a narrow one whose rows have fewer grid columns.
    const kuvo::StitchRect regions[2] = {{0, 0, 320, 320}, {170, 40, 230, 300}};
    for (const bool correct : {false, true}) {
        kuvo::StitchImage whole[2] = {kuvo::StitchImage(320, 320, 9), kuvo::StitchImage(320, 320, 9)};
        kuvo::StitchImage rows[2] = {whole[0], whole[1]};
        kuvo::LensProjector projectors[2];
        kuvo::CorrectedRows prepared[2];
        for (int i = 0; i < 2; ++i) {
            kuvo::LensProjector p;
            p.SetSource(&source);
            p.SetTarget(&whole[i]);
            p.SetCorrectedGrid(4);
            p.RenderCorrected(&regions[i], block, 160.0f, 160.0f, correct, knots, dx, dy);
            projectors[i].SetSource(&source);
            projectors[i].SetTarget(&rows[i]);
            projectors[i].SetCorrectedGrid(4);
            prepared[i] =
                projectors[i].PrepareCorrected(&regions[i], block, 160.0f, 160.0f, correct, knots, dx, dy);
            ASSERT_EQ(prepared[i].Rows(), regions[i].Height());
            ASSERT_EQ(prepared[i].Columns(), regions[i].Width());
        }
        for (int k = 319; k >= 0; --k)
            for (int i = 0; i < 2; ++i)
                if (k < prepared[i].Rows()) prepared[i].Render(k);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(std::memcmp(whole[i].Bits(), rows[i].Bits(), whole[i].RowBytes() * 320), 0)
                << "region " << i << " corrected " << correct;
    }
    // Nothing of the region inside the target: no rows.
    kuvo::StitchImage target(50, 50);
    kuvo::LensProjector p;
    p.SetSource(&source);
    p.SetTarget(&target);
    const kuvo::StitchRect outside{60, 0, 90, 50};
    EXPECT_EQ(p.PrepareCorrected(&outside, block, 25.0f, 25.0f, false, nullptr, nullptr, nullptr).Rows(), 0);
}

// A prepared row drawn for a range of columns gives the whole row's bytes in that range and
// leaves the columns more than a grid step from it as they were: ranges at the region's edges,
// inside one grid step, across the last (shorter) step, empty and outside, on grids of 1, 4 and
// 8 columns, corrected or not.
TEST(LensProjector, ARowDrawnForSomeColumnsHasTheWholeRowsBytesThere) {
    kuvo::StitchImage source(300, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t* p = source.Pixel(x, y);
            p[0] = uint8_t(x * 3 + y), p[1] = uint8_t(x ^ (y * 7)), p[2] = uint8_t(y * 5 + x);
        }
    const kuvo::LensBlock block{140, 150, 148, 20, 280, 2};
    const int32_t knots[4] = {0, 100, 200, 320};
    double dx[12] = {}, dy[12] = {};
    dx[9] = 4.0, dx[10] = -2.5, dx[11] = 1.0, dx[6] = 0.02, dy[9] = -3.0, dy[10] = 1.5, dy[11] = 0.5;
    const kuvo::StitchRect region{10, 0, 307, 320};  // 297 columns: the last grid step is short
    const int ranges[][2] = {{10, 307},  {0, 400},   {10, 11}, {306, 307}, {41, 47},  {37, 250},
                             {300, 307}, {120, 120}, {0, 10},  {307, 330}, {200, 100}};
    for (const int grid : {1, 4, 8})
        for (const bool correct : {false, true}) {
            // Both targets start as the same bytes: the pixels no sample reaches keep them.
            kuvo::StitchImage whole(320, 320);
            std::memset(whole.Bits(), 77, whole.RowBytes() * 320);
            kuvo::LensProjector p;
            p.SetSource(&source);
            p.SetTarget(&whole);
            p.SetCorrectedGrid(grid);
            p.RenderCorrected(&region, block, 160.0f, 160.0f, correct, knots, dx, dy);
            kuvo::StitchImage part(320, 320);
            kuvo::LensProjector q;
            q.SetSource(&source);
            q.SetTarget(&part);
            q.SetCorrectedGrid(grid);
            const kuvo::CorrectedRows rows =
                q.PrepareCorrected(&region, block, 160.0f, 160.0f, correct, knots, dx, dy);
            for (size_t r = 0; r < sizeof ranges / sizeof ranges[0]; ++r) {
                const int from = ranges[r][0], to = ranges[r][1];
                for (const int y : {0, 57, 160, 319}) {
                    std::memset(part.Row(y), 77, part.RowBytes());
                    rows.Render(y, from, to);
                    for (int x = 0; x < 320; ++x) {
                        const bool wanted = x >= from && x < to && x >= region.left && x < region.right;
                        const bool away = x < from - grid || x >= to + grid || from >= to;
                        const uint8_t* got = part.Pixel(x, y);
                        if (wanted) {
                            ASSERT_EQ(std::memcmp(got, whole.Pixel(x, y), 4), 0)
                                << "grid " << grid << " corrected " << correct << " range " << r << " row "
                                << y << " column " << x;
                        } else if (away) {
                            ASSERT_TRUE(got[0] == 77 && got[1] == 77 && got[2] == 77 && got[3] == 77)
                                << "grid " << grid << " corrected " << correct << " range " << r << " row "
                                << y << " column " << x;
                        }
                    }
                }
            }
        }
}

// The render on a grid of one column (every pixel its own projection, as the seam tables' strips
// are drawn) pinned by digests of its bytes, corrected and not.
TEST(LensProjector, OneColumnGridPinnedBytes) {
    kuvo::StitchImage source(300, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t* p = source.Pixel(x, y);
            p[0] = uint8_t(x * 3 + y), p[1] = uint8_t(x ^ (y * 7)), p[2] = uint8_t(y * 5 + x), p[3] = 200;
        }
    const kuvo::LensBlock block{140, 150, 148, 20, 280, 2};
    const int32_t knots[4] = {0, 100, 200, 320};
    double dx[12] = {}, dy[12] = {};
    dx[9] = 4.0, dx[10] = -2.5, dx[11] = 1.0, dx[6] = 0.02, dy[9] = -3.0, dy[10] = 1.5, dy[11] = 0.5;
    const struct {
        bool correct;
        uint32_t digest;
    } cases[] = {{false, 0x5a655994u}, {true, 0xcf028828u}};
    for (const auto& c : cases) {
        kuvo::StitchImage target(320, 320);
        kuvo::LensProjector p;
        p.SetSource(&source);
        p.SetTarget(&target);
        const kuvo::StitchRect region{10, 0, 307, 320};
        p.RenderCorrected(&region, block, 160.0f, 160.0f, c.correct, knots, dx, dy);
        uint32_t digest = 2166136261u;  // FNV-1a
        for (int y = 0; y < 320; ++y)
            for (size_t k = 0; k < target.RowBytes(); ++k) digest = (digest ^ target.Row(y)[k]) * 16777619u;
        EXPECT_EQ(digest, c.digest) << "corrected " << c.correct << std::hex << ": 0x" << digest;
    }
}

// The row scratch's slots: 32 rows at once have tables of their own, a 33rd too (made for it
// alone), and a slot given back is the next one taken, its tables kept as the last row left them.
TEST(RowScratch, SlotsAreSharedOutAndGivenBack) {
    kuvo::RowScratch<std::vector<int>> scratch;
    std::vector<std::unique_ptr<kuvo::RowScratch<std::vector<int>>::Lease>> held;
    std::vector<const std::vector<int>*> seen;
    for (int i = 0; i < 33; ++i) {
        held.push_back(std::make_unique<kuvo::RowScratch<std::vector<int>>::Lease>(scratch.Take()));
        (*held.back())->assign(size_t(i + 1), i);
        seen.push_back(&**held.back());
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    for (const int slot : {0, 31, 17}) {
        const std::vector<int>* tables = &**held[size_t(slot)];
        held[size_t(slot)].reset();
        held[size_t(slot)] = std::make_unique<kuvo::RowScratch<std::vector<int>>::Lease>(scratch.Take());
        EXPECT_EQ(&**held[size_t(slot)], tables) << slot;
        EXPECT_EQ((*held[size_t(slot)])->size(), size_t(slot + 1)) << slot;
    }
}
