// Projections of a textured sphere: round trips through the engines, and views compared with
// the scene itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TestScene.h"
#include "warp_geometry/WarpEngines.h"

using namespace kuvo;
using scene::Image;
using scene::kPi;

namespace {

// The cube faces of a sphere image, six c x c faces side by side in the face-table order
// (front, back, left, right, up, down), as the cube transform renders them.
const float kFaceTable[6][3] = {{0, 0, 0}, {180, 0, 0}, {-90, 0, 0}, {90, 0, 0}, {0, -90, 0}, {0, 90, 0}};

int FaceSize(int W) { return RoundHalfAway((2.0 * W - 2) / kPi + 1); }

Image SphereToFaces(Image& sphere) {
    const int W = sphere.width, c = FaceSize(W);
    Image strip(6 * c, c);
    for (int k = 0; k < 6; ++k) {
        PixelRows face = strip.Rows().Sub(k * c, 0, c, c);
        FullDewarp d(sphere.Rows(), face);
        d.useFieldOfView = 0;
        d.view = ViewPoint(kFaceTable[k][0] * warp::kDegToRad, kFaceTable[k][1] * warp::kDegToRad,
                           kFaceTable[k][2] * warp::kDegToRad, float(c) / W);
        EXPECT_TRUE(d.Render());
    }
    return strip;
}

Image FacesToSphere(Image& strip) {
    const int a = strip.height;
    int c = RoundHalfAway((a - 1) * double(warp::kHalfPi) + 1.0);
    c = (c + 3) & ~3;
    Image sphere(c, 2 * c);
    for (int k = 0; k < 6; ++k) {
        PixelRows face = strip.Rows().Sub(k * a, 0, a, a);
        LensWarp w(sphere.Rows(), face);
        w.useFieldOfView = 0;
        w.view = ViewPoint(kFaceTable[k][0] * warp::kDegToRad, kFaceTable[k][1] * warp::kDegToRad,
                           kFaceTable[k][2] * warp::kDegToRad, float(a) / c);
        EXPECT_TRUE(w.Render());
    }
    return sphere;
}

Image EquirectToSphereImage(Image& equi) {
    const int N = (equi.height + 3) & ~3;
    Image sphere(N, 2 * N);
    EXPECT_TRUE(EquirectToSphere(equi.Rows(), sphere.Rows(), true, nullptr));
    return sphere;
}

bool InsideDisc(int W, int x, int y, double margin) {
    const double c = W / 2.0 - 0.5;
    return std::hypot(x - c, (y % W) - c) < W / 2.0 - 1 - margin;
}

}  // namespace

TEST(Projection, EquirectToSphereMatchesTheScene) {
    Image equi = scene::Equirect(1024);
    Image sphere = EquirectToSphereImage(equi);
    ASSERT_EQ(512, sphere.width);
    Image truth = scene::Sphere(512);
    // Both squares, front from the left half of the equirectangular image, back mirrored.
    const double psnr = scene::Psnr(sphere, truth, [](int x, int y) { return InsideDisc(512, x, y, 2); });
    EXPECT_GT(psnr, 38.0);
}

TEST(Projection, EquirectSphereRoundTrip) {
    Image equi = scene::Equirect(1024);
    Image sphere = EquirectToSphereImage(equi);
    Image back(1024, 512);
    ASSERT_TRUE(SphereToEquirect(sphere.Rows(), back.Rows(), true, ViewPoint(), nullptr));
    // Away from the poles (|tilt| < 70 degrees), the whole longitude range including the seam.
    const double psnr = scene::Psnr(equi, back, [](int, int y) { return std::abs(y - 256) < 256 * 70 / 90; });
    EXPECT_GT(psnr, 35.0);
    const double all = scene::Psnr(equi, back, [](int, int) { return true; });
    EXPECT_GT(all, 28.0);

    // A single fisheye carries the front hemisphere: fhmi -> equi -> fhmi.
    Image hemi(512, 512);
    ASSERT_TRUE(EquirectToSphere(equi.Rows().Sub(0, 0, 512, 512), hemi.Rows(), false, nullptr));
    Image e2(512, 512);
    ASSERT_TRUE(SphereToEquirect(hemi.Rows(), e2.Rows(), false, ViewPoint(), nullptr));
    Image left(512, 512);
    for (int y = 0; y < 512; ++y) std::memcpy(left.At(0, y), equi.At(0, y), 512 * 4);
    EXPECT_GT(scene::Psnr(left, e2, [](int x, int y) { return std::abs(y - 256) < 199 && x > 4 && x < 507; }),
              35.0);
}

