// The alignment's seam map against the two-hemisphere remapper it stands in for: the same bytes
// for every lens of a search, whatever it keeps from the lenses before.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImageTrf.h"
#include "SeamMap.h"
#include "StitchRandom.h"

namespace {

kuvo::StitchImage Noise(int size, uint32_t seed) {
    kuvo::StitchRandom random(seed);
    kuvo::StitchImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 4; ++c) image.Pixel(x, y)[c] = uint8_t(random.Below(256));
    return image;
}

struct Seam {
    int a, width, spacing;  // the render a pixels wide (of which `width` columns), the grid
};

// One render of the seam's eight middle columns, as the alignment's seam costs make them.
template <class Remapper>
void Render(Remapper& m, const kuvo::StitchImage& source, const Seam& seam, const double* lens, int selector,
            kuvo::StitchImage& out) {
    out.Create(seam.width, 2 * seam.a, 7);
    m.gridSpacing = seam.spacing;
    m.adaptive = false;
    const double geometry[3] = {seam.a / 2 - 1.0, seam.width / 2 - 0.5, seam.a / 2 - 0.5};
    m.SetOutputGeometry(3, geometry);
    m.SetParameters(5, lens);
    const kuvo::StitchRect rect{seam.width / 2 - 4, 0, seam.width / 2 + 4, 2 * seam.a};
    const kuvo::StitchRect whole{0, 0, source.Width(), source.Height()};
    m.SetImages(&source, &out);
    m.SetRegions(&whole, &rect);
    m.SetHemisphere(uint8_t(selector));
    ASSERT_EQ(m.Run(), 0);
}

// A search's lenses about a start: each value a step up and down, several steps, and back to
// lenses met before; more pairs of offset and roll than the map keeps.
std::vector<std::vector<double>> SearchLenses(const double start[5]) {
    std::vector<std::vector<double>> lenses;
    const double unit[5] = {0.7, 0.45, 0.3, 2.5, 0.6};
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 10; ++k) {
            std::vector<double> lens(start, start + 5);
            lens[size_t(k / 2)] += (k % 2 ? 1 : -1) * unit[k / 2] * (round + 1);
            lenses.push_back(lens);
            lenses.emplace_back(start, start + 5);
        }
    for (int k = 0; k < 20; ++k) {  // twenty pairs of offset and roll, then the first again
        std::vector<double> lens(start, start + 5);
        lens[3] += 0.37 * k;
        lens[4] -= 0.11 * k;
        lenses.push_back(lens);
    }
    lenses.emplace_back(start, start + 5);
    return lenses;
}

TEST(SeamMap, RendersTheRemappersBytesForEveryLensOfASearch) {
    const kuvo::StitchImage source = Noise(640, 11);
    const double start[5] = {280.4, 318.2, 322.7, 40.0, 6.0};
    // The coarse search's 256-pixel renders, the refinement's narrow ones on 8- and 16-pixel
    // grids, and pixel by pixel (no grid: every position mapped afresh).
    const Seam seams[] = {{256, 256, 8}, {640, 16, 8}, {608, 16, 16}, {256, 16, 1}};
    for (const Seam& seam : seams) {
        kuvo::SeamMap map;  // one map for the whole search, both shots in turn
        const auto lenses = SearchLenses(start);
        for (size_t i = 0; i < lenses.size(); ++i)
            for (int selector : {1, 0}) {
                kuvo::ImageTrf_2HCFin remapper;
                kuvo::StitchImage expected, got;
                Render(remapper, source, seam, lenses[i].data(), selector, expected);
                Render(map, source, seam, lenses[i].data(), selector, got);
                ASSERT_EQ(0,
                          std::memcmp(expected.Bits(), got.Bits(), expected.RowBytes() * expected.Height()))
                    << "seam " << seam.a << " x " << seam.width << " grid " << seam.spacing << ", lens " << i
                    << ", shot " << selector;
            }
    }
}

// Positions off the grid and a change of the seam's size between runs map as the remapper maps.
TEST(SeamMap, MapsOffTheGridAndAfterTheGeometryChanges) {
    kuvo::StitchImage source(640, 640), target(16, 1280);
    kuvo::SeamMap map;
    kuvo::ImageTrf_2HCFin remapper;
    const double lens[5] = {280.4, 318.2, 322.7, 40.0, 6.0};
    for (kuvo::ImageTrfFramework* m :
         {static_cast<kuvo::ImageTrfFramework*>(&map), static_cast<kuvo::ImageTrfFramework*>(&remapper)}) {
        m->SetImages(&source, &target);
        m->SetParameters(5, lens);
        m->gridSpacing = 8;
    }
    for (const double a : {640.0, 512.0}) {
        const double geometry[3] = {a / 2 - 1, 7.5, a / 2 - 0.5};
        map.SetOutputGeometry(3, geometry);
        remapper.SetOutputGeometry(3, geometry);
        for (int selector : {1, 0}) {
            map.SetHemisphere(uint8_t(selector));
            remapper.SetHemisphere(uint8_t(selector));
            for (const double y : {0.0, 3.5, 8.0, 300.25, 639.0, 640.0, 900.5}) {
                double u1, v1, u2, v2;
                remapper.Map(8.0, y, u1, v1);
                map.Map(8.0, y, u2, v2);
                EXPECT_EQ(u1, u2) << a << " " << selector << " " << y;
                EXPECT_EQ(v1, v2) << a << " " << selector << " " << y;
                remapper.Map(9.5, y, u1, v1);
                map.Map(9.5, y, u2, v2);
                EXPECT_EQ(u1, u2) << a << " " << selector << " " << y;
                EXPECT_EQ(v1, v2) << a << " " << selector << " " << y;
            }
        }
    }
}

}  // namespace
