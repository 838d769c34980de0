#pragma once
// The progress function of the pixel kernels: whole percent (limited to 0..100), false to stop.
#include <cstdint>

namespace kuvo {

struct KernelProgress {
    bool (*report)(int32_t percent, void* context) = nullptr;  // null: no reports, never stops
    void* context = nullptr;
    bool operator()(int64_t percent) const {
        if (!report) return true;
        return report(int32_t(percent < 0 ? 0 : percent > 100 ? 100 : percent), context);
    }
};

}  // namespace kuvo
