#pragma once
// The samplers of PixelRows.h that the engines call for every pixel, inline so that each
// engine's loop keeps its positions in registers. Included by PixelRows.h only.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kuvo {

namespace interpolate {
// floor() of a position the samplers accept (well inside the range of int32), without a call.
inline int32_t Floor(float v) {
    const int32_t i = static_cast<int32_t>(v);
    return v < static_cast<float>(i) ? i - 1 : i;
}
}  // namespace interpolate

inline SixPointWeights::SixPointWeights(FloatPoint p) {
    using interpolate::Floor;
    ix = Floor(p.x);
    iy = Floor(p.y);
    const float fl_x = static_cast<float>(ix), fl_y = static_cast<float>(iy);
    const float fx = p.x - fl_x, fy = p.y - fl_y;
    const float fxy = fx * fy, fx2 = fx * fx, fy2 = fy * fy;
    base = 1.0f + fxy - fx2 - fy2;
    diag = fxy;
    right = fx2 * 0.5f - fxy + fx * 0.5f;
    left = fx2 * 0.5f - fx * 0.5f;
    down = fy2 * 0.5f - fxy + fy * 0.5f;
    up = fy2 * 0.5f - fy * 0.5f;
}

namespace interpolate {

// Positions far outside any image (or not numbers) are kept away from the integer conversion.
inline bool Sane(FloatPoint p) { return std::fabs(p.x) < 1.0e8f && std::fabs(p.y) < 1.0e8f; }

#if defined(__SSE2__)
// The six points weighted and summed, all four bytes at once (SSE2): the same products and sums,
// in the same order, as a channel at a time.
inline __m128 Channels(const uint8_t* px) {
    int32_t v;
    std::memcpy(&v, px, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
}
inline __m128 SixPoints(const SixPointWeights& w, const uint8_t* base, const uint8_t* diag,
                        const uint8_t* right, const uint8_t* left, const uint8_t* down, const uint8_t* up) {
    __m128 sum = _mm_mul_ps(_mm_set1_ps(w.base), Channels(base));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w.diag), Channels(diag)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w.right), Channels(right)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w.left), Channels(left)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w.down), Channels(down)));
    return _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w.up), Channels(up)));
}
// Each sum truncated toward zero and limited to 0..255.
inline uint32_t Truncated(__m128 sum) {
    const __m128i v = _mm_cvttps_epi32(sum);
    const __m128i words = _mm_packs_epi32(v, v);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}
inline __m128 Plus(__m128 s, float v) { return _mm_add_ps(s, _mm_set1_ps(v)); }
#else
// Without SSE2 (the 32-bit target): the same sums, a byte at a time.
struct Sums {
    float c[4];
};
inline Sums SixPoints(const SixPointWeights& w, const uint8_t* base, const uint8_t* diag,
                      const uint8_t* right, const uint8_t* left, const uint8_t* down, const uint8_t* up) {
    Sums s;
    for (int k = 0; k < 4; ++k) {
        float sum = w.base * base[k];
        sum += w.diag * diag[k];
        sum += w.right * right[k];
        sum += w.left * left[k];
        sum += w.down * down[k];
        s.c[k] = sum + w.up * up[k];
    }
    return s;
}
inline Sums Plus(Sums s, float v) {
    for (float& c : s.c) c += v;
    return s;
}
inline uint32_t Truncated(const Sums& s) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float v = s.c[k];
        const int i = v >= 255.0f ? 255 : v <= 0.0f ? 0 : static_cast<int>(v);
        out |= uint32_t(i) << (8 * k);
    }
    return out;
}
#endif
inline void Store(uint8_t* out, uint32_t value) { std::memcpy(out, &value, 4); }

}  // namespace interpolate

