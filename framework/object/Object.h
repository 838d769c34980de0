#pragma once
// Root of the Framework and component classes.
#include <cstdint>

namespace kuvo {

// Every Framework and component class derives from Object virtually, so an object has exactly
// one reference count however many interfaces it implements. A plain Object keeps 0 there.
class Object {
public:
    Object() = default;
    Object(const Object&) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() = default;

protected:
    int32_t refCount_ = 0;
    friend class Unknown;
};

}  // namespace kuvo
