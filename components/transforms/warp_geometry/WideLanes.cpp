#include "WideLanes.h"

#if defined(KUVO_WIDE_LANES)
#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "dewarp/ProcessorFeatures.h"

namespace kuvo {
namespace wide {

namespace {
std::atomic<int> g_override{-1};  // -1: as the processor says; 0: off (tests)
}

bool Enabled() {
    static const bool avx2 = HasAVX2() == 1;
    return avx2 && g_override.load(std::memory_order_relaxed) != 0;
}

void SetEnabled(bool on) { g_override.store(on ? -1 : 0, std::memory_order_relaxed); }

// ---- The 256-bit code ----
// Everything from here to the end of the region runs only after Enabled(); the one-pixel samplers
// it falls back on are inlined from PixelRows.h.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// The source as the eight-lane sums read it: a lane is summed here when its base point lies at
// least three columns and one row inside (the three reads of 16 bytes around it stay within
// the image's own pixels) and the rows' offsets fit 32 bits.
struct Source {
    const uint8_t* bits = nullptr;
    ptrdiff_t rowBytes = 0;
    __m256i xLow, xHigh, yLow, yHigh, stride;
    bool usable = false;
};

Source SourceOf(const PixelRows& s) {
    Source r;
    r.bits = s.bits;
    r.rowBytes = s.rowBytes;
    const int64_t span =
        (s.rowBytes < 0 ? -s.rowBytes : s.rowBytes) * int64_t(s.height) + 4 * int64_t(s.width);
    r.usable =
        !s.Empty() && s.bytesPerPixel == 4 && s.width >= 8 && s.height >= 3 && span < (int64_t(1) << 31);
    r.xLow = _mm256_set1_epi32(2);
    r.xHigh = _mm256_set1_epi32(s.width - 3);
    r.yLow = _mm256_setzero_si256();
    r.yHigh = _mm256_set1_epi32(s.height - 1);
    r.stride = _mm256_set1_epi32(static_cast<int32_t>(s.rowBytes));
    return r;
}

// SixPointWeights of eight positions: the float operations of Weights4, lane by lane, and the
// pairs the sums below multiply: (left, base), (down, diagonal), (right, up).
struct Weights {
    __m256i ix, iy, leftBase, downDiag, rightUp;
    int sane;
};

// floor() of each lane, as an integer and as a float.
__attribute__((always_inline)) inline __m256i Floor8(__m256 v, __m256& whole) {
    const __m256i i = _mm256_cvttps_epi32(v);
    const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_cvtepi32_ps(i), _CMP_LT_OS));
    const __m256i f = _mm256_add_epi32(i, below);  // one less where v lies below its truncation
    whole = _mm256_cvtepi32_ps(f);
    return f;
}
__attribute__((always_inline)) inline __m256i Quantize8(__m256 w) {
    return _mm256_cvtps_epi32(_mm256_mul_ps(w, _mm256_set1_ps(static_cast<float>(interpolate::kWeightOne))));
}
__attribute__((always_inline)) inline __m256i Pair8(__m256i a, __m256i b) {
    return _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA);
}

__attribute__((always_inline)) inline Weights WeightsOf(__m256 x, __m256 y) {
    Weights out;
    const __m256 limit = _mm256_set1_ps(1.0e8f), absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    out.sane = _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(x, absMask), limit, _CMP_LT_OS),
                                                _mm256_cmp_ps(_mm256_and_ps(y, absMask), limit, _CMP_LT_OS)));
    __m256 flx, fly;
    out.ix = Floor8(x, flx);
    out.iy = Floor8(y, fly);
    const __m256 fx = _mm256_sub_ps(x, flx), fy = _mm256_sub_ps(y, fly);
    const __m256 fxy = _mm256_mul_ps(fx, fy), fx2 = _mm256_mul_ps(fx, fx), fy2 = _mm256_mul_ps(fy, fy);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i diag = Quantize8(fxy);
    const __m256i right =
        Quantize8(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(fx2, half), fxy), _mm256_mul_ps(fx, half)));
    const __m256i left = Quantize8(_mm256_sub_ps(_mm256_mul_ps(fx2, half), _mm256_mul_ps(fx, half)));
    const __m256i down =
        Quantize8(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(fy2, half), fxy), _mm256_mul_ps(fy, half)));
    const __m256i up = Quantize8(_mm256_sub_ps(_mm256_mul_ps(fy2, half), _mm256_mul_ps(fy, half)));
    __m256i base = _mm256_sub_epi32(_mm256_set1_epi32(interpolate::kWeightOne), diag);
    base = _mm256_sub_epi32(base, right);
    base = _mm256_sub_epi32(base, left);
    base = _mm256_sub_epi32(base, down);
    base = _mm256_sub_epi32(base, up);
    out.leftBase = Pair8(left, base);
    out.downDiag = Pair8(down, diag);
    out.rightUp = Pair8(right, up);
    return out;
}

