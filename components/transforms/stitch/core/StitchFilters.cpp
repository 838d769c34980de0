/*
 * Smooths images and measures how far two image regions differ. BlurImage has two separate routes:
 * a running box mean in whole numbers, spread over threads, and a Gaussian applied through Fourier
 * transforms, where SetGaussian must prepare the kernel before BlurFrequency uses it on a region
 * of the same size. RegionDifference compares two regions of equal size pixel by pixel; with
 * equalising on, it first evens out their local colour levels in the images themselves, measures,
 * and then puts the saved pixels back.
 */
#include "StitchFilters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "NumericKernels.h"
#include "object/Result.h"
#include "parallel/ParallelRows.h"

namespace kuvo {
namespace {

// column[i] += add[i] - sub[i] (sub may be null: nothing taken) for i < n.
void AddRows(int32_t* column, const uint8_t* add, const uint8_t* sub, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
        const __m128i s = sub ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i)) : zero;
        // A difference of two bytes lies between -255 and 255 and fits a signed 16-bit lane.
        // Pairing each lane with its sign word widens it to 32 bits: -3 (0xFFFD) becomes
        // 0xFFFFFFFD.
        const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(s, zero));
        const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(s, zero));
        const __m128i lowSign = _mm_srai_epi16(low, 15), highSign = _mm_srai_epi16(high, 15);
        const __m128i parts[4] = {_mm_unpacklo_epi16(low, lowSign), _mm_unpackhi_epi16(low, lowSign),
                                  _mm_unpacklo_epi16(high, highSign), _mm_unpackhi_epi16(high, highSign)};
        __m128i* c = reinterpret_cast<__m128i*>(column + i);
        for (int k = 0; k < 4; ++k) _mm_storeu_si128(c + k, _mm_add_epi32(_mm_loadu_si128(c + k), parts[k]));
    }
#endif
    for (; i < n; ++i) column[i] += int32_t(add[i]) - (sub ? int32_t(sub[i]) : 0);
}

// One row of the box mean from its column sums (four a pixel): the pixels [left, right) of out,
// each the sum of the columns [x - d, x + d] times m, shifted down by 32; the fourth byte kept.
void MeanRow(const int32_t* column, int left, int right, int d, uint64_t m, uint8_t* out) {
#if defined(__SSE2__)
    // A window of one pixel gives m = 2^32, which does not fit a 32-bit lane and takes the scalar
    // path below.
    if (m <= 0xFFFFFFFFu) {
        __m128i acc = _mm_setzero_si128();
        for (int xx = left - d; xx <= left + d; ++xx)
            acc = _mm_add_epi32(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + xx * 4)));
        const __m128i factor = _mm_set1_epi32(int32_t(uint32_t(m)));
        const __m128i odd = _mm_set_epi32(-1, 0, -1, 0), byte = _mm_set1_epi32(0xFF);
        for (int x = left;; ++x) {
            // The sums are at or above zero: unsigned products of the even and the odd lanes.
            const __m128i even = _mm_srli_epi64(_mm_mul_epu32(acc, factor), 32);
            // The multiply reads only lanes 0 and 2, so the odd sums are moved down first. The
            // upper halves of their products already sit in lanes 1 and 3 and need just the mask.
            const __m128i high = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(acc, 32), factor), odd);
            const __m128i q = _mm_and_si128(_mm_or_si128(even, high), byte);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
            const uint32_t mean = uint32_t(_mm_cvtsi128_si32(bytes));
            uint32_t pixel;
            std::memcpy(&pixel, out + x * 4, 4);
            pixel = (pixel & 0xFF000000u) | (mean & 0x00FFFFFFu);
            std::memcpy(out + x * 4, &pixel, 4);
            // Leaves before the window slides: after the last pixel, column x + 1 + d may equal
            // the image width, one past the sums.
            if (x + 1 >= right) break;
            acc = _mm_add_epi32(
                acc,
                _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + (x + 1 + d) * 4)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + (x - d) * 4))));
        }
        return;
    }
