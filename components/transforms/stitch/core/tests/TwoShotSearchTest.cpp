// The two-shot solver's coarse lens search measures its candidates with work objects that keep
// renders between them: the cost it reports is the seam cost of the lens it leaves, measured
// afresh.
#include <gtest/gtest.h>

#include "Stitch2Hemis.h"
#include "StitchFilters.h"
#include "StitchRandom.h"

namespace {

kuvo::StitchImage Texture(int size, uint32_t seed) {
    kuvo::StitchRandom random(seed);
    kuvo::StitchImage noise(size, size), out(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 4; ++c) noise.Pixel(x, y)[c] = uint8_t(1 + random.Below(254));
    kuvo::BlurImage blur;
    blur.SetSource(&noise);
    blur.SetTarget(&out);
    blur.BlurBox(5);
    return out;
}

TEST(TwoShotSearch, CoarseSearchReportsTheSeamCostOfItsLens) {
    // Radii about 400 give four passes, the last on the sharp shots the search leaves behind.
    const kuvo::StitchImage first = Texture(800, 3), second = Texture(800, 4);
    const double starts[][3] = {{400, 401, 398}, {404, 397, 402}, {398, 399, 400}, {402, 403, 396}};
    for (const auto& s : starts) {
        kuvo::StitchImage shot1 = first, shot2 = second;
        kuvo::Stitch2Hemis solver;
        solver.SetImages(&shot1, &shot2);
        kuvo::StitchResult start{};
        start.radius = s[0];
        start.centreX = s[1];
        start.centreY = s[2];
        start.exponent = kuvo::kTwoHemisphereExponent;
        solver.SetLens(start);
        const double best = solver.CoarseSearch(0, 5, 95, 1, 1, 0);
        ASSERT_GT(best, 0) << s[0];
        kuvo::StitchResult found{};
        solver.GetResult(found);
        const double lens[6] = {found.radius,   found.centreX, found.centreY,
                                found.rotation, found.offset,  kuvo::kTwoHemisphereExponent};
        EXPECT_EQ(best, solver.SeamCost(lens, 256, 0, 1, 1)) << "start radius " << s[0];
    }
}

}  // namespace
