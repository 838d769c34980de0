// The warp object base.
#include "Warp.h"

#include <cstdarg>
#include <cstring>

#include "base/ManagerLinks.h"

namespace kuvo {

namespace {

// Replaces a held image reference.
void Hold(kvIImage** member, kvIImage* image) {
    // Taking the new reference before dropping the old one keeps an image alive when it is set
    // again. If the member held the last reference, the reverse order would destroy the image just
    // before storing it.
    if (image) image->AddRef();
    if (*member) (*member)->Release();
    *member = image;
}

// The build manager of one run, given back when the run ends.
class RunManager {
public:
    RunManager(Warp* warp, void (Warp::*release)(kvIBuildManager*)) : warp_(warp), release_(release) {}
    ~RunManager() {
        // The member pointer dispatches virtually, so a subclass that overrides
        // ReleaseBuildManager gets its own manager back. Nothing is given back when acquiring left
        // the pointer null.
        if (manager_) (warp_->*release_)(manager_);
    }
    RunManager(const RunManager&) = delete;
    RunManager& operator=(const RunManager&) = delete;
    kvIBuildManager* Get() const { return manager_; }
    kvIBuildManager** Put() { return &manager_; }

private:
    Warp* warp_;
    void (Warp::*release_)(kvIBuildManager*);
    kvIBuildManager* manager_ = nullptr;
};

}  // namespace

Warp::Warp() { RegisterKind(IID_kvIWarp); }

Warp::~Warp() {
    Hold(&source_, nullptr);
    Hold(&target_, nullptr);
    Hold(&mask_, nullptr);
    delete[] inputTypes_;
}

kvResult Warp::GetInputTypeCount(uint32_t* count) {
    if (!count) return kNullPointer;
    *count = inputTypeCount_;
    return kOk;
}

kvResult Warp::GetInputType(uint32_t index, uint32_t* kind) {
    if (index >= inputTypeCount_) return kInvalidArg;
    if (!kind) return kNullPointer;
    *kind = inputTypes_[index];
    return kOk;
}

kvResult Warp::SetSource(kvIImage* image, uint32_t kind) {
    // A null image is accepted and just drops the held one. The kind is stored as given, without a
    // check against the declared input types.
    Hold(&source_, image);
    sourceKind_ = kind;
    return kOk;
}

kvResult Warp::SetTarget(kvIImage* image) {
    Hold(&target_, image);
    return kOk;
}

kvResult Warp::SetMask(kvIImage* mask) {
    Hold(&mask_, mask);
    return kOk;
}

kvResult Warp::SetViewPoint(const ViewRecord* view) {
    if (!view) return kNullPointer;
    std::memcpy(&viewPoint_, view, sizeof viewPoint_);
    return kOk;
}

kvResult Warp::SetReferenceView(const ViewRecord* view) {
    if (!view) return kNullPointer;
    std::memcpy(&referenceView_, view, sizeof referenceView_);
    return kOk;
}

void Warp::SetInputTypes(uint32_t count, ...) {
    delete[] inputTypes_;
    inputTypes_ = nullptr;
    inputTypeCount_ = count;
    if (count == 0) return;
    inputTypes_ = new uint32_t[count];
    va_list kinds;
    va_start(kinds, count);
    // Each argument is read as a uint32_t, so a caller must pass exactly count values of that
    // type; neither the number nor the types can be checked here.
    for (uint32_t i = 0; i < count; ++i) inputTypes_[i] = va_arg(kinds, uint32_t);
    va_end(kinds);
}

void Warp::AcquireBuildManager(kvIBuildManager** out) { BuildManagerLink::Acquire(out); }

void Warp::ReleaseBuildManager(kvIBuildManager* manager) { BuildManagerLink::Release(manager); }

kvResult Warp::RunTransform(uint32_t type, const std::vector<Value>& values) {
    return Guarded([&]() -> kvResult {
        // Declared before the transform, so on every return path the transform is released first
        // and the manager goes back after it.
        RunManager manager(this, &Warp::ReleaseBuildManager);
        AcquireBuildManager(manager.Put());
        if (!manager.Get()) return kFail;
        ComPtr<kvITransform> transform;
        kvResult r = manager.Get()->CreateTransform(type, transform.Put());
        if (r < 0) return r;
        // Covers a CreateTransform that reports success but hands out nothing.
        if (!transform) return kFail;
        // A refused parameter would put the painting in the wrong place or outside the mask:
        // nothing is executed then.
        for (const Value& v : values) {
            // The data pointers lead to members of this object or to locals of Run, which all
            // outlive this call. For 'trmk' the data is the address of mask_, so the value passed
            // is the pointer itself.
            r = transform->SetParameter(v.tag, v.data, v.size);
            if (r < 0) return r;
        }
        const ImageSlot inputs[2] = {{sourceKind_, source_}, {FourCC("flat"), target_}};
        return transform->Execute(inputs, 2, nullptr, 0, nullptr, 0);
    });
}

}  // namespace kuvo
