#include "runtime/FilterKernels.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace kuvo {

namespace {

constexpr float kSixth = 1.0f / 6.0f;
constexpr float kPercent = 0.01f;  // single precision, as the filter levels are scaled

uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

uint8_t RoundChannel(float unit) {
    // Half away from zero, then limited.
    long v = std::lround(unit * 255.0f);
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

uint8_t* Row(const BgraRows& rows, int32_t y) { return rows.bits + ptrdiff_t(y) * rows.rowBytes; }

bool Empty(const BgraRows& rows) { return !rows.bits || rows.width <= 0 || rows.height <= 0; }

// Runs an HSV adjustment over every pixel, row by row: the row is converted, changed and
// converted back at once, so no image-sized planes are needed.
template <class Adjust>
bool ForEachHsv(const BgraRows& rows, const KernelProgress& progress, Adjust adjust) {
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = Row(rows, y);
        for (int32_t x = 0; x < rows.width; ++x, p += 4) {
            Hsv hsv = RgbToHsv(p[2], p[1], p[0]);
            adjust(hsv);
            HsvToBgr(hsv, p);
        }
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
}

}  // namespace

Hsv RgbToHsv(uint8_t r, uint8_t g, uint8_t b) {
    // The largest channel (red when above both others, else green when above blue, else blue),
    // and which of the other two lies between; a tie for the middle makes that side's hue.
    int32_t max, mid, min;
    float hueOfMid;
    bool rising;  // the middle channel follows the largest in hue order (red, green, blue)
    if (r > g && r > b) {
        max = r, rising = g >= b, hueOfMid = 0.0f;
        mid = rising ? g : b, min = rising ? b : g;
        if (!rising) hueOfMid = 5.0f / 6.0f;
    } else if (g > b) {
        max = g, rising = b > r;
        mid = rising ? b : r, min = rising ? r : b;
        hueOfMid = rising ? 1.0f / 3.0f : kSixth;
    } else {
        max = b, rising = r > g;
        mid = rising ? r : g, min = rising ? g : r;
        hueOfMid = rising ? 2.0f / 3.0f : 0.5f;
    }
    Hsv hsv{0.0f, 0.0f, float(max) / 255.0f};
    if (max == 0 || max == min) return hsv;
    hsv.saturation = float(max - min) / float(max);
    float a = float(mid - min) / float(max - min) / 6.0f;
    hsv.hue = hueOfMid + (rising ? a : kSixth - a);
    return hsv;
}

void HsvToBgr(const Hsv& hsv, uint8_t* pixel) {
    float v = hsv.value, s = hsv.saturation, h = hsv.hue;
    if (v == 0.0f) {
        pixel[0] = pixel[1] = pixel[2] = 0;
        return;
    }
    if (s == 0.0f) {
        pixel[0] = pixel[1] = pixel[2] = RoundChannel(v);
        return;
    }
    float p = v * (1.0f - s);
    float red, green, blue;
    auto rising = [&](float start) { return p + (v - p) * (h - start) * 6.0f; };
    auto falling = [&](float start) { return v - (v - p) * (h - start) * 6.0f; };
    if (h < kSixth) {
        red = v, green = rising(0.0f), blue = p;
    } else if (h < 1.0f / 3.0f) {
        red = falling(kSixth), green = v, blue = p;
    } else if (h < 0.5f) {
        red = p, green = v, blue = rising(1.0f / 3.0f);
    } else if (h < 2.0f / 3.0f) {
        red = p, green = falling(0.5f), blue = v;
    } else if (h < 5.0f / 6.0f) {
        red = rising(2.0f / 3.0f), green = p, blue = v;
    } else {
        red = v, green = p, blue = falling(5.0f / 6.0f);
    }
    pixel[0] = RoundChannel(blue);
    pixel[1] = RoundChannel(green);
    pixel[2] = RoundChannel(red);
}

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
        for (int32_t x = 0; x < rows.width; ++x, p += 4) {
            uint8_t m = p[0] > p[1] ? p[0] : p[1];
            sum += p[2] > m ? p[2] : m;
        }
    }
    const float mean = float(double(sum) / (255.0 * double(rows.width) * double(rows.height)));
    const float scale = float(level + 100) * kPercent;
    return ForEachHsv(rows, progress, [&](Hsv& hsv) { hsv.value = mean + scale * (hsv.value - mean); });
}

bool ApplyHue(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    level = ClampFilterLevel(level, -180, 180);
    const float turn = float(level) * (1.0f / 360.0f);
    return ForEachHsv(rows, progress, [&](Hsv& hsv) {
        float h = hsv.hue + turn;
        if (h < 0.0f) h += 1.0f;
        else if (h > 1.0f) h -= 1.0f;
        hsv.hue = h;
    });
}

bool ApplySaturation(const BgraRows& rows, int32_t level, const KernelProgress& progress) {
    if (Empty(rows) || level == 0) return true;
    level = ClampFilterLevel(level, -100, 100);
    const float scale = 1.0f + float(level) * kPercent;
    return ForEachHsv(rows, progress, [&](Hsv& hsv) { hsv.saturation *= scale; });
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