inline bool InterpolateMasked(const PixelRows& source, const PixelRows* mask, FloatPoint p, uint8_t* out) {
    if (!interpolate::Sane(p)) return false;
    const int32_t nx = RoundHalfAway(p.x), ny = RoundHalfAway(p.y);
    auto usable = [&](int32_t x, int32_t y) {
        return source.Inside(x, y) && (!mask || (mask->Inside(x, y) && *mask->At(x, y) != 0));
    };
    if (!usable(nx, ny)) return false;
    using namespace interpolate;
    const SixPointWeights w(p);
    const uint8_t* nearest = source.At(nx, ny);
    auto pick = [&](int32_t x, int32_t y) { return usable(x, y) ? source.At(x, y) : nearest; };
    const auto sum = SixPoints(w, pick(w.ix, w.iy), pick(w.ix + 1, w.iy + 1), pick(w.ix + 1, w.iy),
                               pick(w.ix - 1, w.iy), pick(w.ix, w.iy + 1), pick(w.ix, w.iy - 1));
    // A sum of 255 or more gives 255, a positive one the sum + 0.5 truncated, others 0; byte 3 is 0.
    Store(out, Truncated(Plus(sum, 0.5f)) & 0x00FFFFFFu);
    return true;
}

inline void InterpolateClamping(const PixelRows& source, FloatPoint p, uint8_t* out) {
    static const uint8_t kBlack[4] = {0, 0, 0, 0};
    if (!interpolate::Sane(p)) {
        std::memset(out, 0, 4);
        return;
    }
    using namespace interpolate;
    const SixPointWeights w(p);
    const int32_t W = source.width, H = source.height;
    const uint8_t* base = source.Inside(w.ix, w.iy) ? source.At(w.ix, w.iy) : kBlack;
    decltype(SixPoints(w, base, base, base, base, base, base)) sum;
    if (w.ix >= 1 && w.iy >= 1 && w.ix + 1 < W && w.iy + 1 < H && source.bytesPerPixel == 4) {
        // Interior: all six points inside.
        const uint8_t* row = base;
        const ptrdiff_t rb = source.rowBytes;
        sum = SixPoints(w, row, row + rb + 4, row + 4, row - 4, row + rb, row - rb);
    } else {
        auto pick = [&](int32_t x, int32_t y) { return source.Inside(x, y) ? source.At(x, y) : base; };
        sum = SixPoints(w, base, pick(w.ix + 1, w.iy + 1), pick(w.ix + 1, w.iy), pick(w.ix - 1, w.iy),
                        pick(w.ix, w.iy + 1), pick(w.ix, w.iy - 1));
    }
    Store(out, Truncated(sum) & 0x00FFFFFFu);
}

inline void InterpolateWrapping(const PixelRows& source, bool wrapX, FloatPoint p, uint8_t* out) {
    if (source.bytesPerPixel != 4 || source.Empty() || !interpolate::Sane(p)) {
        std::memset(out, 0, 4);
        return;
    }
    using namespace interpolate;
    const SixPointWeights w(p);
    const int32_t W = source.width, H = source.height;
    auto cx = [&](int32_t x) {
        if (wrapX) {
            if (x > W - 1)
                x -= W;
            else if (x < 0)
                x += W;
        }
        return std::clamp(x, 0, W - 1);
    };
    auto cy = [&](int32_t y) { return std::clamp(y, 0, H - 1); };
    const int32_t x0 = cx(w.ix), xm = cx(w.ix - 1), xp = cx(w.ix + 1);
    const int32_t y0 = cy(w.iy), ym = cy(w.iy - 1), yp = cy(w.iy + 1);
    const uint8_t* r0 = source.Row(y0);
    const uint8_t* rm = source.Row(ym);
    const uint8_t* rp = source.Row(yp);
    Store(out, Truncated(SixPoints(w, r0 + 4 * x0, rp + 4 * xp, r0 + 4 * xp, r0 + 4 * xm, rp + 4 * x0,
                                   rm + 4 * x0)));
}

}  // namespace kuvo
