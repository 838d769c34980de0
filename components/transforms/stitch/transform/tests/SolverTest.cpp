// The two-hemisphere solver's stages on shots rendered from the known scene.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ImageTrf.h"
#include "LensProjector.h"
#include "Progress.h"
#include "Special2HemisAnalyzer.h"
#include "SphereRender.h"
#include "Stitch2Hemis.h"
#include "SyntheticScene.h"

namespace {

const scene::Lens kTrue{280.0, 318.0, 323.0, 40.0, 6.0, 188.0, 1.0};

kuvo::StitchResult Record(double radius, double cx, double cy, double roll, double pan) {
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    r.radius = radius;
    r.centreX = cx;
    r.centreY = cy;
    r.exponent = 280.0;
    r.rotation = roll;
    r.offset = pan;
    return r;
}

double ShiftSum(const kuvo::StitchImage& a, const kuvo::StitchImage& b, const kuvo::StitchResult& lens) {
    kuvo::Special2HemisAnalyzer analyser;
    analyser.SetImages(&a, &b);
    analyser.SetLens(lens);
    double s[4];
    EXPECT_EQ(analyser.Analyse(s), 0);
    return std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2]) + std::fabs(s[3]);
}

TEST(TwoHemisphereSolver, AnalyserAndStripFitFindTheTrueLens) {
    kuvo::StitchImage first, second;
    scene::RenderFisheye(kTrue, 640, true, first);
    scene::RenderFisheye(kTrue, 640, false, second);
    const kuvo::StitchResult truth =
        Record(kTrue.radius, kTrue.centreX, kTrue.centreY, kTrue.roll, kTrue.pan);
    // The true lens leaves no shift along the seam; a wrong pan does.
    EXPECT_LE(ShiftSum(first, second, truth), 1.0);
    EXPECT_GE(ShiftSum(first, second, Record(280, 318, 323, 40, 14)), 2.0);

    {
        kuvo::Stitch2Hemis exact;
        kuvo::StitchImage a = first, b = second;
        exact.SetImages(&a, &b);
        exact.SetLens(truth);
        ASSERT_EQ(exact.GatherStripPoints(), 0);
        kuvo::LensProjector projector;
        projector.SetCentre(600.0f, 600.0f);
        const kuvo::LensBlock b1{truth.radius,   truth.centreX, truth.centreY,
                                 truth.rotation, 280,           2 * truth.offset};
        const kuvo::LensBlock b2{truth.radius, truth.centreX, truth.centreY, 0, 280, 0};
        for (int k = 0; k < 10; ++k) {
            kuvo::SearchPointPair p = exact.StripPoint(k);
            double x1, y1, x2, y2;
            projector.FisheyeToPanorama(b1, p.firstX, p.firstY, x1, y1);
            projector.FisheyeToPanorama(b2, p.secondX, p.secondY, x2, y2);
            // Both points of a pair show one direction: half a turn apart in the joined panorama.
            if (x1 > 600)
                x1 -= 1200;
            else
                x2 -= 1200;
            EXPECT_NEAR(x1, x2, 1.5) << "pair " << k;
            EXPECT_NEAR(y1, y2, 1.0) << "pair " << k;
        }
    }
    kuvo::Stitch2Hemis solver;
    kuvo::StitchImage a = first, b = second;
    solver.SetImages(&a, &b);
    solver.SetLens(Record(283, 319.5, 321.5, 20, 2));
    ASSERT_EQ(solver.GatherStripPoints(), 0);
    double score = solver.FitStripPoints();
    kuvo::StitchResult fitted;
    std::memset(&fitted, 0, sizeof fitted);
    solver.GetResult(fitted);
    printf("strip fit: r %.2f c %.2f %.2f roll %.2f pan %.2f score %.3f residual %.3f\n", fitted.radius,
           fitted.centreX, fitted.centreY, fitted.rotation, fitted.offset, score, solver.GetBestResidual());
    // The fit's level constraint (the tops of both shots) holds the roll back; pan and roll still
    // move towards the truth from the start.
    EXPECT_LT(std::fabs(fitted.offset - kTrue.pan), std::fabs(2.0 - kTrue.pan));
    EXPECT_LT(std::fabs(fitted.rotation - kTrue.roll), std::fabs(20.0 - kTrue.roll));
    EXPECT_LT(solver.GetBestResidual(), 5.0);
}

}  // namespace

