#pragma once
// Two back-to-back fisheye shots taken inside an equirectangular panorama (a binary PPM), through
// the stitcher's lens model (k = 0.28): the road's sample shots and the stitcher's real-photograph
// test are both made this way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kuvo::shots {

constexpr double kPi = 3.14159265358979323846, kHalfPi = kPi / 2;

struct Panorama {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    bool Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::string magic;
        int max = 0;
        if (!(f >> magic >> w >> h >> max) || magic != "P6" || max != 255 || w <= 0 || h <= 1 || w > 16384 ||
            h > 16384)
            return false;
        f.get();
        rgb.resize(size_t(w) * h * 3);
        return bool(f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size())));
    }
    // The colour in direction (u, v), 600 units per quarter turn, as BGR; v counts down the
    // panorama's rows (0 at the top row, 1200 at the bottom one).
    void At(double u, double v, uint8_t out[3]) const {
        double x = std::fmod(u / 2400.0, 1.0);
        if (x < 0) x += 1;
        x = x * w - 0.5;
        double y = std::clamp(v / 1200.0 * h, 0.0, h - 1.0);
        const int x0 = int(std::floor(x)), y0 = std::min(int(y), h - 2);
        const double fx = x - x0, fy = y - y0;
        for (int c = 0; c < 3; ++c) {
            auto p = [&](int xx, int yy) {
                return double(rgb[(size_t(yy) * w + ((xx % w + w) % w)) * 3 + c]);
            };
            const double top = p(x0, y0) * (1 - fx) + p(x0 + 1, y0) * fx;
            const double bottom = p(x0, y0 + 1) * (1 - fx) + p(x0 + 1, y0 + 1) * fx;
            out[2 - c] = uint8_t(std::clamp(top * (1 - fy) + bottom * fy + 0.5, 0.0, 255.0));
        }
    }
};

// The lens of both shots; roll and pan turn the first shot against the second.
struct Lens {
    double radius;    // 90-degree circle, pixels
    double centreX;   // pixels
    double centreY;   // pixels from the top row
    double roll;      // first shot, 1/1000 radian
    double pan;       // first shot, pixels of the 1200-wide panorama
    double coverage;  // degrees inside the image circle
};

// A pixel of the shot to a direction of the panorama; false outside the lens' reach.
inline bool FisheyeToSource(const Lens& lens, double roll, double px, double py, double& u, double& v) {
    const double K = 1.0 / std::sin(0.28 * kHalfPi);
    const double dx = lens.centreX - px, dy = lens.centreY - py;
    const double rr = std::hypot(dx, dy);
    double ang = std::atan2(dy, dx) - roll;
    while (ang > kPi) ang -= 2 * kPi;
    while (ang <= -kPi) ang += 2 * kPi;
    double delta = ang, r = rr;
    if (ang > kHalfPi) {
        delta = ang - kPi;
        r = -rr;
    } else if (ang <= -kHalfPi) {
        delta = ang + kPi;
        r = -rr;
    }
    const double q = r / (lens.radius * K);
    if (q > 1 || q < -1) return false;
    const double s = std::asin(q) / 0.28;
    const double gamma = std::fabs(s), sign = s <= 0 ? 1.0 : -1.0;
    const double Dx = sign * std::sin(gamma) * std::cos(delta), Dy = sign * std::sin(gamma) * std::sin(delta);
    const double Dz = std::cos(gamma);
    u = std::atan2(Dx, Dz) * 600 / kHalfPi + 600;
    v = std::asin(std::clamp(Dy, -1.0, 1.0)) * 600 / kHalfPi + 600;
    return true;
}

// Takes the first (turned) or the second shot, size x size pixels: pixel(x, y) gives the BGR
// bytes of a pixel, which are set to black outside the image circle. upright: the panorama's top
// row is up in the shot; otherwise the shot is taken upside down in picture rows (as the stitcher
// reads them, so that its sphere comes out upright).
template <class PixelOf>
void TakeShot(const Panorama& pano, const Lens& lens, int size, bool first, bool upright, PixelOf pixel) {
    const double disc = lens.radius * lens.coverage / 180.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = pixel(x, y);
            p[0] = p[1] = p[2] = 0;
            double u, v;
            if (std::hypot(x - lens.centreX, y - lens.centreY) > disc ||
                !FisheyeToSource(lens, first ? lens.roll * 0.001 : 0.0, x, y, u, v))
                continue;
            pano.At(first ? u + 1200 + 2 * lens.pan : u, upright ? 1200.0 - v : v, p);
            if ((p[0] | p[1] | p[2]) == 0) p[0] = 1;
        }
}

}  // namespace kuvo::shots