// Bit l set where lane l can be summed by Sums.
__attribute__((always_inline)) inline int Inside(const Source& s, const Weights& w) {
    const __m256i in = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(w.ix, s.xLow), _mm256_cmpgt_epi32(s.xHigh, w.ix)),
        _mm256_and_si256(_mm256_cmpgt_epi32(w.iy, s.yLow), _mm256_cmpgt_epi32(s.yHigh, w.iy)));
    return _mm256_movemask_ps(_mm256_castsi256_ps(in)) & w.sane;
}

__attribute__((always_inline)) inline __m256i Both(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The six-point sums of pixels k and k + 4 (low and high half of the result), four 32-bit
// sums each. Three reads a pixel: 16 bytes of the base row from the left point (left, base,
// right), 16 of the row below from the base column (down, diagonal) and 16 of the row above
// ending with the up point; the last two are blended into one register, and byte shuffles put
// each pair of points channel by channel into 16-bit pairs for one multiply-add by the pair of
// their weights. The integer sums are exactly those of the one-pixel sampler.
template <int K>
__attribute__((always_inline)) inline __m256i PairSums(const uint8_t* bits, ptrdiff_t rb, const int32_t* off,
                                                       const Weights& w, __m256i pairs01, __m256i pairs23) {
    const uint8_t* a = bits + off[K];
    const uint8_t* b = bits + off[K + 4];
    const __m256i row = Both(a - 4, b - 4);                // left, base, right, -
    const __m256i below = Both(a + rb, b + rb);            // down, diagonal, -, -
    const __m256i above = Both(a - rb - 12, b - rb - 12);  // -, -, -, up
    const __m256i around = _mm256_blend_epi32(_mm256_blend_epi32(below, row, 0x44), above, 0x88);
    const __m256i lb = _mm256_shuffle_epi32(w.leftBase, K * 0x55);
    const __m256i dd = _mm256_shuffle_epi32(w.downDiag, K * 0x55);
    const __m256i ru = _mm256_shuffle_epi32(w.rightUp, K * 0x55);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(row, pairs01), lb),
                                         _mm256_madd_epi16(_mm256_shuffle_epi8(around, pairs01), dd));
    return _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(around, pairs23), ru));
}

// The eight lanes' pixels in order, each sum truncated (plus one half first when kRounded) and
// limited to 0..255, as interpolate::Truncated does.
template <bool kRounded>
__attribute__((always_inline)) inline __m256i Sums(const Source& s, const Weights& w) {
    const int8_t z = -128;  // a zero byte
    const __m256i pairs01 = _mm256_setr_epi8(0, z, 4, z, 1, z, 5, z, 2, z, 6, z, 3, z, 7, z, 0, z, 4, z, 1, z,
                                             5, z, 2, z, 6, z, 3, z, 7, z);
    const __m256i pairs23 = _mm256_setr_epi8(8, z, 12, z, 9, z, 13, z, 10, z, 14, z, 11, z, 15, z, 8, z, 12,
                                             z, 9, z, 13, z, 10, z, 14, z, 11, z, 15, z);
    alignas(32) int32_t off[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(off),
                       _mm256_add_epi32(_mm256_mullo_epi32(w.iy, s.stride), _mm256_slli_epi32(w.ix, 2)));
    __m256i r0 = PairSums<0>(s.bits, s.rowBytes, off, w, pairs01, pairs23);
    __m256i r1 = PairSums<1>(s.bits, s.rowBytes, off, w, pairs01, pairs23);
    __m256i r2 = PairSums<2>(s.bits, s.rowBytes, off, w, pairs01, pairs23);
    __m256i r3 = PairSums<3>(s.bits, s.rowBytes, off, w, pairs01, pairs23);
    if (kRounded) {
        const __m256i half = _mm256_set1_epi32(interpolate::kWeightOne / 2);
        r0 = _mm256_add_epi32(r0, half);
        r1 = _mm256_add_epi32(r1, half);
        r2 = _mm256_add_epi32(r2, half);
        r3 = _mm256_add_epi32(r3, half);
    }
    const int bits = interpolate::kWeightBits;
    // Halves: pixels 0-3 and 4-7 after the two packs.
    const __m256i w01 = _mm256_packs_epi32(_mm256_srai_epi32(r0, bits), _mm256_srai_epi32(r1, bits));
    const __m256i w23 = _mm256_packs_epi32(_mm256_srai_epi32(r2, bits), _mm256_srai_epi32(r3, bits));
    return _mm256_packus_epi16(w01, w23);
}