#endif
    int32_t acc[3] = {0, 0, 0};
    for (int xx = left - d; xx <= left + d; ++xx)
        for (int c = 0; c < 3; ++c) acc[c] += column[xx * 4 + c];
    for (int x = left;; ++x) {
        for (int c = 0; c < 3; ++c) out[x * 4 + c] = uint8_t((uint64_t(acc[c]) * m) >> 32);
        if (x + 1 >= right) break;
        for (int c = 0; c < 3; ++c) acc[c] += column[(x + 1 + d) * 4 + c] - column[(x - d) * 4 + c];
    }
}

}  // namespace

// Source and target must differ, since the running sums subtract source rows whose pixels are
// already blurred in the target. The target first receives a full copy, so pixels outside the
// region, or too near the edge for a whole window, keep their source values. The copy is also made
// when a is out of range and kInvalidArg is returned.
int32_t BlurImage::BlurBox(int a) {
    if (!source_ || !target_ || source_ == target_ || !target_->SameSize(*source_)) return kInvalidArg;
    std::memcpy(target_->Bits(), source_->Bits(), source_->RowBytes() * source_->Height());
    if (a < 1 || a > 21) return kInvalidArg;
    const int d = a / 2, W = source_->Width(), H = source_->Height();
    StitchRect r = region_.Width() == 0 ? StitchRect{0, 0, W, H} : region_;
    // With a = 5 and an image of 100 by 80, d is 2, and the pixels 2 to 97 across and 2 to 77 down
    // are blurred.
    r.left = std::max(r.left, d);
    r.top = std::max(r.top, d);
    // Every pixel whose whole window lies inside the image (right and bottom exclusive).
    r.right = std::min(r.right, W - d);
    r.bottom = std::min(r.bottom, H - d);
    if (r.right <= r.left || r.bottom <= r.top) return kOk;
    // The rows in bands on several threads, each band with column sums of its own that start
    // from its first row's window: the sums are whole numbers, so every band's pixels are those
    // of one running pass from the top.
    const int area = a * a, bandRows = 64;
    // The mean's division as a multiply and a shift: with m = ceil(2^32 / area), (s m) >> 32 is
    // s / area for every s below 2^32 / area, and a window's sum stays below 255 (a + 1)^2.
    const uint64_t reciprocal = ((uint64_t(1) << 32) + uint64_t(area) - 1) / uint64_t(area);
    const int bands = (r.bottom - r.top + bandRows - 1) / bandRows;
    std::atomic<bool> memory{true};
    ForEachRow(
        bands,
        [&](int32_t band) {
            // Four sums a column (the fourth, of the alpha bytes, unused): the rows add up as they
            // lie in memory.
            std::vector<int32_t> sums;
            // Caught here so that the exception does not leave the callback. The failed band keeps
            // its copied source rows while other bands go on.
            try {
                sums.assign(size_t(W) * 4, 0);
            } catch (const std::bad_alloc&) {
                memory = false;
                return;
            }
            int32_t* const column = sums.data();
            const int n = W * 4;
            const int first = r.top + band * bandRows, last = std::min(r.bottom, first + bandRows);
            for (int y = first; y < last; ++y) {
                if (y == first) {
                    for (int yy = y - d; yy <= y + d; ++yy) AddRows(column, source_->Row(yy), nullptr, n);
                } else {
                    // One row enters and one leaves, so the cost of a row does not grow with a.
                    // Row y - d - 1 exists because y is above first here and first is at least d.
                    AddRows(column, source_->Row(y + d), source_->Row(y - d - 1), n);
                }
                // For a = 5 the factor is 171798692: a window of 25 pixels of value 100 sums to
                // 2500 and comes back as 100. Bands write separate target rows and need no lock.
                MeanRow(column, r.left, r.right, d, reciprocal, target_->Row(y));
            }
        },
        nullptr, int64_t(r.bottom - r.top) * W);
    return memory ? kOk : kOutOfMemory;
}

StitchRect BlurImage::Region() const {
    if (region_.Width() == 0 && source_) return StitchRect{0, 0, source_->Width(), source_->Height()};
    return region_;
}

