// The sphere conversions and the other warps of the transforms (through the build manager, as a plug-in runs
// them) and the stitcher's final renders give the same bytes on one thread as on many. The number
// of threads follows the process's affinity mask, so the runs on one thread are made with the mask
// narrowed to one processor. Every output is above the size below which the rows stay on the
// caller's thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SphereRender.h"
#include "WarpTestSupport.h"
#include "XformTesting.h"
#include "parallel/ParallelRows.h"
#include "runtime/ImageKinds.h"

namespace {

using kuvo::ComPtr;
using kuvo::ImageSlot;
using kuvo::kImageCubeFaces;
using kuvo::kImageEquirect;
using kuvo::kImageFlat;
using kuvo::kImageSphere;
using kuvo::StitchImage;
using kuvo::StitchResult;
using kuvo::testing::PixelsOf;
using kuvo::testing::TestPicture;
using warptest::BuildManagerLibrary;
using warptest::FourCC;

using Bytes = std::vector<uint8_t>;

ComPtr<kvIImage> Picture(int32_t w, int32_t h, uint32_t seed) {
    return kuvo::testing::NewImage(w, h, TestPicture(w, h, seed));
}

// One Execute of one input into a new output; its pixels.
Bytes Convert(kvITransform* t, uint32_t inKind, kvIImage* in, uint32_t outKind) {
    ImageSlot input{inKind, in};
    ImageSlot output{outKind, nullptr};
    EXPECT_EQ(kuvo::kOk, t->Execute(&input, 1, &output, 1, nullptr, 0));
    ComPtr<kvIImage> out(output.image);
    return out ? PixelsOf(out.Get()) : Bytes();
}

// A fisheye shot of a 188-degree lens: the test picture inside its circle, black outside.
StitchImage Shot(int size, double radius, uint32_t seed) {
    const Bytes pixels = TestPicture(size, size, seed);
    StitchImage shot(size, size);
    std::memcpy(shot.Bits(), pixels.data(), pixels.size());
    const double c = size / 2.0, disc = radius * 188.0 / 180.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = shot.Pixel(x, y);
            if (std::hypot(x - c, y - c) > disc) p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
    return shot;
}

Bytes BytesOf(const StitchImage& image) {
    return Bytes(image.Bits(), image.Bits() + image.RowBytes() * size_t(image.Height()));
}

TEST(SphereThreads, ConversionsAndStitchRendersGiveTheSameBytesOnOneThreadAndOnMany) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    if (kuvo::WorkerThreads() < 2) GTEST_SKIP() << "the process may run on one processor only";

    BuildManagerLibrary library;
    ComPtr<kvITransform> equi = library.Create("equi"), cube = library.Create("cube"),
                         fshw = library.Create("fshw"), fshd = library.Create("fshd"),
                         fltw = library.Create("fltw"), shmi = library.Create("shmi");
    ASSERT_TRUE(equi && cube && fshw && fshd && fltw && shmi);
    ComPtr<kvIImage> panorama = Picture(1024, 512, 1), sphere = Picture(512, 1024, 2),
                     bigSphere = Picture(1024, 2048, 3), faces = Picture(6 * 700, 700, 4),
                     flat = Picture(640, 480, 5);
    // Faces of 700 pixels: the front face paints 550 x 550 pixels of the 1100-wide sphere image
    // (652-pixel faces would paint 511 x 511, below the size for threads). The view of 'fshw', 120
    // degrees ahead and a little up, paints some 700 x 600 pixels of a 1024-wide sphere image.
    ASSERT_EQ(kuvo::kOk, warptest::SetView(fshw.Get(), "vwpt", 0.1f, 0.2f, 0.0f,
                                           float(320 / std::tan(1.0471975512) / 511)));
    const uint8_t noFov = 0;
    ASSERT_EQ(kuvo::kOk, fshw->SetParameter(FourCC("ufov"), &noFov, 1));

    // 'fltw' pastes 1:1 (a scale of 0.5), all of the 640 x 480 target; 'shmi' makes a 564 x 1128
    // sphere image of a 600-pixel shot.
    ASSERT_EQ(kuvo::kOk, warptest::SetView(fltw.Get(), "vwpt", 0.0f, 0.0f, 0.0f, 0.5f));
    const float ellipse[4] = {300, 300, 290, 290};
    ASSERT_EQ(kuvo::kOk, shmi->SetParameter(FourCC("elps"), ellipse, int32_t(sizeof ellipse)));
    ComPtr<kvIImage> photo = Picture(600, 600, 10);

