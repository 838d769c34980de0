/*
 * Does the arithmetic on three doubles, with each change to a vector going through Set.
 */
#include "dewarp/Vector3.h"

#include <cmath>

namespace kuvo {

void CVector3::Set(double x_, double y_, double z_) {
    x = x_;
    y = y_;
    z = z_;
}

void CVector3::Get(double* x_, double* y_, double* z_) const {
    *x_ = x;
    *y_ = y;
    *z_ = z;
}

void CVector3::Assign(const CVector3& other) { Set(other.x, other.y, other.z); }

void CVector3::Plus(CVector3* out, const CVector3& o) const { out->Set(x + o.x, y + o.y, z + o.z); }

void CVector3::Minus(CVector3* out, const CVector3& o) const { out->Set(x - o.x, y - o.y, z - o.z); }

void CVector3::Add(const CVector3& o) { Set(x + o.x, y + o.y, z + o.z); }

void CVector3::Subtract(const CVector3& o) { Set(x - o.x, y - o.y, z - o.z); }

void CVector3::Scale(double f) { Set(x * f, y * f, z * f); }

// The products are summed in long double and rounded to double once at the end, which keeps more
// digits where long double is the wider type.
double CVector3::Dot(const CVector3& o) const {
    long double sum = static_cast<long double>(x) * o.x + static_cast<long double>(y) * o.y +
                      static_cast<long double>(z) * o.z;
    return static_cast<double>(sum);
}

void CVector3::Scaled(CVector3* out, double f) const { out->Set(x * f, y * f, z * f); }

// The three components are computed before Set runs, so out may be one of the operands.
void CVector3::Cross(CVector3* out, const CVector3& o) const {
    out->Set(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
}

// A zero vector has no direction and stays zero; (3, 0, 4) has length 5 and becomes about (0.6, 0,
// 0.8).
void CVector3::Normalize() {
    double length = std::sqrt(Dot(*this));
    if (length > 0.0) Scale(1.0 / length);
}

}  // namespace kuvo
