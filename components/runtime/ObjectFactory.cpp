/*
 * Makes a component library's objects from its table of classes. The constructor copies
 * identifiers and versions into table_, which GetClassTable exposes and CreateInstance searches;
 * the creation functions stay in classes_. Entry i of one belongs to entry i of the other, so
 * neither may be reordered alone.
 */
#include "runtime/ObjectFactory.h"

#include <new>

namespace kuvo {

namespace {
HMODULE g_module = nullptr;
}

HMODULE LibraryModule() { return g_module; }
void SetLibraryModule(HMODULE module) { g_module = module; }

ObjectFactory::ObjectFactory(uint32_t count) : table_(count, ClassDescriptor{0, GUID{}, 0.0f}) {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIObjectFactory*>(this));
    RegisterInterface(IID_kvIObjectFactory, static_cast<kvIObjectFactory*>(this));
}

// The pointer handed out leads into table_, so it is good only while the factory lives.
kvResult ObjectFactory::GetClassTable(const ClassDescriptor** table, uint32_t* count) {
    if (!table || !count) return kNullPointer;
    *table = table_.empty() ? nullptr : table_.data();
    *count = uint32_t(table_.size());
    return kOk;
}

// The array is kept by address, not copied, and must outlive the factory.
kvoObjectFactory::kvoObjectFactory(const ComponentClass* classes, uint32_t count)
    : ObjectFactory(count), classes_(classes) {
    for (uint32_t i = 0; i < count; ++i) {
        table_[i].classId = classes[i].classId;
        table_[i].version = classes[i].version;
    }
}

kvResult kvoObjectFactory::CreateInstance(const GUID& classId, const GUID& iid, void** out) {
    if (!out) return kNullPointer;
    for (size_t i = 0; i < table_.size(); ++i) {
        // The first match decides; a later entry with the same identifier is never reached.
        if (!SameGuid(table_[i].classId, classId)) continue;
        // The creation's reference ends here: on success the caller keeps the query's, otherwise
        // the object goes.
        ComPtr<Unknown> object;
        try {
            object.Reset(classes_[i].create());
        } catch (...) {
            return kOutOfMemory;
        }
        if (!object) return kOutOfMemory;
        kvResult r = object->QueryInterface(iid, out);
        // Whatever code the query failed with, the caller sees kNoInterface.
        return r == kOk ? kOk : kNoInterface;
    }
    return kClassNotFound;
}

kvResult GetObjectFactory(const ComponentClass* classes, uint32_t count, kvIObjectFactory** out) {
    if (!out) return kNullPointer;
    auto* factory = new (std::nothrow) kvoObjectFactory(classes, count);
    if (!factory) return 0;
    *out = factory;
    return 1;
}

}  // namespace kuvo
