#pragma once
// Synthetic contents for the renderer tests: sphere images whose pixels carry their own position
// (so a rendered pixel tells which source pixel, and so which direction, it shows), noise, and
// the exact direction each output pixel looks along.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "ViewRenderer.h"

namespace kuvo::viewer::test {

constexpr double kPi = 3.14159265358979323846;

struct Dir {
    double x, y, z;
};

inline Dir Normalised(Dir d) {
    const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / n, d.y / n, d.z / n};
}

inline double AngleBetween(Dir a, Dir b) {
    return std::acos(std::fmax(-1.0, std::fmin(1.0, a.x * b.x + a.y * b.y + a.z * b.z)));
}

// The lens-frame direction of a fisheye point (u, v) on the positive (+1) or negative (-1) side of
// the lens: equidistant, focal pixels for 90 degrees.
inline Dir FisheyeDirection(double u, double v, double focal, int side) {
    const double r = std::sqrt(u * u + v * v);
    if (r < 1e-12) return {0.0, 0.0, static_cast<double>(side)};
    const double theta = r / focal * (kPi / 2);
    return {std::sin(theta) * u / r, -std::sin(theta) * v / r, side * std::cos(theta)};
}

// A content over its own image. Two hemispheres: w x 2w, the negative side in the upper square,
// the positive one in the lower; one hemisphere: w x w facing the positive side.
struct Content {
    MemoryImage image;
    MemoryContent content;
    double focal;
    Content(int w, int h, int bpp) : image(w, h, bpp), content(&image, w / 2 - 2), focal(w / 2 - 2) {}
    void SetStacked(bool stacked) {
        content.Header().backHemisphere = stacked ? 1 : 0;
        const double c = image.Width() * 0.5 - 0.5;
        image.SetOrigin(stacked ? WarpPoint{c, c} : WarpPoint{c, image.Height() * 0.5 - 0.5});
    }
    void SetMirrored(bool mirrored) { content.Header().mirrorFlag = mirrored ? 1 : 0; }
};

// Pixel code of a position: column in the low 12 bits, row (within 4096) above.
inline uint32_t PositionCode(int x, int y) {
    return static_cast<uint32_t>(x) | (static_cast<uint32_t>(y & 4095) << 12);
}

inline std::unique_ptr<Content> PositionSphere(int w, bool stacked, int bpp = 3) {
    auto c = std::make_unique<Content>(w, stacked ? 2 * w : w, bpp);
    c->SetStacked(stacked);
    for (int y = 0; y < c->image.Height(); ++y) {
        uint8_t* row = c->image.PixelAt(0, y);
        for (int x = 0; x < w; ++x) {
            const uint32_t code = PositionCode(x, y);
            std::memcpy(row + x * bpp, &code, bpp);
        }
    }
    return c;
}

inline std::unique_ptr<Content> NoiseContent(int w, int h, int bpp, unsigned seed) {
    auto c = std::make_unique<Content>(w, h, bpp);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = c->image.PixelAt(0, y);
        for (int x = 0; x < w * bpp; ++x) row[x] = static_cast<uint8_t>(rng());
    }
    return c;
}

inline uint32_t Code(const DewarpImage& d, int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, d.Pixels() + static_cast<intptr_t>(y) * d.Stride() + x * d.BytesPerPixel(),
                d.BytesPerPixel());
    return v;
}

// The exact ray (lens frame, not normalised) that output pixel (x, y) looks along.
inline Dir ExactRay(CWarp& warp, const DewarpImage& destination, int x, int y) {
    WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
    destination.PixelToCentred(p);
    const CVector3 &R = warp.ViewRight(), &U = warp.ViewUp(), &D = warp.ViewForward();
    const double F = warp.Zoom() * warp.Focal();
    return {p.x * R.x + p.y * U.x + F * D.x, p.x * R.y + p.y * U.y + F * D.y,
            p.x * R.z + p.y * U.z + F * D.z};
}

// How far, in output pixels, a ray's pixel lies from the horizon (where its depth is 0).
inline double HorizonDistance(CWarp& warp, const Dir& ray) {
    const double gradient = std::hypot(warp.ViewRight().z, warp.ViewUp().z);
    return gradient > 0 ? std::fabs(ray.z) / gradient : 1e9;
}

// The direction a position-coded pixel shows (stacked: the square from its row; one hemisphere:
// the positive side). `side` overrides the square for contents too tall for the code.
inline Dir CodedDirection(uint32_t code, int w, double focal, bool stacked, int side = 0) {
    const int x = code & 4095, y = (code >> 12) & 4095;
    const double c = w * 0.5 - 0.5;
    const int s = side ? side : (stacked ? (y >= w ? 1 : -1) : 1);
    return FisheyeDirection(x - c, (y % w) - c, focal, s);
}

inline bool SamePixels(const DewarpImage& a, const DewarpImage& b) {
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Pixels() + static_cast<intptr_t>(y) * a.Stride(),
                        b.Pixels() + static_cast<intptr_t>(y) * b.Stride(),
                        a.Width() * a.BytesPerPixel()) != 0)
            return false;
    return true;
}

struct Flags {
    bool mmx, sse;
};

// Renders one frame with the processor flags forced, so that each family can be compared on one
// machine.
inline int RenderWith(RenderContent& content, DewarpImage& dest, const ViewAngles& view, Flags flags,
                      Family* family = nullptr, int filter = 0) {
    CViewRenderer r;
    r.SetMmxFlag(flags.mmx);
    r.SetSseFlag(flags.sse);
    r.SetFilter(filter);
    r.SetDestination(&dest);
    r.SetSource(&content);
    r.SetView(0, &view);
    const int result = r.Render();
    if (family) *family = r.LastFamily();
    return result;
}

}  // namespace kuvo::viewer::test
