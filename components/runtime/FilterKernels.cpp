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
// channel is mx is scaled by one factor, s + a / mx (a picture's constant s and a): rounded to
// the nearest level and limited to 0..255. A product that is exactly half way in single precision
// goes to the even level (the processor's own rounding, one instruction); that is rare and stays
// within half a level either way. Single precision, the same operations in the same order for
// every pixel (eight at a time with SSE2 where the target has it).
inline uint8_t ScaledChannel(float factor, float c) {
    float v = std::nearbyint(c * factor);
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return uint8_t(int32_t(v));
}

#if defined(__SSE2__)
struct ContrastConstants {
    __m128 s, a;
};

// Four pixels' blue, green, red, alpha as 32-bit integers, each channel rounded but not yet limited
// (the packing limits it to 0..255: c x factor stays far below 2^31).
inline void ScaleFour(__m128i v, const ContrastConstants& k, __m128i out[4]) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i bi = _mm_and_si128(v, low);
    const __m128i gi = _mm_and_si128(_mm_srli_epi32(v, 8), low);
    const __m128i ri = _mm_and_si128(_mm_srli_epi32(v, 16), low);
    // The channels are below 256, so 16-bit maxima of the 32-bit lanes are exact.
    const __m128 mx = _mm_cvtepi32_ps(_mm_max_epi16(ri, _mm_max_epi16(bi, gi)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 factor = _mm_add_ps(k.s, _mm_mul_ps(k.a, _mm_div_ps(one, _mm_max_ps(mx, one))));
    auto channel = [&](__m128i ci) { return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(ci), factor)); };
    out[0] = channel(bi);
    out[1] = channel(gi);
    out[2] = channel(ri);
    out[3] = _mm_srli_epi32(v, 24);
}
#endif

bool ScaleByLargest(const BgraRows& rows, const KernelProgress& progress, float s, float a) {
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        int32_t x = 0;
#if defined(__SSE2__)
        const ContrastConstants k{_mm_set1_ps(s), _mm_set1_ps(a)};
        for (; x + 8 <= rows.width; x += 8) {
            __m128i* at = reinterpret_cast<__m128i*>(p + 4 * x);
            __m128i first[4], second[4];
            ScaleFour(_mm_loadu_si128(at), k, first);
            ScaleFour(_mm_loadu_si128(at + 1), k, second);
            // Saturating packs: 32 to 16 bits signed, then 16 to 8 bits unsigned, limit to 0..255.
            const __m128i bg =
                _mm_packus_epi16(_mm_packs_epi32(first[0], second[0]), _mm_packs_epi32(first[1], second[1]));
            const __m128i ra =
                _mm_packus_epi16(_mm_packs_epi32(first[2], second[2]), _mm_packs_epi32(first[3], second[3]));
            // b0..b7 g0..g7 and r0..r7 a0..a7 back into pixels.
            const __m128i br = _mm_unpacklo_epi8(bg, ra), ga = _mm_unpackhi_epi8(bg, ra);
            _mm_storeu_si128(at, _mm_unpacklo_epi8(br, ga));
            _mm_storeu_si128(at + 1, _mm_unpackhi_epi8(br, ga));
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
        int32_t x = 0;
#if defined(__SSE2__)
        // (k x c) >> 6 in 16-bit lanes, four pixels at a time: k <= 128, so k x c fits, and the
        // unsigned saturating pack limits to 255. Alpha is multiplied by 64, which keeps it.
        const __m128i zero = _mm_setzero_si128();
        const __m128i factor =
            _mm_setr_epi16(int16_t(k), int16_t(k), int16_t(k), 64, int16_t(k), int16_t(k), int16_t(k), 64);
        for (; x + 4 <= rows.width; x += 4) {
            __m128i* at = reinterpret_cast<__m128i*>(p + 4 * x);
            const __m128i v = _mm_loadu_si128(at);
            const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), factor), 6);
            const __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), factor), 6);
            _mm_storeu_si128(at, _mm_packus_epi16(low, high));
        }
