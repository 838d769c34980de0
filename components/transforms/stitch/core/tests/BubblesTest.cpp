// Three shots 120 degrees apart, rendered from a known scene, joined into the two-disc sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "GenerateBubbles.h"
#include "ImageTrf.h"
#include "LensProjector.h"
#include "SphereRender.h"
#include "runtime/SphereImage.h"

namespace {

const double kPi = 3.14159265358979323846;

// Scene colour by sector coordinate u' (1800 a turn) and latitude v (0 top, 900 bottom).
void Scene(double up, double v, uint8_t* out) {
    double lon = up * 2 * kPi / 1800, lat = (v - 450) * kPi / 900;
    double x = std::cos(lat) * std::cos(lon), y = std::cos(lat) * std::sin(lon), z = std::sin(lat);
    out[0] = uint8_t(128 + 60 * std::sin(5 * x + 3 * y - 2 * z) + 30 * std::sin(11 * y + 7 * z));
    out[1] = uint8_t(128 + 60 * std::sin(-4 * x + 6 * z + 1) + 30 * std::sin(9 * x - 12 * y));
    out[2] = uint8_t(128 + 60 * std::sin(3 * y + 5 * z + 2) + 30 * std::sin(13 * x + 8 * z));
    out[3] = 255;
}

TEST(SphereFromThreeShots, MatchesTheScene) {
    kuvo::StitchResult record;
    std::memset(&record, 0, sizeof record);
    record.radius = 270;
    record.centreX = 300;
    record.centreY = 300;
    record.exponent = 0.28;
    record.knots[1] = 100;
    record.knots[2] = 200;
    record.knots[3] = 300;
    // Shot k shows sector k: sector coordinate = local longitude + base.
    const double base[3] = {1200 - 150, 600 - 150, -150};
    kuvo::StitchImage shots[3];
    kuvo::LensProjector p;
    p.SetCentre(450.0f, 450.0f);
    const kuvo::LensBlock lens{270, 300, 300, 0, 280, 0};
    for (int k = 0; k < 3; ++k) {
        shots[k].Create(600, 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x) {
                if (std::hypot(x - 300.0, y - 300.0) > 295) continue;
                double L, v;
                p.FisheyeToPanorama(lens, x, y, L, v);
                double up = std::fmod(L + base[k] + 3600, 1800);
                Scene(up, v, shots[k].Pixel(x, y));
            }
    }
    const int TH = 450, TW = 900;
    kuvo::StitchImage target(TW, TH), truth(TW, TH);
    kuvo::GenerateBubbles bubbles;
    const kuvo::StitchImage* sources[3] = {&shots[0], &shots[1], &shots[2]};
    bubbles.SetSources(sources);
    bubbles.SetTarget(&target);
    EXPECT_EQ(bubbles.SetStitchResult(&record), 0);
    ASSERT_EQ(bubbles.Generate(1, 0), 0);

    // The truth through the sphere image's layout: the left disc the front square, the right one
    // the back square as seen from the centre; the front axis at sector coordinate 450.
    const double centre = kuvo::sphere::DiscCentre(TH), R = kuvo::sphere::DiscRadius(TH);
    double sum = 0;
    long long n = 0;
    for (int y = 0; y < TH; ++y)
        for (int x = 0; x < TW; ++x) {
            const bool back = x >= TH;
            const double column = back ? TW - 1 - x : x;
            if (std::hypot(column - centre, y - centre) > R * 440 / 449) continue;
            double pan, tilt;
            kuvo::sphere::PanTiltOf(kuvo::sphere::DiscDirection(column - centre, y - centre, R, back), pan,
                                    tilt);
            const double up = std::fmod(450 + pan * 900 / kPi + 1800, 1800), v = 450 - tilt * 900 / kPi;
            uint8_t expected[4];
            Scene(up, v, expected);
            const uint8_t* got = target.Pixel(x, y);
            for (int c = 0; c < 3; ++c) sum += double(got[c] - expected[c]) * (got[c] - expected[c]);
            n += 3;
        }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (sum / n));
    printf("three-shot sphere PSNR %.2f dB\n", psnr);
    EXPECT_GT(psnr, 28.0);
    // Outside both discs nothing is written.
    EXPECT_EQ(target.Pixel(0, 0)[0] | target.Pixel(0, 0)[1] | target.Pixel(0, 0)[2], 0);

    // Stacked as the sphere image: the left disc on top, the right one mirrored below, every byte
    // (alpha too, whatever the output held) that of the side-by-side picture stacked and masked; a
    // second rendering repeats the first exactly (the dither is seeded).
    kuvo::StitchImage sphere(TH, TW, 77), again(TH, TW), stacked(TH, TW);
    ASSERT_EQ(kuvo::RenderThreeHemispheres(sources, record, 1, sphere), 0);
    ASSERT_EQ(kuvo::RenderThreeHemispheres(sources, record, 1, again), 0);
    EXPECT_EQ(std::memcmp(sphere.Bits(), again.Bits(), size_t(TH) * TW * 4), 0);
    for (int y = 0; y < TH; ++y)
        for (int x = 0; x < TH; ++x) {
            std::memcpy(stacked.Pixel(x, y), target.Pixel(x, y), 4);
            std::memcpy(stacked.Pixel(x, TH + y), target.Pixel(TW - 1 - x, y), 4);
        }
    kuvo::ApplyCircleMask(stacked);
    for (int y = 0; y < TW; ++y)
        ASSERT_EQ(std::memcmp(sphere.Row(y), stacked.Row(y), sphere.RowBytes()), 0) << "row " << y;
}

