/*
 * Splits each exposure into a brightness plane and two colour planes, breaks these into frequency
 * bands, and merges the bands into one result pyramid, source by source. Reduce builds the coarser
 * levels and ExpandAdd subtracts their expansion to leave the bands; the same ExpandAdd with the
 * opposite sign later sums the merged bands back into an image. The source planes and scratch
 * planes are reused for each exposure, while the result and a map of visited cells carry over from
 * one to the next. The map must start at zero, which its Create provides.
 */
#include "CompositeVB.h"

#include <algorithm>

namespace kuvo {

namespace {

using Plane = ImageInfo<short>;
using Pyramid = ImagePyramid<short>;
constexpr int32_t kB = Pyramid::kBorder;

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// 5-tap binomial, halving: horizontally into the scratch plane (every row, border rows too),
// then vertically into the next level; its outermost 5 border rows are replicated.
void Reduce(Plane& from, Plane& to, Plane& scratch) {
    const int32_t h0 = from.Height(), w1 = to.Width(), h1 = to.Height();
    for (int32_t y = -kB; y < h0 + kB; ++y) {
        const short* p = from.Row(y);
        short* s = scratch.Row(y);
        for (int32_t k = 0; k < w1; ++k) {
            const short* q = p + 2 * k;
            // The weights add up to 16, so a flat area keeps its value, and the 8 rounds to
            // nearest. Samples 0, 0, 80, 80, 80 give (480 + 320 + 80 + 8) >> 4 = 55.
            s[k] = short((q[-2] + 4 * q[-1] + 6 * q[0] + 4 * q[1] + q[2] + 8) >> 4);
        }
        for (int32_t x = 1; x <= kB; ++x) s[-x] = s[0];
        for (int32_t x = 0; x < kB; ++x) s[w1 + x] = s[w1 - 1];
    }
    // The taps reach two rows out: i = -3 already reads row -8, the first border row, and for an
    // even h0 one more step past h1 + 2 would read beyond the last one. FillRows supplies the rows
    // left over.
    for (int32_t i = -3; i < h1 + 3; ++i) {
        const short* a = scratch.Row(2 * i - 2);
        const short* b = scratch.Row(2 * i - 1);
        const short* c = scratch.Row(2 * i);
        const short* d = scratch.Row(2 * i + 1);
        const short* e = scratch.Row(2 * i + 2);
        short* t = to.Row(i);
        for (int32_t x = -kB; x < w1 + kB; ++x)
            t[x] = short((a[x] + 4 * b[x] + 6 * c[x] + 4 * d[x] + e[x] + 8) >> 4);
    }
    to.FillRows(5, 5, -3, h1 + 2);
}

// Adds sign x the expansion of `coarse` to `fine`: vertically into the scratch plane (its
// outermost 3 border rows replicated), then horizontally, over every sample of `fine`.
void ExpandAdd(Plane& coarse, Plane& fine, Plane& scratch, int32_t sign) {
    const int32_t w0 = fine.Width(), h0 = fine.Height(), w1 = coarse.Width();
    for (int32_t r = -5; r < h0 + 5; ++r) {
        const int32_t m = r >> 1;  // floor, also for negative rows
        const short* lo = coarse.Row(m - 1);
        const short* mid = coarse.Row(m);
        const short* hi = coarse.Row(m + 1);
        short* s = scratch.Row(r);
        // An even row lies on a coarse row and takes weights 1, 6, 1 over 8; an odd row lies
        // between two and takes their mean. With lo = 0, mid = 80, hi = 80 the even row gets 564
        // >> 3 = 70 and the odd row 161 >> 1 = 80.
        if ((r & 1) == 0) {
            for (int32_t x = -kB; x < w1 + kB; ++x) s[x] = short((lo[x] + 6 * mid[x] + hi[x] + 4) >> 3);
        } else {
            for (int32_t x = -kB; x < w1 + kB; ++x) s[x] = short((mid[x] + hi[x] + 1) >> 1);
        }
    }
    scratch.FillRows(3, 3, -5, h0 + 4);
    for (int32_t y = -kB; y < h0 + kB; ++y) {
        const short* t = scratch.Row(y);
        short* f = fine.Row(y);
        for (int32_t c = -kB; c < w0 + kB; ++c) {
            const int32_t l = c >> 1;
            int32_t v = (c & 1) == 0 ? (t[l - 1] + 6 * t[l] + t[l + 1] + 4) >> 3 : (t[l] + t[l + 1] + 1) >> 1;
            f[c] = short(f[c] + sign * v);
        }
    }
}

struct Planes {
    Pyramid y, cr, cb;
    bool Create(int32_t w, int32_t h, int32_t levels) {
        return y.Create(w, h, levels) && cr.Create(w, h, levels) && cb.Create(w, h, levels);
    }
};

}  // namespace

// A smaller side of 1000 has 10 halving steps and gives 5 levels, the coarsest 1000 >> 4 = 62
// samples on that side. The minimum of 2 guarantees one band level above the averaged one.
int32_t CompositeVB::LevelCount(int32_t width, int32_t height) {
    int32_t side = std::min(width, height);
    int32_t n = 0;
    for (; side >= 1; side >>= 1) ++n;
    return std::max(n - 5, 2);
}

// Needs count >= 1, because the progress share is 90 / count. The target is written only after the
// last source has been read, so it may share pixels with a source, and a stop before that leaves
// it untouched. A stop at the final report returns kStopped although the target is complete.
ComposeResult CompositeVB::Compose(const BgraRows* sources, int32_t count, const BgraRows& target,
                                   const KernelProgress& progress) {
    if (!progress(5)) return ComposeResult::kStopped;
    const int32_t width = target.width, height = target.height;
    const int32_t L = LevelCount(width, height);

    Planes source, result;
    ImagePyramid<uint8_t> map;
    std::vector<Plane> scratch;  // j: the width of level j + 1, the height of level j
    if (!source.Create(width, height, L) || !result.Create(width, height, L) || !map.Create(width, height, L))
        return ComposeResult::kNoMemory;
    try {
        scratch.resize(size_t(L - 1));
    } catch (const std::bad_alloc&) {
        return ComposeResult::kNoMemory;
    }
    // Both Reduce and ExpandAdd work with columns already narrowed and rows still at full height,
    // so one scratch plane per pair of levels serves both.
    for (int32_t j = 0; j + 1 < L; ++j)
        if (!scratch[size_t(j)].Create(source.y[j + 1].Width(), source.y[j].Height(), kB))
            return ComposeResult::kNoMemory;

    // With three sources q is 30, so the second one reports 42 after conversion, 50 after its
    // bands are built and 65 when merged.
    const int32_t q = 90 / count;
    for (int32_t s = 0; s < count; ++s) {
        const BgraRows& src = sources[s];
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* p = src.bits + ptrdiff_t(y) * src.rowBytes;
            short* py = source.y[0].Row(y);
            short* pr = source.cr[0].Row(y);
            short* pb = source.cb[0].Row(y);
            for (int32_t x = 0; x < width; ++x, p += 4) {
                const int32_t B = p[0], G = p[1], R = p[2];
                // Times 8 keeps three fraction bits through the filters and still fits a short:
                // white gives (219045 / 1000 + 16) * 8 = 1880.
                py[x] = short(((257 * R + 504 * G + 98 * B) / 1000 + 16) * 8);
                pr[x] = short(((439 * R - 368 * G - 71 * B) / 1000 + 128) * 8);
                pb[x] = short(((439 * B - 291 * G - 148 * R) / 1000 + 128) * 8);
            }
        }
        if (!progress(s * q + q / 4 + 5)) return ComposeResult::kStopped;

        for (Pyramid* pyr : {&source.y, &source.cr, &source.cb}) {
            Pyramid& p = *pyr;
            // Reduce reads past the image edge, so the border must be filled first.
            p[0].FillBorder(kB, kB, kB, kB);
            for (int32_t j = 0; j + 1 < L; ++j) Reduce(p[j], p[j + 1], scratch[size_t(j)]);
            // Runs from fine to coarse: level j needs p[j + 1] as a smoothed image, before that
            // level is itself turned into a band.
            for (int32_t j = 0; j + 1 < L; ++j) ExpandAdd(p[j + 1], p[j], scratch[size_t(j)], -1);
        }
        if (!progress(s * q + q / 2 + 5)) return ComposeResult::kStopped;

        for (int32_t lv = 0; lv < L; ++lv) {
            const int32_t W = source.y[lv].Width(), H = source.y[lv].Height();
            const double scale = double(int64_t(1) << lv);
            // Stopping at H + 6, and starting at -7, keeps the neighbours at k - 1 and k + 1
            // inside the border of 8.
            const int32_t kMax = std::min(int32_t((height - 1) / scale + 0.5) + 7, H + 6);
            const int32_t lMax = std::min(int32_t((width - 1) / scale + 0.5) + 7, W + 6);
            ImageInfo<uint8_t>& m = map[lv];
            Plane &sy = source.y[lv], &sr = source.cr[lv], &sb = source.cb[lv];
            Plane &ry = result.y[lv], &rr = result.cr[lv], &rb = result.cb[lv];
            const bool last = lv == L - 1;
            for (int32_t k = -7; k <= kMax; ++k) {
                for (int32_t l = -7; l <= lMax; ++l) {
                    uint8_t& cell = m.At(k, l);
                    // At the coarsest level the map cell counts the sources seen so far, and the
                    // result holds their running, rounded mean: 800 followed by 1000 gives (1000 +
                    // 800 + 1) / 2 = 900.
                    if (last) {
                        const int32_t n = cell;
                        cell = uint8_t(n + 1);
                        auto mean = [n](short add, short& into) {
                            into = short((add + n * into + (n + 1) / 2) / (n + 1));
                        };
                        mean(sy.At(k, l), ry.At(k, l));
                        mean(sr.At(k, l), rr.At(k, l));
                        mean(sb.At(k, l), rb.At(k, l));
                        continue;
                    }
                    const uint8_t cls = (l < W && k < H) ? 1 : 2;
                    const uint8_t former = cell;
                    if (former != 1) cell = cls;
                    bool take = false;
                    // The class depends on position alone, so equality means an earlier source has
                    // already visited this cell. A cell of class 1 still at 0 takes the first
                    // source without a contest.
                    if (cls == former) {
                        // A later source wins where its band is stronger at most of the five points.
                        static const int32_t dk[5] = {0, 0, 0, -1, 1}, dl[5] = {0, -1, 1, 0, 0};
                        int32_t stronger = 0;
                        for (int i = 0; i < 5; ++i) {
                            int32_t a = ry.At(k + dk[i], l + dl[i]), b = sy.At(k + dk[i], l + dl[i]);
                            // Squares compare band strength regardless of sign, and a tie counts
                            // for the earlier source. The result changes in place, so a left or
                            // upper neighbour just taken from this source ties here; another scan
                            // order would give another image.
                            if (a * a < b * b) ++stronger;
                        }
                        take = stronger > 2;
                    } else if (cls == 1) {
                        take = true;
                    }
                    // Brightness alone decides, and the colour bands follow it, so that a cell's
                    // three values come from the same exposure.
                    if (take) {
                        ry.At(k, l) = sy.At(k, l);
                        rr.At(k, l) = sr.At(k, l);
                        rb.At(k, l) = sb.At(k, l);
                    }
                }
            }
            if (!progress((q / 2) * lv / L + s * q + q / 2 + 5)) return ComposeResult::kStopped;
        }
        if (!progress((s + 1) * q + 5)) return ComposeResult::kStopped;
    }

