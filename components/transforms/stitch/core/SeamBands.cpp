#include "SeamBands.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "object/Result.h"
#include "parallel/ParallelRows.h"

namespace kuvo {

int32_t RenderInBands(
    const StitchRect& rect, int gridSpacing,
    const std::function<int32_t(ImageTrf_2HCFin& remapper, const StitchRect& band)>& render) {
    const int s = std::max(1, gridSpacing), rows = rect.Height();
    if (rows <= 0 || rect.Width() <= 0) return kOk;
    // Bands of about 64 rows, whole blocks each (the last takes what is left).
    const int blocks = std::max(1, 64 / s) * s;
    const int bands = (rows + blocks - 1) / blocks;
    std::vector<int32_t> results(size_t(bands), kOk);
    // Every pixel is a map of its own here: threads pay whatever the size.
    ForEachRow(
        bands,
        [&](int32_t k) {
            const StitchRect band{rect.left, rect.top + k * blocks, rect.right,
                                  std::min(rect.bottom, rect.top + (k + 1) * blocks)};
            std::unique_ptr<ImageTrf_2HCFin> remapper(new (std::nothrow) ImageTrf_2HCFin());
            results[size_t(k)] = remapper ? render(*remapper, band) : kOutOfMemory;
        },
        nullptr, kParallelPixels);
    for (int32_t r : results)
        if (r != kOk) return r;
    return kOk;
}

}  // namespace kuvo
