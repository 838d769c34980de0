#include "runtime/FilterKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kuvo {

namespace {

constexpr float kPercent = 0.01f;  // single precision, as the filter levels are scaled

uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

uint8_t* Row(const BgraRows& rows, int32_t y) { return rows.bits + ptrdiff_t(y) * rows.rowBytes; }

bool Empty(const BgraRows& rows) { return !rows.bits || rows.width <= 0 || rows.height <= 0; }

// Contrast keeps hue and saturation, so in the hexcone every channel c of a pixel whose largest
// channel is mx is scaled by one factor, s + a / mx (a picture's constant s and a): rounded half
// up and limited to 0..255. Single precision, the same operations in the same order for every
// pixel (four at a time with SSE2 where the target has it).
inline uint8_t ScaledChannel(float factor, float c) {
    float v = c * factor + 0.5f;
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return uint8_t(int32_t(v));
}

bool ScaleByLargest(const BgraRows& rows, const KernelProgress& progress, float s, float a) {
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128 vs = _mm_set1_ps(s), va = _mm_set1_ps(a);
        const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128i low = _mm_set1_epi32(0xFF), alpha = _mm_set1_epi32(int32_t(0xFF000000u));
        for (; x + 4 <= rows.width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
            const __m128i bi = _mm_and_si128(v, low);
            const __m128i gi = _mm_and_si128(_mm_srli_epi32(v, 8), low);
            const __m128i ri = _mm_and_si128(_mm_srli_epi32(v, 16), low);
            // The channels are below 256, so 16-bit maxima of the 32-bit lanes are exact.
            const __m128 mx = _mm_cvtepi32_ps(_mm_max_epi16(ri, _mm_max_epi16(bi, gi)));
            const __m128 factor = _mm_add_ps(vs, _mm_mul_ps(va, _mm_div_ps(one, _mm_max_ps(mx, one))));
            auto channel = [&](__m128i ci) {
                const __m128 r = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(ci), factor), half);
                return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(r, zero), top));
            };
            const __m128i out =
                _mm_or_si128(_mm_or_si128(_mm_and_si128(v, alpha), channel(bi)),
                             _mm_or_si128(_mm_slli_epi32(channel(gi), 8), _mm_slli_epi32(channel(ri), 16)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * x), out);
        }
#endif
        for (; x < rows.width; ++x) {
            uint8_t* q = p + 4 * x;
            const float mx = float(std::max(q[2], std::max(q[0], q[1])));
            const float factor = s + a * (1.0f / (mx > 1.0f ? mx : 1.0f));
            q[0] = ScaledChannel(factor, float(q[0]));
            q[1] = ScaledChannel(factor, float(q[1]));
            q[2] = ScaledChannel(factor, float(q[2]));
        }
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
}

}  // namespace

int32_t BrightnessFactor(int32_t level) {
    level = ClampFilterLevel(level, -100, 100);
    float f = 1.0f + float(level) * kPercent;
    return int32_t(64.0f * f);
}

int32_t SharpenStrength(int32_t level) {
    level = ClampPassLevel(level);
    if (level <= 0) return 0;
    const double ln5 = double(std::log(5.0f));  // single precision, as the series was tuned
    return int32_t(64.0 / ((1.0 - std::log(double(level)) / ln5) * 22.0 + 2.0));
}

int32_t ClampFilterLevel(int32_t level, int32_t lowest, int32_t highest) {
    return level < lowest ? lowest : level > highest ? highest : level;
}

int32_t ClampPassLevel(int32_t level) { return (level >= 5 || level < 0) ? 5 : level; }

bool ApplyBrightness(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    const int32_t k = BrightnessFactor(level);
    uint8_t table[256];
    for (int32_t c = 0; c < 256; ++c) table[c] = ClampByte((k * c) >> 6);
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        for (int32_t x = 0; x < rows.width; ++x, p += 4) {
            p[0] = table[p[0]];
            p[1] = table[p[1]];
            p[2] = table[p[2]];
        }
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
}

bool ApplyContrast(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    level = ClampFilterLevel(level, -100, 100);
    // The mean value is summed exactly in integers (value is the largest channel / 255): a float
    // running sum would lose the small terms on large images.
    uint64_t sum = 0;
    for (int32_t y = 0; y < rows.height; ++y) {
        const uint8_t* p = Row(rows, y);
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128i low = _mm_set1_epi32(0xFF), zero = _mm_setzero_si128();
        __m128i rowSum = zero;
        for (; x + 4 <= rows.width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
            const __m128i m = _mm_max_epu8(v, _mm_max_epu8(_mm_srli_epi32(v, 8), _mm_srli_epi32(v, 16)));
            rowSum = _mm_add_epi64(rowSum, _mm_sad_epu8(_mm_and_si128(m, low), zero));
        }
        uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), rowSum);
        sum += halves[0] + halves[1];
