/*
 * Turns a levels record into a 256-entry table and maps pixels through one table per colour.
 * BuildLevelsTable does not call IsValidLevels but limits its input itself, so points outside 0 to
 * 255 still give a usable curve. ApplyLevelsTables only looks values up and can be stopped after
 * each row.
 */
#include "Levels.h"

#include <cfloat>
#include <cmath>

namespace kuvo {

bool IsValidLevels(const LevelsRecord& r) {
    return r.inputBlack <= r.inputWhite && r.outputBlack <= r.outputWhite && r.gamma >= 0.1f - FLT_EPSILON &&
           r.gamma <= 10.0f - FLT_EPSILON;
}

void BuildLevelsTable(const LevelsRecord& r, uint8_t table[256]) {
    if (r.inputBlack == 0 && r.gamma == 1.0f && r.inputWhite == 255 && r.outputBlack == 0 &&
        r.outputWhite == 255) {
        for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
        return;
    }
    // Black points leave room for a white point above them; a white point near the top is 255.
    auto limitBlack = [](int32_t v) { return v < 0 ? 0 : v > 252 ? 253 : v; };
    auto limitWhite = [](int32_t v, int32_t black) {
        int32_t w = v > black + 1 ? v : black + 1;
        return w > 254 ? 255 : w;
    };
    // a is at most 253 and b at least a + 1, so span is never zero: black 260 with white 300
    // becomes 253 and 255.
    const int32_t a = limitBlack(r.inputBlack);
    const int32_t b = limitWhite(r.inputWhite, a);
    const float gamma = r.gamma < 0.1f ? 0.1f : r.gamma > 9.99f ? 9.99f : r.gamma;
    const int32_t e = limitBlack(r.outputBlack);
    const int32_t g = limitWhite(r.outputWhite, e);
    const float span = float(b - a);
    const float exponent = 1.0f / gamma;
    const float norm = std::pow(255.0f, exponent);
    for (int i = 0; i < 256; ++i) {
        // Black 100, white 200, gamma 1 and outputs 0 and 255 take i = 150 to x = 0.5, then 127.5,
        // cut to 127.
        float x = float(i > a ? i - a : 0) / span;
        float t = std::pow(255.0f * x, exponent) / norm;
        if (t > 1.0f) t = 1.0f;
        if (t < 0.0f) t = 0.0f;
        table[i] = uint8_t(int32_t(float(e) + t * float(g - e)));
    }
}

bool ApplyLevelsTables(const BgraRows& rows, const uint8_t red[256], const uint8_t green[256],
                       const uint8_t blue[256], const KernelProgress& progress) {
    if (!rows.bits || rows.width <= 0 || rows.height <= 0) return true;
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* p = rows.bits + ptrdiff_t(y) * rows.rowBytes;
        for (int32_t x = 0; x < rows.width; ++x, p += 4) {
            p[0] = blue[p[0]];
            p[1] = green[p[1]];
            p[2] = red[p[2]];
        }
        // A stop leaves the rows done so far mapped.
        if (!progress(int64_t(y + 1) * 100 / rows.height)) return false;
    }
    return true;
}

}  // namespace kuvo
