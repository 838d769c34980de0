#pragma once
// The one layout of the sphere image ('vsph') and of the equirectangular image ('equi') that every
// writer and every reader of this system uses: the warp transforms, the stitcher, the renderers
// of the file components and of the viewer. Stated here once; the engines follow it.
//
// Directions: x to the right, y up, z ahead along the front hemisphere's axis.
//
// 'vsph', W wide and 2W high: two W x W squares, each one hemisphere as an equidistant fisheye
// disc. Its centre is (W/2 - 0.5, W/2 - 0.5) of the square, its radius R = W/2 - 1 is the circle of
// 90 degrees, and a direction at angle theta from the square's axis lies theta / 90 degrees x R
// from the centre (rows count downwards). The upper square is the front hemisphere as seen from
// the centre of the sphere; the lower one is the back hemisphere, stored mirrored left to right,
// so that a pixel right of its centre shows a direction to the right (x > 0) in both squares.
//
// 'equi', w x h: column x looks at pan (x - w/4) x 360 / w degrees (pan 0, the front axis, a
// quarter of the way across, pan growing to the right) and row y at tilt 90 - y x 180 / h degrees
// (the top row looks up); pixel centres lie at integer positions.
#include <cmath>
#include <cstdint>

namespace kuvo::sphere {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2;

struct Direction {
    double x, y, z;
};

// Centre (both axes) and 90-degree radius of the disc in each square of a sphere image of width W.
template <class T = double>
constexpr T DiscCentre(int32_t width) {
    return T(width) * T(0.5) - T(0.5);
}
template <class T = double>
constexpr T DiscRadius(int32_t width) {
    return T(width) * T(0.5) - T(1);
}

// The equidistant law: distance from the disc centre of a direction theta radians off the axis,
// and back. Positions beyond R continue the law past 90 degrees.
template <class T>
constexpr T RadiusOfAngle(T theta, T radius) {
    return theta * radius / T(kHalfPi);
}
template <class T>
constexpr T AngleOfRadius(T r, T radius) {
    return r * T(kHalfPi) / radius;
}

// The direction shown at (dx, dy) from the disc centre (rows downwards) of the front or the back
// square, for a disc of 90-degree radius R.
inline Direction DiscDirection(double dx, double dy, double radius, bool back) {
    const double r = std::sqrt(dx * dx + dy * dy);
    const double theta = AngleOfRadius(r, radius);
    const double s = r > 0 ? std::sin(theta) / r : 0.0;
    return {dx * s, -dy * s, back ? -std::cos(theta) : std::cos(theta)};
}

// Where a direction lies in its disc: the square (back when it looks behind, z < 0) and the
// position from the disc centre. Directions with z = 0 belong to the front square.
inline void DiscPosition(const Direction& d, double radius, double& dx, double& dy, bool& back) {
    back = d.z < 0;
    const double h = std::sqrt(d.x * d.x + d.y * d.y);
    if (h <= 0) {
        dx = dy = 0;
        return;
    }
    const double k = RadiusOfAngle(std::atan2(h, std::fabs(d.z)), radius) / h;
    dx = d.x * k;
    dy = -d.y * k;
}

// Pixel positions of a sphere image of width W (rows 0..2W-1) and the directions they show.
inline Direction SpherePixelDirection(int32_t width, double x, double y) {
    const bool back = y >= width;
    const double c = DiscCentre(width);
    return DiscDirection(x - c, (back ? y - width : y) - c, DiscRadius(width), back);
}
inline void SpherePixelOf(int32_t width, const Direction& d, double& x, double& y) {
    double dx, dy;
    bool back;
    DiscPosition(d, DiscRadius(width), dx, dy, back);
    x = DiscCentre(width) + dx;
    y = DiscCentre(width) + dy + (back ? width : 0);
}

// Pan and tilt (radians) of an equirectangular image's column and row, and back.
inline double EquirectPan(double column, int32_t width) { return (column - width / 4.0) * 2 * kPi / width; }
inline double EquirectTilt(double row, int32_t height) { return kHalfPi - row * kPi / height; }
inline double EquirectColumn(double pan, int32_t width) { return width / 4.0 + pan * width / (2 * kPi); }
inline double EquirectRow(double tilt, int32_t height) { return (kHalfPi - tilt) * height / kPi; }

inline Direction PanTiltDirection(double pan, double tilt) {
    return {std::cos(tilt) * std::sin(pan), std::sin(tilt), std::cos(tilt) * std::cos(pan)};
}
inline void PanTiltOf(const Direction& d, double& pan, double& tilt) {
    pan = std::atan2(d.x, d.z);
    tilt = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
}

}  // namespace kuvo::sphere
