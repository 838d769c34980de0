#pragma once
// The renderer of a bubble's thumbnail: every renderer of the library in one object, sharing one
// source, one destination and one view, picking the renderer by the bubble's projection.
// Use: SetDestination; SetSource (sphere) or SetFlatImage (flat picture); then SetView (after
// the source, which replaces the orientation the view is expressed in); then Render once.
#include "dewarp/FlatDewarp.h"
#include "render/DewarpLayers.h"
#include "render/SurroundDewarp.h"

namespace kuvo {

class CBubbleDewarp : public virtual CBaseXForm,
                      public virtual CBaseDewarp,
                      public virtual CFlatDewarp,
                      public virtual CSurroundDewarp,
                      public virtual CMmxAnySizeTileDewarp {
public:
    CBubbleDewarp() = default;
    double MapPoint(double x, double y, double* u, double* v) override;
    int MapPoint2(double hemisphere, double u, double v, double* x, double* y) override;
    using CFlatXForm::MapPoint2;
    void SetSource(DewarpSource* source) override;
    // 0 drawn, 1 nothing could be drawn.
    int Render() override;
};

}  // namespace kuvo
