#pragma once
// The 24-bit BMP files the road reads as shots: written by its shot maker, by the road's tests
// and by the stitcher benchmark, from pixel rows of 3 ('BGR') or 4 ('BGRA') bytes. Header only,
// like DibFile.h: the road's shot maker includes it without linking the test support.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kuvo {

// Writes a bottom-up 24-bit BMP of width x height pixels. row(y) gives row y, top row first, as
// pixels of pixelBytes bytes each, blue, green and red first (a fourth byte is dropped).
template <class RowOf>
bool WriteBmp24(const std::string& path, int32_t width, int32_t height, size_t pixelBytes, RowOf row) {
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> bytes(54 + stride * size_t(height), 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, uint32_t(bytes.size()));
    put(10, 54);
    put(14, 40);
    put(18, uint32_t(width));
    put(22, uint32_t(height));
    bytes[26] = 1;
    bytes[28] = 24;
    put(34, uint32_t(stride * size_t(height)));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = row(y);
        uint8_t* to = &bytes[54 + size_t(height - 1 - y) * stride];
        for (int32_t x = 0; x < width; ++x) std::memcpy(to + size_t(x) * 3, from + size_t(x) * pixelBytes, 3);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace kuvo
