#pragma once
// Double-precision sine, cosine, tangent and arctangents for the per-pixel work of the final
// renders, without the library's calls (on this platform they go through the x87 unit, several
// times slower than a polynomial): within an ulp or two of the exact values, so that the renders
// keep their positions to far below a 256th of a pixel. The same operations on every processor
// (no fused multiply-adds), so a render repeats exactly. Arguments outside the ranges the
// reductions are written for (|x| beyond 2^20 quarter turns, infinities, not-a-number) fall back
// to the library.
#include <cmath>
#include <cstdint>

namespace kuvo::fastmath {

namespace detail {
// A quarter turn in three parts: the first two with zeros in their low bits, so that n times
// each is exact for the quadrant counts the reduction takes.
constexpr double kPio2High = 1.57079632673412561417e+00;
constexpr double kPio2Mid = 6.07710050630396597660e-11;
constexpr double kPio2Low = 2.02226624879595063154e-21;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;

// Sine and cosine of r in [-pi/4, pi/4]: minimax polynomials of the odd and the even part.
inline double SinKernel(double x) {
    const double z = x * x, v = z * x;
    const double r = 8.33333333332248946124e-03 +
                     z * (-1.98412698298579493134e-04 +
                          z * (2.75573137070700676789e-06 +
                               z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
    return x + v * (-1.66666666666666324348e-01 + z * r);
}
inline double CosKernel(double x) {
    const double z = x * x;
    const double r =
        z * (4.16666666666666019037e-02 +
             z * (-1.38888888888741095749e-03 +
                  z * (2.48015872894767294178e-05 +
                       z * (-2.75573143513906633035e-07 +
                            z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const double hz = 0.5 * z, w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + z * r);
}
}  // namespace detail

// Both at once; the quadrant from the nearest multiple of a quarter turn.
inline void SinCos(double x, double& s, double& c) {
    if (!(std::fabs(x) < 1.6e6)) {
        s = std::sin(x);
        c = std::cos(x);
        return;
    }
    // The nearest quarter turn (halves away from zero: either neighbour keeps r within the kernels'
    // range), without the library's rounding call.
    const double t = x * detail::kTwoOverPi;
    const double n = double(int(t + (t >= 0 ? 0.5 : -0.5)));
    const double r = ((x - n * detail::kPio2High) - n * detail::kPio2Mid) - n * detail::kPio2Low;
    const double ks = detail::SinKernel(r), kc = detail::CosKernel(r);
    switch (int(n) & 3) {
        case 0:
            s = ks, c = kc;
            break;
        case 1:
            s = kc, c = -ks;
            break;
        case 2:
            s = -ks, c = -kc;
            break;
        default:
            s = -kc, c = ks;
            break;
    }
}
// SinCos of n values four at a time (FastMathAvx2.cpp, built for AVX2: only for processors that
// have it), each the one-value result to the bit; odd[k] marks a value it leaves to SinCos.
void SinCosAvx2(const double* x, int n, double* s, double* c, uint8_t* odd);

inline double Sin(double x) {
    double s, c;
    SinCos(x, s, c);
    return s;
}
inline double Cos(double x) {
    double s, c;
    SinCos(x, s, c);
    return c;
}
inline double Tan(double x) {
    double s, c;
    SinCos(x, s, c);
    return s / c;
}

// The arctangent: the argument brought near one of 0, 0.5, 1, 1.5 or infinity, whose angles are
// held in two parts, and an odd polynomial of the rest.
inline double Atan(double x) {
    static const double kHigh[4] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                    9.82793723247329054082e-01, 1.57079632679489655800e+00};
    static const double kLow[4] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                   1.39033110312309984516e-17, 6.12323399573676603587e-17};
    if (std::isnan(x)) return x;
    const bool negative = x < 0;
    double a = std::fabs(x);
    if (a > 7.3786976294838206464e19) return negative ? -kHigh[3] - kLow[3] : kHigh[3] + kLow[3];
    int id;
    if (a < 0.4375) {
        id = -1;
    } else if (a < 0.6875) {
        id = 0;
        a = (2.0 * a - 1.0) / (2.0 + a);
    } else if (a < 1.1875) {
        id = 1;
        a = (a - 1.0) / (a + 1.0);
    } else if (a < 2.4375) {
        id = 2;
        a = (a - 1.5) / (1.0 + 1.5 * a);
    } else {
        id = 3;
        a = -1.0 / a;
    }
    const double z = a * a, w = z * z;
    const double s1 =
        z * (3.33333333333329318027e-01 +
             w * (1.42857142725034663711e-01 +
                  w * (9.09088713343650656196e-02 +
                       w * (6.66107313738753120669e-02 +
                            w * (4.97687799461593236017e-02 + w * 1.62858201153657823623e-02)))));
    const double s2 = w * (-1.99999999998764832476e-01 +
                           w * (-1.11111104054623557880e-01 +
                                w * (-7.69187620504482999495e-02 +
                                     w * (-5.83357013379057348645e-02 + w * -3.65315727442169155270e-02))));
    double result;
    if (id < 0)
        result = a - a * (s1 + s2);
    else
        result = kHigh[id] - ((a * (s1 + s2) - kLow[id]) - a);
    return negative ? -result : result;
}

// The angle of (x, y): -pi to pi, as the library's atan2 (zeros and infinities from it).
inline double Atan2(double y, double x) {
    if (x == 0 || y == 0 || std::isinf(x) || std::isinf(y) || std::isnan(x) || std::isnan(y))
        return std::atan2(y, x);
    const double a = Atan(std::fabs(y / x));
    const double angle = x > 0 ? a : 3.1415926535897931160e+00 - (a - 1.2246467991473531772e-16);
    return y < 0 ? -angle : angle;
}

// The arccosine of c in [-1, 1] as the angle of (c, sqrt(1 - c^2)).
inline double Acos(double c) {
    if (!(std::fabs(c) <= 1.0)) return std::acos(c);
    if (c == 1.0) return 0.0;
    return Atan2(std::sqrt((1.0 - c) * (1.0 + c)), c);
}

}  // namespace kuvo::fastmath
