#pragma once
// The composite renderer of the output view: every renderer part in one object, sharing one
// warp (view, source, destination, orientation and output size), picking the part by the
// content's projection: flat content and frames without content go to the flat renderer, the
// surround mode to the surround renderer, every other content to the sphere chain.
#include "SphereRenderer.h"
#include "SurroundRenderer.h"
#include "dewarp/FlatDewarp.h"

namespace kuvo::viewer {

// The flat renderer is the one the bubble renderer uses as well.
using CFlatRenderer = kuvo::CFlatDewarp;

class CViewRenderer : public virtual CBaseXForm,
                      public virtual CWarp,
                      public virtual CFlatRenderer,
                      public virtual CSurroundRenderer,
                      public virtual CSphereRenderer {
public:
    CViewRenderer() = default;
    double MapPoint(double x, double y, double* u, double* v) override;
    int MapPoint2(double hemisphere, double u, double v, double* x, double* y) override;
    using CFlatXForm::MapPoint2;
    // Hands the content to the flat part (its image becomes the flat picture) and to the warp.
    void SetSource(DewarpSource* source) override;
    // 0 drawn, 1 nothing drawn.
    int Render() override;
    // The part that drew the last frame (the sphere chain's family for spheres).
    Family LastFamily() const { return last_; }

private:
    Family last_ = Family::kNone;
};

}  // namespace kuvo::viewer
