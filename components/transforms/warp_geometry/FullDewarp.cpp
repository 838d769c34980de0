#include <cmath>

#include "WarpEngines.h"

namespace kuvo {

FullDewarp::FullDewarp(const PixelRows& source, const PixelRows& output)
    : radius(FullFrameRadius(source.width)), source_(source), output_(output) {}

bool FullDewarp::OutputToSource(const FloatPoint& in, FloatPoint3& out) const {
    FloatPoint p = in;
    output_.ToCentred(p);
    const bool ok = fisheye_.Forward(p, out);
    source_.ToPixel(out);
    return ok;
}

bool FullDewarp::Render() {
    const int32_t w = source_.width, h = source_.height;
    const bool sphere = 2 * w == h;
    if (sphere) source_.centre = {(w - 1) * 0.5f, (w - 1) * 0.5f};

    ViewPoint v = view, ref = reference;
    v.tilt = -v.tilt;
    v.rotation = -v.rotation;
    ref.tilt = -ref.tilt;
    ref.rotation = -ref.rotation;
    const float tw = static_cast<float>(output_.width), th = static_cast<float>(output_.height);
    if (useFieldOfView) v.scale = v.scale * 0.64f * std::sqrt(tw * tw + th * th) / radius;
    fisheye_.SetOrientation(1);
    fisheye_.SetRadius(radius);
    fisheye_.SetViewPoint(v);
    fisheye_.SetReferenceView(ref);

    // Forward of every output pixel, with the axes and the focal length taken out of the loop:
    // the same products as FisheyeTransform::Forward, one atan2 and one square root a pixel.
    const Vector3 A = fisheye_.Right(), B = fisheye_.Down(), C = fisheye_.Ahead();
    const float f = fisheye_.GetViewPoint().scale * radius;
    const float kR = warp::kTwoOverPi * radius;
    const float sigma = fisheye_.IsOrientationPositive() ? 1.0f : -1.0f;
    const FloatPoint oc = output_.centre, sc = source_.centre;
    for (int32_t i = 0; i < output_.height; ++i) {
        const float py = i - oc.y;
        const float bx = B.x * py + C.x * f, by = B.y * py + C.y * f, bz = B.z * py + C.z * f;
        uint8_t* row = output_.Row(i);
        for (int32_t j = 0; j < output_.width; ++j) {
            const float px = j - oc.x;
            const float X = A.x * px + bx, Y = A.y * px + by, Z = A.z * px + bz;
            const float rho = std::sqrt(X * X + Y * Y);
            FloatPoint s{sc.x, sc.y};
            if (rho >= warp::kEps) {
                const float k = std::atan2(rho, std::fabs(Z)) * kR / rho;
                s.x += k * X;
                s.y += k * sigma * Y;
            }
            if (Z < 0.0f) {
                if (!sphere) continue;  // a single hemisphere has nothing behind it
                s.y += static_cast<float>(w);
            }
            InterpolateClamping(source_, s, row + 4 * static_cast<ptrdiff_t>(j));
        }
        if (progress && !progress(static_cast<int>(100LL * i / output_.height))) return false;
    }
    return true;
}

}  // namespace kuvo