#endif
        for (uint8_t* q = p + 4 * x; x < rows.width; ++x, q += 4) {
            q[0] = table[q[0]];
            q[1] = table[q[1]];
            q[2] = table[q[2]];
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
        auto largest = [&](const __m128i* at) {  // four pixels' largest channels, one per 32-bit lane
            const __m128i v = _mm_loadu_si128(at);
            return _mm_and_si128(_mm_max_epu8(v, _mm_max_epu8(_mm_srli_epi32(v, 8), _mm_srli_epi32(v, 16))),
                                 low);
        };
        __m128i rowSum = zero;
        // Sixteen pixels at a time, their largest channels packed into one register of bytes; the
        // rows ahead are asked for early, as this pass only reads.
        for (; x + 16 <= rows.width; x += 16) {
            const __m128i* at = reinterpret_cast<const __m128i*>(p + 4 * x);
            _mm_prefetch(reinterpret_cast<const char*>(at) + 1024, _MM_HINT_T0);
            const __m128i m = _mm_packus_epi16(_mm_packs_epi32(largest(at), largest(at + 1)),
                                               _mm_packs_epi32(largest(at + 2), largest(at + 3)));
            rowSum = _mm_add_epi64(rowSum, _mm_sad_epu8(m, zero));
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
// smallest mn and its spread d = mx - mn; its hue is a sector s of the colour hexagon (0 red to
// yellow, 1 yellow to green, ... 5 magenta to red) and a position u = 0..d inside it, the middle
// channel being mn + u in the even sectors and mx - u in the odd ones. A turn by a whole number
// of degrees is a whole number of sectors and a number f of sixtieths of a sector, so the
// turned position u + f x d / 60 is computed exactly in integers: it passes into the next sector
// when u + floor(f x d / 60) reaches d, and the new middle channel is rounded half up, which is
// a rounding up of the sixtieths in the even sectors (mn + ...) and a rounding down in the odd
// ones (mx - ...). The largest and smallest channels keep their values; only the middle one and
// the roles change.
struct HueTurn {
    int32_t sectors;    // 0..5
    int32_t sixtieths;  // 0..59
};

// Which channel is the largest, the middle and the smallest in each sector, for blue, green and
// red: 0 the largest, 1 the middle, 2 the smallest.
constexpr uint8_t kTurnRoles[6][3] = {{2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 2, 1}, {1, 2, 0}};

inline void TurnPixel(uint8_t* q, const HueTurn& turn) {
    const int32_t b = q[0], g = q[1], r = q[2];
    const int32_t mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b)), d = mx - mn;
    int32_t s, u;
    if (mx == r)
        s = g >= b ? 0 : 5, u = g >= b ? g - b : d + g - b;
    else if (mx == g)
        s = r > b ? 1 : 2, u = r > b ? d + b - r : b - r;
    else
        s = g > r ? 3 : 4, u = g > r ? d + r - g : r - g;
    const int32_t f = turn.sixtieths * d;
    const int32_t carry = u + f / 60 >= d ? 1 : 0;
    s = (s + turn.sectors + carry) % 6;
    const bool odd = (s & 1) != 0;
    const int32_t e = u - carry * d + (f + (odd ? 29 : 30)) / 60;
    const int32_t channel[3] = {mx, odd ? mx - e : mn + e, mn};
    q[0] = uint8_t(channel[kTurnRoles[s][0]]);
    q[1] = uint8_t(channel[kTurnRoles[s][1]]);
    q[2] = uint8_t(channel[kTurnRoles[s][2]]);
}

#if defined(__SSE2__)
// floor(x / 60) for 0 <= x < 2^14 as (x * kBy60) >> 20.
constexpr int32_t kBy60 = 17477;
constexpr bool ExactSixtieths() {
    for (int32_t x = 0; x < (1 << 14); ++x)
        if ((x * kBy60) >> 20 != x / 60) return false;
    return true;
}
static_assert(ExactSixtieths(), "the sixtieths of a sector must divide exactly");

