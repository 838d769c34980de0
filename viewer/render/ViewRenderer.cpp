/*
 * Resolves each operation that several bases supply to one definite implementation, so mapping,
 * content and drawing stay consistent across the parts sharing the warp.
 */
#include "ViewRenderer.h"

namespace kuvo::viewer {

double CViewRenderer::MapPoint(double x, double y, double* u, double* v) {
    return CXForm::MapPoint(x, y, u, v);
}

int CViewRenderer::MapPoint2(double hemisphere, double u, double v, double* x, double* y) {
    return CXForm::MapPoint2(hemisphere, u, v, x, y);
}

void CViewRenderer::SetSource(DewarpSource* source) {
    CFlatRenderer::SetSource(source);
    CSourceWarp::SetSource(source);
}

int CViewRenderer::Render() {
    last_ = Family::kNone;
    int result;
    Family drawn;
    const int projection = source_ ? source_->Projection() : 1;
    if (projection == 1) {
        result = CFlatRenderer::Render();
        drawn = Family::kFlat;
    } else if (projection == 5) {
        result = CSurroundRenderer::Render();
        drawn = Family::kSurround;
    } else {
        // Cleared before the sphere chain runs, so a family from an earlier frame cannot be
        // reported for this one.
        family_ = Family::kNone;
        result = CSphereRenderer::Render();
        drawn = family_;
    }
    // A failed frame keeps the kNone set on entry.
    if (result == 0) last_ = drawn;
    return result;
}

}  // namespace kuvo::viewer
