#include "object/Unknown.h"

namespace kuvo {

Unknown::Unknown() { refCount_ = 1; }

Unknown::~Unknown() { interfaces_.clear(); }

void Unknown::RegisterInterface(const GUID& iid, void* pointer) { interfaces_[iid] = pointer; }

kvResult Unknown::FindInterface(const GUID& iid, void** out) const {
    if (!out) return kNullPointer;
    auto it = interfaces_.lower_bound(iid);
    if (it == interfaces_.end() || GuidLess()(iid, it->first)) return kNoInterface;
    *out = it->second;
    return kOk;
}

kvResult Unknown::QueryInterface(const GUID& iid, void** out) {
    kvResult r = FindInterface(iid, out);
    if (r == kOk) AddRef();
    return r;
}

ULONG Unknown::AddRef() {
    AutoLock guard(&lock_);
    if (dying_) return 0;
    return static_cast<ULONG>(++refCount_);
}

ULONG Unknown::Release() {
    {
        AutoLock guard(&lock_);
        if (dying_) return 0;  // a release from within our own destruction
        if (refCount_ > 0) --refCount_;
        if (refCount_ != 0) return static_cast<ULONG>(refCount_);
        dying_ = true;
    }
    // Nobody else holds a reference now; the lock goes with the object.
    delete this;
    return 0;
}

}  // namespace kuvo