// floor(f x d / 60) for d = 0..255 as (d * m) >> 16 with m = ceil(f x 2^16 / 60): the error of m
// stays below 1/60 over that range.
constexpr int32_t SixtiethsFactor(int32_t f) { return (f * 65536 + 59) / 60; }
constexpr bool ExactFraction() {
    for (int32_t f = 0; f < 60; ++f)
        for (int32_t d = 0; d < 256; ++d)
            if ((d * SixtiethsFactor(f)) >> 16 != f * d / 60) return false;
    return true;
}
static_assert(ExactFraction(), "the carry into the next sector must be exact");

// Sixteen pixels: the channels taken apart into planes of bytes, turned, and put back together.
inline void TurnSixteen(uint8_t* p, const HueTurn& turn) {
    __m128i* at = reinterpret_cast<__m128i*>(p);
    const __m128i v0 = _mm_loadu_si128(at), v1 = _mm_loadu_si128(at + 1);
    const __m128i v2 = _mm_loadu_si128(at + 2), v3 = _mm_loadu_si128(at + 3);
    __m128i t0 = _mm_unpacklo_epi8(v0, v1), t1 = _mm_unpackhi_epi8(v0, v1);
    __m128i t2 = _mm_unpacklo_epi8(v2, v3), t3 = _mm_unpackhi_epi8(v2, v3);
    __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
    t0 = _mm_unpacklo_epi8(u0, u1), t1 = _mm_unpackhi_epi8(u0, u1);
    t2 = _mm_unpacklo_epi8(u2, u3), t3 = _mm_unpackhi_epi8(u2, u3);
    const __m128i b = _mm_unpacklo_epi64(t0, t2), g = _mm_unpackhi_epi64(t0, t2);
    const __m128i r = _mm_unpacklo_epi64(t1, t3), a = _mm_unpackhi_epi64(t1, t3);

    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    const __m128i mx = _mm_max_epu8(r, _mm_max_epu8(g, b)), mn = _mm_min_epu8(r, _mm_min_epu8(g, b));
    const __m128i d = _mm_sub_epi8(mx, mn);
    // Signed comparisons of the channels moved by 128 order them as unsigned bytes.
    const __m128i bias = _mm_set1_epi8(-128);
    const __m128i bs = _mm_xor_si128(b, bias), gs = _mm_xor_si128(g, bias), rs = _mm_xor_si128(r, bias);
    const __m128i bAboveG = _mm_cmpgt_epi8(bs, gs), rAboveB = _mm_cmpgt_epi8(rs, bs);
    const __m128i gAboveR = _mm_cmpgt_epi8(gs, rs);
    const __m128i redMax = _mm_cmpeq_epi8(mx, r);
    const __m128i greenMax = _mm_andnot_si128(redMax, _mm_cmpeq_epi8(mx, g));
    const __m128i notBlueMax = _mm_or_si128(redMax, greenMax);
    auto pick = [&](__m128i ifRed, __m128i ifGreen, __m128i ifBlue) {
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(redMax, ifRed), _mm_and_si128(greenMax, ifGreen)),
                            _mm_andnot_si128(notBlueMax, ifBlue));
    };
    // Red largest: sector 0 (u = g - b) or 5; green: 1 or 2 (u = b - r); blue: 3 or 4 (u = r - g);
    // in the odd sectors u counts down from the sector's start, hence + d.
    const __m128i s = pick(_mm_and_si128(bAboveG, _mm_set1_epi8(5)), _mm_add_epi8(_mm_set1_epi8(2), rAboveB),
                           _mm_add_epi8(_mm_set1_epi8(4), gAboveR));
    const __m128i u = pick(_mm_add_epi8(_mm_sub_epi8(g, b), _mm_and_si128(bAboveG, d)),
                           _mm_add_epi8(_mm_sub_epi8(b, r), _mm_and_si128(rAboveB, d)),
                           _mm_add_epi8(_mm_sub_epi8(r, g), _mm_and_si128(gAboveR, d)));

    const __m128i dLow = _mm_unpacklo_epi8(d, zero), dHigh = _mm_unpackhi_epi8(d, zero);
    const __m128i factor = _mm_set1_epi16(int16_t(SixtiethsFactor(turn.sixtieths)));
    const __m128i whole = _mm_packus_epi16(_mm_mulhi_epu16(dLow, factor), _mm_mulhi_epu16(dHigh, factor));
    const __m128i left = _mm_sub_epi8(d, whole);
    const __m128i carry = _mm_cmpeq_epi8(_mm_max_epu8(u, left), u);  // u + whole >= d
    __m128i sector = _mm_sub_epi8(_mm_add_epi8(s, _mm_set1_epi8(int8_t(turn.sectors))), carry);
    sector = _mm_sub_epi8(sector, _mm_and_si128(_mm_cmpgt_epi8(sector, _mm_set1_epi8(5)), _mm_set1_epi8(6)));
    const __m128i odd = _mm_cmpeq_epi8(_mm_and_si128(sector, one), one);

    // The sixtieths f x d rounded: (f x d + 30) / 60 in the even sectors, (f x d + 29) / 60 in the odd.
    const __m128i f = _mm_set1_epi16(int16_t(turn.sixtieths)), thirty = _mm_set1_epi16(30);
    const __m128i by60 = _mm_set1_epi16(int16_t(kBy60));
    auto rounded = [&](__m128i dHalf, __m128i oddHalf) {
        const __m128i x = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dHalf, f), thirty), oddHalf);
        return _mm_srli_epi16(_mm_mulhi_epu16(x, by60), 4);
    };
    const __m128i step = _mm_packus_epi16(rounded(dLow, _mm_unpacklo_epi8(odd, odd)),
                                          rounded(dHigh, _mm_unpackhi_epi8(odd, odd)));
    const __m128i e = _mm_add_epi8(_mm_sub_epi8(u, _mm_and_si128(carry, d)), step);
    const __m128i mid =
        _mm_or_si128(_mm_and_si128(odd, _mm_sub_epi8(mx, e)), _mm_andnot_si128(odd, _mm_add_epi8(mn, e)));

    // The roles by sector (see kTurnRoles): each channel is the middle one unless the sector makes
    // it the largest or the smallest.
    const __m128i in0 = _mm_cmpeq_epi8(sector, zero), in1 = _mm_cmpeq_epi8(sector, one);
    const __m128i in2 = _mm_cmpeq_epi8(sector, _mm_set1_epi8(2)),
                  in3 = _mm_cmpeq_epi8(sector, _mm_set1_epi8(3));
    const __m128i in4 = _mm_cmpeq_epi8(sector, _mm_set1_epi8(4)),
                  in5 = _mm_cmpeq_epi8(sector, _mm_set1_epi8(5));
    auto role = [&](__m128i largest, __m128i notSmallest) {
        return _mm_min_epu8(_mm_max_epu8(mid, _mm_and_si128(largest, mx)), _mm_or_si128(notSmallest, mn));
    };
    const __m128i nb = role(_mm_or_si128(in3, in4), _mm_cmpgt_epi8(sector, one));
    const __m128i ng = role(_mm_or_si128(in1, in2), _mm_cmplt_epi8(sector, _mm_set1_epi8(4)));
    const __m128i nr = role(_mm_or_si128(in0, in5), _mm_cmpeq_epi8(_mm_or_si128(in2, in3), zero));

    const __m128i bgLow = _mm_unpacklo_epi8(nb, ng), bgHigh = _mm_unpackhi_epi8(nb, ng);
    const __m128i raLow = _mm_unpacklo_epi8(nr, a), raHigh = _mm_unpackhi_epi8(nr, a);
    _mm_storeu_si128(at, _mm_unpacklo_epi16(bgLow, raLow));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi16(bgLow, raLow));
    _mm_storeu_si128(at + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
    _mm_storeu_si128(at + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
}
#endif

}  // namespace

bool ApplyHue(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    level = ClampFilterLevel(level, -180, 180);
    const int32_t degrees = level < 0 ? level + 360 : level;  // 1..359
    const HueTurn turn{degrees / 60, degrees % 60};
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        int32_t x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= rows.width; x += 16) TurnSixteen(p + 4 * x, turn);
#endif
        for (; x < rows.width; ++x) TurnPixel(p + 4 * x, turn);
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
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