// The side-by-side picture's bytes pinned, for a record with a roll, three offsets and seam
// corrections: the pixels of the seams' and the rims' blocks are worked out four at a time where
// the processor has the wide instructions and one at a time elsewhere, both to these bytes. The
// odd height puts the discs' centres on a pixel (a case of its own for the directions).
TEST(SphereFromThreeShots, PinnedBytesWithCorrections) {
    kuvo::StitchImage shots[3];
    for (int i = 0; i < 3; ++i) {
        shots[i].Create(300, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                if (std::hypot(x - 150.0, y - 150.0) > 146) continue;
                uint8_t* p = shots[i].Pixel(x, y);
                p[0] = uint8_t(x * 5 + y + 40 * i), p[1] = uint8_t((x ^ y) + i), p[2] = uint8_t(y * 3),
                p[3] = 255;
            }
    }
    kuvo::StitchResult record;
    std::memset(&record, 0, sizeof record);
    record.radius = 140, record.centreX = 150.5, record.centreY = 149.25, record.exponent = 0.3,
    record.rotation = 0.02, record.offset = 2.5, record.offset2 = -4, record.offset3 = 1.25;
    record.knots[1] = 300, record.knots[2] = 450, record.knots[3] = 600;
    for (int t = 0; t < 6; ++t)
        for (int z = 0; z < 3; ++z) {
            record.tables[t][6 + z] = 0.002 * (t + 1) - 0.001 * z;
            record.tables[t][9 + z] = 1.5 - 0.5 * t + z;
        }
    const kuvo::StitchImage* sources[3] = {&shots[0], &shots[1], &shots[2]};
    const struct {
        int height;
        uint32_t digest;
    } cases[] = {{128, 0x0fe277e1u}, {125, 0x0f4ef6abu}};
    for (const auto& c : cases) {
        kuvo::StitchImage target(2 * c.height, c.height);
        kuvo::GenerateBubbles bubbles;
        bubbles.SetSources(sources);
        bubbles.SetTarget(&target);
        bubbles.SetStitchResult(&record);
        ASSERT_EQ(bubbles.Generate(1, 0), 0);
        uint32_t digest = 2166136261u;  // FNV-1a
        for (int y = 0; y < c.height; ++y)
            for (size_t k = 0; k < size_t(target.Width()) * 4; ++k)
                digest = (digest ^ target.Row(y)[k]) * 16777619u;
        EXPECT_EQ(digest, c.digest) << "height " << c.height << std::hex << ": 0x" << digest;
    }
}

TEST(SeamFilter, MeasuresAndSharesTheStepAcrossEachSeam) {
    // Shot 2 is 20 brighter than shots 1 and 3.
    kuvo::StitchImage shots[3] = {kuvo::StitchImage(600, 600), kuvo::StitchImage(600, 600),
                                  kuvo::StitchImage(600, 600)};
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x)
                if (std::hypot(x - 300.0, y - 300.0) <= 295)
                    std::memset(shots[k].Pixel(x, y), k == 1 ? 120 : 100, 3);
    const kuvo::StitchImage* sources[3] = {&shots[0], &shots[1], &shots[2]};
    const kuvo::LensBlock lens{270, 300, 300, 0, 280, 0};
    const kuvo::LensBlock blocks[3] = {lens, lens, lens};
    const int32_t zones[4] = {0, 100, 200, 300};
    const double tables[6][12] = {};
    kuvo::FilterImage filter;
    filter.SetImages(sources);
    filter.SetParameters(blocks, zones, tables);
    ASSERT_EQ(filter.BuildSeamTables(900), 0);
    EXPECT_NEAR(filter.SeamTable(0, 1, 450), 10.0, 0.01);   // seam at 1200: shots 1 and 2
    EXPECT_NEAR(filter.SeamTable(1, 1, 450), -10.0, 0.01);  // seam at 600: shots 2 and 3
    EXPECT_NEAR(filter.SeamTable(2, 1, 450), 0.0, 0.01);    // seam at 0: shots 3 and 1
    // Rows whose window of 19 rows is cut by the tile's top or bottom: the mean of fewer rows.
    for (const int row : {0, 4, 895, 899}) {
        EXPECT_NEAR(filter.SeamTable(0, 1, row), 10.0, 0.01) << row;
        EXPECT_NEAR(filter.SeamTable(1, 1, row), -10.0, 0.01) << row;
    }
    // 100 units past the seam at 600, in shot 2's sector: half of T2.
    uint8_t pixel[4] = {120, 120, 120, 255};
    filter.CorrectPixel(700, 450, pixel, 200, 20);
    EXPECT_EQ(pixel[1], 115);
    // At the top row only the pole term counts.
    uint8_t pole[4] = {120, 120, 120, 255};
    filter.CorrectPixel(700, 0, pole, 200, 20);
    const double p1 = 100.0 / 1800, p2 = (700 - 1200 + 1799) / 1800.0, p0 = 700.0 / 1800;
    const double expected = 120 + (0 * (1 - 2 * p0) - 10 * (1 - 2 * p1) + 10 * (1 - 2 * p2)) + 0.5;
    EXPECT_EQ(pole[1], uint8_t(expected));
}

}  // namespace
