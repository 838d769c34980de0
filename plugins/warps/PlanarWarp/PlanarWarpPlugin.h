#pragma once
// The flat warp: pixels painted on the flat view go back into a flat scene image through the
// flat warp transform 'fltw'.
#include "warps/base/Warp.h"

namespace kuvo {

// {0156BD4B-1824-4133-9FDB-3E1422A9B4F3}
inline constexpr GUID CLSID_PlanarWarpPlugin =
    KUVO_GUID(0x0156BD4B, 0x1824, 0x4133, 0x9F, 0xDB, 0x3E, 0x14, 0x22, 0xA9, 0xB4, 0xF3);

class PlanarWarpPlugin : public Warp {
public:
    PlanarWarpPlugin() {
        SetInfo("Flat Warp", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Flat Warp", Point(-1, 215));
        SetInputTypes(1, FourCC("flat"));
    }

    kvResult STDMETHODCALLTYPE Run() override {
        // 'trmk' is the mask's image pointer itself (null: no mask), pointer-sized.
        return RunTransform(FourCC("fltw"), {{FourCC("vwpt"), &viewPoint_, int32_t(sizeof viewPoint_)},
                                             {FourCC("trmk"), &mask_, int32_t(sizeof mask_)}});
    }
};

}  // namespace kuvo