    for (Pyramid* pyr : {&result.y, &result.cr, &result.cb}) {
        Pyramid& p = *pyr;
        // Runs from coarse to fine, since each level must be complete before it is expanded into
        // the next.
        for (int32_t j = L - 2; j >= 0; --j) ExpandAdd(p[j + 1], p[j], scratch[size_t(j)], +1);
    }
    for (int32_t y = 0; y < height; ++y) {
        const short* py = result.y[0].Row(y);
        const short* pr = result.cr[0].Row(y);
        const short* pb = result.cb[0].Row(y);
        uint8_t* out = target.bits + ptrdiff_t(y) * target.rowBytes;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            // Drops the three fraction bits. Bands mixed from different exposures can add up to
            // values outside 0 to 255, hence the clamp.
            const int32_t Y = Clamp255(py[x] >> 3), Cr = Clamp255(pr[x] >> 3), Cb = Clamp255(pb[x] >> 3);
            const int32_t yy = 1164 * (Y - 16), cr = Cr - 128, cb = Cb - 128;
            out[2] = uint8_t(Clamp255((yy + 1596 * cr - 2 * cb) / 1000));
            out[1] = uint8_t(Clamp255((yy - 391 * cb - 813 * cr) / 1000));
            out[0] = uint8_t(Clamp255((yy + 2017 * cb - cr) / 1000));
            out[3] = 0;
        }
    }
    if (!progress(100)) return ComposeResult::kStopped;
    return ComposeResult::kComposed;
}

}  // namespace kuvo