#endif
        for (; x < rows.width; ++x) {
            const uint8_t* q = p + 4 * x;
            const uint32_t m = std::max(q[2], std::max(q[0], q[1]));
            sum += m;
        }
    }
    const double mean = double(sum) / (255.0 * double(rows.width) * double(rows.height));
    const double scale = (level + 100) * 0.01;
    // Contrast keeps hue and saturation, so every channel follows the value in proportion: a
    // pixel whose largest channel is mx (value mx / 255) has each channel c scaled by
    // (mean + scale x (value - mean)) x 255 / mx, that is scale + 255 x mean x (1 - scale) / mx.
    return ScaleByLargest(rows, progress, float(scale), float(255.0 * mean * (1.0 - scale)));
}

namespace {

// Hue turns keep value and saturation: in the hexcone a pixel is its largest channel mx, its
// spread d = mx - smallest, and its hue h in sixths of the circle (0 red, 1 yellow, ... 5
// magenta). Each channel of the turned pixel is mx - d x clamp(min(k, 4 - k), 0, 1) with
// k = (n + h) mod 6 and n = 5 for red, 3 for green, 1 for blue; rounded half up. Single
// precision, the same operations in the same order for every pixel (four at a time with SSE2).
inline uint8_t TurnedChannel(float n, float h, float mx, float d) {
    float k = n + h;
    k = k >= 6.0f ? k - 6.0f : k;
    float t = std::min(k, 4.0f - k);
    t = std::min(std::max(t, 0.0f), 1.0f);
    return uint8_t(int32_t(mx - d * t + 0.5f));
}

bool TurnRows(const BgraRows& rows, float turn, const KernelProgress& progress) {
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128i low = _mm_set1_epi32(0xFF), alpha = _mm_set1_epi32(int32_t(0xFF000000u));
        const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), four = _mm_set1_ps(4.0f);
        const __m128 six = _mm_set1_ps(6.0f), zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f);
        const __m128 vturn = _mm_set1_ps(turn);
        // Where a is true b, else c.
        auto select = [](__m128 a, __m128 b, __m128 c) {
            return _mm_or_ps(_mm_and_ps(a, b), _mm_andnot_ps(a, c));
        };
        for (; x + 4 <= rows.width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
            const __m128i bi = _mm_and_si128(v, low);
            const __m128i gi = _mm_and_si128(_mm_srli_epi32(v, 8), low);
            const __m128i ri = _mm_and_si128(_mm_srli_epi32(v, 16), low);
            // The channels are below 256, so 16-bit maxima and minima of the 32-bit lanes are exact.
            const __m128i mxi = _mm_max_epi16(ri, _mm_max_epi16(bi, gi));
            const __m128i mni = _mm_min_epi16(ri, _mm_min_epi16(bi, gi));
            const __m128 b = _mm_cvtepi32_ps(bi), g = _mm_cvtepi32_ps(gi), r = _mm_cvtepi32_ps(ri);
            const __m128 mx = _mm_cvtepi32_ps(mxi), d = _mm_cvtepi32_ps(_mm_sub_epi32(mxi, mni));
            const __m128 inverse = _mm_div_ps(one, _mm_max_ps(d, one));
            const __m128 isRed = _mm_castsi128_ps(_mm_cmpeq_epi32(mxi, ri));
            const __m128 isGreen = _mm_castsi128_ps(_mm_cmpeq_epi32(mxi, gi));
            const __m128 hr = _mm_mul_ps(_mm_sub_ps(g, b), inverse);
            const __m128 hg = _mm_add_ps(two, _mm_mul_ps(_mm_sub_ps(b, r), inverse));
            const __m128 hb = _mm_add_ps(four, _mm_mul_ps(_mm_sub_ps(r, g), inverse));
            __m128 h = _mm_add_ps(select(isRed, hr, select(isGreen, hg, hb)), vturn);
            h = _mm_add_ps(h, _mm_and_ps(_mm_cmplt_ps(h, zero), six));
            h = _mm_sub_ps(h, _mm_and_ps(_mm_cmpge_ps(h, six), six));
            auto channel = [&](float n) {
                __m128 k = _mm_add_ps(_mm_set1_ps(n), h);
                k = _mm_sub_ps(k, _mm_and_ps(_mm_cmpge_ps(k, six), six));
                __m128 t = _mm_min_ps(k, _mm_sub_ps(four, k));
                t = _mm_min_ps(_mm_max_ps(t, zero), one);
                return _mm_cvttps_epi32(_mm_add_ps(_mm_sub_ps(mx, _mm_mul_ps(d, t)), half));
            };
            const __m128i out = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(v, alpha), channel(1.0f)),
                _mm_or_si128(_mm_slli_epi32(channel(3.0f), 8), _mm_slli_epi32(channel(5.0f), 16)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * x), out);
        }
#endif
        for (; x < rows.width; ++x) {
            uint8_t* q = p + 4 * x;
            const int32_t bi = q[0], gi = q[1], ri = q[2];
            const int32_t mxi = std::max(ri, std::max(bi, gi)), mni = std::min(ri, std::min(bi, gi));
            const float b = float(bi), g = float(gi), r = float(ri), mx = float(mxi), d = float(mxi - mni);
            const float inverse = 1.0f / std::max(d, 1.0f);
            float h = mxi == ri   ? (g - b) * inverse
                      : mxi == gi ? 2.0f + (b - r) * inverse
                                  : 4.0f + (r - g) * inverse;
            h = h + turn;
            h = h < 0.0f ? h + 6.0f : h;
            h = h >= 6.0f ? h - 6.0f : h;
            q[0] = TurnedChannel(1.0f, h, mx, d);
            q[1] = TurnedChannel(3.0f, h, mx, d);
            q[2] = TurnedChannel(5.0f, h, mx, d);
        }
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
}

}  // namespace

