#pragma once
// Eight columns a step with the 256-bit instructions, on processors that have them (chosen at run
// time: Enabled()). The engines compute a chunk's source positions, then Sample weighs and sums
// the six points of eight columns at once: the weights are those of SixPointWeights to the bit
// (the same float operations in the same order, no fused multiply-adds), the sums the same
// integers, so every pixel is the one-pixel sampler's. Lanes near the source's edges, outside it
// or not numbers take the one-pixel samplers of PixelRows.h.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "PixelRows.h"

#if defined(__x86_64__)
#define KUVO_WIDE_LANES 1
#endif

namespace kuvo {
namespace wide {

// A chunk of a row: the positions of up to this many columns first, then their sampling.
constexpr int32_t kChunk = 128;

// Rows of a band: engines whose rows read across their sources work a chunk of columns through
// all the rows of a band before the next chunk, so that the lines a chunk reads are still in
// the caches for its neighbours in the rows below.
constexpr int32_t kBandRows = 8;
inline int32_t Bands(int32_t rows) { return (rows + kBandRows - 1) / kBandRows; }
// The report after band b: rowDone for each of its rows in order (of `rows` in all), as far as
// it answers true.
inline std::function<bool(int32_t)> BandProgress(std::function<bool(int32_t)> rowDone, int32_t rows) {
    if (!rowDone) return nullptr;
    return [rowDone, rows](int32_t b) {
        const int32_t end = std::min(rows, (b + 1) * kBandRows);
        for (int32_t i = b * kBandRows; i < end; ++i)
            if (!rowDone(i)) return false;
        return true;
    };
}

// True when the processor and the system run the 256-bit integer instructions (and the tests
// have not turned them off).
bool Enabled();
// Tests only: false runs the four-column path even where the wide one could run.
void SetEnabled(bool on);
// True when, besides, the processor and the system run the byte permutes and word
// multiply-accumulates of the 512-bit extensions on 256-bit registers: Sample then sums with
// those, to the same bytes.
bool PermutesEnabled();
// Tests only: false sums with the 256-bit instructions alone even where the permutes could run.
void SetPermutesEnabled(bool on);

enum class Sampler {
    kClamping,  // InterpolateClamping
    kWrapping,  // InterpolateWrapping (wrapX as given)
    kMasked,    // InterpolateMasked (mask as given, may be null)
};

struct SampleJob {
    Sampler kind = Sampler::kClamping;
    const PixelRows* source = nullptr;
    const PixelRows* mask = nullptr;  // kMasked only
    bool wrapX = false;               // kWrapping only
    // kClamping only: the positions of a row may run across the source's rows, so that asking for
    // their lines ahead of the sums pays (the wrapping and masked samplers always consider it).
    bool acrossRows = false;
};

// Column j (0 <= j < count) of `out` (4 bytes a pixel) from the position (x[j], y[j]), as the
// sampler of `job` paints it; columns whose bit (j % 8) of skip[j / 8] is set are left as they are.
// Only on Enabled() processors.
void Sample(const SampleJob& job, const float* x, const float* y, const uint8_t* skip, int32_t count,
            uint8_t* out);

}  // namespace wide
}  // namespace kuvo
