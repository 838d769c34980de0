#pragma once
// Pixel kernels of the colour and sharpness filters, over 'BGRA' rows (bytes blue, green, red,
// alpha; alpha is never changed). Rows are visited from `bits` on, in steps of rowBytes (negative
// when a bottom-up pixmap is viewed top row first). Every kernel reports progress after each row and stops at
// once when the progress function answers false; it then returns false and the rows done stay changed.
#include <cstddef>
#include <cstdint>

#include "runtime/KernelProgress.h"

namespace kuvo {

struct BgraRows {
    uint8_t* bits;       // first pixel of the first row visited
    ptrdiff_t rowBytes;  // from one row to the next (may be negative)
    int32_t width;
    int32_t height;
};

// The fixed-point factor (scale 64) by which brightness level L (-100..100) scales each channel.
int32_t BrightnessFactor(int32_t level);
// The neighbour weight d of sharpen level L (1..5): 2, 4, 7, 12, 31.
int32_t SharpenStrength(int32_t level);
// Levels outside the range act as the nearest end; sharpen and blur take 5 for any level above 5
// and for negative ones.
int32_t ClampFilterLevel(int32_t level, int32_t lowest, int32_t highest);
int32_t ClampPassLevel(int32_t level);

// Contrast, hue and saturation work in the hexcone hue, saturation and value model (value is the
// largest channel / 255): contrast stretches the value about the picture's mean value, hue turns
// by the level in degrees, saturation scales by 1 + level / 100; results are rounded half
// up (contrast: to the nearest, a product exactly half way in single precision to the even
// level) and limited to 0..255. Each keeps what the model keeps, so contrast and saturation are
// computed per channel from the largest channel, and hue from the largest, the spread and the
// position on the colour hexagon.
// Each returns true when it ran to the end (also when there was nothing to do: level 0, no
// width or height) and false when stopped through the progress function.
bool ApplyBrightness(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplyContrast(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplyHue(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplySaturation(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplySharpen(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplyBlur(const BgraRows& rows, int32_t level, const KernelProgress& progress);

}  // namespace kuvo
