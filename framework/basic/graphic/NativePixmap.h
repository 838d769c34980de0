#pragma once
// The window-compatible pixmap the system creates, and pixmaps of a module's bitmap resources.
#include "basic/graphic/win/PDNativePixmap.h"
#include "basic/simple/Mutex.h"

namespace kuvo {

class NativePixmap : public PDNativePixmap {
public:
    NativePixmap() = default;
    // Exceptions of Create propagate.
    NativePixmap(int32_t width, int32_t height, PixelFormat format, const Palette* palette = nullptr) {
        Create(width, height, format, palette);
    }
    // Empties the pixmap and deletes its bitmap.
    void Free() { Clear(); }
};

// A bitmap resource of a module as a pixmap. A resource the module lacks leaves it empty.
class ResourcePixmap : public NativePixmap {
public:
    // Only kind 0 is known; another kind throws InvalidArgException.
    ResourcePixmap(uint32_t resourceId, uint32_t kind, HINSTANCE module);
    ResourcePixmap(uint32_t resourceId, HINSTANCE module) : ResourcePixmap(resourceId, 0, module) {}
    // Its pixels come only from its resource: always false, the pixmap stays as it is.
    bool Create(int32_t width, int32_t height, PixelFormat format, const Palette* palette = nullptr,
                bool topDown = false) override;
    virtual void LoadBitmap(uint32_t kind);

protected:
    uint32_t resourceId_;
    uint32_t kind_;
    HINSTANCE module_;
};

// A resource pixmap whose bitmap is deleted under its own lock.
class SharedResourcePixmap : public ResourcePixmap {
public:
    SharedResourcePixmap(uint32_t resourceId, uint32_t kind, HINSTANCE module)
        : ResourcePixmap(resourceId, kind, module) {}
    SharedResourcePixmap(uint32_t resourceId, HINSTANCE module) : ResourcePixmap(resourceId, 0, module) {}
    ~SharedResourcePixmap() override;

private:
    Mutex lock_;
};

}  // namespace kuvo
