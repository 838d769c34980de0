#include "SphereRender.h"

#include <cstring>
#include <new>

#include "GenerateBubbles.h"
#include "ImageTrf.h"
#include "Progress.h"
#include "RGBAdjust.h"
#include "object/Result.h"
#include "runtime/SphereImage.h"

namespace kuvo {

int32_t MatchHemisphereColours(const StitchImage& first, const StitchImage& second,
                               const StitchResult& result, StitchImage& adjustedFirst,
                               StitchImage& adjustedSecond) {
    try {
        adjustedFirst = first;
        adjustedSecond = second;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    RGBAdjust adjust;
    adjust.SetImages(&first, &second, &adjustedFirst, &adjustedSecond);
    // Both shots share the circle; the first carries the rotation and the offset.
    adjust.SetGeometry(result.centreX, result.centreY, result.centreX, result.centreY, result.radius,
                       result.radius, kTwoHemisphereExponent * 0.001, result.rotation, 0.0, result.offset,
                       0.0);
    adjust.SetTuning(200.0, 5.0, 50.0, 0.0, 20.0, 0.0);
    return adjust.Run();
}

int32_t RenderTwoHemispheres(const StitchImage& first, const StitchImage& second, const StitchResult& result,
                             StitchImage& output) {
    const int W = output.Width(), H = output.Height();
    if (W <= 0 || H != 2 * W) return kInvalidArg;
    StitchImage work1, work2;
    try {
        work1.Create(W, H, 255);
        work2.Create(W, H, 255);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    ImageTrf_2HCFin remap;
    // The discs of the sphere image every reader expects; the shots keep the stitcher's lens.
    remap.SetTargetLens(ImageTrf_2HCFin::TargetLens::kSphereImage);
    const double geometry[3] = {sphere::DiscRadius(W), sphere::DiscCentre(W), sphere::DiscCentre(W)};
    remap.SetOutputGeometry(3, geometry);
    remap.SetBlendWidth(5);
    const double lens[5] = {result.radius, result.centreX, result.centreY, result.rotation, result.offset};
    remap.SetParameters(5, lens);
    // Each shot's half of both discs on a grid, then the strips at the discs' joins exactly.
    const StitchRect rects[2][4] = {
        {{W / 2 - 6, 0, W, H / 2},
         {0, H / 2, W / 2 + 6, H},
         {W / 2 - 48, H / 2 - 16, W / 2 + 48, H / 2},
         {W / 2 - 48, H - 16, W / 2 + 48, H}},
        {{0, 0, W / 2 + 6, H / 2},
         {W / 2 - 6, H / 2, W, H},
         {W / 2 - 48, H / 2 - 16, W / 2 + 48, H / 2},
         {W / 2 - 48, H - 16, W / 2 + 48, H}},
    };
    const StitchImage* sources[2] = {&first, &second};
    StitchImage* works[2] = {&work1, &work2};
    for (int image = 0; image < 2; ++image) {
        StitchRect whole{0, 0, first.Width(), first.Height()};
        remap.SetImages(sources[image], works[image]);
        remap.SetHemisphere(image == 0 ? 1 : 0);
        remap.clamp = true;
        remap.adaptive = true;
        for (int k = 0; k < 4; ++k) {
            remap.gridSpacing = k < 2 ? 16 : 1;
            remap.SetRegions(&whole, &rects[image][k]);
            int32_t r = remap.Run();
            if (r != kOk) return r;
        }
        if (ReportProgress(image == 0 ? 45 : 90)) return kNotCompleted;
    }
    remap.Merge(work1, work2, output);
    ApplyCircleMask(output);
    return kOk;
}

int32_t RenderThreeHemispheres(const StitchImage* const shots[3], const StitchResult& result, int setting,
                               StitchImage& output) {
    const int W = output.Width();
    if (W <= 0 || output.Height() != 2 * W) return kInvalidArg;
    StitchImage discs;
    try {
        discs.Create(2 * W, W);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    GenerateBubbles bubbles;
    bubbles.SetSources(shots);
    bubbles.SetTarget(&discs);
    bubbles.SetStitchResult(&result);
    int32_t r = bubbles.Generate(setting, 0);
    if (r != kOk) return r;
    for (int i = 0; i < W; ++i) {
        std::memcpy(output.Row(i), discs.Row(i), size_t(W) * 4);
        const uint8_t* from = discs.Row(i);
        uint8_t* to = output.Row(W + i);
        for (int x = 0; x < W; ++x) std::memcpy(to + size_t(x) * 4, from + size_t(2 * W - 1 - x) * 4, 4);
    }
    ApplyCircleMask(output);
    return kOk;
}

}  // namespace kuvo
