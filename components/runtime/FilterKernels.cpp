#include "runtime/FilterKernels.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

namespace kuvo {

namespace {

constexpr float kPercent = 0.01f;  // single precision, as the filter levels are scaled

uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

uint8_t* Row(const BgraRows& rows, int32_t y) { return rows.bits + ptrdiff_t(y) * rows.rowBytes; }

bool Empty(const BgraRows& rows) { return !rows.bits || rows.width <= 0 || rows.height <= 0; }

// Contrast and saturation keep the hue, so in the hexcone every channel c of a pixel whose
// largest channel is mx becomes a function of (mx, c) alone: a 256 x 256 table built per call.
template <class ChannelFn>
bool MapByLargestChannel(const BgraRows& rows, const KernelProgress& progress, ChannelFn fn) {
    std::vector<uint8_t> table(256 * 256);
    for (int32_t mx = 0; mx < 256; ++mx)
        for (int32_t c = 0; c <= mx; ++c) table[size_t(mx) * 256 + c] = fn(mx, c);
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        for (int32_t x = 0; x < rows.width; ++x, p += 4) {
            // One load and one store per pixel.
            uint32_t v;
            std::memcpy(&v, p, 4);
            const uint32_t b = v & 0xFF, g = (v >> 8) & 0xFF, r = (v >> 16) & 0xFF;
            const uint32_t m01 = b > g ? b : g;
            const uint8_t* t = &table[size_t(r > m01 ? r : m01) * 256];
            v = (v & 0xFF000000u) | t[b] | uint32_t(t[g]) << 8 | uint32_t(t[r]) << 16;
            std::memcpy(p, &v, 4);
        }
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
}

// Hue turns keep value and saturation: the largest and smallest channels keep their values and
// only the middle one and the roles change. The hexagon sector of a pixel (0 red to yellow,
// 1 yellow to green, ... 5 magenta to red) from three comparisons, r >= g, g >= b, r >= b:
constexpr int8_t kSectorOfOrder[8] = {3, -1, 2, 1, 4, 5, -1, 0};
// Which of {largest, middle, smallest} each of blue, green, red is in a sector.
constexpr uint8_t kRoles[6][3] = {{2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
// Hue positions are fixed point: one sector is 2^24.
constexpr int32_t kSectorShift = 24;
constexpr int32_t kSector = 1 << kSectorShift;

struct Reciprocals {
    uint32_t of[256];  // 2^24 / d rounded; 0 for d = 0
    Reciprocals() {
        of[0] = 0;
        for (uint32_t d = 1; d < 256; ++d) of[d] = (uint32_t(kSector) + d / 2) / d;
    }
};
const Reciprocals kReciprocals;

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
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = (v & 0xFF000000u) | table[v & 0xFF] | uint32_t(table[(v >> 8) & 0xFF]) << 8 |
                uint32_t(table[(v >> 16) & 0xFF]) << 16;
            std::memcpy(p, &v, 4);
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
        for (int32_t x = 0; x < rows.width; ++x, p += 4) {
            uint8_t m = p[0] > p[1] ? p[0] : p[1];
            sum += p[2] > m ? p[2] : m;
        }
    }
    const double mean = double(sum) / (255.0 * double(rows.width) * double(rows.height));
    const double scale = (level + 100) * 0.01;
    // Contrast keeps hue and saturation, so every channel follows the value in proportion: a
    // pixel whose largest channel is mx (value mx / 255) has each channel c scaled by
    // (mean + scale x (value - mean)) x 255 / mx.
    return MapByLargestChannel(rows, progress, [&](int32_t mx, int32_t c) -> uint8_t {
        if (mx == 0) return 0;
        const double value = mean + scale * (mx / 255.0 - mean);
        const double v = c * value * 255.0 / mx;
        return v <= 0.0 ? 0 : v >= 254.5 ? 255 : uint8_t(int32_t(v + 0.5));
    });
}

namespace {

// A pixel of sector o with d = largest - smallest and n = middle - smallest, turned by `turn`
// (fixed point, in [0, 6) sectors): what each of blue, green and red lies above the smallest
// channel afterwards, one byte each (blue lowest).
inline uint32_t TurnedHue(int32_t o, int32_t d, int32_t n, int32_t turn) {
    // Masks rather than branches: the sectors of neighbouring pixels are unpredictable.
    const int32_t oddIn = -(o & 1);
    const uint32_t share = uint32_t((n & ~oddIn) | ((d - n) & oddIn)) * kReciprocals.of[d];
    int32_t h = o * kSector + int32_t(share) + turn;
    h -= (6 * kSector) & -int32_t(h >= 6 * kSector);
    h -= (6 * kSector) & -int32_t(h >= 6 * kSector);
    const int32_t sector = h >> kSectorShift;
    const uint32_t f = uint32_t(h & (kSector - 1));
    const uint32_t oddOut = 0u - uint32_t(sector & 1);
    const uint32_t part = (f & ~oddOut) | ((uint32_t(kSector) - f) & oddOut);
    const uint32_t offset = (uint32_t(d) * part + (1u << (kSectorShift - 1))) >> kSectorShift;
    // Largest, middle, smallest above the smallest: d, offset, 0; placed by the new sector's roles.
    const uint32_t above = uint32_t(d) | offset << 8;
    const uint8_t* roles = kRoles[sector];
    return ((above >> (8 * roles[0])) & 0xFF) | ((above >> (8 * roles[1])) & 0xFF) << 8 |
           ((above >> (8 * roles[2])) & 0xFF) << 16;
}

template <bool kTabled>
bool TurnRows(const BgraRows& rows, const uint32_t* table, int32_t turn, const KernelProgress& progress) {
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        for (int32_t x = 0; x < rows.width; ++x, p += 4) {
            const int32_t b = p[0], g = p[1], r = p[2];
            const int32_t gb = g ^ ((g ^ b) & -int32_t(g < b));  // max(g, b)
            const int32_t gs = b ^ ((g ^ b) & -int32_t(g < b));  // min(g, b)
            const int32_t mx = r ^ ((r ^ gb) & -int32_t(r < gb));
            const int32_t mn = r ^ ((r ^ gs) & -int32_t(r > gs));
            const int32_t d = mx - mn;  // grey (0) gets no share and stays as it is
            const int32_t o = kSectorOfOrder[(r >= g) << 2 | (g >= b) << 1 | (r >= b)];
            const int32_t n = r + g + b - mx - mn - mn;
            const uint32_t e = kTabled ? table[(size_t(o) * 256 + size_t(d)) * 256 + size_t(n)]
                                       : TurnedHue(o, d, n, turn);
            p[0] = uint8_t(mn + (e & 0xFF));
            p[1] = uint8_t(mn + ((e >> 8) & 0xFF));
            p[2] = uint8_t(mn + (e >> 16));
        }
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
}

}  // namespace

bool ApplyHue(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    level = ClampFilterLevel(level, -180, 180);
    // The turn in sixths of the circle (level / 60) as a fixed-point position in [0, 6).
    int32_t turn = int32_t(std::lround(level / 60.0 * kSector));
    if (turn < 0) turn += 6 * kSector;
    // Large pictures look the answers up in a table of every (sector, d, n), built per call;
    // small ones compute the same function for each pixel.
    if (int64_t(rows.width) * rows.height < (int64_t(1) << 18)) return TurnRows<false>(rows, nullptr, turn, progress);
    std::vector<uint32_t> table(size_t(6) * 256 * 256);
    for (int32_t o = 0; o < 6; ++o)
        for (int32_t d = 0; d < 256; ++d)
            for (int32_t n = 0; n <= d; ++n) table[(size_t(o) * 256 + d) * 256 + n] = TurnedHue(o, d, n, turn);
    return TurnRows<true>(rows, table.data(), turn, progress);
}

bool ApplySaturation(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    level = ClampFilterLevel(level, -100, 100);
    // Saturation x (1 + level / 100) moves every channel c of a pixel whose largest channel is
    // mx to mx - (1 + level / 100) x (mx - c): exact in hundredths, rounded half away from zero.
    const int32_t k100 = 100 + level;
    return MapByLargestChannel(rows, progress, [k100](int32_t mx, int32_t c) -> uint8_t {
        const int32_t v100 = 100 * mx - k100 * (mx - c);
        const int32_t v = v100 <= 0 ? 0 : (v100 + 50) / 100;
        return uint8_t(v > 255 ? 255 : v);
    });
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
                int32_t ring = above[l] + above[m] + above[r] + centre[l] + centre[r] + below[l] + below[m] +
                               below[r];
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
