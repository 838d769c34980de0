// The filter kernels on plain 'BGRA' rows: factor tables, the sharpen series, progress.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/FilterKernels.h"

namespace {

// Tightly packed rows, four bytes a pixel in the order blue, green, red, alpha, with row 0 first
// in memory. Rows() points into the vector, so the image must outlive the kernel call. The fill
// value goes into alpha as well.
struct Image {
    Image(int32_t w, int32_t h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * h * 4, fill) {}
    kuvo::BgraRows Rows() { return kuvo::BgraRows{pixels.data(), ptrdiff_t(width) * 4, width, height}; }
    uint8_t* At(int32_t x, int32_t y) { return &pixels[(size_t(y) * width + x) * 4]; }
    int32_t width, height;
    std::vector<uint8_t> pixels;
};

// Collects the percentages a kernel reports and can make it stop early.
struct Recorder {
    std::vector<int32_t> reports;
    int32_t stopAt = -1;  // answer false at this report
    // The result carries the recorder's address, so the recorder must stay in place until the
    // kernel has returned.
    kuvo::KernelProgress Progress() {
        kuvo::KernelProgress p;
        p.report = [](int32_t percent, void* self) {
            Recorder* r = static_cast<Recorder*>(self);
            r->reports.push_back(percent);
            // The index of the report just stored is compared with stopAt: 1 stops at the second
            // report, and -1 matches no index, so the kernel runs to its end.
            return int32_t(r->reports.size()) - 1 != r->stopAt;
        };
        p.context = this;
        return p;
    }
};

// The factors are in 64ths and fit (100 + level) * 64 / 100 rounded down: level -7 gives 5952 /
// 100 = 59, and 255 * 59 / 64 = 235. Level 1 rounds to 64 and so changes nothing, level 150 counts
// as 100, and results above 255 stay at 255.
TEST(FilterKernelsTest, BrightnessFactorsAndValues) {
    struct {
        int32_t level, k, in, out;
    } cases[] = {{50, 96, 100, 150},  {100, 128, 100, 200}, {100, 128, 200, 255}, {-50, 32, 100, 50},
                 {-100, 0, 100, 0},   {1, 64, 100, 100},    {150, 128, 10, 20},   {-7, 59, 255, 235}};
    for (const auto& c : cases) {
        EXPECT_EQ(kuvo::BrightnessFactor(c.level), c.k) << c.level;
        Image img(1, 1);
        uint8_t* p = img.At(0, 0);
        p[0] = p[1] = p[2] = uint8_t(c.in);
        p[3] = 77;
        ASSERT_TRUE(kuvo::ApplyBrightness(img.Rows(), c.level, {}));
        EXPECT_EQ(p[0], c.out) << c.level;
        EXPECT_EQ(p[2], c.out) << c.level;
        EXPECT_EQ(p[3], 77) << "alpha stays";
    }
}

TEST(FilterKernelsTest, SharpenSeriesAndUniformImage) {
    const int32_t expected[] = {2, 4, 7, 12, 31};
    for (int32_t level = 1; level <= 5; ++level) EXPECT_EQ(kuvo::SharpenStrength(level), expected[level - 1]);
    // Levels beyond either end of 1..5 give the strongest value, not the nearest one.
    EXPECT_EQ(kuvo::SharpenStrength(7), 31);
    EXPECT_EQ(kuvo::SharpenStrength(-1), 31);
    // The weights of a sharpened pixel and its neighbours add up to 64, so after the shift by 6 an
    // even area returns its own value, even at the greatest strength.
    Image img(6, 5, 123);
    ASSERT_TRUE(kuvo::ApplySharpen(img.Rows(), 5, {}));
    for (uint8_t b : img.pixels) ASSERT_EQ(b, 123);
}

TEST(FilterKernelsTest, SharpenAndBlurSmallImages) {
    // A single bright pixel in the middle of 3 x 3: sharpen level 1 (d = 2) raises it to
    // (200 x 80 - 0) >> 6 = 250 and leaves the border; blur sets it to 200 / 9 = 22.
    Image img(3, 3);
    img.At(1, 1)[2] = 200;
    ASSERT_TRUE(kuvo::ApplySharpen(img.Rows(), 1, {}));
    EXPECT_EQ(img.At(1, 1)[2], 250);
    Image blur(3, 3);
    blur.At(1, 1)[2] = 200;
    // The corner value shows that the mean takes in diagonal neighbours: without it the centre
    // would be 22. As a border pixel the corner itself is not rewritten.
    blur.At(0, 0)[2] = 7;
    ASSERT_TRUE(kuvo::ApplyBlur(blur.Rows(), 1, {}));
    EXPECT_EQ(blur.At(1, 1)[2], 23);  // (200 + 7) / 9
    EXPECT_EQ(blur.At(0, 0)[2], 7);
    // Rows or columns fewer than 3: nothing to filter, no division by zero, progress ends at 100.
    for (auto size : {std::pair<int, int>{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 2}}) {
        Image tiny(size.first, size.second, 9);
        Recorder sharp, soft;
        EXPECT_TRUE(kuvo::ApplySharpen(tiny.Rows(), 3, sharp.Progress()));
        EXPECT_TRUE(kuvo::ApplyBlur(tiny.Rows(), 3, soft.Progress()));
        // Exactly one report, although there are no inner rows, so a caller that waits for 100
        // still gets it.
        EXPECT_EQ(sharp.reports, std::vector<int32_t>{100});
        EXPECT_EQ(soft.reports, std::vector<int32_t>{100});
        for (uint8_t b : tiny.pixels) ASSERT_EQ(b, 9);
    }
}

TEST(FilterKernelsTest, ProgressSequences) {
    Image img(4, 5, 50);
    Recorder point, sharp, blur;
    ASSERT_TRUE(kuvo::ApplyBrightness(img.Rows(), 10, point.Progress()));
    // One report after a row: 1 * 100 / 5 = 20 up to 5 * 100 / 5 = 100.
    EXPECT_EQ(point.reports, (std::vector<int32_t>{20, 40, 60, 80, 100}));
    ASSERT_TRUE(kuvo::ApplySharpen(img.Rows(), 2, sharp.Progress()));
    EXPECT_EQ(sharp.reports, (std::vector<int32_t>{25, 50, 75, 100}));  // inner rows 1..3 of 5
    ASSERT_TRUE(kuvo::ApplyBlur(img.Rows(), 2, blur.Progress()));
    // Level 2 reports like two passes over inner rows 1..3, each worth half: 1 * 50 / 4 = 12, 25,
    // 37, then 50 + 12 = 62, 75, 87, and a closing 100.
    EXPECT_EQ(blur.reports, (std::vector<int32_t>{12, 25, 37, 62, 75, 87, 100}));

    Recorder stop;
    // The second report answers false, so rows 0 and 1 are already doubled from 50 to 100 and row
    // 2 keeps its 50.
    stop.stopAt = 1;
    Image fresh(4, 5, 50);
    EXPECT_FALSE(kuvo::ApplyBrightness(fresh.Rows(), 100, stop.Progress()));
    EXPECT_EQ(stop.reports.size(), 2u);
    EXPECT_EQ(fresh.At(0, 1)[0], 100);  // rows done stay changed
    EXPECT_EQ(fresh.At(0, 2)[0], 50);
}

TEST(FilterKernelsTest, LevelZeroAndEmptyDoNothing) {
    Image img(3, 3, 40);
    // One recorder serves all the calls, so a single check at the end proves that none reported.
    // This differs from images that are merely too small, which report 100.
    Recorder r;
    for (auto fn : {kuvo::ApplyBrightness, kuvo::ApplyContrast, kuvo::ApplyHue, kuvo::ApplySaturation,
                    kuvo::ApplySharpen, kuvo::ApplyBlur}) {
        EXPECT_TRUE(fn(img.Rows(), 0, r.Progress()));
        // The null address must not be read; a level of 50 makes sure that the empty size, not the
        // level, ends the call.
        kuvo::BgraRows none{nullptr, 0, 0, 0};
        EXPECT_TRUE(fn(none, 50, r.Progress()));
    }
    EXPECT_TRUE(r.reports.empty());
    for (uint8_t b : img.pixels) ASSERT_EQ(b, 40);
}

// Hue is a fraction of the full circle, so green lies at 1/3 and blue at 2/3. Greys have no hue
// and give 0; black also gives saturation 0, where dividing by the greatest channel would fail.
TEST(FilterKernelsTest, HsvCorners) {
    struct {
        uint8_t r, g, b;
        float hue, saturation, value;
    } cases[] = {{255, 0, 0, 0.0f, 1.0f, 1.0f},        {0, 255, 0, 1.0f / 3, 1.0f, 1.0f},
                 {0, 0, 255, 2.0f / 3, 1.0f, 1.0f},    {255, 255, 0, 1.0f / 6, 1.0f, 1.0f},
                 {0, 255, 255, 0.5f, 1.0f, 1.0f},      {255, 0, 255, 5.0f / 6, 1.0f, 1.0f},
                 {128, 128, 128, 0.0f, 0.0f, 128 / 255.0f}, {0, 0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        kuvo::Hsv hsv = kuvo::RgbToHsv(c.r, c.g, c.b);
        EXPECT_NEAR(hsv.hue, c.hue, 1e-6) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-6);
        EXPECT_NEAR(hsv.value, c.value, 1e-6);
    }
    // Every colour survives the round trip exactly.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 7) {
                // The result is stored blue first, so red is px[2]. The strides 5, 3 and 7 sample
                // 52 * 86 * 37 = 165464 colours, and the fatal checks stop at the first mismatch.
                uint8_t px[3];
                kuvo::HsvToBgr(kuvo::RgbToHsv(uint8_t(r), uint8_t(g), uint8_t(b)), px);
                ASSERT_EQ(px[2], r);
                ASSERT_EQ(px[1], g);
                ASSERT_EQ(px[0], b);
            }
}

}  // namespace
