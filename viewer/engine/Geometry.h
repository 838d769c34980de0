#pragma once
// Points of the engine: a point of two doubles and its rounding to whole pixels.
#include <windows.h>

#include <cmath>

namespace kuvo::viewer {

struct CPointD {
    double x = 0.0;
    double y = 0.0;
};

// A value rounded to an integer, halves away from zero.
inline int RoundHalfAway(double v) {
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

inline POINT RoundToPoint(const CPointD& p) { return POINT{RoundHalfAway(p.x), RoundHalfAway(p.y)}; }

}  // namespace kuvo::viewer
