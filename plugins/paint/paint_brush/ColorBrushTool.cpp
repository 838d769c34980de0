// The paint brush tool.
#include "paint_brush/ColorBrushTool.h"

namespace kuvo {

// Paints in one flat colour by giving the stroke engine the same paintColour_ bytes for every
// pixel.
ColorBrushTool::ColorBrushTool() {
    SetInfo("Paint Brush", 1, 0, 0, 2, false);
    SetAboutInfo(103, Point(20, 50), "Paint Brush", Point(-1, 215));
}

const uint8_t* ColorBrushTool::GetSourcePixel(int32_t, int32_t) { return paintColour_; }

}  // namespace kuvo