// Prepares the kernel for the current region, so the source or region must be set before. The new
// kernel replaces the old one only after its transform succeeded; a failure leaves the previous
// one in use.
int32_t BlurImage::SetGaussian(double b) {
    const StitchRect r = Region();
    const int W = r.Width(), H = r.Height();
    if (!IsPowerOfTwo(W) || !IsPowerOfTwo(H) || !(b > 0)) return kInvalidArg;
    std::vector<float> kernel;
    try {
        kernel.assign(size_t(W) * H * 2, 0.0f);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    const double c = 1.0 / (2 * 3.14159265358979323846 * b * b);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            // The peak lies at (H / 2, W / 2) and not at the origin, which shifts the convolved
            // image by half its size; BlurFrequency undoes this when it reads the result.
            double d2 = double(H / 2 - i) * (H / 2 - i) + double(W / 2 - j) * (W / 2 - j);
            kernel[(size_t(i) * W + j) * 2] = float(c * std::exp(-d2 / (2 * b)));
        }
    // Rows of the region are the transform's rows here (square regions only).
    if (ForwardFft2D(kernel.data(), H, W) != 0) return kOutOfMemory;
    kernel_.swap(kernel);
    kernelW_ = W;
    kernelH_ = H;
    return kOk;
}

// Convolves the three colours with the kernel by multiplying transforms. Such a convolution is
// cyclic, so opposite edges of the region blend into each other. The target is written only after
// the whole region has been read, and its fourth byte stays as it was.
int32_t BlurImage::BlurFrequency() {
    if (!source_ || !target_) return kInvalidArg;
    const StitchRect r = Region();
    const int W = r.Width(), H = r.Height();
    if (W != kernelW_ || H != kernelH_ || kernel_.empty()) return kInvalidArg;
    if (r.left < 0 || r.top < 0 || r.right > source_->Width() || r.bottom > source_->Height() ||
        r.right > target_->Width() || r.bottom > target_->Height())
        return kInvalidArg;
    std::vector<float> channels[3];
    try {
        for (auto& c : channels) c.assign(size_t(W) * H * 2, 0.0f);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = source_->Pixel(r.left + x, r.top + y);
            for (int c = 0; c < 3; ++c) channels[c][(size_t(y) * W + x) * 2] = p[2 - c];
        }
    for (auto& ch : channels) {
        if (ForwardFft2D(ch.data(), H, W) != 0) return kOutOfMemory;
        for (size_t k = 0; k < size_t(W) * H; ++k) {
            float a = ch[2 * k], bi = ch[2 * k + 1], c = kernel_[2 * k], d = kernel_[2 * k + 1];
            ch[2 * k] = a * c - bi * d;
            ch[2 * k + 1] = a * d + bi * c;
        }
        if (InverseFft2D(ch.data(), H, W) != 0) return kOutOfMemory;
    }
    double m = channels[0][0] + channels[1][0] + channels[2][0];
    for (size_t k = 0; k < size_t(W) * H; ++k)
        m = std::max(m, double(channels[0][2 * k]) + channels[1][2 * k] + channels[2][2 * k]);
    // Brings the brightest pixel's channel sum to 755, a little under the possible 765, so
    // constant factors of the kernel and transforms drop out: a maximum of 1510 gives 0.5. A black
    // result keeps scale 1, which avoids dividing by zero. One channel may still pass 255 and is
    // clamped.
    const double scale = m > 1e-6 ? 755.0 / m : 1.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Reads half a size further on, with wrap-around: for W = 256, column 0 takes 128 and
            // column 200 takes 72.
            size_t k = size_t((y + H / 2) % H) * W + (x + W / 2) % W;
            uint8_t* q = target_->Pixel(r.left + x, r.top + y);
            for (int c = 0; c < 3; ++c)
                q[2 - c] = uint8_t(std::clamp(channels[c][2 * k] * scale, 0.0, 255.0));
        }
    return kOk;
}

// Equal sizes let one offset address both regions. They may reach outside their images, as Inside
// is asked before a pair is compared.
int32_t RegionDifference::SetRegions(const StitchRect& a, const StitchRect& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return kInvalidArg;
    ra_ = a;
    rb_ = b;
    return kOk;
}

