// The two-hemisphere map four pixels a register, built with AVX2 code generation (CMakeLists.txt)
// and run only where the processor reports AVX2 (ImageTrf.cpp decides). The operations of
// ImageTrf_2HCFin::MapWith with the renders' own trigonometry, in their order.
#include "FastMathAvx2.h"
#include "SphereMapLanes.h"

namespace kuvo::detail {

#if defined(__AVX2__)
namespace {
namespace ln = fastmath::lanes;
const double kPi = 3.14159265358979323846;
const double kHalfPi = kPi / 2;
}  // namespace

// Takes each pixel from its disc to longitude and latitude, at 600 units a quarter turn, then to
// an angle and direction about the shot's centre. Nothing branches per pixel: both outcomes are
// computed and a mask picks one for each lane. Constants stay unfolded, since a changed rounding
// would break bit equality with the one-pixel map.
void MapTwoHemisphereAvx2(const TwoHemisphereMap& m, const double* x, double y, int n, double* u, double* v,
                          uint8_t* odd) {
    const __m256d zero = _mm256_setzero_pd(), one = ln::Set(1.0), minusOne = ln::Set(-1.0);
    const bool lower = y >= m.halfHeight;
    const double yy = lower ? y - m.halfHeight : y, o = lower ? 600.0 : -600.0;
    const double tiny = 1e-10, nudge = 1e-8;
    for (int k = 0; k < n; k += 4) {
        const int lanes = n - k < 4 ? n - k : 4;
        double in[4];
        // Spare lanes of a short last group repeat the last pixel, so nothing past x[n - 1] is
        // read: n = 6 loads x[4], x[5], x[5], x[5].
        for (int l = 0; l < 4; ++l) in[l] = x[k + (l < lanes ? l : lanes - 1)];
        __m256d px = _mm256_loadu_pd(in), strange = zero;
        // The pixels of the other shot's half.
        const __m256d left = ln::Lt(px, ln::Set(m.discX - 32)), right = ln::Ge(px, ln::Set(m.discX + 32));
        // Tested on the unmirrored column, so it must come before the mirroring. With discX = 512
        // the first shot drops x < 480 above and x >= 544 below, the other shot the reverse; both
        // map 480 to 543.
        const __m256d away = m.first == lower ? right : left;
        if (!m.first) px = _mm256_sub_pd(ln::Set(double(m.width - 1)), px);
        __m256d dx = _mm256_sub_pd(ln::Set(m.discX), px), dy = ln::Set(m.discY - yy);
        const __m256d theta = _mm256_div_pd(
            _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy))),
                          ln::Set(kHalfPi)),
            ln::Set(m.discRadius));
        // On the centre's vertical dy / dx would divide by zero. The nudge follows theta, which
        // needs the true distance; at the centre 0 / 0 becomes 1 and theta = 0 makes the direction
        // irrelevant.
        const __m256d axis = ln::Le(ln::Abs(dx), ln::Set(tiny));
        dx = ln::Select(axis, _mm256_add_pd(dx, ln::Set(nudge)), dx);
        dy = ln::Select(axis, _mm256_add_pd(dy, ln::Set(nudge)), dy);
        const __m256d phi = ln::Atan(_mm256_div_pd(dy, dx), strange);
        __m256d st, ct, sp, cp;
        ln::SinCos(theta, st, ct, strange);
        ln::SinCos(phi, sp, cp, strange);
        const __m256d across = _mm256_mul_pd(st, cp);
        const __m256d norm =
            _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ct, ct), _mm256_mul_pd(across, across)));
        const __m256d ratio = _mm256_div_pd(ct, norm);
        // Rounding can carry the ratio just past 1 or -1, where the arc cosine is undefined.
        const __m256d alpha = ln::Acos(
            ln::Select(ln::Lt(ratio, minusOne), minusOne, ln::Select(ln::Lt(one, ratio), one, ratio)),
            strange);
        const __m256d beta = ln::Atan(_mm256_div_pd(_mm256_mul_pd(st, sp), norm), strange);
        // The arc tangent spans only half a turn, so the sign of dx restores the side.
        const __m256d ahead = ln::Ge(dx, zero);
        const __m256d da = _mm256_div_pd(_mm256_mul_pd(alpha, ln::Set(600.0)), ln::Set(kHalfPi));
        const __m256d db = _mm256_div_pd(_mm256_mul_pd(beta, ln::Set(600.0)), ln::Set(kHalfPi));
        __m256d uu = ln::Select(ahead, _mm256_sub_pd(ln::Set(600.0), da), _mm256_add_pd(ln::Set(600.0), da));
        const __m256d vv =
            ln::Select(ahead, _mm256_sub_pd(ln::Set(600.0), db), _mm256_add_pd(ln::Set(600.0), db));
        // Moves the upper disc's centre to 0 and the lower's to 1200; their facing rims then meet
        // at 600, where lambda is 0.
        uu = _mm256_add_pd(uu, ln::Set(o));
        uu = m.first ? _mm256_sub_pd(uu, ln::Set(m.offset)) : _mm256_sub_pd(ln::Set(1200.0), uu);
        // The latitude's terms.
        __m256d T = ln::Tan(
            _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(vv, ln::Set(600.0)), ln::Set(kHalfPi)), ln::Set(600.0)),
            strange);
        const __m256d S = _mm256_sqrt_pd(_mm256_add_pd(one, _mm256_mul_pd(T, T)));
        const __m256d lambda =
            _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(uu, ln::Set(600.0)), ln::Set(kHalfPi)), ln::Set(600.0));
        __m256d sl, cl;
        ln::SinCos(lambda, sl, cl, strange);
        // S is one over the latitude's cosine, so c is the cosine of the angle from the shot's
        // axis.
        const __m256d c = _mm256_div_pd(cl, S);
        const __m256d gamma =
            ln::Acos(ln::Select(ln::Lt(c, minusOne), minusOne, ln::Select(ln::Lt(one, c), one, c)), strange);
        const __m256d level = ln::Le(ln::Abs(sl), ln::Set(tiny));
        T = ln::Select(level, _mm256_add_pd(T, ln::Set(nudge)), T);
        sl = ln::Select(level, _mm256_add_pd(sl, ln::Set(nudge)), sl);
        const __m256d delta = ln::Atan(_mm256_div_pd(T, sl), strange);
        // delta spans half a turn too: a negative angle makes r negative and lands on the opposite
        // side of the centre.
        const __m256d s = ln::Select(ln::Ge(lambda, zero), ln::Neg(gamma), gamma);
        const __m256d r =
            _mm256_mul_pd(ln::Set(m.sourceScale), ln::Sin(_mm256_mul_pd(ln::Set(0.28), s), strange));
        __m256d sd, cd;
        ln::SinCos(_mm256_add_pd(delta, ln::Set(m.roll)), sd, cd, strange);
        const __m256d su =
            ln::Select(away, minusOne, _mm256_sub_pd(ln::Set(m.sourceX), _mm256_mul_pd(r, cd)));
        const __m256d sv =
            ln::Select(away, minusOne, _mm256_sub_pd(ln::Set(m.sourceY), _mm256_mul_pd(r, sd)));
        double outU[4], outV[4];
        _mm256_storeu_pd(outU, su);
        _mm256_storeu_pd(outV, sv);
        // Lanes of the other shot's half already hold -1, -1, so they are not marked.
        const int bits = _mm256_movemask_pd(_mm256_andnot_pd(away, strange));
        for (int l = 0; l < lanes; ++l) {
            u[k + l] = outU[l];
            v[k + l] = outV[l];
            odd[k + l] = uint8_t((bits >> l) & 1);
        }
    }
}
#else
// Without AVX2 the symbol still links, but u, v and odd stay unwritten.
void MapTwoHemisphereAvx2(const TwoHemisphereMap&, const double*, double, int, double*, double*, uint8_t*) {}
#endif

}  // namespace kuvo::detail
