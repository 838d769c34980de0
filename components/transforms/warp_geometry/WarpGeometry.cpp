/*
 * Turns view angles into axis vectors and uses them to map points between a flat view plane and a
 * fisheye disc, or between two flat images. The fisheye side holds reference rows and, expressed
 * in those rows, the view axes. A new reference or orientation sign therefore rebuilds the view
 * axes too, and equal view and reference angles give identity axes.
 */
#include "WarpGeometry.h"

#include <cmath>

namespace kuvo {

namespace warp {
// Computed once when the library starts, from arccos(0), as every angle of the warps is.
const float kHalfPi = static_cast<float>(std::acos(0.0));
const float kPi = 2.0f * kHalfPi;
const float kTwoPi = 4.0f * kHalfPi;
const float kTwoOverPi = 2.0f / kPi;
const float kQuarterPi = kPi / 4.0f;
const float kDegToRad = kPi / 180.0f;
const float kRadToDeg = 180.0f / kPi;
const float kSqrt2 = std::sqrt(2.0f);
const float kInvSqrt2 = 1.0f / std::sqrt(2.0f);
}  // namespace warp

using warp::kEps;

// Flag 1 gives +1 and any other value, 0 included, gives -1.
void BaseTransform::SetOrientation(int flag) {
    const float sigma = flag == 1 ? 1.0f : -1.0f;
    if (sigma == sigma_) return;
    sigma_ = sigma;
    ReapplyOrientation();
}

void FisheyeTransform::Axes(const ViewPoint& view, Vector3& down, Vector3& forward) const {
    const float phi = view.pan;
    const float t = sigma_ * view.tilt;
    const float r = sigma_ * view.rotation;
    const float sp = std::sin(phi), cp = std::cos(phi);
    const float st = std::sin(t), ct = std::cos(t);
    const float sr = std::sin(r), cr = std::cos(r);
    // Both vectors have unit length and are perpendicular, so their cross product completes the
    // frame; zero angles give (0, 1, 0) and (0, 0, 1).
    down = {cr * st * sp - sr * cp, cr * ct, cr * st * cp + sr * sp};
    forward = {ct * sp, -st, ct * cp};
}

void FisheyeTransform::SetViewPoint(const ViewPoint& view) {
    view_ = view;
    Vector3 b, c;
    Axes(view, b, c);
    b_ = {r0_.Dot(b), r1_.Dot(b), r2_.Dot(b)};
    c_ = {r0_.Dot(c), r1_.Dot(c), r2_.Dot(c)};
    a_ = Vector3::Cross(b_, c_);
}

void FisheyeTransform::SetReferenceView(const ViewPoint& view) {
    reference_ = view;
    Axes(view, r1_, r2_);
    r0_ = Vector3::Cross(r1_, r2_);
    SetViewPoint(view_);
}

bool FisheyeTransform::Forward(const FloatPoint& in, FloatPoint3& out) const {
    const float f = view_.scale * radius_;
    const float X = a_.x * in.x + b_.x * in.y + c_.x * f;
    const float Y = a_.y * in.x + b_.y * in.y + c_.y * f;
    const float Z = a_.z * in.x + b_.z * in.y + c_.z * f;
    out.z = Z;
    const float rho = std::sqrt(X * X + Y * Y);
    if (rho < kEps) {
        out.x = out.y = 0.0f;
        return true;
    }
    // The angle off the axis, 0 to 90 degrees, becomes a distance from the centre: 45 degrees at
    // radius 512 gives 256. Both hemispheres fold onto one disc, and the sign of out.z tells them
    // apart.
    const float k = std::atan2(rho, std::fabs(Z)) * warp::kTwoOverPi * radius_ / rho;
    out.x = k * X;
    out.y = k * sigma_ * Y;
    return true;
}

bool FisheyeTransform::Inverse(const FloatPoint3& in, FloatPoint& out) const {
    const float f = view_.scale * radius_;
    const float s = in.z < 0.0f ? -1.0f : 1.0f;
    const float r = std::sqrt(in.x * in.x + in.y * in.y);
    if (r >= kEps) {
        const float theta = warp::kHalfPi * r / radius_;
        const float st = std::sin(theta);
        // The direction is scaled by r, which saves normalising x and y; the factor cancels in the
        // quotients below.
        const Vector3 d{in.x * st, sigma_ * in.y * st, s * r * std::cos(theta)};
        const float D = c_.Dot(d);
        // Directions on or behind the camera plane have no image, and out stays untouched.
        if (D <= kEps) return false;
        out.x = f * a_.Dot(d) / D;
        out.y = f * b_.Dot(d) / D;
        return true;
    }
    // At the centre the scaled direction would vanish, so (0, 0, s) stands in for it.
    if (s * c_.z <= kEps) return false;
    out.x = f * a_.z / c_.z;
    out.y = f * b_.z / c_.z;
    return true;
}

void FlatTransform::SetOrientation(int flag) {
    const float sigma = flag == 1 ? 1.0f : -1.0f;
    if (sigma == sigma_) return;
    sigma_ = sigma;
    SetViewPoint(view_);
}

// With origin 100, pan kPi / 2 and scale 2, x = 40 gives 50 + 20 = 70; InverseX returns (70 - 50)
// * 2 = 40.
float FlatTransform::ForwardX(float x) const { return origin_.x * view_.pan / warp::kPi + x / view_.scale; }
float FlatTransform::ForwardY(float y) const { return sigma_ * y / view_.scale - origin_.y * view_.tilt / warp::kPi; }
float FlatTransform::InverseX(float x) const { return (x - origin_.x * view_.pan / warp::kPi) * view_.scale; }
// The sign is its own inverse, so multiplying by it again undoes ForwardY.
float FlatTransform::InverseY(float y) const { return (origin_.y * view_.tilt / warp::kPi + y) * sigma_ * view_.scale; }

// Leaves out.z as the caller set it.
bool FlatTransform::Forward(const FloatPoint& in, FloatPoint3& out) const {
    out.x = ForwardX(in.x);
    out.y = ForwardY(in.y);
    return true;
}

bool FlatTransform::Inverse(const FloatPoint3& in, FloatPoint& out) const {
    out.x = InverseX(in.x);
    out.y = InverseY(in.y);
    return true;
}

}  // namespace kuvo
