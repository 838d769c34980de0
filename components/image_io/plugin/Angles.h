#pragma once
// The library's angle constants, 32-bit floats computed once when the library loads.
#include <cmath>

namespace kuvo {

inline const float HALF_PI = std::acos(0.0f);
inline const float PI = 2 * HALF_PI;
inline const float TWO_PI = 4 * HALF_PI;
inline const float TWO_OVER_PI = 2 / PI;
inline const float HALF_PI_2 = PI * 0.5f;
inline const float QUARTER_PI = PI * 0.25f;
inline const float DEG_TO_RAD = PI / 180;
inline const float RAD_TO_DEG = 180 / PI;
inline const float SQRT2 = std::sqrt(2.0f);
inline const float INV_SQRT2 = 1 / SQRT2;

}  // namespace kuvo