// Bit l set where lane l's position is not sane or its nearest pixel (RoundHalfAway of each
// coordinate) lies outside a source of limit[0] x limit[1] pixels.
__attribute__((always_inline)) inline int Unreachable(__m256 x, __m256 y, const __m256i* limit) {
    const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
    const __m256 limitF = _mm256_set1_ps(1.0e8f),
                 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 sane = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(x, absMask), limitF, _CMP_LT_OS),
                                      _mm256_cmp_ps(_mm256_and_ps(y, absMask), limitF, _CMP_LT_OS));
    const __m256i nx = _mm256_cvttps_epi32(
        _mm256_blendv_ps(_mm256_add_ps(x, half), _mm256_sub_ps(x, half), _mm256_cmp_ps(x, zero, _CMP_LT_OS)));
    const __m256i ny = _mm256_cvttps_epi32(
        _mm256_blendv_ps(_mm256_add_ps(y, half), _mm256_sub_ps(y, half), _mm256_cmp_ps(y, zero, _CMP_LT_OS)));
    const __m256i minus = _mm256_set1_epi32(-1);
    const __m256i in =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(nx, minus), _mm256_cmpgt_epi32(limit[0], nx)),
                         _mm256_and_si256(_mm256_cmpgt_epi32(ny, minus), _mm256_cmpgt_epi32(limit[1], ny)));
    return ~_mm256_movemask_ps(_mm256_and_ps(sane, _mm256_castsi256_ps(in))) & 0xFF;
}

// The one-pixel sampler of the job for one column.
__attribute__((always_inline)) inline void OnePixel(const SampleJob& job, float x, float y, uint8_t* pixel) {
    switch (job.kind) {
        case Sampler::kClamping:
            InterpolateClamping(*job.source, FloatPoint{x, y}, pixel);
            break;
        case Sampler::kWrapping:
            InterpolateWrapping(*job.source, job.wrapX, FloatPoint{x, y}, pixel);
            break;
        case Sampler::kMasked:
            InterpolateMasked(*job.source, job.mask, FloatPoint{x, y}, pixel);
            break;
    }
}

