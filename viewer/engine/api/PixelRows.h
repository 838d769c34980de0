#pragma once
// Rows of 24-bit pixels widened to 32 bits (blue, green, red, a zero byte), as the display
// driver would widen them on the way to a 32-bit screen, but 8 or 4 pixels a step where the
// processor shuffles bytes (chosen at run time), one at a time elsewhere.
#include <cstdint>

namespace kuvo::viewer {

enum class WidenKernel { kPlain, kSsse3, kAvx2 };

// The widest kernel the processor runs, asked once.
WidenKernel BestWidenKernel();

// Widens `rows` rows of `width` pixels from `from` (3 bytes a pixel) into `to` (4 bytes a
// pixel); neither buffer is read or written past a row's pixels.
void WidenRows(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int width, int rows,
               WidenKernel kernel = BestWidenKernel());

}  // namespace kuvo::viewer
