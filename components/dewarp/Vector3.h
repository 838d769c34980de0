/*
 * Declares a vector of three public doubles whose operations come in two forms: some change the
 * vector itself, others write their result to out. Copying runs through Assign, and so through
 * Set.
 */
#pragma once
// The small vector of the warp geometry: lens and view bases are held and combined as these.

namespace kuvo {

class CVector3 {
public:
    CVector3() = default;
    // Inside a constructor the virtual Set resolves to this class's own version, even while a
    // derived object is being built.
    CVector3(double x, double y, double z) { Set(x, y, z); }
    CVector3(const CVector3& other) { Assign(other); }
    CVector3& operator=(const CVector3& other) {
        Assign(other);
        return *this;
    }
    virtual ~CVector3() = default;

    virtual void Set(double x, double y, double z);
    virtual void Get(double* x, double* y, double* z) const;
    virtual void Assign(const CVector3& other);
    virtual void Plus(CVector3* out, const CVector3& other) const;
    virtual void Minus(CVector3* out, const CVector3& other) const;
    virtual void Add(const CVector3& other);
    virtual void Subtract(const CVector3& other);
    virtual void Scale(double factor);
    virtual double Dot(const CVector3& other) const;
    virtual void Scaled(CVector3* out, double factor) const;
    virtual void Cross(CVector3* out, const CVector3& other) const;
    virtual void Normalize();

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

}  // namespace kuvo
