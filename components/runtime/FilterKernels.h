#pragma once
// Pixel kernels of the colour and sharpness filters, over 'BGRA' rows (bytes blue, green, red,
// alpha; alpha is never changed). Rows are visited from the lowest address on, in steps of
// rowBytes. Every kernel reports progress after each row and stops at once when the progress
// function answers false; it then returns false and the rows done stay changed.
#include <cstddef>
#include <cstdint>

#include "runtime/KernelProgress.h"

namespace kuvo {

struct BgraRows {
    uint8_t* bits;       // first pixel of the row at the lowest address
    ptrdiff_t rowBytes;  // distance from one row to the next in memory
    int32_t width;
    int32_t height;
};

// Hue, saturation and value, each 0..1, of the hexcone model.
struct Hsv {
    float hue;
    float saturation;
    float value;
};
Hsv RgbToHsv(uint8_t red, uint8_t green, uint8_t blue);
// Channels x 255 rounded half away from zero and limited to 0..255, into bytes 0 (blue), 1, 2.
void HsvToBgr(const Hsv& hsv, uint8_t* pixel);

// The fixed-point factor (scale 64) by which brightness level L (-100..100) scales each channel.
int32_t BrightnessFactor(int32_t level);
// The neighbour weight d of sharpen level L (1..5): 2, 4, 7, 12, 31.
int32_t SharpenStrength(int32_t level);
// Levels outside the range act as the nearest end; sharpen and blur take 5 for any level above 5
// and for negative ones.
int32_t ClampFilterLevel(int32_t level, int32_t lowest, int32_t highest);
int32_t ClampPassLevel(int32_t level);

// Each returns true when it ran to the end (also when there was nothing to do: level 0, no
// width or height) and false when stopped through the progress function.
bool ApplyBrightness(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplyContrast(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplyHue(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplySaturation(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplySharpen(const BgraRows& rows, int32_t level, const KernelProgress& progress);
bool ApplyBlur(const BgraRows& rows, int32_t level, const KernelProgress& progress);

}  // namespace kuvo
