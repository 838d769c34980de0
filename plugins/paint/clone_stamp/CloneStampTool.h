#pragma once
// The clone stamp: paints with the host's brush, taking each pixel from a source place of the
// displayed image picked with Alt and the primary button, at the offset the stroke has from
// its anchor. A crosshair shows where the pixel under the brush comes from.
#include "paint/base/BrushToolBase.h"

namespace kuvo {

// {2512A304-2CF0-411C-B739-8C6D91DF5403}
inline constexpr GUID CLSID_CloneStampTool =
    KUVO_GUID(0x2512A304, 0x2CF0, 0x411C, 0xB7, 0x39, 0x8C, 0x6D, 0x91, 0xDF, 0x54, 0x03);

class CloneStampTool : public BrushToolBase {
public:
    static constexpr uint32_t kCrosshair = FourCC("crss");
    static constexpr uint32_t kAlignedSetting = FourCC("alnd");

    CloneStampTool();

    // 0 confirmed, 1 cancelled.
    kvResult STDMETHODCALLTYPE EditOptions(HWND parent) override;
    kvResult STDMETHODCALLTYPE Activate() override;
    const uint8_t* GetSourcePixel(int32_t x, int32_t y) override;

    kvResult OnMouseEnter(kvIMouseEvent* event) override;
    kvResult OnMouseLeave(kvIMouseEvent* event) override;
    kvResult OnMouseDown(kvIMouseEvent* event) override;
    kvResult OnMouseUp(kvIMouseEvent* event) override;
    kvResult OnMouseMove(kvIMouseEvent* event) override;
    kvResult OnMouseDrag(kvIMouseEvent* event) override;
    kvResult OnKeyDown(kvIKeyEvent* event) override;
    kvResult OnKeyUp(kvIKeyEvent* event) override;

    uint8_t IsAligned() const { return aligned_; }
    const Point& GetSource() const { return source_; }
    const Point& GetAnchor() const { return anchor_; }

private:
    uint8_t LoadAligned();
    Point CrosshairAt(const Point& p) const {
        return Point(source_.x + p.x - anchor_.x, source_.y + p.y - anchor_.y);
    }

    BufferPixmap snapshot_;
    Point source_;
    Point anchor_;
    uint8_t aligned_ = 1;
    uint8_t painting_ = 0;
    uint8_t inside_ = 0;
};

}  // namespace kuvo
