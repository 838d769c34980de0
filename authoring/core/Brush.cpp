// The brush tip and its preview picture.
#include "core/Brush.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kuvo {

namespace {

// The digits 0 to 9 in a 6 x 10 cell, one string a row ('#' dark): the program draws them
// itself, so the preview needs no bitmap resource.
const char* const kGlyphs[10][10] = {
    {"      ", " ###  ", "#   # ", "#  ## ", "# # # ", "##  # ", "#   # ", " ###  ", "      ", "      "},
    {"      ", "  #   ", " ##   ", "  #   ", "  #   ", "  #   ", "  #   ", " ###  ", "      ", "      "},
    {"      ", " ###  ", "#   # ", "    # ", "   #  ", "  #   ", " #    ", "##### ", "      ", "      "},
    {"      ", "##### ", "   #  ", "  #   ", "   #  ", "    # ", "#   # ", " ###  ", "      ", "      "},
    {"      ", "   #  ", "  ##  ", " # #  ", "#  #  ", "##### ", "   #  ", "   #  ", "      ", "      "},
    {"      ", "##### ", "#     ", "####  ", "    # ", "    # ", "#   # ", " ###  ", "      ", "      "},
    {"      ", "  ##  ", " #    ", "#     ", "####  ", "#   # ", "#   # ", " ###  ", "      ", "      "},
    {"      ", "##### ", "    # ", "   #  ", "  #   ", " #    ", " #    ", " #    ", "      ", "      "},
    {"      ", " ###  ", "#   # ", "#   # ", " ###  ", "#   # ", "#   # ", " ###  ", "      ", "      "},
    {"      ", " ###  ", "#   # ", "#   # ", " #### ", "    # ", "   #  ", " ##   ", "      ", "      "},
};

// A COLORREF carries red in its low byte, so the bytes are picked one by one into blue, green,
// red, alpha order. The alpha is set to 0xFF because a system colour carries none.
void PutColour(uint8_t* p, COLORREF c) {
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
    p[3] = 0xFF;
}

}  // namespace

Brush::Brush(const uint8_t previewColour[4], uint32_t diameter, uint32_t hardness, const Size& previewSize)
    : diameter_(diameter), hardness_(hardness), previewSize_(previewSize) {
    // The size is taken from the member: the parameter is a pointer despite its [4], and its
    // sizeof would be that of a pointer.
    std::memcpy(previewColour_, previewColour, sizeof previewColour_);
    RegisterInterface(IID_kvIUnknown, static_cast<kvIBrush*>(this));
    RegisterInterface(IID_kvIBrush, static_cast<kvIBrush*>(this));
    BuildTip();
}

Brush::~Brush() = default;

kvResult Brush::GetDiameter(uint32_t* diameter) {
    if (!diameter) return kNullPointer;
    *diameter = diameter_;
    return kOk;
}

kvResult Brush::GetHardness(uint32_t* hardness) {
    if (!hardness) return kNullPointer;
    *hardness = hardness_;
    return kOk;
}

// The table is lent, not copied: d rows of d entries, row after row, owned by the brush. A rebuild
// that succeeds replaces it, so a pointer fetched earlier dangles after a setter has run,
// SetPreviewSize included. kFail means that no tip has been built yet, as after construction with
// diameter 0.
kvResult Brush::GetTipValues(int32_t** values) {
    if (!values) return kNullPointer;
    if (!values_) return kFail;
    *values = values_.get();
    return kOk;
}

kvResult Brush::GetTipWeights(float** weights) {
    if (!weights) return kNullPointer;
    if (!weights_) return kFail;
    *weights = weights_.get();
    return kOk;
}

void Brush::SetDiameter(uint32_t diameter) {
    diameter_ = diameter;
    BuildTip();
}

void Brush::SetHardness(uint32_t hardness) {
    hardness_ = hardness;
    BuildTip();
}

void Brush::SetPreviewSize(const Size& size) {
    previewSize_ = size;
    BuildTip();
}

// Fills both tables from the distance of each pixel's centre to the tip's centre: full weight up
// to the radius w, then a quadratic fall to 0 at the rim r, and 0 outside it. The preview is
// redrawn from the result.
bool Brush::BuildTip() {
    const uint32_t d = diameter_;
    if (d == 0) return false;
    const size_t count = size_t(d) * d;
    // New arrays first: the old ones are let go only once the new tip exists.
    std::unique_ptr<float[]> weights(new float[count]);
    std::unique_ptr<int32_t[]> values(new int32_t[count]);
    const float r = float(d) * 0.5f;
    const float r2 = r * r;
    // Hardness works as a percentage of the radius less 2 pixels, so at 100 a soft rim 2 pixels
    // wide remains. With d = 20 and hardness 50, r is 10 and w is 4. Below a radius of 2, w turns
    // negative and no pixel gets the full weight.
    const float w = float(hardness_) * 0.01f * (r - 2.0f);
    for (uint32_t i = 0; i < d; ++i) {
        for (uint32_t j = 0; j < d; ++j) {
            const float dy = r - (float(i) + 0.5f);
            const float dx = r - (float(j) + 0.5f);
            const float d2 = dy * dy + dx * dx;
            float weight = 0.0f;
            if (d2 <= r2) {
                const float dist = std::sqrt(d2);
                if (dist <= w) {
                    weight = 1.0f;
                } else {
                    // This is (1 - v/r) squared, with v running from 0 at w to r at the rim. For r
                    // = 10, w = 4 and a distance of 7, v is 5 and the weight 0.25. The division is
                    // sound because w < dist <= r holds in this branch.
                    const float v = r / (r - w) * (dist - w);
                    weight = std::min(1.0f, v * v / r2 - 2.0f * v / r + 1.0f);
                }
            }
            weights[size_t(i) * d + j] = weight;
            // The same weight in fixed point with 16 fraction bits: 1.0 becomes 65536 and 0.25
            // becomes 16384.
            values[size_t(i) * d + j] = int32_t(weight * 65536.0f);
        }
    }
    weights_ = std::move(weights);
    values_ = std::move(values);
    // Set before DrawPreview, which uses it as the row length of weights_.
    tipSize_ = d;
    DrawPreview();
    return true;
}

