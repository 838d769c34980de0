#pragma once
// Pixel format codes: the indexed formats are the plain numbers 1, 4 and 8; every other format is
// a four-character code with its first character in the most significant byte. 0 is no format.
#include <cstdint>

#include "object/Result.h"

namespace kuvo {

typedef uint32_t PixelFormat;

constexpr PixelFormat kNoFormat = 0;
constexpr PixelFormat kFormat1 = 1;  // palette index, 8 pixels a byte, leftmost in the top bit
constexpr PixelFormat kFormat4 = 4;  // palette index, 2 pixels a byte, left pixel in the high nibble
constexpr PixelFormat kFormat8 = 8;  // palette index, one byte
constexpr PixelFormat kFormatY211 = FourCC("Y211");
constexpr PixelFormat kFormatL555 = FourCC("L555");  // LE word: blue 0-4, green 5-9, red 10-14
constexpr PixelFormat kFormatL565 = FourCC("L565");  // LE word: blue 0-4, green 5-10, red 11-15
constexpr PixelFormat kFormat5551 = FourCC("5551");
constexpr PixelFormat kFormat2vuy = FourCC("2vuy");
constexpr PixelFormat kFormatUYVY = FourCC("UYVY");
constexpr PixelFormat kFormatYVYU = FourCC("YVYU");
constexpr PixelFormat kFormatY411 = FourCC("Y411");
constexpr PixelFormat kFormatYuvs = FourCC("yuvs");
constexpr PixelFormat kFormatYuvu = FourCC("yuvu");
constexpr PixelFormat kFormat24BG = FourCC("24BG");  // bytes blue, green, red
constexpr PixelFormat kFormatBGRA = FourCC("BGRA");  // bytes blue, green, red, alpha
constexpr PixelFormat kFormatARGB = FourCC("ARGB");
constexpr PixelFormat kFormatRGBA = FourCC("RGBA");
constexpr PixelFormat kFormatABGR = FourCC("ABGR");

// Bits per pixel of a format; 0 for a value that is no known format.
int32_t PixelFormatBits(PixelFormat format);

// The default format of a bit depth: 1, 4, 8 unchanged, 16 'L565', 24 '24BG', 32 'BGRA', else 0.
PixelFormat BitsToPixelFormat(int32_t bits);

// True for the four 32-bit codes, which the converter reads and writes alike.
bool IsFormat32(PixelFormat format);

}  // namespace kuvo
