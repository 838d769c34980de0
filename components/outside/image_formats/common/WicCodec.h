#pragma once
// Decoding and encoding through the platform's Windows Imaging Component. The caller has checked
// the file's structure and size first (the decoders of the platform allocate by what a header
// says); COM is set up for the call's thread when it is not yet.
#include <wincodec.h>
#include <windows.h>

#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "object/Result.h"

namespace kuvo {

class BgraRows;

// Frame index of the file (container format GUID_ContainerFormat...) into a new top-down 'BGRA'
// pixmap. The frame's size must agree with what the header check found when that is given.
kvResult WicDecode(const GUID& container, const uint8_t* data, size_t size, uint32_t index, BufferPixmap& out,
                   int32_t expectWidth = 0, int32_t expectHeight = 0);

enum class WicPixels {
    kBgr,        // 24 bits, alpha dropped
    kBgrOrBgra,  // 32 bits with alpha when an image carries transparency, else 24 bits
    kIndexed,    // 8-bit palette: the image's own colours when it has at most 256, else 256 chosen
};

// The images, one frame each, as a file of the container format.
kvResult WicEncode(const GUID& container, const std::vector<BgraRows*>& images, WicPixels pixels,
                   std::vector<uint8_t>& out);

// The component's result for a platform failure.
kvResult FromHresult(HRESULT hr);

}  // namespace kuvo
