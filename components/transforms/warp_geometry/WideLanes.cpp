#include "WideLanes.h"

#if defined(KUVO_WIDE_LANES)
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dewarp/ProcessorFeatures.h"

namespace kuvo {
namespace wide {

namespace {
std::atomic<int> g_override{-1};  // -1: as the processor says; 0: off (tests)
std::atomic<int> g_permutes{-1};  // the same for the byte permutes
}  // namespace

bool Enabled() {
    static const bool avx2 = HasAVX2() == 1;
    return avx2 && g_override.load(std::memory_order_relaxed) != 0;
}

void SetEnabled(bool on) { g_override.store(on ? -1 : 0, std::memory_order_relaxed); }

bool PermutesEnabled() {
    static const bool permutes = HasAVX512Permutes() == 1;
    return permutes && Enabled() && g_permutes.load(std::memory_order_relaxed) != 0;
}

void SetPermutesEnabled(bool on) { g_permutes.store(on ? -1 : 0, std::memory_order_relaxed); }

// ---- The 256-bit code ----
// Everything from here to the end of the regions runs only after Enabled() (and the second
// region only after PermutesEnabled()); the one-pixel samplers it falls back on are inlined from
// PixelRows.h.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace plain {
#define KUVO_LANES_PERMUTES 0
#include "WideKernel.inc"
#undef KUVO_LANES_PERMUTES
}  // namespace plain
#pragma GCC pop_options

// The same loop where the byte permutes and word multiply-accumulates of the 512-bit extensions
// run on 256-bit registers. Those extensions allow the compiler fused multiply-adds, which would
// round the weights otherwise: contracting is off here.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")
#pragma GCC optimize("fp-contract=off")
namespace permutes {
#define KUVO_LANES_PERMUTES 1
#include "WideKernel.inc"
#undef KUVO_LANES_PERMUTES
}  // namespace permutes
#pragma GCC pop_options

void Sample(const SampleJob& job, const float* x, const float* y, const uint8_t* skip, int32_t count,
            uint8_t* out) {
    if (PermutesEnabled())
        permutes::Sample(job, x, y, skip, count, out);
    else
        plain::Sample(job, x, y, skip, count, out);
}

}  // namespace wide
}  // namespace kuvo
#endif