bool ApplyHue(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    level = ClampFilterLevel(level, -180, 180);
    // The turn in sixths of the circle, in [0, 6).
    const float turn = float(level < 0 ? level + 360 : level) / 60.0f;
    return TurnRows(rows, turn, progress);
}

bool ApplySaturation(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    level = ClampFilterLevel(level, -100, 100);
    // Saturation x k (k = 1 + level / 100) moves every channel c of a pixel whose largest channel
    // is mx to mx - k x (mx - c): in 16-bit fixed point with 6 fraction bits, rounded half up and
    // limited to 0..255 (four pixels at a time with SSE2 where the target has it).
    const int32_t k14 = ((100 + level) * 16384 + 50) / 100;  // k x 2^14, at most 2^15
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), k = _mm_set1_epi16(int16_t(uint16_t(k14)));
        const __m128i round = _mm_set1_epi16(32), alpha = _mm_set1_epi32(int32_t(0xFF000000u));
        auto half = [&](__m128i c) {  // two pixels as eight 16-bit lanes b g r a b g r a
            const __m128i m =
                _mm_max_epi16(c, _mm_max_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xC9), 0xC9),
                                               _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xD2), 0xD2)));
            const __m128i scaled =
                _mm_mulhi_epu16(_mm_slli_epi16(_mm_sub_epi16(m, c), 8), k);  // k x (mx - c) x 64
            return _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(m, 6), scaled), round), 6);
        };
        for (; x + 4 <= rows.width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
            const __m128i out =
                _mm_packus_epi16(half(_mm_unpacklo_epi8(v, zero)), half(_mm_unpackhi_epi8(v, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * x),
                             _mm_or_si128(_mm_and_si128(v, alpha), _mm_andnot_si128(alpha, out)));
        }
#endif
        for (; x < rows.width; ++x) {
            uint8_t* q = p + 4 * x;
            const int32_t m01 = q[0] > q[1] ? q[0] : q[1];
            const int32_t mx = q[2] > m01 ? q[2] : m01;
            for (int c = 0; c < 3; ++c) {
                const int32_t scaled = int32_t((uint32_t((mx - q[c]) << 8) * uint32_t(k14)) >> 16);
                const int32_t v = ((mx << 6) - scaled + 32) >> 6;
                q[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
}

namespace {

// The 3 x 3 neighbourhood filters read each row as it was before the pass: a window of the
// original rows above, at and below the current one.
template <class PixelFn>
bool NeighbourhoodPass(const BgraRows& rows, const KernelProgress& progress, int64_t den, int64_t passOffset,
                       PixelFn fn) {
    const size_t bytes = size_t(rows.width) * 4;
    std::vector<uint8_t> window(bytes * 2);
    uint8_t* above = window.data();
    uint8_t* centre = window.data() + bytes;
    std::memcpy(above, Row(rows, 0), bytes);
    std::memcpy(centre, Row(rows, 1), bytes);
    for (int32_t y = 1; y + 1 < rows.height; ++y) {
        uint8_t* out = Row(rows, y);
        const uint8_t* below = Row(rows, y + 1);  // not changed yet
        for (int32_t x = 1; x + 1 < rows.width; ++x) {
            size_t o = size_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                size_t l = o - 4 + c, m = o + c, r = o + 4 + c;
                int32_t ring =
                    above[l] + above[m] + above[r] + centre[l] + centre[r] + below[l] + below[m] + below[r];
                out[m] = fn(centre[m], ring);
            }
        }
        std::swap(above, centre);
        std::memcpy(centre, below, bytes);
        if (!progress(int64_t(y) * 100 / den + passOffset)) return false;
    }
    return true;
}

}  // namespace

bool ApplySharpen(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    const int32_t d = SharpenStrength(level);
    const int32_t centreWeight = 64 + 8 * d;
    if (rows.width >= 3 && rows.height >= 3) {
        bool done = NeighbourhoodPass(rows, progress, rows.height - 1, 0, [&](int32_t c, int32_t ring) {
            return ClampByte((c * centreWeight - d * ring) >> 6);
        });
        if (!done) return false;
    }
    // Images under 3 x 3 have no inner pixels; the run still ends at 100.
    return progress(100);
}

bool ApplyBlur(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    const int32_t passes = ClampPassLevel(level);
    if (rows.width >= 3 && rows.height >= 3) {
        const int64_t den = int64_t(passes) * (rows.height - 1);
        for (int32_t p = 0; p < passes; ++p) {
            bool done = NeighbourhoodPass(rows, progress, den, int64_t(100) * p / passes,
                                          [](int32_t c, int32_t ring) { return uint8_t((c + ring) / 9); });
            if (!done) return false;
        }
    }
    return progress(100);
}

}  // namespace kuvo