bool RegionDifference::Inside(int c, int r) const {
    const int ax = ra_.left + c, ay = ra_.top + r, bx = rb_.left + c, by = rb_.top + r;
    return ax >= 0 && ay >= 0 && ax < a_->Width() && ay < a_->Height() && bx >= 0 && by >= 0 &&
           bx < b_->Width() && by < b_->Height();
}

// Moves each colour of the two regions towards a common local level, column by column. It
// overwrites the images: true tells the caller that scratch holds the original pixels, first
// region above second, and that Restore must follow. False means nothing was changed.
bool RegionDifference::Equalize(StitchImage& scratch) const {
    const int w = ra_.Width(), h = ra_.Height();
    if (w <= 0 || h <= 0) return false;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (!Inside(c, r)) return false;  // regions partly outside are measured as they are
    scratch.Create(w, 2 * h);
    for (int r = 0; r < h; ++r) {
        std::memcpy(scratch.Row(r), a_->Pixel(ra_.left, ra_.top + r), size_t(w) * 4);
        std::memcpy(scratch.Row(h + r), b_->Pixel(rb_.left, rb_.top + r), size_t(w) * 4);
    }
    const int height = a_->Height();
    const int n = height / 18, half = n / 2;
    if (half <= 0) return true;
    int start = ra_.top, end = ra_.bottom;
    const int d = rb_.top - ra_.top;
    // Keeps the window inside both images. From here start only grows and end only shrinks, so the
    // changed rows stay within those saved in scratch; region rows beyond these limits are not
    // evened out.
    start = std::max(start, half);
    end = std::min(end, height - half);
    if (start + d - half < 0) start = half - d;
    if (end + d + half > b_->Height()) end = b_->Height() - d - half;
    const int window = 2 * half;
    // Holds the original values of the window, because pixels are overwritten in place before
    // their row leaves it.
    std::vector<int> ring(size_t(window) * 6);
    for (int x = ra_.left; x < ra_.right; ++x) {
        const int xb = rb_.left + (x - ra_.left);
        int sums[6] = {0, 0, 0, 0, 0, 0};
        int position = 0;
        for (int k = 0; k < window; ++k) {
            const int row = start - half + k;
            const uint8_t* pa = a_->Pixel(x, std::clamp(row, 0, height - 1));
            const uint8_t* pb = b_->Pixel(xb, std::clamp(row + d, 0, b_->Height() - 1));
            for (int c = 0; c < 3; ++c) {
                ring[k * 6 + c] = pa[c];
                ring[k * 6 + 3 + c] = pb[c];
                sums[c] += pa[c];
                sums[3 + c] += pb[c];
            }
        }
        for (int y = start; y < end; ++y) {
            if (y != start) {
                // The window at y covers rows y - half to y + half - 1, so the entering row is
                // still unchanged. It replaces the oldest ring entry, which position marks.
                const int row = y + half - 1;
                const uint8_t* pa = a_->Pixel(x, std::clamp(row, 0, height - 1));
                const uint8_t* pb = b_->Pixel(xb, std::clamp(row + d, 0, b_->Height() - 1));
                for (int c = 0; c < 3; ++c) {
                    sums[c] += pa[c] - ring[position * 6 + c];
                    sums[3 + c] += pb[c] - ring[position * 6 + 3 + c];
                    ring[position * 6 + c] = pa[c];
                    ring[position * 6 + 3 + c] = pb[c];
                }
                position = (position + 1) % window;
            }
            uint8_t* qa = a_->Pixel(x, y);
            uint8_t* qb = b_->Pixel(xb, y + d);
            for (int c = 0; c < 3; ++c) {
                // Each side takes about half the difference of the window means. At a height of
                // 720, n and the window are both 40: means of 120 and 100 give sums of 4800 and
                // 4000, diff is 800 / 80 = 10, and both sides meet at 110.
                const int diff = (sums[c] - sums[3 + c]) / (2 * n);
                qa[c] = uint8_t(std::clamp(qa[c] - diff, 0, 255));
                qb[c] = uint8_t(std::clamp(qb[c] + diff, 0, 255));
            }
        }
    }
    return true;
}

