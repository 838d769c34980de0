// The seam cost's colour evening against its plain statement: a ring of the window's rows as
// rendered, moved down a row at a time, for renders of the coarse search's and the refinement's
// sizes, near-black and near-white patches that push the evened pixels past 0 and 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "SeamEvening.h"
#include "StitchRandom.h"

namespace {

// Evens two renders of the same seam in place, column by column, by moving each colour of both
// towards the other by about half the difference of their means over a window of rows, and holds
// EvenSeamColours to the result byte for byte. The window's sums are filled at the first row and
// then updated by one entering and one leaving row. Seeded noise with flat patches supplies the
// input, and each pair is copied before either form changes it.
void PlainEvening(kuvo::StitchImage& one, kuvo::StitchImage& two, int left, int right, int a) {
    // For a = 256 the window is 32 rows and the divisor 64. A window of 0, for a below 16, skips
    // the loop and so the modulo by it.
    const int half = a / 16, window = 2 * half, divisor = 2 * (a / 8);
    const int first = 32, last = 2 * a - 33;
    for (int x = left; x < right && window > 0; ++x) {
        std::vector<int> ring(size_t(window) * 6, 0);
        int sums[6] = {0, 0, 0, 0, 0, 0};
        int position = 0;
        for (int y = first; y <= last; ++y) {
            if (y == first) {
                for (int k = 0; k < window; ++k) {
                    // Rows past the top count as row 0: with a = 880 half is 55, so at y = 32 the
                    // rows -23 to 0 all read row 0.
                    const int row = std::clamp(y - half + k, 0, 2 * a - 1);
                    for (int c = 0; c < 3; ++c) {
                        ring[size_t(k) * 6 + c] = one.Pixel(x, row)[c];
                        ring[size_t(k) * 6 + 3 + c] = two.Pixel(x, row)[c];
                        sums[c] += one.Pixel(x, row)[c];
                        sums[3 + c] += two.Pixel(x, row)[c];
                    }
                }
            } else {
                const int row = std::clamp(y + half - 1, 0, 2 * a - 1);
                for (int c = 0; c < 3; ++c) {
                    // The leaving row comes from the ring because its pixels may already have been
                    // evened. The entering row is never above y, so it is still as rendered.
                    sums[c] += one.Pixel(x, row)[c] - ring[size_t(position) * 6 + c];
                    sums[3 + c] += two.Pixel(x, row)[c] - ring[size_t(position) * 6 + 3 + c];
                    ring[size_t(position) * 6 + c] = one.Pixel(x, row)[c];
                    ring[size_t(position) * 6 + 3 + c] = two.Pixel(x, row)[c];
                }
                position = (position + 1) % window;
            }
            for (int c = 0; c < 3; ++c) {
                // With a = 256 and means of 110 and 100, h = (3520 - 3200) / 64 = 5 and both reach
                // 105. Division truncates towards zero, so differences below 64 change nothing.
                const int h = (sums[c] - sums[3 + c]) / divisor;
                one.Pixel(x, y)[c] = uint8_t(std::clamp(one.Pixel(x, y)[c] - h, 0, 255));
                two.Pixel(x, y)[c] = uint8_t(std::clamp(two.Pixel(x, y)[c] + h, 0, 255));
            }
        }
    }
}

kuvo::StitchImage Render(int width, int height, uint32_t seed, int bright) {
    kuvo::StitchRandom random(seed);
    kuvo::StitchImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.Pixel(x, y);
            // Patches fill rows 0 to 39 of every 120 across the full width, at the same rows in
            // both renders.
            const bool patch = (y / 40) % 3 == 0;
            for (int c = 0; c < 4; ++c)
                p[c] = patch ? uint8_t(bright + random.Below(6)) : uint8_t(random.Below(256));
        }
    return image;
}

TEST(SeamEvening, EvensAsTheRunningWindowDoes) {
    // At 264 the divisor, 66, is not twice the window of 32; at 880 the window runs past the
    // render's ends; 3 to 14 is an odd run of 11 columns.
    const struct {
        int a, width, left, right;
    } cases[] = {
        {256, 256, 124, 132}, {264, 264, 128, 136}, {448, 16, 4, 12}, {880, 16, 4, 12}, {256, 16, 3, 14},
    };
    for (const auto& c : cases)
        for (int bright : {0, 250}) {
            kuvo::StitchImage one = Render(c.width, 2 * c.a, 1, bright),
                              two = Render(c.width, 2 * c.a, 2, 255 - bright);
            kuvo::StitchImage expected1 = one, expected2 = two;
            PlainEvening(expected1, expected2, c.left, c.right, c.a);
            kuvo::EvenSeamColours(one, two, c.left, c.right, c.a);
            // Whole renders are compared, so the fourth bytes and the rows and columns outside the
            // evened area must also stay unchanged.
            const size_t bytes = one.RowBytes() * size_t(one.Height());
            EXPECT_EQ(0, std::memcmp(one.Bits(), expected1.Bits(), bytes)) << "a " << c.a << ", " << bright;
            EXPECT_EQ(0, std::memcmp(two.Bits(), expected2.Bits(), bytes)) << "a " << c.a << ", " << bright;
        }
}

}  // namespace
