// The road's geometry from the shots to its equirectangular picture: two fisheye shots drawn from
// a known panorama as the road draws its sample shots (upside down in picture rows, so that the
// stitched sphere comes out upright), stitched by the two-shot stitcher and exported through the
// 'equi' transform as the road exports them; every latitude band and quarter of longitude of the
// picture is then held against the panorama for its vertical offset.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PanoramaShots.h"
#include "SphereRender.h"
#include "StitchResult.h"
#include "StitcherTesting.h"
#include "runtime/ImageObject.h"
#include "runtime/SphereImage.h"

namespace kuvo::testing {
namespace {

using shots::Panorama;

// A field under a plain sky, as the road's sample panorama: a blue gradient above the horizon
// (nothing for the stitcher to align on) and a ground of blotches of many sizes below it, with a
// few sharp horizontal edges for the rows to be measured by. Row y shows v = y x 1200 / h.
Panorama KnownScene(int w, int h) {
    Panorama p;
    p.w = w;
    p.h = h;
    p.rgb.resize(size_t(w) * h * 3);
    const double kTwoPi = 2 * shots::kPi;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &p.rgb[(size_t(y) * w + x) * 3];
            const double v = y * 1200.0 / h, a = x * kTwoPi / w;
            if (v < 560) {
                const double t = v / 560;
                o[0] = uint8_t(74 + 140 * t);
                o[1] = uint8_t(120 + 112 * t);
                o[2] = uint8_t(184 + 60 * t);
                continue;
            }
            // Waves whose whole number of periods closes the turn, at several scales.
            double s = 0;
            for (int k = 1; k <= 6; ++k) {
                const double f = 3.0 * k * k, g = 0.02 * k * k;
                s +=
                    std::sin(f * a + 1.7 * k + g * v * 2.3) * std::cos(g * v + 0.9 * k * std::sin(a * k)) / k;
            }
            const bool stripe = int(v / 40) % 2 == 0;
            const double base = 110 + 70 * s + (stripe ? 25 : -25);
            o[0] = uint8_t(std::clamp(base * 0.55, 0.0, 255.0));
            o[1] = uint8_t(std::clamp(base * 0.95, 0.0, 255.0));
            o[2] = uint8_t(std::clamp(base * 0.75, 0.0, 255.0));
        }
    return p;
}

// The panorama's colour seen by row r (a fraction moves it down) and column c of an
// equirectangular picture 2W x W in the sphere's frame (runtime/SphereImage.h); the shots put the
// sphere's front axis at u = 1200 and its up at the panorama's top.
void TruthAt(const Panorama& pano, int W, double c, double r, uint8_t out[3]) {
    const double pan = sphere::EquirectPan(c, 2 * W), tilt = sphere::EquirectTilt(r, W);
    pano.At(1200 + pan * 1200 / sphere::kPi, 600 - tilt * 1200 / sphere::kPi, out);
}

// The vertical offset (rows, positive when the picture shows the panorama too high, that is what
// belongs to row r at a row above it) over rows [r0, r1) and columns [c0, c1) that matches the
// panorama best, to an eighth of a row with a parabola through the best three.
double RowOffset(const std::vector<uint8_t>& picture, const Panorama& pano, int W, int r0, int r1, int c0,
                 int c1) {
    const auto cost = [&](double d) {
        double sum = 0;
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; c += 2) {
                uint8_t t[3];
                TruthAt(pano, W, c, r + d, t);
                const uint8_t* p = &picture[(size_t(r) * 2 * W + c) * 4];
                for (int k = 0; k < 3; ++k) sum += (double(p[k]) - t[k]) * (double(p[k]) - t[k]);
            }
        return sum;
    };
    // Half rows over the whole reach, then eighths about the best.
    double best = 0, bestCost = cost(0);
    for (double d = -8; d <= 8; d += 0.5) {
        const double e = cost(d);
        if (e < bestCost) {
            bestCost = e;
            best = d;
        }
    }
    const double coarse = best;
    for (double d = coarse - 0.375; d <= coarse + 0.375; d += 0.125) {
        const double e = cost(d);
        if (e < bestCost) {
            bestCost = e;
            best = d;
        }
    }
    const double a = cost(best - 0.125), b = bestCost, e = cost(best + 0.125);
    const double curve = a - 2 * b + e;
    return curve > 0 ? best + 0.125 * 0.5 * (a - e) / curve : best;
}