void RegionDifference::Restore(const StitchImage& scratch) const {
    const int w = ra_.Width(), h = ra_.Height();
    for (int r = 0; r < h; ++r) {
        std::memcpy(a_->Pixel(ra_.left, ra_.top + r), scratch.Row(r), size_t(w) * 4);
        std::memcpy(b_->Pixel(rb_.left, rb_.top + r), scratch.Row(h + r), size_t(w) * 4);
    }
}

// Returns a sum and a pixel count and leaves any mean to the caller: (10, 20, 30) against (13, 18,
// 30) adds 5 to the sum and 1 to the count. Missing images are no error; both results are then 0.
int32_t RegionDifference::Difference(int32_t& sum, int32_t& count, int32_t* brightness, bool wantBrightness,
                                     bool skipBlack) const {
    int64_t s = 0, n = 0, bright = 0;
    StitchImage scratch;
    const bool equalised = a_ && b_ && equalize_ && Equalize(scratch);
    if (a_ && b_) {
        for (int r = 0; r < ra_.Height(); ++r) {
            for (int c = 0; c < ra_.Width(); ++c) {
                if (!Inside(c, r)) continue;
                const uint8_t* pa = a_->Pixel(ra_.left + c, ra_.top + r);
                const uint8_t* pb = b_->Pixel(rb_.left + c, rb_.top + r);
                // A pixel black in either region is left out of the count too, so it does not pull
                // down a mean.
                if (skipBlack && ((pa[0] | pa[1] | pa[2]) == 0 || (pb[0] | pb[1] | pb[2]) == 0)) continue;
                s += std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]);
                n += 1;
                if (wantBrightness) bright += pa[1] + pa[2] + 2 * pb[0] + pb[1] + pb[2];
            }
        }
    }
    // The images must have their own pixels back before returning, or the next measurement would
    // start from evened-out ones.
    if (equalised) Restore(scratch);
    sum = int32_t(s);
    count = int32_t(n);
    if (wantBrightness && brightness) *brightness = int32_t(bright);
    return kOk;
}

// Works like Difference, but weights each pixel by two table values, chosen by its column and row
// distance from the region's centre. The count still grows by one per pixel, not by its weight.
int32_t RegionDifference::WeightedDifference(double& sum, int32_t& count, int32_t* brightness,
                                             const double* weightsX, const double* weightsY, int weightCount,
                                             double threshold, bool wantBrightness, bool skipBlack) const {
    double s = 0;
    int64_t n = 0, bright = 0;
    StitchImage scratch;
    const bool equalised = a_ && b_ && equalize_ && Equalize(scratch);
    if (a_ && b_) {
        // For columns 120 to 200, cx is 40: the first column lies 40 away and the last 39, so
        // weightsX needs 41 entries to cover the full width. Pixels beyond the tables are skipped.
        const int cx = (ra_.left + ra_.right) / 2 - ra_.left, cy = (ra_.top + ra_.bottom) / 2 - ra_.top;
        for (int r = 0; r < ra_.Height(); ++r) {
            const int dy = std::abs(r - cy);
            if (dy >= weightCount) continue;
            const double wy = weightsY[dy];
            for (int c = 0; c < ra_.Width(); ++c) {
                const int dx = std::abs(c - cx);
                if (dx >= weightCount) continue;
                const double w = weightsX[dx] * wy;
                if (w < threshold || !Inside(c, r)) continue;
                const uint8_t* pa = a_->Pixel(ra_.left + c, ra_.top + r);
                const uint8_t* pb = b_->Pixel(rb_.left + c, rb_.top + r);
                if (skipBlack && ((pa[0] | pa[1] | pa[2]) == 0 || (pb[0] | pb[1] | pb[2]) == 0)) continue;
                s += (std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2])) * w;
                n += 1;
                if (wantBrightness) bright += pa[1] + pa[2] + 2 * pb[0] + pb[1] + pb[2];
            }
        }
    }
    if (equalised) Restore(scratch);
    sum = s;
    count = int32_t(n);
    if (wantBrightness && brightness) *brightness = int32_t(bright);
    return kOk;
}

}  // namespace kuvo
