#include "StitchFilters.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "object/Result.h"

namespace kuvo {

int32_t BlurImage::BlurBox(int a) {
    if (!source_ || !target_ || source_ == target_ || !target_->SameSize(*source_)) return kInvalidArg;
    std::memcpy(target_->Bits(), source_->Bits(), source_->RowBytes() * source_->Height());
    if (a < 1 || a > 21) return kInvalidArg;
    const int d = a / 2, W = source_->Width(), H = source_->Height();
    StitchRect r = region_.Width() == 0 ? StitchRect{0, 0, W, H} : region_;
    r.left = std::max(r.left, d);
    r.top = std::max(r.top, d);
    r.right = std::min(r.right, W - d - 1);
    r.bottom = std::min(r.bottom, H - d - 1);
    if (r.right <= r.left || r.bottom <= r.top) return kOk;
    std::vector<int> sums;
    try {
        sums.assign(size_t(W) * 3, 0);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    const int area = a * a;
    for (int y = r.top; y < r.bottom; ++y) {
        if (y == r.top) {
            std::fill(sums.begin(), sums.end(), 0);
            for (int yy = y - d; yy <= y + d; ++yy) {
                const uint8_t* row = source_->Row(yy);
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < 3; ++c) sums[x * 3 + c] += row[x * 4 + c];
            }
        } else {
            const uint8_t* add = source_->Row(y + d);
            const uint8_t* sub = source_->Row(y - d - 1);
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) sums[x * 3 + c] += add[x * 4 + c] - sub[x * 4 + c];
        }
        int acc[3] = {0, 0, 0};
        uint8_t* out = target_->Row(y);
        for (int x = r.left; x < r.right; ++x) {
            if (x == r.left) {
                acc[0] = acc[1] = acc[2] = 0;
                for (int xx = x - d; xx <= x + d; ++xx)
                    for (int c = 0; c < 3; ++c) acc[c] += sums[xx * 3 + c];
            } else {
                for (int c = 0; c < 3; ++c) acc[c] += sums[(x + d) * 3 + c] - sums[(x - d - 1) * 3 + c];
            }
            for (int c = 0; c < 3; ++c) out[x * 4 + c] = uint8_t(acc[c] / area);
        }
    }
    return kOk;
}

int32_t RegionDifference::SetRegions(const StitchRect& a, const StitchRect& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return kInvalidArg;
    ra_ = a;
    rb_ = b;
    return kOk;
}

int32_t RegionDifference::Difference(int32_t& sum, int32_t& count, int32_t* brightness, bool wantBrightness,
                                     bool skipBlack) const {
    int64_t s = 0, n = 0, bright = 0;
    if (a_ && b_) {
        for (int r = 0; r < ra_.Height(); ++r) {
            for (int c = 0; c < ra_.Width(); ++c) {
                const uint8_t* pa = a_->Pixel(ra_.left + c, ra_.top + r);
                const uint8_t* pb = b_->Pixel(rb_.left + c, rb_.top + r);
                if (skipBlack && ((pa[0] | pa[1] | pa[2]) == 0 || (pb[0] | pb[1] | pb[2]) == 0)) continue;
                s += std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]);
                n += 1;
                if (wantBrightness) bright += pa[1] + pa[2] + 2 * pb[0] + pb[1] + pb[2];
            }
        }
    }
    sum = int32_t(s);
    count = int32_t(n);
    if (wantBrightness && brightness) *brightness = int32_t(bright);
    return kOk;
}

}  // namespace kuvo
