#pragma once
// A synthetic scene around the camera and three fisheye shots of it, 120 degrees apart, with
// known lens values; the equirectangular image and the sphere discs the stitch should give.
#include <algorithm>
#include <cmath>

#include "StitchImage.h"
#include "runtime/SphereImage.h"

namespace threeshot {

const double kPi = 3.14159265358979323846;

struct Lens {
    double radius = 240;  // 90-degree circle
    double centreX = 258;
    double centreY = 253;
    double roll = 0.010;  // radians
    double k = 0.28;
    double coverage = 188;       // degrees
    double yaw[3] = {0, 0, 0};   // degrees off the nominal axis of each shot
    double gain[3] = {1, 1, 1};  // exposure of each shot
};

// Axis of shot i in world longitude: 300, 180 and 60 degrees, the places of the three sectors of
// the joined image.
inline double Axis(const Lens& lens, int shot) {
    return (300.0 - 120.0 * shot + lens.yaw[shot]) * kPi / 180.0;
}

// Smooth colour of a world direction (x right, y down, z at longitude 0).
inline void SceneColour(double x, double y, double z, uint8_t out[3]) {
    // Broad shading, a middle texture (about 25 degrees across) and a fine one (about 12 degrees)
    // that the seam measures and matchers can hold on to.
    const double mid = std::sin(9.3 * x - 7.1 * y + 5.3 * z) * std::cos(6.7 * y + 11.9 * z - 4.3 * x);
    const double fine = std::sin(23.0 * x + 17.0 * z) * std::sin(21.0 * y - 13.0 * x);
    double r =
        120 + 45 * std::sin(3.1 * x + 1.3 * y) + 25 * std::cos(2.3 * z - 0.7 * x) + 40 * mid + 20 * fine;
    double g =
        120 + 50 * std::sin(2.7 * y - 1.9 * z) + 20 * std::sin(4.1 * x + 2.2 * z) - 35 * mid + 20 * fine;
    double b =
        120 + 40 * std::cos(3.7 * z + 1.1 * y) + 30 * std::sin(2.9 * x - 3.3 * y) + 30 * mid - 20 * fine;
    out[0] = uint8_t(std::clamp(b, 0.0, 255.0));
    out[1] = uint8_t(std::clamp(g, 0.0, 255.0));
    out[2] = uint8_t(std::clamp(r, 0.0, 255.0));
}

inline void WorldDirection(double lon, double lat, double d[3]) {
    d[0] = std::cos(lat) * std::sin(lon);
    d[1] = std::sin(lat);
    d[2] = std::cos(lat) * std::cos(lon);
}

// Fisheye pixel of shot i that shows world (lon, lat); false outside its circle.
inline bool PixelOf(const Lens& lens, int shot, double lon, double lat, double& px, double& py) {
    double d[3];
    WorldDirection(lon - Axis(lens, shot), lat, d);
    double theta = std::acos(std::clamp(d[2], -1.0, 1.0));
    if (theta > lens.coverage * kPi / 360.0) return false;
    double rho = lens.radius * std::sin(lens.k * theta) / std::sin(lens.k * kPi / 2);
    double ang = std::atan2(d[1], d[0]) + lens.roll;
    px = lens.centreX + rho * std::cos(ang);
    py = lens.centreY + rho * std::sin(ang);
    return true;
}

inline void RenderShot(const Lens& lens, int shot, int size, kuvo::StitchImage& out) {
    out.Create(size, size);
    const double limit = lens.coverage * kPi / 360.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double dx = x - lens.centreX, dy = y - lens.centreY;
            double s = std::hypot(dx, dy) * std::sin(lens.k * kPi / 2) / lens.radius;
            if (s > 1) continue;
            double theta = std::asin(s) / lens.k;
            if (theta > limit) continue;
            double ang = std::atan2(dy, dx) - lens.roll;
            double c[3] = {std::sin(theta) * std::cos(ang), std::sin(theta) * std::sin(ang), std::cos(theta)};
            double lon = std::atan2(c[0], c[2]) + Axis(lens, shot),
                   lat = std::asin(std::clamp(c[1], -1.0, 1.0));
            double w[3];
            WorldDirection(lon, lat, w);
            uint8_t* p = out.Pixel(x, y);
            SceneColour(w[0], w[1], w[2], p);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255.0, p[c] * lens.gain[shot]));
            p[3] = 255;
        }
}

// The equirectangular image of the scene: 2H x H, column x at longitude 360 x / 2H degrees.
inline void RenderTruth(int H, kuvo::StitchImage& out) {
    out.Create(2 * H, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 2 * H; ++x) {
            double lon = x * kPi / H, lat = (y - H / 2) * kPi / H;
            double w[3];
            WorldDirection(lon, lat, w);
            SceneColour(w[0], w[1], w[2], out.Pixel(x, y));
        }
}

// PSNR over the rows between the given fractions of the height (the poles hold few pixels of
// each shot and are left out).
inline double Psnr(const kuvo::StitchImage& a, const kuvo::StitchImage& b, double from, double to) {
    double sum = 0;
    long long n = 0;
    for (int y = int(from * a.Height()); y < int(to * a.Height()); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                double d = double(a.Pixel(x, y)[c]) - b.Pixel(x, y)[c];
                sum += d * d;
                ++n;
            }
    double mse = sum / double(n);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The world direction that a direction of the joined sphere shows: its front axis looks at world
// longitude 90 degrees (where the equirectangular image of the same shots has its pan 0).
inline void WorldOfSphere(const kuvo::sphere::Direction& d, double w[3]) {
    double pan, tilt;
    kuvo::sphere::PanTiltOf(d, pan, tilt);
    WorldDirection(kPi / 2 + pan, -tilt, w);
}

// The two discs of the sphere image side by side (2H x H), the back one as seen from the centre
// (not yet mirrored), drawn straight from the scene through the sphere image's layout.
inline void RenderDiscTruth(int H, kuvo::StitchImage& out) {
    out.Create(2 * H, H);
    const double c = kuvo::sphere::DiscCentre(H), R = kuvo::sphere::DiscRadius(H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 2 * H; ++x) {
            const bool back = x >= H;
            const double column = back ? 2 * H - 1 - x : x;
            double w[3];
            WorldOfSphere(kuvo::sphere::DiscDirection(column - c, y - c, R, back), w);
            SceneColour(w[0], w[1], w[2], out.Pixel(x, y));
        }
}

// The sphere image itself (W x 2W).
inline void RenderSphereTruth(int W, kuvo::StitchImage& out) {
    out.Create(W, 2 * W);
    for (int y = 0; y < 2 * W; ++y)
        for (int x = 0; x < W; ++x) {
            double w[3];
            WorldOfSphere(kuvo::sphere::SpherePixelDirection(W, x, y), w);
            SceneColour(w[0], w[1], w[2], out.Pixel(x, y));
        }
}

inline double DiscPsnr(const kuvo::StitchImage& a, const kuvo::StitchImage& b, double reach) {
    const int H = a.Height();
    double sum = 0;
    long long n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 2 * H; ++x) {
            double cx = (x % H) - H / 2.0 + 0.5, cy = y - H / 2.0 + 0.5;
            if (std::hypot(cx, cy) > reach * H / 2) continue;
            for (int c = 0; c < 3; ++c) {
                double d = double(a.Pixel(x, y)[c]) - b.Pixel(x, y)[c];
                sum += d * d;
                ++n;
            }
        }
    double mse = sum / double(n);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

}  // namespace threeshot
