#pragma once
// The brush the host hands to paint tools (kvIWorkspace::GetBrush): a round tip of a diameter and
// a hardness, read as a square table of weights.
#include <cstdint>

#include "object/Unknown.h"

namespace kuvo {
// {F6011F34-627D-4041-8941-9108EFBD656D}
inline constexpr GUID IID_kvIBrush =
    KUVO_GUID(0xF6011F34, 0x627D, 0x4041, 0x89, 0x41, 0x91, 0x08, 0xEF, 0xBD, 0x65, 0x6D);
}  // namespace kuvo

// The tables hold diameter x diameter entries, row by row, owned by the brush and valid until its
// diameter, hardness or preview size changes. kFail while the brush has no tip.
struct kvIBrush : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE GetDiameter(uint32_t* diameter) = 0;
    virtual kvResult STDMETHODCALLTYPE GetHardness(uint32_t* hardness) = 0;
    // 16.16 fixed-point weights (65536 = full strength).
    virtual kvResult STDMETHODCALLTYPE GetTipValues(int32_t** values) = 0;
    // The same weights as floats, 0.0 to 1.0.
    virtual kvResult STDMETHODCALLTYPE GetTipWeights(float** weights) = 0;
};