template <Sampler kKind>
void SampleAs(const SampleJob& job, const float* x, const float* y, const uint8_t* skip, int32_t count,
              uint8_t* out) {
    const Source s = SourceOf(*job.source);
    // The masked sampler sums without limits only where no mask is given.
    const bool sums = s.usable && (kKind != Sampler::kMasked || !job.mask);
    const __m256i keep = _mm256_set1_epi32(kKind == Sampler::kWrapping ? -1 : 0x00FFFFFF);
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const bool fourBytes = !job.source->Empty() && job.source->bytesPerPixel == 4;
    const __m256i nearLimit[2] = {_mm256_set1_epi32(job.source->width),
                                  _mm256_set1_epi32(job.source->height)};
    if (s.usable && kKind != Sampler::kClamping) {
        // The chunk's reads asked for ahead of its sums, three lanes of eight (neighbouring lanes
        // mostly share their lines), so that the memory works on many of them at once: the
        // wrapping and masked samplers' rows run across their sources (the clamping ones' jobs,
        // measured, run as fast or faster without).
        const ptrdiff_t rb = s.rowBytes;
        for (int32_t k = 0; k + 8 <= count; k += 8) {
            if (skip[k / 8] == 0xFF) continue;
            alignas(32) int32_t off[8];
            const __m256i ix = _mm256_cvttps_epi32(_mm256_loadu_ps(x + k));
            const __m256i iy = _mm256_cvttps_epi32(_mm256_loadu_ps(y + k));
            _mm256_store_si256(reinterpret_cast<__m256i*>(off),
                               _mm256_add_epi32(_mm256_mullo_epi32(iy, s.stride), _mm256_slli_epi32(ix, 2)));
            for (int l : {0, 4, 7}) {
                const char* a = reinterpret_cast<const char*>(s.bits) + off[l];
                _mm_prefetch(a - rb, _MM_HINT_T0);
                _mm_prefetch(a, _MM_HINT_T0);
                _mm_prefetch(a + rb, _MM_HINT_T0);
            }
        }
    }
    int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        int skipped = skip[j / 8];
        if (skipped == 0xFF) continue;
        const __m256 xv = _mm256_loadu_ps(x + j), yv = _mm256_loadu_ps(y + j);
        if (kKind == Sampler::kMasked) {
            // The masked sampler leaves a pixel whose nearest point (rounded half away from zero)
            // lies outside the source, or whose position is far outside or not a number.
            skipped |= Unreachable(xv, yv, nearLimit);
            if (skipped == 0xFF) continue;
        }
        const Weights w = WeightsOf(xv, yv);
        uint8_t* pixels = out + 4 * static_cast<ptrdiff_t>(j);
        const int inside = Inside(s, w);
        if (sums && (inside & ~skipped & 0xFF) != 0) {
            // The lanes inside are summed here; those near the edges, outside or not numbers are
            // left to the one-pixel samplers below.
            Weights summedAt = w;
            if (inside != 0xFF) {
                // Lanes not summed read at a point inside (column 3 of row 1), not at their own.
                const __m256i in =
                    _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(inside), laneBits), laneBits);
                summedAt.ix = _mm256_blendv_epi8(_mm256_set1_epi32(3), w.ix, in);
                summedAt.iy = _mm256_blendv_epi8(_mm256_set1_epi32(1), w.iy, in);
            }
            const __m256i value = _mm256_and_si256(Sums<kKind == Sampler::kMasked>(s, summedAt), keep);
            const int summed = inside & ~skipped & 0xFF;
            if (summed == 0xFF) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), value);
            } else {
                const __m256i painted =
                    _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(summed), laneBits), laneBits);
                _mm256_maskstore_epi32(reinterpret_cast<int*>(pixels), painted, value);
            }
            skipped |= summed;
            if (skipped == 0xFF) continue;
        }
        if (!fourBytes) {
            for (int l = 0; l < 8; ++l)
                if (!(skipped & (1 << l))) OnePixel(job, x[j + l], y[j + l], pixels + 4 * l);
            continue;
        }
        // The one-pixel samplers with the lanes' weights (those of SixPointWeights to the bit).
        alignas(32) int32_t ix[8], iy[8], baseDiag[8], rightLeft[8], downUp[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix), w.ix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(iy), w.iy);
        _mm256_store_si256(reinterpret_cast<__m256i*>(baseDiag),
                           _mm256_blend_epi16(_mm256_srli_epi32(w.leftBase, 16), w.downDiag, 0xAA));
        _mm256_store_si256(reinterpret_cast<__m256i*>(rightLeft),
                           _mm256_blend_epi16(w.rightUp, _mm256_slli_epi32(w.leftBase, 16), 0xAA));
        _mm256_store_si256(reinterpret_cast<__m256i*>(downUp),
                           _mm256_blend_epi16(w.downDiag, w.rightUp, 0xAA));
        for (int l = 0; l < 8; ++l) {
            if (skipped & (1 << l)) continue;
            uint8_t* pixel = pixels + 4 * l;
            if (!(w.sane & (1 << l))) {
                if (kKind != Sampler::kMasked) std::memset(pixel, 0, 4);
                continue;
            }
            SixPointWeights lane;
            lane.ix = ix[l];
            lane.iy = iy[l];
            lane.baseDiag = baseDiag[l];
            lane.rightLeft = rightLeft[l];
            lane.downUp = downUp[l];
            if (kKind == Sampler::kClamping)
                InterpolateClamping(*job.source, lane, pixel);
            else if (kKind == Sampler::kWrapping)
                InterpolateWrapping(*job.source, job.wrapX, lane, pixel);
            else
                InterpolateMasked(*job.source, job.mask, FloatPoint{x[j + l], y[j + l]}, lane, pixel);
        }
    }
    for (; j < count; ++j)
        if (!(skip[j / 8] & (1 << (j % 8)))) OnePixel(job, x[j], y[j], out + 4 * static_cast<ptrdiff_t>(j));
}

}  // namespace

void Sample(const SampleJob& job, const float* x, const float* y, const uint8_t* skip, int32_t count,
            uint8_t* out) {
    switch (job.kind) {
        case Sampler::kClamping:
            SampleAs<Sampler::kClamping>(job, x, y, skip, count, out);
            break;
        case Sampler::kWrapping:
            SampleAs<Sampler::kWrapping>(job, x, y, skip, count, out);
            break;
        case Sampler::kMasked:
            SampleAs<Sampler::kMasked>(job, x, y, skip, count, out);
            break;
    }
    _mm256_zeroupper();
}

#pragma GCC pop_options

}  // namespace wide
}  // namespace kuvo
#endif
