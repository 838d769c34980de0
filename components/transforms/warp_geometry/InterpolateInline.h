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

namespace interpolate {
// The weights are fixed point with 14 bits of fraction; the base weight takes what the five others
// leave of one, so that the six always add up to exactly one and a flat area stays flat.
constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;
inline int32_t Quantize(float w) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(w * static_cast<float>(kWeightOne)));  // to nearest, ties to even
#else
    return static_cast<int32_t>(std::nearbyint(w * static_cast<float>(kWeightOne)));
#endif
}
// Two 16-bit weights in one 32-bit word, the first in the low half: the pairs the samplers multiply.
inline int32_t PairOf(int32_t first, int32_t second) {
    return static_cast<int32_t>((static_cast<uint32_t>(first) & 0xFFFFu) |
                                (static_cast<uint32_t>(second) << 16));
}
}  // namespace interpolate

inline SixPointWeights::SixPointWeights(FloatPoint p) {
    using namespace interpolate;
    ix = Floor(p.x);
    iy = Floor(p.y);
    const float fl_x = static_cast<float>(ix), fl_y = static_cast<float>(iy);
    const float fx = p.x - fl_x, fy = p.y - fl_y;
    const float fxy = fx * fy, fx2 = fx * fx, fy2 = fy * fy;
    const int32_t diag = Quantize(fxy);
    const int32_t right = Quantize(fx2 * 0.5f - fxy + fx * 0.5f);
    const int32_t left = Quantize(fx2 * 0.5f - fx * 0.5f);
    const int32_t down = Quantize(fy2 * 0.5f - fxy + fy * 0.5f);
    const int32_t up = Quantize(fy2 * 0.5f - fy * 0.5f);
    const int32_t base = kWeightOne - diag - right - left - down - up;
    baseDiag = PairOf(base, diag);
    rightLeft = PairOf(right, left);
    downUp = PairOf(down, up);
}

namespace interpolate {

// Positions far outside any image (or not numbers) are kept away from the integer conversion.
inline bool Sane(FloatPoint p) { return std::fabs(p.x) < 1.0e8f && std::fabs(p.y) < 1.0e8f; }

#if defined(__SSE2__)
// Two pixels' four bytes as 16-bit pairs (a0 b0 a1 b1 a2 b2 a3 b3), for one multiply-add by a
// pair of weights.
inline __m128i PairedBytes(const uint8_t* a, const uint8_t* b) {
    int32_t va, vb;
    std::memcpy(&va, a, 4);
    std::memcpy(&vb, b, 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(va), _mm_cvtsi32_si128(vb)),
                             _mm_setzero_si128());
}
// The six points weighted and summed, all four bytes at once, in units of 1 / kWeightOne.
inline __m128i SixPoints(const SixPointWeights& w, const uint8_t* base, const uint8_t* diag,
                         const uint8_t* right, const uint8_t* left, const uint8_t* down, const uint8_t* up) {
    __m128i sum = _mm_madd_epi16(PairedBytes(base, diag), _mm_set1_epi32(w.baseDiag));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(PairedBytes(right, left), _mm_set1_epi32(w.rightLeft)));
    return _mm_add_epi32(sum, _mm_madd_epi16(PairedBytes(down, up), _mm_set1_epi32(w.downUp)));
}
// Each sum truncated (a negative one gives 0) and limited to 0..255.
inline uint32_t Truncated(__m128i sum) {
    const __m128i v = _mm_srai_epi32(sum, kWeightBits);
    const __m128i words = _mm_packs_epi32(v, v);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}
