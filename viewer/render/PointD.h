#pragma once
// The viewer's point of two doubles, shared by the renderer and the engine's content and view
// layers, with its rounding to whole pixels (halves away from zero, per coordinate).
#include <windows.h>

#include "dewarp/DewarpImage.h"
#include "dewarp/Warp.h"

namespace kuvo::viewer {

// Two doubles with the small arithmetic the renderer and the view layers use.
struct CPointD : WarpPoint {
    CPointD() = default;
    CPointD(double x_, double y_) : WarpPoint{x_, y_} {}
    static CPointD FromPoint(const POINT& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
    CPointD& Add(const CPointD& o) { return x += o.x, y += o.y, *this; }
    CPointD& Subtract(const CPointD& o) { return x -= o.x, y -= o.y, *this; }
    CPointD& ScaleBy(double f) { return x *= f, y *= f, *this; }
    // A divisor of exactly 0 gives (0, 0).
    CPointD& DivideBy(double d) {
        if (d == 0.0) return x = y = 0.0, *this;
        return x /= d, y /= d, *this;
    }
    bool operator!=(const CPointD& o) const { return x != o.x || y != o.y; }
};

inline POINT RoundToPoint(const WarpPoint& p) { return POINT{RoundHalfAway(p.x), RoundHalfAway(p.y)}; }

}  // namespace kuvo::viewer
