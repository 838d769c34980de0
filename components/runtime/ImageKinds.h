#pragma once
// The kinds of image a scene keeps and a transform takes or makes, by their four-character codes,
// and (through PixelFormat.h) the pixel formats of their pixels, 'BGRA' (kFormatBGRA) above all.
// Code names a kind by these constants; a kind a library defines for itself alone stays there.
#include <cstdint>

#include "basic/graphic/PixelFormat.h"

namespace kuvo {

// The sphere image: two fisheye discs, W x 2W (layout in SphereImage.h).
inline constexpr uint32_t kImageSphere = FourCC("vsph");
// One fisheye hemisphere: a photograph through a fisheye lens, or the front half of a sphere.
inline constexpr uint32_t kImageFisheye = FourCC("fhmi");
// A flat (rectilinear) image: a plain photograph or a view of the panorama.
inline constexpr uint32_t kImageFlat = FourCC("flat");
// The equirectangular image, 2H x H (layout in SphereImage.h).
inline constexpr uint32_t kImageEquirect = FourCC("equi");
// One face of a cube; six of them are a cube panorama.
inline constexpr uint32_t kImageCubeFace = FourCC("cfac");
// The six faces of a cube side by side.
inline constexpr uint32_t kImageCubeFaces = FourCC("cfcs");
// The cube strip: six faces in the strip's own order and turns.
inline constexpr uint32_t kImageCubeStrip = FourCC("cbst");

}  // namespace kuvo