TEST(Projection, ReferenceViewTurnsTheSphere) {
    // With a reference pan of 90 degrees the equirectangular image shows at pan p what the
    // sphere holds at pan p - 90: its columns move a quarter of the width to the right.
    Image equi = scene::Equirect(1024);
    Image sphere = EquirectToSphereImage(equi);
    Image turned(1024, 512);
    ASSERT_TRUE(
        SphereToEquirect(sphere.Rows(), turned.Rows(), true, ViewPoint(warp::kHalfPi, 0, 0), nullptr));
    Image shifted(1024, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) std::memcpy(shifted.At(x, y), equi.At((x + 1024 - 256) % 1024, y), 4);
    EXPECT_GT(scene::Psnr(shifted, turned, [](int, int y) { return std::abs(y - 256) < 180; }), 33.0);
}

TEST(Projection, CubeRoundTrip) {
    Image sphere = scene::Sphere(512);
    Image strip = SphereToFaces(sphere);
    ASSERT_EQ(326, strip.height);
    Image again = FacesToSphere(strip);
    ASSERT_EQ(512, again.width);  // round(325 * pi / 2 + 1) = 512
    const double psnr = scene::Psnr(sphere, again, [](int x, int y) { return InsideDisc(512, x, y, 3); });
    EXPECT_GT(psnr, 35.0);
    // Every pixel of both discs was painted.
    int unpainted = 0;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 512; ++x)
            if (InsideDisc(512, x, y, 1) && !again.At(x, y)[0] && !again.At(x, y)[1] && !again.At(x, y)[2])
                ++unpainted;
    EXPECT_EQ(0, unpainted);
}

TEST(Projection, DewarpMatchesAnIndependentReprojection) {
    // Views of a single fisheye; every output pixel is compared with the scene's colour along
    // the ray the pinhole camera of that view casts: rotation matrices pan (about the vertical),
    // tilt (positive looks down) and rotation (about the axis), the equidistant lens.
    Image fisheye(512, 512);
    {
        Image s = scene::Sphere(512);
        std::memcpy(fisheye.pixels.data(), s.pixels.data(), fisheye.pixels.size());
    }
    const struct {
        float pan, tilt, rot, scale;
        int w, h;
    } views[] = {{0, 0, 0, 1.0f, 320, 240},
                 {30, 20, 10, 0.8f, 320, 240},
                 {-50, -25, -15, 1.3f, 256, 256},
                 {70, 10, 0, 1.0f, 200, 300},
                 {15, -5, 5, 1.1f, 203, 150}};  // a width of 4n + 3: the last columns one at a time
    for (size_t v = 0; v < sizeof(views) / sizeof(views[0]); ++v) {
        const auto& c = views[v];
        Image out(c.w, c.h);
        FullDewarp d(fisheye.Rows(), out.Rows());
        d.useFieldOfView = 0;
        d.view =
            ViewPoint(c.pan * warp::kDegToRad, c.tilt * warp::kDegToRad, c.rot * warp::kDegToRad, c.scale);
        ASSERT_TRUE(d.Render());

        const double P = c.pan * kPi / 180, T = c.tilt * kPi / 180, Q = c.rot * kPi / 180;
        const double R = 255.0, f = c.scale * R;
        // M = Ry(P) Rx(T) Rz(Q), camera frame x right, y down, z ahead.
        const double ry[3][3] = {{cos(P), 0, sin(P)}, {0, 1, 0}, {-sin(P), 0, cos(P)}};
        const double rx[3][3] = {{1, 0, 0}, {0, cos(T), sin(T)}, {0, -sin(T), cos(T)}};
        const double rz[3][3] = {{cos(Q), sin(Q), 0}, {-sin(Q), cos(Q), 0}, {0, 0, 1}};
        double m1[3][3], M[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                m1[i][j] = 0;
                for (int k = 0; k < 3; ++k) m1[i][j] += rx[i][k] * rz[k][j];
            }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                M[i][j] = 0;
                for (int k = 0; k < 3; ++k) M[i][j] += ry[i][k] * m1[k][j];
            }
        Image expect(c.w, c.h);
        std::vector<bool> keep(size_t(c.w) * c.h, false);
        for (int i = 0; i < c.h; ++i)
            for (int j = 0; j < c.w; ++j) {
                const double cam[3] = {j - (c.w / 2.0 - 0.5), i - (c.h / 2.0 - 0.5), f};
                double d3[3];
                for (int r = 0; r < 3; ++r) d3[r] = M[r][0] * cam[0] + M[r][1] * cam[1] + M[r][2] * cam[2];
                const double n = std::sqrt(d3[0] * d3[0] + d3[1] * d3[1] + d3[2] * d3[2]);
                // Inside the lens's front hemisphere and off the circle's rim.
                if (d3[2] / n < 0.02) continue;
                keep[size_t(i) * c.w + j] = true;
                scene::Colour(d3[0] / n, -d3[1] / n, d3[2] / n, expect.At(j, i));
            }
        const double psnr = scene::Psnr(out, expect, [&](int x, int y) { return keep[size_t(y) * c.w + x]; });
        EXPECT_GT(psnr, 35.0) << "view " << v;
    }
}
