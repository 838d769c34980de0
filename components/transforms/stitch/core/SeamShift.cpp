/*
 * Copies a run of pixels, moving colours by half of each pixel's share of a step; whole groups of
 * four go to the AVX2 routine where it can run, and the rest are done singly.
 */
#include "SeamShift.h"

#include "SpanSampler.h"

namespace kuvo {

void ShiftedCopy(const uint8_t* src, uint8_t* dst, int n, const double* share, bool negate,
                 const double step[3]) {
    int k = 0;
    // Ten pixels give k = 8 and leave two; an all-zero step gives k = 0 and leaves them all.
    if (n >= 4 && detail::HaveAvx2()) k = detail::ShiftedCopyAvx2(src, dst, n, share, negate, step);
    const bool moves = step[0] != 0 || step[1] != 0 || step[2] != 0;
    for (; k < n; ++k) {
        uint32_t p, kept;
        std::memcpy(&p, src + size_t(k) * 4, 4);
        std::memcpy(&kept, dst + size_t(k) * 4, 4);
        if (moves && (p & 0xFFFFFFu) && share[k] > 0) {
            double shift[3];
            for (int c = 0; c < 3; ++c)
                shift[c] = negate ? -(0.5 * share[k] * step[c]) : 0.5 * share[k] * step[c];
            p = ShiftedPixel(p, shift);
        }
        p = (p & 0x00FFFFFFu) | (kept & 0xFF000000u);
        std::memcpy(dst + size_t(k) * 4, &p, 4);
    }
}

}  // namespace kuvo