// Each sum plus one half.
inline __m128i PlusHalf(__m128i s) { return _mm_add_epi32(s, _mm_set1_epi32(kWeightOne / 2)); }
#else
// Without SSE2 (the 32-bit target): the same sums, a byte at a time.
struct Sums {
    int32_t c[4];
};
inline int32_t Low(int32_t pair) { return static_cast<int16_t>(pair & 0xFFFF); }
inline int32_t High(int32_t pair) { return static_cast<int16_t>(static_cast<uint32_t>(pair) >> 16); }
inline Sums SixPoints(const SixPointWeights& w, const uint8_t* base, const uint8_t* diag,
                      const uint8_t* right, const uint8_t* left, const uint8_t* down, const uint8_t* up) {
    Sums s;
    for (int k = 0; k < 4; ++k)
        s.c[k] = Low(w.baseDiag) * base[k] + High(w.baseDiag) * diag[k] + Low(w.rightLeft) * right[k] +
                 High(w.rightLeft) * left[k] + Low(w.downUp) * down[k] + High(w.downUp) * up[k];
    return s;
}
inline Sums PlusHalf(Sums s) {
    for (int32_t& c : s.c) c += kWeightOne / 2;
    return s;
}
inline uint32_t Truncated(const Sums& s) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const int32_t v = s.c[k] >> kWeightBits;
        out |= uint32_t(v >= 255 ? 255 : v <= 0 ? 0 : v) << (8 * k);
    }
    return out;
}
#endif
inline void Store(uint8_t* out, uint32_t value) { std::memcpy(out, &value, 4); }

}  // namespace interpolate

inline bool InterpolateMasked(const PixelRows& source, const PixelRows* mask, FloatPoint p,
                              const SixPointWeights& w, uint8_t* out) {
    using namespace interpolate;
    if (!mask && source.bytesPerPixel == 4 && w.ix >= 1 && w.iy >= 1 && w.ix + 1 < source.width &&
        w.iy + 1 < source.height) {
        // Interior without a mask: all six points and the nearest one are usable.
        const uint8_t* row = source.At(w.ix, w.iy);
        const ptrdiff_t rb = source.rowBytes;
        Store(out,
              Truncated(PlusHalf(SixPoints(w, row, row + rb + 4, row + 4, row - 4, row + rb, row - rb))) &
                  0x00FFFFFFu);
        return true;
    }
    auto usable = [&](int32_t x, int32_t y) {
        return source.Inside(x, y) && (!mask || (mask->Inside(x, y) && *mask->At(x, y) != 0));
    };
    const int32_t nx = RoundHalfAway(p.x), ny = RoundHalfAway(p.y);
    if (!usable(nx, ny)) return false;
    const uint8_t* nearest = source.At(nx, ny);
    auto pick = [&](int32_t x, int32_t y) { return usable(x, y) ? source.At(x, y) : nearest; };
    const auto sum = SixPoints(w, pick(w.ix, w.iy), pick(w.ix + 1, w.iy + 1), pick(w.ix + 1, w.iy),
                               pick(w.ix - 1, w.iy), pick(w.ix, w.iy + 1), pick(w.ix, w.iy - 1));
    // A sum of 255 or more gives 255, a positive one the sum + 0.5 truncated, others 0; byte 3 is 0.
    Store(out, Truncated(PlusHalf(sum)) & 0x00FFFFFFu);
    return true;
}

inline bool InterpolateMasked(const PixelRows& source, const PixelRows* mask, FloatPoint p, uint8_t* out) {
    if (!interpolate::Sane(p)) return false;
    return InterpolateMasked(source, mask, p, SixPointWeights(p), out);
}

inline void InterpolateClamping(const PixelRows& source, const SixPointWeights& w, uint8_t* out) {
    static const uint8_t kBlack[4] = {0, 0, 0, 0};
    using namespace interpolate;
    const int32_t W = source.width, H = source.height;
    if (w.ix >= 1 && w.iy >= 1 && w.ix + 1 < W && w.iy + 1 < H && source.bytesPerPixel == 4) {
        // Interior: all six points inside.
        const uint8_t* row = source.At(w.ix, w.iy);
        const ptrdiff_t rb = source.rowBytes;
        Store(out,
              Truncated(SixPoints(w, row, row + rb + 4, row + 4, row - 4, row + rb, row - rb)) & 0x00FFFFFFu);
        return;
    }
    const uint8_t* base = source.Inside(w.ix, w.iy) ? source.At(w.ix, w.iy) : kBlack;
    auto pick = [&](int32_t x, int32_t y) { return source.Inside(x, y) ? source.At(x, y) : base; };
    Store(out, Truncated(SixPoints(w, base, pick(w.ix + 1, w.iy + 1), pick(w.ix + 1, w.iy),
                                   pick(w.ix - 1, w.iy), pick(w.ix, w.iy + 1), pick(w.ix, w.iy - 1))) &
                   0x00FFFFFFu);
}

inline void InterpolateClamping(const PixelRows& source, FloatPoint p, uint8_t* out) {
    if (!interpolate::Sane(p)) {
        std::memset(out, 0, 4);
        return;
    }
    InterpolateClamping(source, SixPointWeights(p), out);
}

