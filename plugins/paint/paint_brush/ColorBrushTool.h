#pragma once
// The paint brush: strokes of the host's foreground colour with its brush and opacity.
#include "paint/base/BrushToolBase.h"

namespace kuvo {

// {315749EB-7925-46B8-AD1A-4C028C59F12A}
inline constexpr GUID CLSID_ColorBrushTool =
    KUVO_GUID(0x315749EB, 0x7925, 0x46B8, 0xAD, 0x1A, 0x4C, 0x02, 0x8C, 0x59, 0xF1, 0x2A);

class ColorBrushTool : public BrushToolBase {
public:
    ColorBrushTool();
    const uint8_t* GetSourcePixel(int32_t x, int32_t y) override;
};

}  // namespace kuvo
