/*
 * Draws one mathematical scene in several projections, so that a stitched picture can be measured
 * against a known answer. The renderers turn each output pixel into a direction and end in
 * SceneColour, which depends on that direction alone, so their pictures agree without sharing an
 * image. The fisheye path inverts the lens first; the sphere and equirectangular paths go through
 * SceneAt. DiscPsnr then compares two sphere images.
 */
#include "SyntheticScene.h"

#include <algorithm>
#include <cmath>

#include "runtime/SphereImage.h"

namespace scene {
namespace {
const double kPi = 3.14159265358979323846;
const double kHalfPi = kPi / 2;

struct Wave {
    double kx, ky, kz, phase, amplitude;
};
// Waves of a few sizes in three dimensions, different per channel, so that every stretch of the
// seam has detail to align on and nothing repeats.
const Wave kWaves[3][4] = {
    {{7.1, -3.3, 2.2, 0.3, 40},
     {-13.7, 9.1, 5.5, 1.1, 28},
     {2.9, 21.3, -17.2, 2.0, 18},
     {31.0, -8.0, 12.5, 0.7, 12}},
    {{-4.4, 6.6, -8.1, 0.9, 38},
     {11.2, 12.8, -3.9, 2.5, 30},
     {-19.5, 4.4, 15.0, 0.2, 18},
     {9.0, -27.0, 21.0, 1.4, 12}},
    {{5.5, 7.7, 3.3, 1.9, 42},
     {-9.9, -14.4, 8.8, 0.5, 26},
     {16.6, -11.1, -19.9, 2.8, 18},
     {-25.0, 18.0, -6.0, 0.1, 12}},
};

// Inverse of the lens part of the two-hemisphere projection: fisheye pixel to the source frame's
// (u, v) in units of 600 per quarter turn; false outside the lens model.
bool FisheyeToSource(const Lens& lens, double roll, double px, double py, double& u, double& v) {
    // K scales the lens so that a pixel at lens.radius lies 90 degrees off the axis: q is then 1 /
    // K = sin(25.2 degrees), and asin(q) / 0.28 gives 90 degrees.
    const double K = 1.0 / std::sin(0.28 * kHalfPi);
    double dx = lens.centreX - px, dy = lens.centreY - py;
    double rr = std::hypot(dx, dy);
    double ang = std::atan2(dy, dx) - roll;
    while (ang > kPi) ang -= 2 * kPi;
    while (ang <= -kPi) ang += 2 * kPi;
    double delta = ang, r = rr;
    // The angle is folded into the right half-plane and the radius takes the sign instead. Without
    // roll, a pixel one radius right of the centre has ang = pi, so delta = 0 and r = -radius; s
    // is negative, Dx = 1 and u = 1200.
    if (ang > kHalfPi) {
        delta = ang - kPi;
        r = -rr;
    } else if (ang <= -kHalfPi) {
        delta = ang + kPi;
        r = -rr;
    }
    double q = r / (lens.radius * K);
    if (q > 1 || q < -1) return false;
    double s = std::asin(q) / 0.28;
    double gamma = std::fabs(s);
    double sign = s <= 0 ? 1.0 : -1.0;
    double Dx = sign * std::sin(gamma) * std::cos(delta);
    double Dy = sign * std::sin(gamma) * std::sin(delta);
    double Dz = std::cos(gamma);
    double lambda = std::atan2(Dx, Dz);
    double phi = std::asin(std::clamp(Dy, -1.0, 1.0));
    u = lambda * 600 / kHalfPi + 600;
    v = phi * 600 / kHalfPi + 600;
    return true;
}

// Limits before the cast, because converting an out-of-range double is undefined. The fraction is
// dropped: 127.9 gives 127.
uint8_t Clamp(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

}  // namespace

void SceneColour(double u, double v, uint8_t out[3]) {
    double lon = u * kHalfPi / 600, lat = (v - 600) * kHalfPi / 600;
    // Sampling the waves at a point of the unit sphere keeps the colour continuous at the poles
    // and where u wraps: u and u + 2400 are the same direction.
    double x = std::cos(lat) * std::cos(lon), y = std::cos(lat) * std::sin(lon), z = std::sin(lat);
    for (int c = 0; c < 3; ++c) {
        // The amplitudes of each channel add up to 98, so the sum stays within 30..226 before any
        // gain.
        double value = 128;
        for (const Wave& w : kWaves[c])
            value += w.amplitude * std::sin(w.kx * x + w.ky * y + w.kz * z + w.phase);
        out[c] = Clamp(value);
    }
}

// Works backwards from each output pixel, so the picture has no holes. A pan pixel is worth 2
// units of u: a pan of 10 turns the first shot by 20 units, or 3 degrees.
void RenderFisheye(const Lens& lens, int size, bool firstShot, kuvo::StitchImage& out) {
    out.Create(size, size);
    const double disc = lens.radius * lens.coverage / 180.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* p = out.Pixel(x, y);
            p[3] = 255;
            double px = x, py = y;
            if (std::hypot(px - lens.centreX, py - lens.centreY) > disc) continue;
            double u, v;
            if (!FisheyeToSource(lens, firstShot ? lens.roll * 0.001 : 0.0, px, py, u, v)) continue;
            // The reference frame is the world; the first shot is half a turn and its pan away.
            double world = firstShot ? u + 1200 + 2 * lens.pan : u;
            uint8_t c[3];
            SceneColour(world, v, c);
            double gain = firstShot ? lens.gain : 1.0;
            for (int k = 0; k < 3; ++k) p[k] = Clamp(c[k] * gain);
            if ((p[0] | p[1] | p[2]) == 0) p[0] = 1;  // black means outside the picture
        }
    }
}