// Draws the strip on the first call and keeps it, so its colours are the system colours of that
// moment.
const BufferPixmap& Brush::GetDigits() {
    if (digits_.GetWidth() == 0) {
        digits_.Create(70, 10, kFormatBGRA);
        // Dark glyphs on the button face, as the palette around them.
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        const COLORREF dark = GetSysColor(COLOR_BTNTEXT);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 70; ++x) {
                // Column 6 of each 7-pixel step is the gap between glyphs. For x = 37, g is 5 and
                // col is 2: the third column of the digit 5.
                const int g = x / 7, col = x % 7;
                const bool ink = col < 6 && kGlyphs[g][y][col] == '#';
                PutColour(digits_.GetPixelAddress(x, y), ink ? dark : face);
            }
    }
    return digits_;
}

// Draws the tip at its own size when it leaves a pixel free on either side, else shrunk with its
// diameter written below. It reads weights_ and so must run after the tables are in place.
void Brush::DrawPreview() {
    const int32_t W = previewSize_.width, H = previewSize_.height;
    if (W <= 0 || H <= 0) {
        preview_.FreeBits();
        return;
    }
    preview_.Create(W, H, kFormatBGRA);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) std::memcpy(preview_.GetPixelAddress(x, y), previewColour_, 4);
    const int32_t D = int32_t(diameter_);
    int32_t cx = W / 2, cy = H / 2;
    int32_t n = D;
    float scale = 1.0f;
    // Signed sizes throughout: a preview smaller than 2 x 16 would wrap the limits in unsigned
    // arithmetic and let the drawing below run outside the picture.
    if (D > std::min(W, H) - 2) {
        // The lowest 14 rows are kept for the number. A 64 x 64 preview of diameter 100 gives n =
        // 48 and scale = 2.08. When n is not positive the loops below draw no tip, and the zero
        // scale avoids dividing by it.
        n = std::min(W, H - 14) - 2;
        scale = n > 0 ? float(D) / float(n) : 0.0f;
        const BufferPixmap& digits = GetDigits();
        const int k = D > 99 ? 3 : 2;
        int32_t x = (7 * k + W) / 2;
        // Digits come lowest first, so x steps left from the right end of the centred number. For
        // 100 in a width of 64, x starts at 42 and the digits land at 35, 28 and 21.
        for (uint32_t rest = uint32_t(D); rest; rest /= 10) {
            x -= 7;
            preview_.CopyPixels(digits, Point(x, H - 12),
                                Rect(7 * int32_t(rest % 10), 0, 7 * int32_t(rest % 10) + 6, 10));
        }
        cy = n / 2 + 2;
    }
    const int32_t half = n / 2;
    const int32_t c = int32_t(float(diameter_) * 0.5f);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t py = cy + j - half;
        if (py < 0 || py >= H) continue;
        // Maps a preview row back to a table row around the centre c; the clamp keeps rounding at
        // the edges inside the table.
        const int32_t sr = std::clamp(int32_t(float(j - half) * scale + float(c)), 0, D - 1);
        for (int32_t k = 0; k < n; ++k) {
            const int32_t px = cx + k - half;
            if (px < 0 || px >= W) continue;
            const int32_t sc = std::clamp(int32_t(float(k - half) * scale + float(c)), 0, D - 1);
            const float w = weights_[size_t(sr) * tipSize_ + sc];
            uint8_t* p = preview_.GetPixelAddress(px, py);
            // Darkens the background towards black by the weight: a byte of 200 under weight 0.25
            // becomes 150. Alpha is left as it was.
            for (int b = 0; b < 3; ++b)
                p[b] = uint8_t(std::floor(float(previewColour_[b]) * (1.0f - w) + 0.5f));
        }
    }
    for (int32_t y = 0; y < H; ++y) std::memset(preview_.GetPixelAddress(W - 1, y), 0, 4);
    for (int32_t x = 0; x < W - 1; ++x) std::memset(preview_.GetPixelAddress(x, H - 1), 0, 4);
}

}  // namespace kuvo