inline void InterpolateWrapping(const PixelRows& source, bool wrapX, const SixPointWeights& w, uint8_t* out) {
    using namespace interpolate;
    const int32_t W = source.width, H = source.height;
    if (w.ix >= 1 && w.iy >= 1 && w.ix + 1 < W && w.iy + 1 < H) {
        // Interior: nothing to limit or wrap.
        const uint8_t* row = source.At(w.ix, w.iy);
        const ptrdiff_t rb = source.rowBytes;
        Store(out, Truncated(SixPoints(w, row, row + rb + 4, row + 4, row - 4, row + rb, row - rb)));
        return;
    }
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

inline void InterpolateWrapping(const PixelRows& source, bool wrapX, FloatPoint p, uint8_t* out) {
    if (source.bytesPerPixel != 4 || source.Empty() || !interpolate::Sane(p)) {
        std::memset(out, 0, 4);
        return;
    }
    InterpolateWrapping(source, wrapX, SixPointWeights(p), out);
}

#if defined(__SSE2__)
// The weights of four positions at once, lane l to the bit those of SixPointWeights({x[l], y[l]}):
// the same float operations in the same order. `sane` has bit l set where lane l passes
// interpolate::Sane; the other lanes' weights are meaningless.
struct SixPointWeights4 {
    alignas(16) int32_t ix[4];
    alignas(16) int32_t iy[4];
    alignas(16) int32_t baseDiag[4];
    alignas(16) int32_t rightLeft[4];
    alignas(16) int32_t downUp[4];
    int sane;
    SixPointWeights Lane(int l) const {
        SixPointWeights w;
        w.ix = ix[l];
        w.iy = iy[l];
        w.baseDiag = baseDiag[l];
        w.rightLeft = rightLeft[l];
        w.downUp = downUp[l];
        return w;
    }
};

inline void Weights4(__m128 x, __m128 y, SixPointWeights4& out) {
    using namespace interpolate;
    const __m128 limit = _mm_set1_ps(1.0e8f), absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    out.sane = _mm_movemask_ps(
        _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(x, absMask), limit), _mm_cmplt_ps(_mm_and_ps(y, absMask), limit)));
    const auto floor4 = [](__m128 v, __m128& whole) {
        const __m128i i = _mm_cvttps_epi32(v);
        const __m128i below = _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i)));
        const __m128i f = _mm_add_epi32(i, below);  // one less where v lies below its truncation
        whole = _mm_cvtepi32_ps(f);
        return f;
    };
    __m128 flx, fly;
    const __m128i ix = floor4(x, flx), iy = floor4(y, fly);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.ix), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.iy), iy);
    const __m128 fx = _mm_sub_ps(x, flx), fy = _mm_sub_ps(y, fly);
    const __m128 fxy = _mm_mul_ps(fx, fy), fx2 = _mm_mul_ps(fx, fx), fy2 = _mm_mul_ps(fy, fy);
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(static_cast<float>(kWeightOne));
    const auto q = [&](__m128 w) { return _mm_cvtps_epi32(_mm_mul_ps(w, one)); };
    const __m128i diag = q(fxy);
    const __m128i right = q(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(fx2, half), fxy), _mm_mul_ps(fx, half)));
    const __m128i left = q(_mm_sub_ps(_mm_mul_ps(fx2, half), _mm_mul_ps(fx, half)));
    const __m128i down = q(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(fy2, half), fxy), _mm_mul_ps(fy, half)));
    const __m128i up = q(_mm_sub_ps(_mm_mul_ps(fy2, half), _mm_mul_ps(fy, half)));
    __m128i base = _mm_sub_epi32(_mm_set1_epi32(kWeightOne), diag);
    base = _mm_sub_epi32(base, right);
    base = _mm_sub_epi32(base, left);
    base = _mm_sub_epi32(base, down);
    base = _mm_sub_epi32(base, up);
    const __m128i low = _mm_set1_epi32(0xFFFF);
    const auto pair = [&](__m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(a, low), _mm_slli_epi32(b, 16));
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(out.baseDiag), pair(base, diag));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.rightLeft), pair(right, left));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.downUp), pair(down, up));
}
#endif

}  // namespace kuvo
