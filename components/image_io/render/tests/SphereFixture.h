#pragma once
// Synthetic sphere sources for the renderer tests: every pixel of a fisheye square carries the
// direction it shows, so a rendered pixel tells where on the sphere it was taken from.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "render/BubbleDewarp.h"

namespace kuvo::test {

constexpr double kPi = 3.14159265358979323846;

struct Dir {
    double x, y, z;
};

inline Dir Normalised(Dir d) {
    double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / n, d.y / n, d.z / n};
}

inline double AngleBetween(Dir a, Dir b) {
    double c = a.x * b.x + a.y * b.y + a.z * b.z;
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

// The lens-frame direction of a fisheye point (u, v) of the front (+1) or back (-1) side: the
// equidistant projection, focal pixels for 90 degrees.
inline Dir FisheyeDirection(double u, double v, double focal, int side) {
    double r = std::sqrt(u * u + v * v);
    if (r < 1e-12) return {0.0, 0.0, static_cast<double>(side)};
    double theta = r / focal * (kPi / 2);
    return {std::sin(theta) * u / r, -std::sin(theta) * v / r, side * std::cos(theta)};
}

// Longitude and latitude in 16 bits each: bytes lon low, lon high, lat low, lat high.
inline uint32_t EncodeLonLat(Dir d) {
    double lon = std::atan2(d.x, d.z), lat = std::asin(std::fmax(-1.0, std::fmin(1.0, d.y)));
    uint32_t a = static_cast<uint32_t>(std::lround((lon + kPi) / (2 * kPi) * 65535.0));
    uint32_t b = static_cast<uint32_t>(std::lround((lat + kPi / 2) / kPi * 65535.0));
    return a | (b << 16);
}

inline Dir DecodeLonLat(uint32_t value) {
    double lon = (value & 0xFFFF) / 65535.0 * 2 * kPi - kPi;
    double lat = (value >> 16) / 65535.0 * kPi - kPi / 2;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

// A stacked sphere of two w x w squares (back on top, front below) whose pixels hold their
// longitude and latitude; the image circle is 2 pixels inside the square (focal = w / 2 - 2), as
// bubbles make it, so that views of the rim stay inside the square.
struct LonLatSphere {
    MemoryImage image;
    MemoryBubble bubble;
    double focal;
    explicit LonLatSphere(int w) : image(w, 2 * w, 4), bubble(&image), focal(w / 2 - 2) {
        bubble.SetStacked(true);
        bubble.SetRadius(focal);
        const double c = w * 0.5 - 0.5;
        for (int y = 0; y < 2 * w; ++y) {
            int side = y < w ? -1 : 1;
            double v = (y % w) - c;
            for (int x = 0; x < w; ++x) {
                uint32_t e = EncodeLonLat(FisheyeDirection(x - c, v, focal, side));
                std::memcpy(image.PixelAt(x, y), &e, 4);
            }
        }
    }
};

// A source of random bytes (any pixel size), stacked or a single square.
struct NoiseSource {
    MemoryImage image;
    MemoryBubble bubble;
    NoiseSource(int w, int h, int bpp, unsigned seed) : image(w, h, bpp), bubble(&image) {
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * bpp; ++x) image.PixelAt(0, y)[x] = static_cast<uint8_t>(rng());
    }
};

// The exact direction (lens frame) that output pixel (x, y) of a renderer looks along.
inline Dir ExactViewDirection(CBaseDewarp& warp, const DewarpImage& destination, int x, int y) {
    WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
    destination.PixelToCentred(p);
    const CVector3 &R = warp.ViewRight(), &U = warp.ViewUp(), &D = warp.ViewForward();
    double F = warp.Zoom() * warp.Focal();
    return Normalised(
        {p.x * R.x + p.y * U.x + F * D.x, p.x * R.y + p.y * U.y + F * D.y, p.x * R.z + p.y * U.z + F * D.z});
}

}  // namespace kuvo::test

namespace kuvo::test {

// The largest angle, in source pixels of (90 degrees / focal), between where an output pixel
// looks and the direction its pixel decodes to.
template <class Decode>
double WorstDirectionError(CBaseDewarp& r, const MemoryImage& dest, double focal, Decode decode) {
    const double pixelAngle = (kPi / 2) / focal;
    double worst = 0.0;
    for (int y = 0; y < dest.Height(); ++y)
        for (int x = 0; x < dest.Width(); ++x) {
            Dir exact = ExactViewDirection(r, dest, x, y);
            uint32_t value;
            std::memcpy(&value, dest.PixelAt(x, y), 4);
            double e = AngleBetween(decode(value, exact), exact) / pixelAngle;
            if (e > worst && getenv("RENDER_DEBUG")) printf("worst %g at %d,%d value %08x\n", e, x, y, value);
            worst = std::max(worst, e);
        }
    return worst;
}

}  // namespace kuvo::test
