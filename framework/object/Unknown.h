#pragma once
// The base interface of the component model and the implementation base behind every interface.
#include <map>

#include "basic/simple/Mutex.h"
#include "object/Guid.h"
#include "object/Object.h"
#include "object/Result.h"

// Identifier constants are written with this helper so the table reads like the usual form.
#define KUVO_GUID(l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    GUID {                                                   \
        l, w1, w2, { b1, b2, b3, b4, b5, b6, b7, b8 }        \
    }

namespace kuvo {
// {57ECAD90-AE1A-11D1-B66C-00805F8A2676}
inline constexpr GUID IID_kvIUnknown =
    KUVO_GUID(0x57ECAD90, 0xAE1A, 0x11D1, 0xB6, 0x6C, 0x00, 0x80, 0x5F, 0x8A, 0x26, 0x76);
}  // namespace kuvo

// Slots 0-2 of every interface of the system.
struct kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

namespace kuvo {

// Reference count (kept in the Object base), interface map and object lock. An implementation
// class derives from its interfaces and virtually from Unknown, registers its interfaces in its
// constructor and puts KUVO_UNKNOWN_ENTRIES in its body, which routes the three kvIUnknown slots
// of every interface it implements here.
class Unknown : public virtual Object {
public:
    Unknown();
    ~Unknown() override;
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    kvResult FindInterface(const GUID& iid, void** out) const;
    kvResult QueryInterface(const GUID& iid, void** out);
    ULONG AddRef();
    ULONG Release();

    int32_t RefCount() const { return refCount_; }

protected:
    // Constructors only: the map is read without a lock afterwards.
    void RegisterInterface(const GUID& iid, void* pointer);

private:
    bool dying_ = false;
    Mutex lock_;
    std::map<GUID, void*, GuidLess> interfaces_;
};

}  // namespace kuvo

#define KUVO_UNKNOWN_ENTRIES                                                          \
    kvResult STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** out) override { \
        return ::kuvo::Unknown::QueryInterface(iid, out);                             \
    }                                                                                 \
    ULONG STDMETHODCALLTYPE AddRef() override { return ::kuvo::Unknown::AddRef(); }   \
    ULONG STDMETHODCALLTYPE Release() override { return ::kuvo::Unknown::Release(); }

namespace kuvo {

// Owning pointer to an interface: releases its reference when it goes.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* adopt) : p_(adopt) {}
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    void Reset(T* adopt = nullptr) {
        if (p_) p_->Release();
        p_ = adopt;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands the slot to the callee.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    static ComPtr Share(T* p) {
        if (p) p->AddRef();
        return ComPtr(p);
    }

private:
    T* p_ = nullptr;
};

}  // namespace kuvo