namespace {

// The whole alignment from the found circle, for a rig turned further than the coarse grid
// reaches in its first pass.
TEST(TwoHemisphereSolver, AlignsALargerTurn) {
    const scene::Lens lens{280.0, 321.0, 318.0, -70.0, 14.0, 188.0, 1.05};
    kuvo::StitchImage first, second;
    scene::RenderFisheye(lens, 640, true, first);
    scene::RenderFisheye(lens, 640, false, second);
    kuvo::Stitch2Hemis solver;
    kuvo::StitchImage a = first, b = second;
    solver.SetImages(&a, &b);
    kuvo::StitchResult start, out;
    std::memset(&start, 0, sizeof start);
    std::memset(&out, 0, sizeof out);
    ASSERT_EQ(solver.FindCircles(&start), 0);
    ASSERT_EQ(solver.Align(start, out), 0);
    printf("larger turn: r %.2f c %.2f %.2f roll %.2f pan %.2f score %d shifts %.0f\n", out.radius,
           out.centreX, out.centreY, out.rotation, out.offset, out.score, solver.LastSeamShift());
    EXPECT_GT(solver.LastSeamShift(), 0.0);  // the coarse result still shifted: refinement ran
    EXPECT_NEAR(out.radius, lens.radius, 0.01 * lens.radius);
    EXPECT_NEAR(out.offset, lens.pan, 1.5);
    // Roll and centre trade against each other along the seam; what counts is the sphere.
    const int W = (int(std::floor(2 * out.radius)) + 3) & ~3;
    kuvo::StitchImage sphere(W, 2 * W), truth;
    ASSERT_EQ(kuvo::RenderTwoHemispheres(first, second, out, sphere), 0);
    scene::RenderSphere(W, truth);
    kuvo::ApplyCircleMask(truth);
    const double psnr = scene::DiscPsnr(sphere, truth, 3);
    printf("larger turn sphere PSNR %.2f dB\n", psnr);
    EXPECT_GT(psnr, 24.0);
    // The solver works on copies: the shots it was given are as they were.
    EXPECT_EQ(std::memcmp(a.Bits(), first.Bits(), size_t(640) * 640 * 4), 0);
}

// The circle search and the alignment share their work out to threads and compare the results in
// the order of one thread: on one processor and on all of them they find the same lens, to the
// last bit, and make the same progress reports.
TEST(TwoHemisphereSolver, OneProcessorAndAllFindTheSameLens) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    if ((process & (process - 1)) == 0) GTEST_SKIP() << "a single processor";
    const scene::Lens lens{280.0, 321.0, 318.0, -70.0, 14.0, 188.0, 1.05};
    kuvo::StitchImage first, second;
    scene::RenderFisheye(lens, 640, true, first);
    scene::RenderFisheye(lens, 640, false, second);
    struct Run {
        kuvo::StitchResult circle, lens;
        double shift;
        std::vector<int> reports;
    };
    auto align = [&](DWORD_PTR mask) {
        EXPECT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mask));
        Run run;
        std::memset(&run.circle, 0, sizeof run.circle);
        std::memset(&run.lens, 0, sizeof run.lens);
        kuvo::BeginProgress([&run](int percent) {
            run.reports.push_back(percent);
            return 0;
        });
        kuvo::StitchImage a = first, b = second;
        kuvo::Stitch2Hemis solver;
        solver.SetImages(&a, &b);
        EXPECT_EQ(solver.FindCircles(&run.circle), 0);
        EXPECT_EQ(solver.Align(run.circle, run.lens), 0);
        run.shift = solver.LastSeamShift();
        kuvo::EndProgress();
        SetProcessAffinityMask(GetCurrentProcess(), process);
        return run;
    };
    const Run one = align(process & (~process + 1)), all = align(process);
    EXPECT_GT(one.shift, 0.0);  // the refinement ran, with its strip matches and fits
    for (const Run* run : {&one, &all})
        printf("%s: r %.6f c %.6f %.6f roll %.6f pan %.6f score %d\n", run == &one ? "one" : "all",
               run->lens.radius, run->lens.centreX, run->lens.centreY, run->lens.rotation, run->lens.offset,
               run->lens.score);
    EXPECT_EQ(std::memcmp(&one.circle, &all.circle, offsetof(kuvo::StitchResult, unused)), 0);
    EXPECT_EQ(std::memcmp(&one.lens, &all.lens, offsetof(kuvo::StitchResult, unused)), 0);
    EXPECT_EQ(one.shift, all.shift);
    EXPECT_EQ(one.reports, all.reports);
}

}  // namespace
