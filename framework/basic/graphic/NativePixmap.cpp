/*
 * Loads a module's bitmap resource into a pixmap during construction, and deletes a shared one
 * under its lock.
 */
#include "basic/graphic/NativePixmap.h"

#include "basic/simple/Exception.h"

namespace kuvo {

ResourcePixmap::ResourcePixmap(uint32_t resourceId, uint32_t kind, HINSTANCE module)
    : resourceId_(resourceId), kind_(kind), module_(module) {
    // During construction this virtual call runs ResourcePixmap's own version, even for a derived
    // class.
    LoadBitmap(kind);
}

bool ResourcePixmap::Create(int32_t, int32_t, PixelFormat, const Palette*, bool) { return false; }

void ResourcePixmap::LoadBitmap(uint32_t kind) {
    if (kind != 0) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    HANDLE image =
        LoadImageA(module_, MAKEINTRESOURCEA(resourceId_ & 0xFFFF), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (image) Attach(static_cast<HBITMAP>(image));
}

SharedResourcePixmap::~SharedResourcePixmap() {
    // Clearing happens here because lock_ is gone once the base destructors run.
    AutoLock guard(&lock_);
    PDNativePixmap::Clear();
}

}  // namespace kuvo
