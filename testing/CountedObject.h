#pragma once
// The reference count and kvIUnknown answer of the small stand-in objects that test libraries hand
// out in place of outside components. Header only: those libraries do not link kvo_testing.
#include <windows.h>

#include "object/Guid.h"
#include "object/Result.h"
#include "object/Unknown.h"

namespace kuvo::testing {

// An object of interface I answering only kvIUnknown, deleted when its last reference goes.
template <class I>
class Counted : public I {
public:
    kvResult STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** out) override {
        if (!out) return kNullPointer;
        *out = nullptr;
        if (!SameGuid(iid, IID_kvIUnknown)) return kNoInterface;
        AddRef();
        *out = static_cast<I*>(this);
        return kOk;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&count_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&count_);
        if (n == 0) delete this;
        return ULONG(n);
    }
    virtual ~Counted() = default;

private:
    LONG count_ = 1;
};

}  // namespace kuvo::testing
