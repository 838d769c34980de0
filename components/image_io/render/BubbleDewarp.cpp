/*
 * Draws spheres and flat pictures through one object: Render asks the source for its projection
 * and calls the matching base renderer by name, while the other overrides settle which base does
 * the work.
 */
#include "render/BubbleDewarp.h"

namespace kuvo {

double CBubbleDewarp::MapPoint(double x, double y, double* u, double* v) {
    return CXForm::MapPoint(x, y, u, v);
}

int CBubbleDewarp::MapPoint2(double hemisphere, double u, double v, double* x, double* y) {
    return CXForm::MapPoint2(hemisphere, u, v, x, y);
}

void CBubbleDewarp::SetSource(DewarpSource* source) {
    CFlatDewarp::SetSource(source);
    CBaseDewarp::SetSource(source);
}

int CBubbleDewarp::Render() {
    // Without a source there is no projection to ask for, so the flat renderer takes over.
    if (!source_) return CFlatDewarp::Render();
    switch (source_->Projection()) {
        case 5:
            return CSurroundDewarp::Render();
        case 1:
            return CFlatDewarp::Render();
        default:
            return CMmxAnySizeTileDewarp::Render();
    }
}

}  // namespace kuvo
