#pragma once
// A textured sphere for the projection tests: a colour for every direction, and images of it
// drawn straight from the projections' own definitions, independently of the engines.
//
// Directions: X to the right, Y up, Z ahead (pan 0, tilt 0). Equirectangular images have pan 0
// at a quarter of their width and tilt +90 degrees in the top row, pixel centres at integer
// positions; fisheye squares are equidistant, the circle of radius width/2 - 1 spanning
// 180 degrees; the back hemisphere of a sphere image is the lower square, mirrored.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "warp_geometry/PixelRows.h"

namespace scene {

constexpr double kPi = 3.14159265358979323846;

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * h * 4) {}
    kuvo::PixelRows Rows() { return kuvo::PixelRows(pixels.data(), width, height, ptrdiff_t(width) * 4, 4); }
    uint8_t* At(int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }
};

inline void Colour(double x, double y, double z, uint8_t* out) {
    const double b = 128 + 70 * std::sin(5 * x + 1) * std::cos(4 * y) + 40 * std::sin(13 * z + 7 * x);
    const double g = 128 + 80 * std::sin(6 * z + 2 * y) + 30 * std::cos(11 * y - 5 * x);
    const double r = 128 + 60 * std::cos(7 * x * z + 3 * y) + 50 * std::sin(9 * x + 8 * z);
    out[0] = uint8_t(std::lround(std::fmin(255, std::fmax(0, b))));
    out[1] = uint8_t(std::lround(std::fmin(255, std::fmax(0, g))));
    out[2] = uint8_t(std::lround(std::fmin(255, std::fmax(0, r))));
    out[3] = 0;
}

inline void Direction(double pan, double tilt, double& x, double& y, double& z) {
    x = std::cos(tilt) * std::sin(pan);
    y = std::sin(tilt);
    z = std::cos(tilt) * std::cos(pan);
}

inline Image Equirect(int width) {
    Image im(width, width / 2);
    for (int r = 0; r < im.height; ++r)
        for (int c = 0; c < width; ++c) {
            double x, y, z;
            Direction((c - width / 4.0) * 2 * kPi / width, kPi / 2 - r * kPi / im.height, x, y, z);
            Colour(x, y, z, im.At(c, r));
        }
    return im;
}

// Direction of a fisheye square's pixel (dx, dy from the centre, y down); false outside.
inline bool FisheyeDirection(double dx, double dy, double R, bool back, double& x, double& y, double& z) {
    const double r = std::hypot(dx, dy);
    if (r > R) return false;
    const double th = kPi / 2 * r / R;
    const double s = r > 0 ? std::sin(th) / r : 0;
    x = dx * s;
    y = -dy * s;
    z = back ? -std::cos(th) : std::cos(th);
    return true;
}

inline Image Sphere(int W) {
    Image im(W, 2 * W);
    const double c = W / 2.0 - 0.5, R = W / 2.0 - 1;
    for (int sq = 0; sq < 2; ++sq)
        for (int i = 0; i < W; ++i)
            for (int j = 0; j < W; ++j) {
                double x, y, z;
                if (FisheyeDirection(j - c, i - c, R, sq == 1, x, y, z)) Colour(x, y, z, im.At(j, i + sq * W));
            }
    return im;
}

// Peak signal-to-noise ratio over bytes 0 to 2 of the pixels where keep(x, y) holds.
template <typename Keep>
double Psnr(Image& a, Image& b, Keep keep) {
    double se = 0;
    size_t n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (!keep(x, y)) continue;
            const uint8_t *p = a.At(x, y), *q = b.At(x, y);
            for (int k = 0; k < 3; ++k) se += double(p[k] - q[k]) * (p[k] - q[k]);
            n += 3;
        }
    if (n == 0) return 0;
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * n / se);
}

// Binary PPM (RGB), for the outside tools.
inline bool WritePpm(const std::string& path, Image& im) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", im.width, im.height);
    std::vector<uint8_t> row(size_t(im.width) * 3);
    for (int y = 0; y < im.height; ++y) {
        for (int x = 0; x < im.width; ++x) {
            const uint8_t* p = im.At(x, y);
            row[x * 3] = p[2];
            row[x * 3 + 1] = p[1];
            row[x * 3 + 2] = p[0];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

}  // namespace scene
