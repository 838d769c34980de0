// The colour picker tool.
#include "color_picker/ColorPickTool.h"

#include <cstring>

#include "basic/graphic/FormatConverter.h"

namespace kuvo {

// Turns a click into the host's foreground or background colour. HandleEvent routes the press to
// Pick, which has SampleColor read the pixel under the pointer from displayed_ and hands the
// result to the workspace; entering and leaving the view only change the cursor.
ColorPickTool::ColorPickTool() {
    SetInfo("Color Picker", 1, 0, 0, 2, false);
    SetAboutInfo(103, Point(20, 50), "Color Picker", Point(-1, 215));
}

kvResult ColorPickTool::HandleEvent(kvIEvent* event) {
    return DispatchEvent(event, {kMouseEnter, kMouseLeave, kMouseDown, kMouseMove},
                         [this](uint32_t code, kvIMouseEvent* mouse) -> kvResult {
                             switch (code) {
                                 case kMouseEnter:
                                     window_->SetCursorById(102);
                                     return kOk;
                                 case kMouseLeave:
                                     window_->SetCursor(nullptr);
                                     return kOk;
                                 case kMouseDown:
                                     return Pick(mouse);
                                 // Only kMouseMove gets here, since DispatchEvent passes on just
                                 // the four listed codes.
                                 default:
                                     mouse->SetConsumed(1);
                                     return kOk;
                             }
                         });
}

kvResult ColorPickTool::Pick(kvIMouseEvent* event) {
    PointRecord point{};
    uint32_t buttons = 0;
    kvResult r = event->GetPoint(&point);
    if (r < 0) return r;
    r = event->GetButtons(&buttons);
    if (r < 0) return r;
    ColorValue colour{};
    if (SampleColor(Point(point), &colour)) {
        // The primary button wins when both are down.
        if (buttons & kButtonPrimary) {
            workspace_->SetForegroundColor(&colour);
        } else if (buttons & kButtonSecondary) {
            workspace_->SetBackgroundColor(&colour);
        }
    }
    // The press is consumed even when no colour could be read.
    event->SetConsumed(1);
    return kOk;
}

// The colour is left untouched whenever the result is false, which includes a format that cannot
// be converted to 'BGRA'.
bool ColorPickTool::SampleColor(const Point& point, ColorValue* colour) {
    if (point.x < 0 || point.y < 0 || point.x >= displayed_.GetWidth() || point.y >= displayed_.GetHeight())
        return false;
    // The single pixel takes the image's palette along, since an indexed pixel means nothing
    // without it.
    BufferPixmap one(1, 1, displayed_.GetFormat(), false, displayed_.GetPalette());
    std::memcpy(one.GetPixelAddress(0, 0), displayed_.GetPixelAddress(point.x, point.y),
                size_t(displayed_.GetBytesPerPixel()));
    BufferPixmap bgra(1, 1, kFormatBGRA);
    if (displayed_.GetFormat() == kFormatBGRA) {
        bgra.CopyFrom(one);
    } else {
        if (!FormatConverter::CanConvert(displayed_.GetFormat(), kFormatBGRA)) return false;
        FormatConverter(&one, &bgra, displayed_.GetPalette()).Convert();
    }
    const uint8_t* p = bgra.GetPixelAddress(0, 0);
    // Bytes 30, 20, 10 give red 10, green 20, blue 30; the fourth byte is ignored.
    colour->red = p[2];
    colour->green = p[1];
    colour->blue = p[0];
    return true;
}

}  // namespace kuvo
