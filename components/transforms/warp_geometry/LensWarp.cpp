#include <algorithm>
#include <cmath>

#include "WarpEngines.h"

namespace kuvo {

IntRect MaskBounds(const PixelRows& mask) {
    int32_t l = mask.width, t = mask.height, r = -1, b = -1;
    for (int32_t y = 0; y < mask.height; ++y) {
        const uint8_t* row = mask.Row(y);
        for (int32_t x = 0; x < mask.width; ++x) {
            if (!row[x]) continue;
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
        }
    }
    if (r < 0) return {0, 0, 0, 0};
    return {l, t, r + 1, b + 1};
}

LensWarp::LensWarp(const PixelRows& target, const PixelRows& source)
    : radius(FullFrameRadius(target.width)), target_(target), source_(source) {}

bool LensWarp::SourceToTarget(const FloatPoint& in, FloatPoint3& out) {
    FloatPoint p = in;
    source_.ToCentred(p);
    const bool ok = fisheye_.Forward(p, out);
    target_.ToPixel(out);
    return ok;
}

bool LensWarp::TargetToSource(const FloatPoint3& in, FloatPoint& out) {
    FloatPoint3 p = in;
    target_.ToCentred(p);
    const bool ok = fisheye_.Inverse(p, out);
    source_.ToPixel(out);
    return ok;
}

namespace {

struct Accumulator {
    IntRect r;
    bool widened = false;
    void Widen(int32_t x, int32_t y) {
        if (!widened) {
            r = {x, y, x, y};
            widened = true;
            return;
        }
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
    }
};

}  // namespace

bool LensWarp::Render() {
    const int32_t w = target_.width, h = target_.height;
    const bool sphere = 2 * w == h;
    const bool square = w == h;
    if (sphere) target_.centre = {(w - 1) * 0.5f, (w - 1) * 0.5f};

    ViewPoint v = view, ref = reference;
    v.tilt = -v.tilt;
    v.rotation = -v.rotation;
    ref.tilt = -ref.tilt;
    ref.rotation = -ref.rotation;
    const float sw = static_cast<float>(source_.width), sh = static_cast<float>(source_.height);
    if (useFieldOfView) v.scale = v.scale * 0.64f * std::sqrt(sw * sw + sh * sh) / radius;
    fisheye_.SetOrientation(1);
    fisheye_.SetRadius(radius);
    fisheye_.SetViewPoint(v);
    fisheye_.SetReferenceView(ref);

    const IntRect src = mask ? MaskBounds(*mask) : IntRect{0, 0, source_.width, source_.height};

    Accumulator back, front;
    auto widen = [&](float x, float y) {
        FloatPoint3 t;
        if (!SourceToTarget({x, y}, t)) return;
        if (!std::isfinite(t.x) || !std::isfinite(t.y) || std::fabs(t.x) > 1.0e7f || std::fabs(t.y) > 1.0e7f)
            return;
        ((!square && t.z <= 0.0f) ? back : front).Widen(RoundHalfAway(t.x), RoundHalfAway(t.y));
    };
    for (int32_t x = src.left; x < src.right; ++x) {
        widen(static_cast<float>(x), static_cast<float>(src.top));
        widen(static_cast<float>(x), static_cast<float>(src.bottom - 1));
    }
    for (int32_t y = src.top; y < src.bottom; ++y) {
        widen(static_cast<float>(src.left), static_cast<float>(y));
        widen(static_cast<float>(src.right - 1), static_cast<float>(y));
    }
    const bool backFound = back.widened, frontFound = front.widened;

    // Where the flat image covers a rim point of the circle, the painted area reaches the rim.
    const float cx = target_.centre.x, cy = target_.centre.y, R = radius;
    const struct {
        float x, y;
        int edge;
    } probes[4] = {{cx - R, cy, 0}, {cx + R, cy, 2}, {cx, cy - R, 1}, {cx, cy + R, 3}};
    for (const auto& pr : probes) {
        FloatPoint s;
        if (!TargetToSource({pr.x, pr.y, 1.0f}, s)) continue;
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || std::fabs(s.x) > 1.0e7f || std::fabs(s.y) > 1.0e7f)
            continue;
        const int32_t sx = static_cast<int32_t>(s.x), sy = static_cast<int32_t>(s.y);
        if (sx < src.left || sx >= src.right || sy < src.top || sy >= src.bottom) continue;
        for (Accumulator* a : {&back, &front}) {
            switch (pr.edge) {
                case 0:
                    a->r.left = RoundHalfAway(cx - R - 0.5f);
                    break;
                case 1:
                    a->r.top = RoundHalfAway(cy - R - 0.5f);
                    break;
                case 2:
                    a->r.right = RoundHalfAway(cx + R + 0.5f);
                    break;
                default:
                    a->r.bottom = RoundHalfAway(cy + R + 0.5f);
                    break;
            }
        }
    }

    // Painting stays inside the square (or the image) it is meant for, whatever the radius.
    const int32_t squareRows = sphere ? w : h;
    auto clip = [&](IntRect r) {
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, w - 1);
        r.bottom = std::min(r.bottom, squareRows - 1);
        return r;
    };
    const IntRect none{0, 0, -1, -1};
    backPainted = (backFound && sphere) ? clip(back.r) : none;
    frontPainted = frontFound ? clip(front.r) : none;
    const bool backEmpty = !(backFound && sphere), frontEmpty = !frontFound;
    const int share = (backEmpty || frontEmpty) ? 100 : 50;

    if (!backEmpty && !Paint(backPainted, -1.0f, sphere ? h / 2 : 0, share, 0)) return false;
    if (!frontEmpty && !Paint(frontPainted, 1.0f, 0, share, backEmpty ? 0 : 50)) return false;
    return true;
}

bool LensWarp::Paint(const IntRect& r, float z, int32_t rowOffset, int share, int base) {
    const float R = radius, R2 = R * R, rim = R - 1.0f;
    const FloatPoint c = target_.centre;
    for (int32_t y = r.top; y <= r.bottom; ++y) {
        uint8_t* row = target_.Row(y + rowOffset);
        const float py = y - c.y;
        for (int32_t x = r.left; x <= r.right; ++x) {
            FloatPoint3 p{x - c.x, py, z};
            const float d2 = p.x * p.x + p.y * p.y;
            if (d2 > R2) {
                // Outside the circle: the colour found at the rim in the same direction.
                const float k = rim / std::sqrt(d2);
                p.x *= k;
                p.y *= k;
            }
            FloatPoint s;
            if (!fisheye_.Inverse(p, s)) continue;
            source_.ToPixel(s);
            InterpolateMasked(source_, mask, s, row + 4 * static_cast<ptrdiff_t>(x));
        }
        if (progress) {
            // A rectangle of one row is complete after that row.
            const int32_t rows = r.bottom - r.top;
            const int percent = base + (rows > 0 ? share * (y - r.top) / rows : share);
            if (!progress(percent)) return false;
        }
    }
    return true;
}

}  // namespace kuvo
