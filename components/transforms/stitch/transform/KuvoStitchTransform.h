#pragma once
// The stitch transform: two (or three) circular-fisheye photographs taken around one viewpoint
// ('fhmi') become the alignment record and, when an output slot is given, the joined sphere
// image ('vsph'). The transform drives the solvers, colour matching and remapping of the core.
#include <cstdint>

#include "StitchImage.h"
#include "StitchResult.h"
#include "runtime/TransformBase.h"

namespace kuvo {

// {A810ABB9-97E5-4301-949B-2DC5F83054A2}
inline constexpr GUID CLSID_KuvoStitchTransform =
    KUVO_GUID(0xA810ABB9, 0x97E5, 0x4301, 0x94, 0x9B, 0x2D, 0xC5, 0xF8, 0x30, 0x54, 0xA2);

// Points of the control-point method: up to three pairs.
struct ControlPointSet {
    int32_t count;
    double a[3][2];
    double b[3][2];
};

class KuvoStitchTransform : public TransformBase {
public:
    KuvoStitchTransform();
    ~KuvoStitchTransform() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override;

private:
    kvResult Run(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs, int32_t outputCount);
    // Three shots: alignment through the three-shot driver, then the 'vsph' or 'equi' image.
    kvResult RunThreeShots(const ImageSlot* inputs, ImageSlot* outputs, int32_t outputCount);
    kvResult AlignThreeShots(const StitchImage* const shots[3], StitchResult& result, CircleSetting& circle);
    // Aligns the two images into result and circle (working copies of the parameters).
    kvResult Align(StitchImage& first, StitchImage& second, StitchResult& result, CircleSetting& circle);
    kvResult RenderSphere(const StitchImage& first, const StitchImage& second, const StitchResult& result,
                          StitchImage& output);
    // A given 'circ' must lie on shots of this size.
    bool CircleFits(int32_t width, int32_t height) const;
    // The output slot before rendering: a given image with pixels must have the output's size;
    // *empty tells whether it came without pixels.
    static kvResult CheckTarget(kvIImage* target, int32_t width, int32_t height, bool* empty);
    // After rendering, and only then: the picture goes into the slot's image (made here when the
    // slot had none) and the working parameters become the transform's.
    kvResult Deliver(ImageSlot& output, bool targetWasEmpty, const StitchImage& picture,
                     const StitchResult& result, const CircleSetting& circle);

    // Parameters and state, in the order the transform describes them.
    RectRecord outputRect_{0, 0, 0, 0};  // 'frct'
    int32_t method_ = kMethodFull;       // 'smth'
    ControlPointSet controlPoints_{};    // no parameter
    StitchResult result_{};              // 'stnf'
    int32_t bubbleSetting_ = 1;
    uint8_t colourMatch_ = 1;        // 'blns'
    CircleSetting circle_{0, 0, 0};  // 'circ'
    int32_t lensCoverage_ = 188;     // 'lnsc'
};

}  // namespace kuvo