void SceneAt(const kuvo::sphere::Direction& d, uint8_t out[3]) {
    double pan, tilt;
    kuvo::sphere::PanTiltOf(d, pan, tilt);
    // A pan of pi adds half a turn, 1200 units. v grows downwards, so a tilt of pi / 2 gives v =
    // 0.
    SceneColour(1200 + pan * 1200 / kPi, 600 - tilt * 1200 / kPi, out);
}

void RenderSphere(int W, kuvo::StitchImage& out) {
    out.Create(W, 2 * W);
    for (int y = 0; y < 2 * W; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = out.Pixel(x, y);
            SceneAt(kuvo::sphere::SpherePixelDirection(W, x, y), p);
            p[3] = 255;
        }
}

void RenderEquirect(int width, kuvo::StitchImage& out) {
    const int height = width / 2;
    out.Create(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = out.Pixel(x, y);
            SceneAt(kuvo::sphere::PanTiltDirection(kuvo::sphere::EquirectPan(x, width),
                                                   kuvo::sphere::EquirectTilt(y, height)),
                    p);
            p[3] = 255;
        }
}

// Both images must be W wide and 2 * W high, one disc in each square half. A larger margin leaves
// out more of the rim; alpha does not count.
double DiscPsnr(const kuvo::StitchImage& a, const kuvo::StitchImage& b, int margin) {
    const int W = a.Width();
    const double radius = W / 2.0 - margin;
    double sum = 0;
    long long n = 0;
    for (int half = 0; half < 2; ++half) {
        for (int y = 0; y < W; ++y) {
            for (int x = 0; x < W; ++x) {
                if (std::hypot(x - (W / 2 - 0.5), y - (W / 2 - 0.5)) > radius) continue;
                const uint8_t* p = a.Pixel(x, y + half * W);
                const uint8_t* q = b.Pixel(x, y + half * W);
                for (int c = 0; c < 3; ++c) sum += double(p[c] - q[c]) * (p[c] - q[c]);
                n += 3;
            }
        }
    }
    double mse = sum / double(n ? n : 1);
    // Equal pictures have no finite PSNR, so 99 stands for them; it is also the result when the
    // margin leaves no pixel.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

}  // namespace scene
