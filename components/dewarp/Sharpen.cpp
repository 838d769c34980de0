#include "dewarp/Sharpen.h"

#include <algorithm>
#include <cstring>

namespace kuvo {

void SharpenPixels(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                   int bpp) {
    if (width <= 0 || height <= 0) return;
    const int rowBytes = width * bpp;
    std::memcpy(dst, src, rowBytes);
    std::memcpy(dst + static_cast<intptr_t>(height - 1) * dstStride,
                src + static_cast<intptr_t>(height - 1) * srcStride, rowBytes);
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* s = src + static_cast<intptr_t>(y) * srcStride;
        uint8_t* d = dst + static_cast<intptr_t>(y) * dstStride;
        std::memcpy(d, s, bpp);
        std::memcpy(d + (width - 1) * bpp, s + (width - 1) * bpp, bpp);
        for (int x = 1; x < width - 1; ++x) {
            for (int k = 0; k < bpp; ++k) {
                const uint8_t* c = s + x * bpp + k;
                int sum = c[-bpp] + c[bpp] + c[-srcStride] + c[srcStride] + c[-srcStride - bpp] +
                          c[-srcStride + bpp] + c[srcStride - bpp] + c[srcStride + bpp];
                int value = std::max(0, 104 * c[0] - 5 * sum) >> 6;
                d[x * bpp + k] = static_cast<uint8_t>(std::min(value, 255));
            }
        }
    }
}

}  // namespace kuvo
