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

double CBubbleDewarp::MapPixel(int x, int y, POINT* out) {
    WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
    if (destination_) destination_->PixelToCentred(p);
    WarpPoint f;
    double depth = MapPoint(p.x, p.y, &f.x, &f.y);
    if (source_)
        source_->ToImagePoint(f, depth >= 0.0 ? 1 : 0);
    else if (flatImage_)
        flatImage_->CentredToPixel(f);
    out->x = RoundHalfAway(f.x);
    out->y = RoundHalfAway(f.y);
    return depth;
}

int CBubbleDewarp::MapPixel2(double hemisphere, int x, int y, POINT* out) {
    WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
    if (source_)
        source_->FromImagePoint(p);
    else if (flatImage_)
        flatImage_->PixelToCentred(p);
    WarpPoint v;
    int result = MapPoint2(hemisphere, p.x, p.y, &v.x, &v.y);
    if (destination_) destination_->CentredToPixel(v);
    out->x = RoundHalfAway(v.x);
    out->y = RoundHalfAway(v.y);
    return result;
}

}  // namespace kuvo
