/*
 * Creates transforms by type code on top of a component manager that deals in class ids. At
 * construction each class in the component manager's table is instantiated once and asked for its
 * type, which gives a map from type to class id. CreateTransform looks in that map, rebuilds it if
 * the class table has changed since, and otherwise queues the type as a request for a later
 * update.
 */
#include "BuildManager.h"

#include <new>

#include "basic/simple/Exception.h"

namespace kuvo {

BuildManager::BuildManager() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIBuildManager*>(this));
    RegisterInterface(IID_kvIBuildManager, static_cast<kvIBuildManager*>(this));
    components_.Reset(new ComponentManager("XformKit", DefaultReferralAddress()));
    // The component manager keeps the provider's only reference.
    ComPtr<StreamProvider> provider(new StreamProvider());
    components_->SetHost(provider.Get());
    BuildRegistry();
}

// Letting go of the component manager can unload the transform libraries, unless a caller still
// holds a reference from GetComponentManager.
BuildManager::~BuildManager() {
    typeMap_.clear();
    typeList_.clear();
    components_.Reset();
}

void BuildManager::BuildRegistry() {
    typeMap_.clear();
    typeList_.clear();
    const ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    if (components_->GetClassTable(&table, &count) != kOk) return;
    // Remembered so that CreateTransform can tell whether the class table has been rebuilt since
    // this registry was made.
    registryGeneration_ = components_->TableGeneration();
    // The table can be rebuilt by the worker thread; work on a copy.
    std::vector<ClassDescriptor> classes(table, table + count);
    for (const ClassDescriptor& d : classes) {
        ComPtr<kvITransform> transform;
        // The table may list classes that are not transforms; these fail the interface query and
        // are passed over.
        if (CreateComponent(d.classId, IID_kvITransform, transform.PutVoid()) != kOk || !transform) continue;
        TransformInfo info{};
        info.size = int32_t(sizeof(TransformInfo));
        // The first class that reports a type keeps it, and later ones are ignored. Both
        // containers grow together, so typeList_ has no duplicates.
        if (transform->GetInfo(&info) == kOk && typeMap_.find(info.type) == typeMap_.end()) {
            typeList_.push_back(info.type);
            typeMap_.emplace(info.type, d.classId);
        }
        info.name.Clear();
        info.version.Clear();
    }
}

// Creates the object through its base interface and then queries for the wanted one; the temporary
// reference is dropped on return. If creation fails, out is not touched, so callers set it to null
// beforehand.
kvResult BuildManager::CreateComponent(const GUID& classId, const GUID& iid, void** out) {
    ComPtr<kvIUnknown> object;
    kvResult r = components_->CreateInstance(classId, IID_kvIUnknown, object.PutVoid());
    if (r != kOk) return r;
    if (!object) return kFail;
    return object->QueryInterface(iid, out);
}

kvResult BuildManager::GetComponentManager(kvIComponentManager** out) {
    if (!out) return kNullPointer;
    *out = ComPtr<ComponentManager>::Share(components_.Get()).Detach();
    return kOk;
}

kvResult BuildManager::GetTransformCount(uint32_t* count) {
    if (!count) return kNullPointer;
    *count = uint32_t(typeList_.size());
    return kOk;
}

// Valid indexes run from 0 to the count minus 1. A registry rebuild inside CreateTransform can
// change both the count and the order.
kvResult BuildManager::GetTransformType(uint32_t index, uint32_t* type) {
    if (!type) return kNullPointer;
    if (index >= typeList_.size()) return kInvalidArg;
    *type = typeList_[index];
    return kOk;
}

kvResult BuildManager::CreateTransform(uint32_t type, kvITransform** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    return Guarded([&]() -> kvResult {
        auto found = typeMap_.find(type);
        if (found == typeMap_.end()) {
            // A table made stale since the registry was built (the kit folder added to the
            // search, or an update that installed libraries) is searched again before the type
            // is asked for.
            const ClassDescriptor* table = nullptr;
            uint32_t count = 0;
            // Called for its side effect: a stale table is rebuilt here, which moves the
            // generation compared below.
            components_->GetClassTable(&table, &count);
            if (components_->TableGeneration() != registryGeneration_) {
                BuildRegistry();
                // The rebuild cleared the map and invalidated the old iterator, so the lookup must
                // be repeated.
                found = typeMap_.find(type);
            }
        }
        if (found == typeMap_.end()) {
            // The request is merely recorded. The caller gets kNotAvailable even when recording
            // succeeds.
            kvResult r = components_->RequestType(type);
            return Failed(r) ? r : kNotAvailable;
        }
        kvITransform* transform = nullptr;
        kvResult r = CreateComponent(found->second, IID_kvITransform, reinterpret_cast<void**>(&transform));
        if (r != kOk) return r;
        transform->SetHost(static_cast<kvIBuildManager*>(this));
        *out = transform;
        return kOk;
    });
}

}  // namespace kuvo
