/*
 * Converts points between an output view and a source image, both ways, and finds which part of
 * the source a view rectangle touches. Angles become orthonormal bases; a view point becomes a ray
 * in the lens frame, and the ray's angle off the lens axis becomes a radius in the fisheye circle.
 * The flat path only scales and shifts. The pixel methods wrap this in the images' own coordinate
 * conversions. Lens orientation has to be set before the view, because the stored view basis is
 * relative to the lens.
 */
#include "dewarp/Warp.h"

#include <algorithm>
#include <cmath>

namespace kuvo {

const double WARP_PI = 3.141592654;
// Each constant below is computed from earlier ones, so the order of the definitions matters.
const double WARP_HALF_PI = WARP_PI * 0.5;
const double WARP_TWO_PI = WARP_PI + WARP_PI;
const double WARP_INV_HALF_PI = 1.0 / WARP_HALF_PI;
const double WARP_DEG_TO_RAD = WARP_HALF_PI * (1.0 / 90.0);
const double WARP_RAD_TO_DEG = 1.0 / WARP_DEG_TO_RAD;

int RoundHalfAway(double value) {
    // 2.5 becomes 3 and -2.5 becomes -3; the result must fit an int.
    return static_cast<int>(value >= 0.0 ? std::floor(value + 0.5) : std::ceil(value - 0.5));
}

namespace {

// Right, up and forward of a frame turned by pan, then tilt, then rotation (radians).
void BasisFromAngles(double p, double q, double r, CVector3* R, CVector3* U, CVector3* D) {
    // With all angles 0, forward is (0, 0, 1), up is (0, 1, 0) and their cross product gives right
    // as (1, 0, 0).
    D->Set(std::cos(q) * std::sin(p), std::sin(q), std::cos(q) * std::cos(p));
    U->Set(std::sin(r) * std::cos(p) - std::cos(r) * std::sin(q) * std::sin(p), std::cos(r) * std::cos(q),
           -std::cos(r) * std::sin(q) * std::cos(p) - std::sin(r) * std::sin(p));
    U->Cross(R, *D);
}

}  // namespace

// ---- CBaseXForm ----

void CBaseXForm::StoreView(int inRadians, const ViewAngles* a) {
    double k = inRadians ? 1.0 : WARP_DEG_TO_RAD;
    pan_ = a->pan * k;
    tilt_ = a->tilt * k;
    rotation_ = a->rotation * k;
    // Zoom is a divisor in the flat mapping, so zero or a negative value is replaced by 1.
    zoom_ = a->zoom > 0.0 ? a->zoom : 1.0;
}

void CBaseXForm::SetView(int inRadians, const ViewAngles* angles) { StoreView(inRadians, angles); }

void CBaseXForm::GetView(ViewAngles* out, int inRadians) {
    double k = inRadians ? 1.0 : WARP_RAD_TO_DEG;
    out->pan = pan_ * k;
    out->tilt = tilt_ * k;
    out->rotation = rotation_ * k;
    out->zoom = zoom_;
}

// ---- COmniXForm ----

COmniXForm::COmniXForm(double focal) {
    SetFocal(focal);
    ViewAngles zero{0.0, 0.0, 0.0, 1.0};
    COmniXForm::SetOrientation(1, &zero);
    COmniXForm::SetView(1, &zero);
}

// The focal length is also the fisheye radius at 90 degrees off axis. CBaseDewarp::SetSource
// passes 0 when it has no source and so gets the default of 1024.
void COmniXForm::SetFocal(double focal) { focal_ = focal > 0.0 ? focal : 1024.0; }

// Only the lens basis changes here; viewR_, viewU_ and viewD_ stay relative to the former lens
// until SetView runs again.
void COmniXForm::SetOrientation(int inRadians, const ViewAngles* a) {
    double k = inRadians ? 1.0 : WARP_DEG_TO_RAD;
    BasisFromAngles(a->pan * k, a->tilt * k, a->rotation * k, &srcR_, &srcU_, &srcD_);
}

void COmniXForm::SetView(int inRadians, const ViewAngles* angles) {
    StoreView(inRadians, angles);
    CVector3 r, u, d;
    BasisFromAngles(pan_, tilt_, rotation_, &r, &u, &d);
    // The view is expressed in the lens frame.
    viewU_.Set(srcR_.Dot(u), srcU_.Dot(u), srcD_.Dot(u));
    viewD_.Set(srcR_.Dot(d), srcU_.Dot(d), srcD_.Dot(d));
    // Up cross forward, the same order as in BasisFromAngles, keeps the handedness of the basis.
    viewU_.Cross(&viewR_, viewD_);
}

double COmniXForm::MapPoint(double x, double y, double* u, double* v) {
    // The view plane lies F in front of the eye, so a larger zoom narrows the angle a given x or y
    // spans.
    double F = zoom_ * focal_;
    double px = x * viewR_.x + y * viewU_.x + F * viewD_.x;
    double py = x * viewR_.y + y * viewU_.y + F * viewD_.y;
    double pz = x * viewR_.z + y * viewU_.z + F * viewD_.z;
    double s = std::sqrt(px * px + py * py);
    // On the lens axis the direction of (u, v) is undefined and the division by s below would
    // fail, so the centre is returned directly.
    if (s < kWarpEpsilon) {
        *u = 0.0;
        *v = 0.0;
        return pz;
    }
    // Equidistant fisheye: the radius grows with the angle off the lens axis, for either side.
    double theta = std::atan2(s, std::fabs(pz));
    // Scales (px, py) to the fisheye radius: with focal_ 1024, a ray 45 degrees off axis lands at
    // radius 512 and one at 90 degrees at 1024.
    double m = theta * focal_ * WARP_INV_HALF_PI / s;
    *u = m * px;
    *v = -m * py;
    return pz;
}

// Inverse of MapPoint. A point at the centre or elsewhere that lies behind the view returns 0 and
// leaves *x and *y unwritten.
int COmniXForm::MapPoint2(double hemisphere, double u, double v, double* x, double* y) {
    double sign = hemisphere < 0.0 ? -1.0 : 1.0;
    double s = std::sqrt(u * u + v * v);
    double F = zoom_ * focal_;
    if (s < kWarpEpsilon) {
        // The axis ray is (0, 0, sign); the sign cancels in the two quotients below but still
        // decides whether the ray faces the view.
        if (sign * viewD_.z <= kWarpEpsilon) return 0;
        *x = F * viewR_.z / viewD_.z;
        *y = F * viewU_.z / viewD_.z;
        return 1;
    }
    double theta = WARP_HALF_PI * s / focal_;
    // The ray is left scaled by s, which saves a division: the factor cancels when the dot
    // products are divided by den.
    CVector3 q(std::sin(theta) * u, -std::sin(theta) * v, std::cos(theta) * s * sign);
    double den = viewD_.Dot(q);
    if (den <= kWarpEpsilon) return 0;
    *x = F * viewR_.Dot(q) / den;
    *y = F * viewU_.Dot(q) / den;
    return 1;
}

// ---- CFlatXForm ----

CFlatXForm::CFlatXForm(int width, int height) { CFlatXForm::SetSourceSize(width, height); }

// A full turn of pan spans the image width and half a turn of tilt its height. For width 4000, pan
// 90 degrees and zoom 2, x = 200 maps to 100 + 1000 = 1100.
double CFlatXForm::ToSourceX(double x) { return x / zoom_ + width_ * pan_ / WARP_TWO_PI; }
double CFlatXForm::ToSourceY(double y) { return y / zoom_ + height_ * tilt_ / WARP_PI; }
double CFlatXForm::FromSourceX(double u) { return (u - width_ * pan_ / WARP_TWO_PI) * zoom_; }
double CFlatXForm::FromSourceY(double v) { return (v - height_ * tilt_ / WARP_PI) * zoom_; }

// The depth of 0 makes callers that test depth >= 0 treat flat content as the front hemisphere.
double CFlatXForm::MapPoint(double x, double y, double* u, double* v) {
    *u = ToSourceX(x);
    *v = -ToSourceY(y);
    return 0.0;
}

int CFlatXForm::MapPoint2(double u, double v, double* x, double* y) {
    *x = FromSourceX(u);
    *y = FromSourceY(-v);
    return 1;
}

// The result lets an override refuse a size; CBaseDewarp then drops its source.
int CFlatXForm::SetSourceSize(int width, int height) {
    width_ = width;
    height_ = height;
    return 1;
}

// ---- CXForm ----

CXForm::CXForm(int mode) : COmniXForm(1024.0), CFlatXForm(0, 0) { CXForm::SetMode(mode); }

// Mode 0 is the fisheye mapping and mode 1 the flat one; only these two write *u and *v.
double CXForm::MapPoint(double x, double y, double* u, double* v) {
    if (mode_ == 1) return CFlatXForm::MapPoint(x, y, u, v);
    if (mode_ == 0) return COmniXForm::MapPoint(x, y, u, v);
    return 0.0;
}

int CXForm::MapPoint2(double hemisphere, double u, double v, double* x, double* y) {
    if (mode_ == 1) return CFlatXForm::MapPoint2(u, v, x, y);
    if (mode_ == 0) return COmniXForm::MapPoint2(hemisphere, u, v, x, y);
    return 1;
}

// ---- CBaseDewarp ----

CBaseDewarp::CBaseDewarp(DewarpSource* source, DewarpImage* destination) : CXForm(0) {
    CBaseDewarp::SetSource(source);
    CBaseDewarp::SetDestination(destination);
}

// With a source, the lens orientation is replaced but the view is not recomputed, so SetView must
// follow. Without one, lens and view are both reset. A null or empty main image counts as size 0 x
// 0.
void CBaseDewarp::SetSource(DewarpSource* source) {
    source_ = source;
    const DewarpImage* image = source ? source->MainImage() : nullptr;
    int w = image && !image->IsEmpty() ? image->Width() : 0;
    int h = image && !image->IsEmpty() ? image->Height() : 0;
    if (!SetSourceSize(w, h)) source_ = nullptr;
    if (source_) {
        // MapPoint puts 90 degrees off axis at the focal length, so the circle's radius serves as
        // the focal length.
        SetFocal(source_->GetRadius());
        float pan, tilt, rotation;
        source_->Orientation(&pan, &tilt, &rotation);
        ViewAngles lens{pan, tilt, rotation, 1.0};
        SetOrientation(0, &lens);
    } else {
        SetFocal(0.0);
        ViewAngles zero{0.0, 0.0, 0.0, 1.0};
        SetOrientation(1, &zero);
        SetView(1, &zero);
    }
}

void CBaseDewarp::SetDestination(DewarpImage* image) {
    destination_ = image;
    int w = image && !image->IsEmpty() ? image->Width() : 0;
    int h = image && !image->IsEmpty() ? image->Height() : 0;
    if (!SetOutputSize(w, h)) destination_ = nullptr;
}

int CBaseDewarp::SetOutputSize(int width, int height) {
    outputWidth_ = width;
    outputHeight_ = height;
    return 1;
}

void CBaseDewarp::SetSurroundParams(int a, int b, int c) {
    surround_[0] = a;
    surround_[1] = b;
    surround_[2] = c;
}

int CBaseDewarp::Render() {
    if (!destination_ || !source_ || destination_->IsEmpty()) return 1;
    const DewarpImage* image = source_->MainImage();
    if (!image || image->IsEmpty()) return 1;
    if (destination_->Width() < 2 || destination_->Height() < 2) return 1;
    if (image->BytesPerPixel() != destination_->BytesPerPixel()) return 1;
    // Both sizes are read again from the images, so a size changed since SetSource or
    // SetDestination takes effect here. A refused size drops the pointer, which the return value
    // then reports.
    if (!SetOutputSize(destination_->Width(), destination_->Height())) destination_ = nullptr;
    if (!SetSourceSize(image->Width(), image->Height())) source_ = nullptr;
    return destination_ && source_ ? 0 : 1;
}

double CBaseDewarp::MapPixel(int x, int y, POINT* out) {
    WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
    if (destination_) destination_->PixelToCentred(p);
    WarpPoint f;
    double depth = MapPoint(p.x, p.y, &f.x, &f.y);
    // The sign of the depth selects the hemisphere whose image position is wanted.
    if (source_) source_->ToImagePoint(f, depth >= 0.0 ? 1 : 0);
    out->x = RoundHalfAway(f.x);
    out->y = RoundHalfAway(f.y);
    return depth;
}

// The out point is written even when the result is 0, so the result has to be tested before the
// point is used.
int CBaseDewarp::MapPixel2(double hemisphere, int x, int y, POINT* out) {
    WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
    if (source_) source_->FromImagePoint(p);
    WarpPoint v;
    int result = MapPoint2(hemisphere, p.x, p.y, &v.x, &v.y);
    if (destination_) destination_->CentredToPixel(v);
    out->x = RoundHalfAway(v.x);
    out->y = RoundHalfAway(v.y);
    return result;
}

void CBaseDewarp::FindSourceRects(const RECT* view, RECT* front, RECT* back) {
    const DewarpImage* image = source_ ? source_->MainImage() : nullptr;
    int sw = image ? image->Width() : 0;
    int sh = image ? image->Height() : 0;
    // The rectangle starts inside out, so the first mapped point sets both sides: with sw = 2000,
    // x = 300 gives left 300 and right 300. A rectangle still equal to start received no point.
    const RECT start{sw, sh, 0, 0};
    *front = start;
    *back = start;
    auto extend = [&](int x, int y) {
        POINT p;
        double depth = MapPixel(x, y, &p);
        RECT* r = depth >= 0.0 ? front : back;
        r->left = std::min<LONG>(r->left, p.x);
        r->right = std::max<LONG>(r->right, p.x);
        r->top = std::min<LONG>(r->top, p.y);
        r->bottom = std::max<LONG>(r->bottom, p.y);
    };
    // Only the border of the view is mapped, which costs its perimeter and not its area; right and
    // bottom are exclusive, hence the - 1.
    for (int x = view->left; x < view->right; ++x) {
        extend(x, view->top);
        extend(x, view->bottom - 1);
    }
    for (int y = view->top; y < view->bottom; ++y) {
        extend(view->left, y);
        extend(view->right - 1, y);
    }
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    bool stacked = source_ && source_->IsStacked();
    // Emptiness is decided before the rim step, since that step writes to both rectangles and
    // would hide an untouched one.
    bool backEmpty = same(*back, start) || !stacked;
    bool frontEmpty = same(*front, start);

    // A view that sees the rim of the image circle reaches the circle's extreme there.
    if (source_) {
        WarpPoint c = source_->Centre();
        double f = source_->GetRadius();
        const WarpPoint extremes[4] = {{c.x - f, c.y}, {c.x + f, c.y}, {c.x, c.y - f}, {c.x, c.y + f}};
        for (int i = 0; i < 4; ++i) {
            POINT d;
            if (!MapPixel2(1.0, RoundHalfAway(extremes[i].x), RoundHalfAway(extremes[i].y), &d)) continue;
            if (d.x < view->left || d.x >= view->right || d.y < view->top || d.y >= view->bottom) continue;
            // In a stacked image the front hemisphere's rows are offset by the image width, so
            // only its top and bottom are shifted.
            int shift = stacked ? sw : 0;
            switch (i) {
                case 0:
                    // With c.x = 1000 and f = 990 the left side becomes 10 (from 9.5), and the
                    // right side in the next case 1991 (from 1990.5).
                    front->left = back->left = RoundHalfAway(c.x - f - 0.5);
                    break;
                case 1:
                    front->right = back->right = RoundHalfAway(c.x + f + 0.5);
                    break;
                case 2:
                    front->top = back->top = RoundHalfAway(c.y - f - 0.5);
                    front->top += shift;
                    break;
                case 3:
                    front->bottom = back->bottom = RoundHalfAway(c.y + f + 0.5);
                    front->bottom += shift;
                    break;
            }
        }
    }
    // Clearing comes last, to discard rim values written into a hemisphere that the border never
    // reached or that the source does not have.
    if (frontEmpty) SetRectEmpty(front);
    if (backEmpty) SetRectEmpty(back);
}

}  // namespace kuvo
