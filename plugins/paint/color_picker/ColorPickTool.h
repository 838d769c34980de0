#pragma once
// The colour picker: a primary-button click makes the pixel's colour the host's foreground
// colour, a secondary-button click its background colour.
#include "paint/base/PaintToolBase.h"

namespace kuvo {

// {0AB9E39C-8E75-4909-9023-2E48EEC29F13}
inline constexpr GUID CLSID_ColorPickTool =
    KUVO_GUID(0x0AB9E39C, 0x8E75, 0x4909, 0x90, 0x23, 0x2E, 0x48, 0xEE, 0xC2, 0x9F, 0x13);

class ColorPickTool : public PaintToolBase {
public:
    ColorPickTool();
    kvResult HandleEvent(kvIEvent* event) override;
    // False where the displayed image has no pixel.
    bool SampleColor(const Point& point, ColorValue* colour);

private:
    kvResult Pick(kvIMouseEvent* event);
};

}  // namespace kuvo
