#pragma once
// Geometry shared by the warp and dewarp transforms: view points, the fisheye and flat
// coordinate transforms that map points between a flat view plane and a source image.
// Angles are radians, positions pixels, values 32-bit floats.
#include <cstdint>

#include "object/Object.h"

namespace kuvo {

namespace warp {
extern const float kHalfPi;
extern const float kPi;
extern const float kTwoPi;
extern const float kTwoOverPi;
extern const float kQuarterPi;
extern const float kDegToRad;
extern const float kRadToDeg;
extern const float kSqrt2;
extern const float kInvSqrt2;
constexpr float kEps = 1.1920929e-07f;
}  // namespace warp

// The image circle of a fisheye picture that fills its square of the given width: it reaches the
// centres of the border pixels.
inline float FullFrameRadius(float width) { return width * 0.5f - 1.0f; }

// The 20-byte value of the parameters 'vwpt' and 'rfvp'.
struct ViewPointRecord {
    float pan;
    float tilt;
    float rotation;
    float scale;  // focal scale of the flat view
    int32_t reserved;
};
static_assert(sizeof(ViewPointRecord) == 20, "view point record is 20 bytes");
constexpr ViewPointRecord kDefaultViewPoint = {0.0f, 0.0f, 0.0f, 1.0f, 0};

class ViewPoint : public virtual Object {
public:
    ViewPoint() = default;
    ViewPoint(float pan, float tilt, float rotation, float scale = 1.0f)
        : pan(pan), tilt(tilt), rotation(rotation), scale(scale) {}
    explicit ViewPoint(const ViewPointRecord& r)
        : pan(r.pan), tilt(r.tilt), rotation(r.rotation), scale(r.scale) {}
    ViewPointRecord ToRecord() const { return {pan, tilt, rotation, scale, 0}; }

    float pan = 0.0f;
    float tilt = 0.0f;
    float rotation = 0.0f;
    float scale = 1.0f;
};

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    static Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, b.y * a.x - a.y * b.x};
    }
};

struct FloatPoint {
    float x = 0.0f, y = 0.0f;
};

// z carries the hemisphere of a fisheye position: z < 0 is the back one.
struct FloatPoint3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct IntPoint {
    int32_t x = 0, y = 0;
};

class Transform : public virtual Object {
public:
    virtual const ViewPoint& GetViewPoint() const = 0;
    virtual void SetViewPoint(const ViewPoint& view) = 0;
    virtual bool Forward(const FloatPoint& in, FloatPoint3& out) const = 0;
    virtual bool Inverse(const FloatPoint3& in, FloatPoint& out) const = 0;
    virtual void SetOrientation(int flag) = 0;
    virtual bool IsOrientationPositive() const = 0;
};

class RadialTransform : public Transform {
public:
    virtual void SetRadius(float radius) = 0;
    virtual float GetRadius() const = 0;
};

class BaseTransform : public RadialTransform {
public:
    explicit BaseTransform(float radius) : radius_(radius) {}
    const ViewPoint& GetViewPoint() const override { return view_; }
    void SetViewPoint(const ViewPoint& view) override { view_ = view; }
    void SetOrientation(int flag) override;
    bool IsOrientationPositive() const override { return sigma_ >= 0.0f; }
    void SetRadius(float radius) override { radius_ = radius; }
    float GetRadius() const override { return radius_; }

protected:
    // Applies the held view again after the orientation sign changed.
    virtual void ReapplyOrientation() { SetViewPoint(view_); }

    ViewPoint view_;
    float radius_;
    float sigma_ = -1.0f;
};

// An equidistant fisheye lens whose circle of radius R spans 180 degrees, seen through a flat
// camera of focal length scale * R.
class FisheyeTransform : public BaseTransform {
public:
    FisheyeTransform() : BaseTransform(512.0f) {}
    void SetViewPoint(const ViewPoint& view) override;
    bool Forward(const FloatPoint& in, FloatPoint3& out) const override;
    bool Inverse(const FloatPoint3& in, FloatPoint& out) const override;
    virtual const ViewPoint& GetReferenceView() const { return reference_; }
    virtual void SetReferenceView(const ViewPoint& view);
    virtual float GetRightZ() const { return a_.z; }
    virtual float GetDownZ() const { return b_.z; }
    virtual float GetForwardZ() const { return c_.z; }

    const Vector3& Right() const { return a_; }
    const Vector3& Down() const { return b_; }
    const Vector3& Ahead() const { return c_; }
    const Vector3& ReferenceRow(int i) const { return i == 0 ? r0_ : i == 1 ? r1_ : r2_; }

protected:
    void ReapplyOrientation() override { SetReferenceView(reference_); }

private:
    void Axes(const ViewPoint& view, Vector3& down, Vector3& forward) const;

    ViewPoint reference_;
    Vector3 r0_{1, 0, 0}, r1_{0, 1, 0}, r2_{0, 0, 1};
    Vector3 a_{1, 0, 0}, b_{0, 1, 0}, c_{0, 0, 1};
};

// A flat image panned and scaled inside another flat image.
class FlatTransform : public Transform {
public:
    const ViewPoint& GetViewPoint() const override { return view_; }
    void SetViewPoint(const ViewPoint& view) override { view_ = view; }
    bool Forward(const FloatPoint& in, FloatPoint3& out) const override;
    bool Inverse(const FloatPoint3& in, FloatPoint& out) const override;
    void SetOrientation(int flag) override;
    bool IsOrientationPositive() const override { return sigma_ >= 0.0f; }
    virtual void SetOrigin(IntPoint c) { origin_ = c; }
    virtual float ForwardX(float x) const;
    virtual float ForwardY(float y) const;
    virtual float InverseX(float x) const;
    virtual float InverseY(float y) const;

private:
    IntPoint origin_;
    ViewPoint view_;
    float sigma_ = 1.0f;
};

// Rounds half away from zero.
inline int32_t RoundHalfAway(float v) { return static_cast<int32_t>(v < 0.0f ? v - 0.5f : v + 0.5f); }
inline int32_t RoundHalfAway(double v) { return static_cast<int32_t>(v < 0.0 ? v - 0.5 : v + 0.5); }

}  // namespace kuvo