    StitchImage shots[3] = {Shot(600, 280, 6), Shot(600, 280, 7), Shot(600, 280, 8)};
    StitchResult two{};
    two.radius = 280, two.centreX = 300, two.centreY = 300, two.exponent = 280, two.rotation = 12,
    two.offset = 3;
    StitchResult three{};
    three.radius = 280, three.centreX = 300, three.centreY = 300, three.exponent = 0.28,
    three.rotation = 0.01, three.knots[1] = 100, three.knots[2] = 200, three.knots[3] = 300;
    const StitchImage* list[3] = {&shots[0], &shots[1], &shots[2]};

    const struct {
        const char* name;
        std::function<Bytes()> run;
    } jobs[] = {
        {"equi -> vsph", [&] { return Convert(equi.Get(), kImageEquirect, panorama.Get(), kImageSphere); }},
        {"vsph -> equi", [&] { return Convert(equi.Get(), kImageSphere, sphere.Get(), kImageEquirect); }},
        {"vsph -> cfcs", [&] { return Convert(cube.Get(), kImageSphere, bigSphere.Get(), kImageCubeFaces); }},
        {"cfcs -> vsph", [&] { return Convert(cube.Get(), kImageCubeFaces, faces.Get(), kImageSphere); }},
        {"fshw",
         [&] {
             ComPtr<kvIImage> target = Picture(1024, 2048, 9);
             ImageSlot in[2] = {{kImageSphere, target.Get()}, {kImageFlat, flat.Get()}};
             EXPECT_EQ(kuvo::kOk, fshw->Execute(in, 2, nullptr, 0, nullptr, 0));
             return PixelsOf(target.Get());
         }},
        {"fshd",
         [&] {
             ComPtr<kvIImage> view = Picture(640, 480, 11);
             ImageSlot in{kImageSphere, sphere.Get()}, out{kImageFlat, view.Get()};
             EXPECT_EQ(kuvo::kOk, fshd->Execute(&in, 1, &out, 1, nullptr, 0));
             return PixelsOf(view.Get());
         }},
        {"fltw",
         [&] {
             ComPtr<kvIImage> target = Picture(640, 480, 12);
             ImageSlot in[2] = {{kImageFlat, target.Get()}, {kImageFlat, flat.Get()}};
             EXPECT_EQ(kuvo::kOk, fltw->Execute(in, 2, nullptr, 0, nullptr, 0));
             return PixelsOf(target.Get());
         }},
        {"shmi", [&] { return Convert(shmi.Get(), kuvo::kImageFisheye, photo.Get(), kImageSphere); }},
        {"two shots",
         [&] {
             StitchImage out(640, 1280);
             EXPECT_EQ(0, kuvo::RenderTwoHemispheres(shots[0], shots[1], two, out));
             return BytesOf(out);
         }},
        {"three shots",
         [&] {
             StitchImage out(640, 1280);
             EXPECT_EQ(0, kuvo::RenderThreeHemispheres(list, three, 1, out));
             return BytesOf(out);
         }},
    };

    // The outputs and work pictures given back are kept for the next ones of their size, poisoned:
    // the runs on one thread paint over the junk the runs on many left, and must not show it.
    ASSERT_TRUE(SetEnvironmentVariableA("KUVO_POISON_KEPT_BLOCKS", "1"));
    std::vector<Bytes> many;
    for (const auto& job : jobs) many.push_back(job.run());
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & ~(process - 1)));
    EXPECT_EQ(1, kuvo::WorkerThreads());
    std::vector<Bytes> one;
    for (const auto& job : jobs) one.push_back(job.run());
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
    SetEnvironmentVariableA("KUVO_POISON_KEPT_BLOCKS", nullptr);

    for (size_t k = 0; k < many.size(); ++k) {
        EXPECT_FALSE(many[k].empty()) << jobs[k].name;
        EXPECT_TRUE(many[k] == one[k])
            << jobs[k].name
            << ": the bytes differ with the number of threads or with the memory painted over";
    }
}

}  // namespace
