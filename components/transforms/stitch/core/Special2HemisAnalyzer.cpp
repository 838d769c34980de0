/*
 * Measures how far the two hemispheres' pictures are apart at the seam, once in the upper and once
 * in the lower part of a narrow upright strip. Analyse needs both images and the lens values from
 * SetLens; it renders the strip from each hemisphere, smooths both renders and draws their local
 * colours together. It then tries every whole-pixel shift up to 5 each way and keeps the one with
 * the smallest mean colour difference for each part. The renders are overwritten by their
 * smoothed, evened form before the matching.
 */
#include "Special2HemisAnalyzer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "ImageTrf.h"
#include "SeamBands.h"
#include "StitchFilters.h"
#include "object/Result.h"

namespace kuvo {

// Both arrays hold the same six values in different orders, so they must be changed together; in
// remapLens_ the exponent comes last, after the five values Analyse announces to the remapper.
int32_t Special2HemisAnalyzer::SetLens(StitchResult r) {
    const double lens[6] = {r.radius, r.centreX, r.centreY, kTwoHemisphereExponent, r.rotation, r.offset};
    const double remap[6] = {r.radius, r.centreX, r.centreY, r.rotation, r.offset, kTwoHemisphereExponent};
    std::copy(lens, lens + 6, lens_);
    std::copy(remap, remap + 6, remapLens_);
    return kOk;
}

int32_t Special2HemisAnalyzer::Analyse(double result[4]) {
    if (!first_ || !second_) return kInvalidArg;
    const int W = 512, H = 1024;
    StitchImage render1, render2, smooth1, smooth2;
    try {
        render1.Create(W, H);
        render2.Create(W, H);
        smooth1.Create(W, H);
        smooth2.Create(W, H);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    const double geometry[3] = {W / 2 - 1.0, W / 2 - 0.5, W / 2 - 0.5};
    // Half of 896 rows, which makes the strip columns 224 to 287 and rows 64 to 959.
    const int halfHeight = H * 112 / 128 / 2;
    const StitchRect R{W / 2 - 32, H / 2 - halfHeight, W / 2 + 32, H / 2 + halfHeight};
    // Nearly every block of the seam is mapped pixel by pixel: the rows go in bands to several
    // threads.
    const auto render = [&](const StitchImage* shot, StitchImage& out, uint8_t hemisphere) {
        return RenderInBands(R, 8, [&](ImageTrf_2HCFin& remap, const StitchRect& band) {
            remap.gridSpacing = 8;
            remap.adaptive = true;
            remap.SetOutputGeometry(3, geometry);
            remap.SetBlendWidth(32);
            remap.SetParameters(5, remapLens_);
            StitchRect whole{0, 0, shot->Width(), shot->Height()};
            remap.SetImages(shot, &out);
            remap.SetRegions(&whole, &band);
            remap.SetHemisphere(hemisphere);
            return remap.Run();
        });
    };
    // Both renders have run by the time the first result is looked at. Running out of memory is
    // passed on as such, any other failure becomes -1.
    for (int32_t r : {render(first_, render1, 1), render(second_, render2, 0)})
        if (r != kOk) return r == kOutOfMemory ? kOutOfMemory : -1;

    BlurImage blur;
    blur.SetSource(&render1);
    blur.SetTarget(&smooth1);
    if (blur.BlurBox(3) == kOutOfMemory) return kOutOfMemory;
    blur.SetSource(&render2);
    blur.SetTarget(&smooth2);
    if (blur.BlurBox(3) == kOutOfMemory) return kOutOfMemory;

    // Even out the local colour of the renders by the smooth images.
    const int y0 = H * 8 / 128, y1 = H * 120 / 128;
    for (int x = R.left; x < R.right; ++x) {
        // A running sum over rows y - 16 to y + 15, three channels for each image. The ring keeps
        // the 32 rows in the sum, with position at the oldest: at y = 65, row 80 takes the place
        // of row 48. Reading the smooth images and writing the renders keeps rows already changed
        // out of the sums.
        int ring[32][6] = {};
        int sums[6] = {0, 0, 0, 0, 0, 0};
        int position = 0;
        for (int y = y0; y < y1; ++y) {
            if (y == y0) {
                for (int k = 0; k < 32; ++k) {
                    int row = std::clamp(y - 16 + k, 0, H - 1);
                    const uint8_t* p1 = smooth1.Pixel(x, row);
                    const uint8_t* p2 = smooth2.Pixel(x, row);
                    for (int c = 0; c < 3; ++c) {
                        ring[k][c] = p1[c];
                        ring[k][3 + c] = p2[c];
                        sums[c] += p1[c];
                        sums[3 + c] += p2[c];
                    }
                }
            } else {
                int row = std::clamp(y + 15, 0, H - 1);
                const uint8_t* p1 = smooth1.Pixel(x, row);
                const uint8_t* p2 = smooth2.Pixel(x, row);
                for (int c = 0; c < 3; ++c) {
                    sums[c] += p1[c] - ring[position][c];
                    sums[3 + c] += p2[c] - ring[position][3 + c];
                    ring[position][c] = p1[c];
                    ring[position][3 + c] = p2[c];
                }
                position = (position + 1) % 32;
            }
            const uint8_t* s1 = smooth1.Pixel(x, y);
            const uint8_t* s2 = smooth2.Pixel(x, y);
            uint8_t* r1 = render1.Pixel(x, y);
            uint8_t* r2 = render2.Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                // Half the difference of the two 32-row means, so that both sides meet in the
                // middle: means of 120 and 100 give 640 / 64 = 10, and both move to 110.
                int h = (sums[c] - sums[3 + c]) / 64;
                r1[c] = uint8_t(std::clamp(s1[c] - h, 0, 255));
                r2[c] = uint8_t(std::clamp(s2[c] + h, 0, 255));
            }
        }
    }

    // Columns 250 to 261, rows 79 to 432 and 591 to 944. The margin around them keeps a shift of 5
    // inside the rendered strip.
    const StitchRect regions[2] = {
        {W / 2 - 6, H * 8 / 128 + 15, W / 2 + 6, H * 56 / 128 - 16 + 1},
        {W / 2 - 6, H * 72 / 128 + 15, W / 2 + 6, H * 120 / 128 - 16 + 1},
    };
    double bestCost[2] = {100000.0, 100000.0};
    int bestDx[2] = {0, 0}, bestDy[2] = {0, 0};
    for (int dy = -5; dy <= 5; ++dy) {
        for (int dx = -5; dx <= 5; ++dx) {
            for (int k = 0; k < 2; ++k) {
                const StitchRect& g = regions[k];
                long long sum = 0, count = 0;
                for (int y = g.top; y < g.bottom; ++y) {
                    for (int x = g.left; x < g.right; ++x) {
                        const uint8_t* p = render1.Pixel(x + dx, y + dy);
                        const uint8_t* q = render2.Pixel(x, y);
                        if ((p[0] | p[1] | p[2]) == 0 || (q[0] | q[1] | q[2]) == 0) continue;
                        sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
                        ++count;
                    }
                }
                const long long area = (long long)g.Width() * g.Height();
                // A shift must leave more than half of the 4248 pixels comparable. Otherwise its
                // cost is 2973600, above the starting 100000, and it cannot win, whereas a true
                // mean is at most 765. If no shift qualifies, 0, 0 stays.
                double cost = count > area / 2 ? double(sum) / count : area * 700.0;
                if (cost < bestCost[k]) {
                    bestCost[k] = cost;
                    bestDx[k] = dx;
                    bestDy[k] = dy;
                }
            }
        }
    }
    // The shifts tell where the first render shows what the second has at (x, y), upper part
    // first. The result is written only on success.
    result[0] = bestDx[0];
    result[1] = bestDy[0];
    result[2] = bestDx[1];
    result[3] = bestDy[1];
    return kOk;
}

}  // namespace kuvo
