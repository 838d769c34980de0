#pragma once
// Trigonometry of the per-pixel loops, without library calls: within a few units of the last
// place of a float of the library's results over the ranges given. Shared by the warp engines and
// the stitcher's renderers.
#include <cmath>

namespace kuvo {

// The angle whose tangent is y / x for y, x >= 0 (0 to 90 degrees), to a few units of the last
// place of a float, without a library call: the per-pixel loops of the engines use it.
inline float AngleOfRatio(float y, float x) {
    const bool steep = y > x;
    const float a = steep ? x : y, b = steep ? y : x;
    if (!(b > 0.0f)) return 0.0f;
    float t = a / b, base = 0.0f;
    if (t > 0.41421356f) {  // tan(22.5 degrees): reduce around 45 degrees
        t = (t - 1.0f) / (t + 1.0f);
        base = 0.78539816f;
    }
    const float z = t * t;
    const float angle =
        base +
        ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z *
             t +
         t);
    return steep ? 1.57079633f - angle : angle;
}

// Sine and cosine of an angle of 0 to 90 degrees, to about 1e-7, without a library call.
inline void QuarterSinCos(float a, float& s, float& c) {
    const float z = a * a;
    s = a * (1.0f + z * (-1.0f / 6 + z * (1.0f / 120 + z * (-1.0f / 5040 +
                                                            z * (1.0f / 362880 + z * (-1.0f / 39916800))))));
    c = 1.0f +
        z * (-0.5f + z * (1.0f / 24 + z * (-1.0f / 720 + z * (1.0f / 40320 + z * (-1.0f / 3628800 +
                                                                                  z * (1.0f / 479001600))))));
}

// The angle of (y, x) for y >= 0 and any x: 0 to 180 degrees.
inline float AngleOfRatioHalfTurn(float y, float x) {
    return x >= 0.0f ? AngleOfRatio(y, x) : 3.14159265f - AngleOfRatio(y, -x);
}

}  // namespace kuvo
