// A stand-in for the outside libraries a plug-in loads (build manager, file manager, kernel):
// each export hands out a new small object per call. Built once with every export and once
// without the manager exports, to be copied under the libraries' names.
#include <windows.h>

#include "CountedObject.h"
#include "runtime/KernelInterface.h"
#include "runtime/Managers.h"

namespace {

using kuvo::testing::Counted;

// The seven transforms exist only as a number: the count succeeds, yet every index is refused by
// GetTransformType and nothing can be created. The link test reads that 7 through its second
// manager to show that calls reach the loaded library's object.
class BuildManager : public Counted<kvIBuildManager> {
public:
    kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager** out) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetTransformCount(uint32_t* count) override {
        if (!count) return kuvo::kNullPointer;
        *count = 7;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetTransformType(uint32_t, uint32_t*) override { return kuvo::kInvalidArg; }
    kvResult STDMETHODCALLTYPE CreateTransform(uint32_t, kvITransform**) override {
        return kuvo::kNotAvailable;
    }
};

// Every request fails with a fixed code and leaves the caller's out pointer as it was, so callers
// must set theirs beforehand and test the result.
class FileManager : public Counted<kvIFileManager> {
public:
    kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager**) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetImporter(uint32_t, kvIImporter**) override { return kuvo::kNotAvailable; }
    kvResult STDMETHODCALLTYPE OpenImporter(const char*, uint32_t, kvIImporter**) override {
        return kuvo::kNotAvailable;
    }
    kvResult STDMETHODCALLTYPE GetExporter(uint32_t, kvIExporter**) override { return kuvo::kNotAvailable; }
    kvResult STDMETHODCALLTYPE GetExporterForFile(const char*, kvIExporter**) override {
        return kuvo::kNotAvailable;
    }
    kvResult STDMETHODCALLTYPE CopyAttributes(kvIImporter*, kvIExporter*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE CopyImageData(kvIImporter*, kvIExporter*) override { return kuvo::kFail; }
};

class KernelHost : public Counted<kvIKernelHost> {
public:
    kvResult STDMETHODCALLTYPE Attach(HWND, uint32_t) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE Detach() override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE SetPixelFormat(uint32_t) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE GetImage(kvIImage** image) override {
        // Cleared before failing, so a caller that looks only at the pointer finds null and not a
        // stale value.
        if (image) *image = nullptr;
        return kuvo::kFail;
    }
    kvResult STDMETHODCALLTYPE SetIdleImage(kvIImage*) override { return kuvo::kOk; }
    int32_t STDMETHODCALLTYPE Redraw() override { return 42; }
    kvResult STDMETHODCALLTYPE Invalidate(uint32_t, const kuvo::RectRecord*) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE GetObject(uint32_t, kvIUnknown** object) override {
        if (object) *object = nullptr;
        return kuvo::kFail;
    }
    kvResult STDMETHODCALLTYPE AddListener(uint32_t, kvIEventListener*, uint32_t, uint32_t) override {
        return kuvo::kOk;
    }
};

// T must derive from I, since the new object is stored through the interface pointer. The codes
// run opposite to the methods' kOk, which is 0: here 1 means an object was handed out and 0 means
// none.
template <class T, class I>
kvResult Hand(I** out) {
    // Checked before the allocation, so a null out creates no object that nobody could release.
    if (!out) return 0;
    *out = new T();
    return 1;
}

}  // namespace

extern "C" {
#ifndef KUVO_OUTSIDE_BARE
// Left out when KUVO_OUTSIDE_BARE is defined: the library then still loads, but looking up either
// manager export by name fails, which the link tests need.
__declspec(dllexport) kvResult kvoGetBuildManager(kvIBuildManager** out) { return Hand<BuildManager>(out); }
__declspec(dllexport) kvResult kvoGetFileManager(kvIFileManager** out) { return Hand<FileManager>(out); }
#endif
// Outside the condition, so both builds export it.
__declspec(dllexport) kvResult kvoGetHost(kvIKernelHost** out) { return Hand<KernelHost>(out); }
}
