/*
 * Guards and shrinks pixel images for the image-format code. Size limits are checked as plain
 * numbers, pixmap creation turns exceptions into a false return, and the reduction builds its
 * target through that creation step, then fills it in one pass over the source rows.
 */
#include "ImageFormat.h"

#include <algorithm>
#include <vector>

namespace kuvo {

kvResult CheckImageSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return kFail;
    if (width > kMaxImageSide || height > kMaxImageSide) return kOutOfMemory;
    // Sides are at most 65535 here, so the product cannot overflow; 65535 x 4096 passes, 65535 x
    // 4097 is refused.
    if (uint64_t(width) * uint64_t(height) > kMaxImagePixels) return kOutOfMemory;
    return kOk;
}

bool CreateBgra(BufferPixmap& pixmap, int32_t width, int32_t height) noexcept {
    try {
        return pixmap.Create(width, height, kFormatBGRA, nullptr, true);
    } catch (...) {
        // An exception leaving a noexcept function would end the process.
        return false;
    }
}

kvResult ReduceToFit(const BufferPixmap& source, int32_t side, BufferPixmap& out) {
    const int32_t w = source.GetWidth(), h = source.GetHeight();
    if (w <= 0 || h <= 0 || source.GetBytesPerPixel() != 4) return kFail;
    int32_t tw = w, th = h;
    if (w > side || h > side) {
        if (w >= h) {
            tw = side;
            // Rounded to nearest: 400 x 300 for side 128 gives (38400 + 200) / 400 = 96. A 1000 x
            // 2 strip gives 0, hence the clamp below.
            th = int32_t((int64_t(h) * side + w / 2) / w);
        } else {
            th = side;
            tw = int32_t((int64_t(w) * side + h / 2) / h);
        }
        if (tw < 1) tw = 1;
        if (th < 1) th = 1;
    }
    if (!CreateBgra(out, tw, th)) return kOutOfMemory;
    // Each target pixel averages the source pixels whose footprint starts inside it.
    std::vector<uint32_t> sum(size_t(tw) * 4);
    std::vector<uint32_t> count(static_cast<size_t>(tw));
    std::vector<int32_t> column(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x) column[size_t(x)] = int32_t(int64_t(x) * tw / w);
    int32_t sy = 0;
    for (int32_t ty = 0; ty < th; ++ty) {
        std::fill(sum.begin(), sum.end(), 0u);
        std::fill(count.begin(), count.end(), 0u);
        // sy runs on between target rows, so each source row is summed once; the last end equals
        // h.
        const int32_t end = int32_t((int64_t(ty) + 1) * h / th);
        for (; sy < end; ++sy) {
            const uint8_t* p = source.GetPixelAddress(0, sy);
            for (int32_t x = 0; x < w; ++x, p += 4) {
                const size_t t = size_t(column[size_t(x)]);
                for (int k = 0; k < 4; ++k) sum[4 * t + k] += p[k];
                ++count[t];
            }
        }
        uint8_t* q = out.GetPixelAddress(0, ty);
        for (int32_t x = 0; x < tw; ++x, q += 4) {
            const uint32_t n = count[size_t(x)] ? count[size_t(x)] : 1;
            for (int k = 0; k < 4; ++k) q[k] = uint8_t((sum[4 * size_t(x) + k] + n / 2) / n);
        }
    }
    return kOk;
}

}  // namespace kuvo