// The sphere image through 'equi' as the road exports it, each band of the ground from just below
// the horizon to near the nadir and each quarter of longitude held against the panorama: the
// largest vertical offset found, in rows.
double LargestRowOffset(kvIImage* sphereImage, const Panorama& pano, const char* picture) {
    BuildManager builds;
    ComPtr<kvITransform> equi = builds.Create("equi");
    EXPECT_TRUE(equi);
    if (!equi) return 99;
    ComPtr<kvIImage> equirect(new ImageObject(new BufferPixmap(), true));
    ImageSlot in{FourCC("vsph"), sphereImage}, out{FourCC("equi"), equirect.Get()};
    EXPECT_EQ(kOk, equi->Execute(&in, 1, &out, 1, nullptr, 0));
    int32_t w = 0, h = 0;
    equirect->GetWidth(&w);
    equirect->GetHeight(&h);
    EXPECT_EQ(w, 2 * h);
    if (w != 2 * h || h <= 0) return 99;
    const int W = h;
    const std::vector<uint8_t> pixels = PixelsOf(equirect.Get());
    WritePpm(ExeDir() + picture, w, h, pixels);
    double largest = 0;
    for (double tilt : {-4.0, -12.0, -30.0, -45.0, -60.0, -75.0}) {
        const int r = int(std::lround(sphere::EquirectRow(tilt * sphere::kPi / 180, W)));
        const int r0 = r - W / 60, r1 = r + W / 60;
        for (int q = 0; q < 4; ++q) {
            const double d = RowOffset(pixels, pano, W, r0, r1, q * w / 4, (q + 1) * w / 4);
            std::printf("tilt %5.1f quarter %d: %+.2f rows\n", tilt, q, d);
            largest = std::max(largest, std::fabs(d));
        }
    }
    return largest;
}

// The road's shots: 2048 pixels square, the lens of the stitch tests' 640-pixel shots scaled.
constexpr int kShotSize = 2048;
const shots::Lens kRoadLens{
    280.0 * kShotSize / 640, 318.0 * kShotSize / 640, 323.0 * kShotSize / 640, 40.0, 6.0, 188.0};

StitchImage ShotPicture(const Panorama& pano, bool first) {
    StitchImage out(kShotSize, kShotSize);
    shots::TakeShot(pano, kRoadLens, kShotSize, first, false, [&](int x, int y) {
        uint8_t* p = out.Pixel(x, y);
        p[3] = 255;
        return p;
    });
    return out;
}

// The render and the export alone: the true lens renders a sphere whose equirectangular picture
// sits at the scene's rows.
TEST(RoadGeometry, TrueLensSphereSitsAtTheSceneRows) {
    const Panorama pano = KnownScene(2048, 1024);
    const StitchImage first = ShotPicture(pano, true), second = ShotPicture(pano, false);
    StitchResult lens{};
    lens.radius = kRoadLens.radius;
    lens.centreX = kRoadLens.centreX;
    lens.centreY = kRoadLens.centreY;
    lens.exponent = kTwoHemisphereExponent;
    lens.rotation = kRoadLens.roll;
    lens.offset = kRoadLens.pan;
    const int W = (int(std::floor(2.0 * lens.radius)) + 3) & ~3;
    StitchImage sphereOut(W, 2 * W);
    ASSERT_EQ(kOk, RenderTwoHemispheres(first, second, lens, sphereOut));
    std::vector<uint8_t> pixels(sphereOut.Row(0), sphereOut.Row(0) + size_t(W) * 2 * W * 4);
    ComPtr<kvIImage> sphereImage = NewImage(W, 2 * W, pixels);
    EXPECT_LE(LargestRowOffset(sphereImage.Get(), pano, "road_geometry_true_lens.ppm"), 0.25);
}

TEST(RoadGeometry, StitchedEquirectSitsAtTheSceneRows) {
    const Panorama pano = KnownScene(2048, 1024);
    const StitchImage firstShot = ShotPicture(pano, true), secondShot = ShotPicture(pano, false);
    const auto image = [](const StitchImage& s) {
        return NewImage(s.Width(), s.Height(),
                        std::vector<uint8_t>(s.Row(0), s.Row(0) + size_t(s.RowBytes()) * s.Height()));
    };
    ComPtr<kvIImage> first = image(firstShot), second = image(secondShot);
    ComPtr<RecordingWorkspace> host(new RecordingWorkspace);
    StitcherLibrary library("Stitchers", "hemi2_autostitcher");
    ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi2, host.Get());
    ComPtr<TestScene> scene =
        MakeScene(FourCC("2hmi"), {first.Get(), second.Get()}, FourCC("fhmi"), "Field", host.Get());
    ASSERT_EQ(kOk, s->Stitch(scene.Get()));
    ComPtr<kvIImage> sphereImage;
    ASSERT_EQ(kOk, scene->GetKindImage(FourCC("vsph"), sphereImage.Put()));
    const std::string stored = scene->Setting(FourCC("stnf"));
    ASSERT_EQ(stored.size(), sizeof(StitchResult));
    StitchResult found;
    std::memcpy(&found, stored.data(), sizeof found);
    std::printf(
        "found lens: radius %.2f centre %.2f %.2f roll %.2f pan %.2f (shots %.1f %.1f %.1f %.1f %.1f)\n",
        found.radius, found.centreX, found.centreY, found.rotation, found.offset, kRoadLens.radius,
        kRoadLens.centreX, kRoadLens.centreY, kRoadLens.roll, kRoadLens.pan);
    EXPECT_LE(LargestRowOffset(sphereImage.Get(), pano, "road_geometry_equirect.ppm"), 0.25);
}

}  // namespace
}  // namespace kuvo::testing
