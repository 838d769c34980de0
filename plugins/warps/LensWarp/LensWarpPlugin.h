#pragma once
// The fisheye warp: pixels painted on the flat view go back into a fisheye hemisphere ('fhmi') or
// a sphere image ('vsph') through the fisheye warp transform 'fshw'.
#include "warps/base/Warp.h"

namespace kuvo {

// {785D6216-52EE-4FF1-BB68-A369B8004F56}
inline constexpr GUID CLSID_LensWarpPlugin =
    KUVO_GUID(0x785D6216, 0x52EE, 0x4FF1, 0xBB, 0x68, 0xA3, 0x69, 0xB8, 0x00, 0x4F, 0x56);

class LensWarpPlugin : public Warp {
public:
    LensWarpPlugin() {
        SetInfo("Fisheye Warp", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Fisheye Warp", Point(-1, 215));
        SetInputTypes(2, FourCC("vsph"), FourCC("fhmi"));
    }

    kvResult STDMETHODCALLTYPE Run() override {
        const uint8_t useFieldOfView = 1;
        return RunTransform(FourCC("fshw"),
                            {{FourCC("vwpt"), &viewPoint_, int32_t(sizeof viewPoint_)},
                             {FourCC("ufov"), &useFieldOfView, 1},
                             {FourCC("rfvp"), &referenceView_, int32_t(sizeof referenceView_)},
                             {FourCC("trmk"), &mask_, int32_t(sizeof mask_)}});
    }
};

}  // namespace kuvo
