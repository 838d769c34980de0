#pragma once
// A device-independent bitmap written as a BMP file, for the outside image tools that check what
// a test drew or decoded. Header only: the test kits and benchmarks that do not link kvo_testing
// include it too.
#include <windows.h>

#include <cstdio>
#include <string>

namespace kuvo::testing {

// Writes the file header, then the bitmap's header with its colour table or masks (infoBytes in
// all) and its pixel bits. False when the file cannot be written whole.
inline bool WriteDibFile(const std::string& path, const void* info, size_t infoBytes, const void* bits,
                         size_t bitsBytes) {
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = DWORD(sizeof file + infoBytes);
    file.bfSize = DWORD(sizeof file + infoBytes + bitsBytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 &&
                    std::fwrite(info, 1, infoBytes, f) == infoBytes &&
                    std::fwrite(bits, 1, bitsBytes, f) == bitsBytes;
    return std::fclose(f) == 0 && ok;
}

}  // namespace kuvo::testing
