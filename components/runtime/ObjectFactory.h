#pragma once
// Object factories: the only way a component library hands out its objects.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "object/Unknown.h"

namespace kuvo {
// {9B93E6D4-DA68-4E41-92AB-B086052ED328}
inline constexpr GUID IID_kvIObjectFactory =
    KUVO_GUID(0x9B93E6D4, 0xDA68, 0x4E41, 0x92, 0xAB, 0xB0, 0x86, 0x05, 0x2E, 0xD3, 0x28);

// One entry of a factory's class table; the entries lie contiguously.
#pragma pack(push, 4)
struct ClassDescriptor {
    uint32_t reserved;
    GUID classId;
    float version;
};
#pragma pack(pop)
static_assert(sizeof(ClassDescriptor) == 24, "class descriptors are 24 bytes");
}  // namespace kuvo

struct kvIObjectFactory : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE CreateInstance(const GUID& classId, const GUID& iid, void** out) = 0;
    virtual kvResult STDMETHODCALLTYPE GetClassTable(const kuvo::ClassDescriptor** table,
                                                     uint32_t* count) = 0;
};

namespace kuvo {

class ObjectFactory : public kvIObjectFactory, public virtual Unknown {
public:
    explicit ObjectFactory(uint32_t count);
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetClassTable(const ClassDescriptor** table, uint32_t* count) override;

protected:
    std::vector<ClassDescriptor> table_;
};

// One class a component library provides: its identifier, version and how to make one (a new
// object holding its creation reference).
struct ComponentClass {
    GUID classId;
    float version;
    Unknown* (*create)();
};

template <class T>
Unknown* CreateComponent() {
    return new T();
}

// The per-library factory, naming that library's classes in the order CreateInstance tests them.
class kvoObjectFactory : public ObjectFactory {
public:
    kvoObjectFactory(const ComponentClass* classes, uint32_t count);
    kvResult STDMETHODCALLTYPE CreateInstance(const GUID& classId, const GUID& iid, void** out) override;

private:
    const ComponentClass* classes_;
};

// The module handle of the component library this code is linked into, stored at process attach.
HMODULE LibraryModule();
void SetLibraryModule(HMODULE module);

// What the library export does: a new factory through the out-pointer, 1 on success, 0 when it
// cannot be made, kNullPointer for a null out-pointer.
kvResult GetObjectFactory(const ComponentClass* classes, uint32_t count, kvIObjectFactory** out);

}  // namespace kuvo

// Defines the library's entry point and its only export for a table of ComponentClass.
#define KUVO_COMPONENT_LIBRARY(classTable)                                                            \
    extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {                        \
        if (reason == DLL_PROCESS_ATTACH) ::kuvo::SetLibraryModule(instance);                         \
        return TRUE;                                                                                  \
    }                                                                                                 \
    extern "C" __declspec(dllexport) kvResult kvoGetObjectFactory(kvIObjectFactory** out) {           \
        return ::kuvo::GetObjectFactory(classTable, sizeof(classTable) / sizeof(classTable[0]), out); \
    }
