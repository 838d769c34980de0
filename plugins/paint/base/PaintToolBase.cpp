// The paint-tool plug-in base.
#include "paint/base/PaintToolBase.h"

#include <cstring>

#include "base/PluginText.h"
#include "basic/graphic/FormatConverter.h"
#include "basic/graphic/NativePixmap.h"

namespace kuvo {

// Runs a tool's active period. Activate gets the displayed image and view window from the
// workspace, hooks listener_ into that window and attaches displayed_ to the image, so events
// reach the derived tool's HandleEvent while it works on the pixels. Deactivate takes this apart,
// and active_ makes the two calls alternate. ColourInFormat stands apart and turns a colour into
// the bytes of a given pixel format.
PaintToolBase::PaintToolBase() : window_(new Window) {
    RegisterInterface(IID_kvIEventListener, static_cast<kvIEventListener*>(&listener_));
    RegisterKind(IID_kvIPaintTool);
    if (BufferPixmap* button = LoadToolBitmap(101)) buttonImage_.Reset(new ImageObject(button, true));
}

// Also covers a tool destroyed while still active: a window that still has a handle is detached
// here.
PaintToolBase::~PaintToolBase() {
    buttonImage_.Reset();
    displayed_.Detach();
    if (window_ && window_->GetHandle()) window_->Detach();
}

BufferPixmap* PaintToolBase::LoadToolBitmap(uint32_t bitmapId) const {
    std::unique_ptr<BufferPixmap> argb(LoadBitmapImage(bitmapId));
    if (!argb) return nullptr;
    // The base loads 'ARGB', which holds its bytes in the same order: relabel as 'BGRA'.
    auto pixmap =
        std::make_unique<BufferPixmap>(argb->GetWidth(), argb->GetHeight(), kFormatBGRA, argb->IsTopDown());
    // Copies width times 4 bytes per row through each pixmap's own row address, so the two need
    // not pad their rows alike.
    for (int32_t y = 0; y < argb->GetHeight(); ++y)
        std::memcpy(pixmap->GetPixelAddress(0, y), argb->GetPixelAddress(0, y), size_t(argb->GetWidth()) * 4);
    return pixmap.release();
}

kvResult PaintToolBase::GetToolInfo(ToolInfo* info) {
    if (!info) return kNullPointer;
    // The caller fills in size before the call; a larger record is accepted, a smaller one would
    // be written past its end.
    if (info->size < sizeof(ToolInfo)) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        FillTextRecord(name_, &info->name);
        info->buttonImage = buttonImage_.Get();
        info->hasOptions = hasOptions_;
        return kOk;
    });
}

// A tool without options: kSeekUnsupported, which the host does not look at.
kvResult PaintToolBase::EditOptions(HWND) { return kSeekUnsupported; }

kvResult PaintToolBase::Activate() {
    if (active_) return kFail;
    if (!workspace_) return kFail;
    return Guarded([&]() -> kvResult {
        ComPtr<kvIImage> image;
        kvResult r = workspace_->GetDisplayedImage(image.Put());
        // With no image displayed, the workspace's own result is passed on and active_ stays 0, so
        // Activate can be called again later.
        if (r < 0 || !image) return r;
        HWND handle = nullptr;
        ViewRectRecord layout{};
        r = workspace_->GetViewInfo(&handle, &layout);
        if (r < 0) return r;
        if (!handle) return kFail;
        window_->Attach(handle);
        // The eight values of the layout are the window's insets: points arrive relative to the
        // displayed image, and presses outside it are dropped.
        WindowInsets insets;
        static_assert(sizeof insets == sizeof layout, "the layout record is the insets record");
        std::memcpy(&insets, &layout, sizeof insets);
        window_->SetInsets(insets);
        window_->SetInstance(Module());
        window_->AddListener(&listener_, kMouseEventType, 0xFFFFFFFFu);
        window_->AddListener(&listener_, kKeyEventType, 0xFFFFFFFFu);
        // On failure the listener and window are released again, because Deactivate refuses to run
        // while active_ is 0.
        if (displayed_.Attach(image.Get()) < 0) {
            window_->RemoveListener(&listener_);
            window_->Detach();
            return kFail;
        }
        active_ = 1;
        return r;
    });
}

kvResult PaintToolBase::Deactivate() {
    if (!active_) return kFail;
    return Guarded([&]() -> kvResult {
        displayed_.Detach();
        window_->RemoveListener(&listener_);
        window_->Detach();
        active_ = 0;
        return kOk;
    });
}

// Red 10, green 20, blue 30 gives 30, 20, 10, 255 in 'BGRA'. The four bytes of out are cleared
// first, so they are zero when the result is false, and a shorter format leaves its unused bytes
// zero.
bool ColourInFormat(const ColorValue& colour, PixelFormat format, uint8_t out[4]) {
    std::memset(out, 0, 4);
    BufferPixmap bgra(1, 1, kFormatBGRA);
    uint8_t* p = bgra.GetPixelAddress(0, 0);
    p[0] = uint8_t(colour.blue);
    p[1] = uint8_t(colour.green);
    p[2] = uint8_t(colour.red);
    p[3] = 0xFF;
    if (format == kFormatBGRA) {
        std::memcpy(out, p, 4);
        return true;
    }
    if (!FormatConverter::CanConvert(kFormatBGRA, format)) return false;
    BufferPixmap converted(1, 1, format);
    FormatConverter(&bgra, &converted).Convert();
    std::memcpy(out, converted.GetPixelAddress(0, 0), size_t(converted.GetBytesPerPixel()));
    return true;
}

}  // namespace kuvo
