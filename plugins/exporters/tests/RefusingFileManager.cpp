// A file manager whose one exporter refuses the quality byte 'cmpl' (0x80000004) and otherwise
// writes a marker file on ExportFile: the exporter tests load it in place of the real manager
// to see that a refused 'cmpl' stops an export before any file is written. Its exporter also
// refuses the third image it is given with 0x80000012 and every image after a refused one with
// 0x80000000, as a writer that has given up: a cube-face export must end with the first answer.
#include <windows.h>

#include <cstring>

#include "CountedObject.h"
#include "runtime/Managers.h"

namespace {

using kuvo::testing::Counted;

class Exporter : public Counted<kvIExporter> {
public:
    kvResult STDMETHODCALLTYPE SetHost(kvIUnknown*) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE GetInfo(kuvo::IOPluginInfo*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetPropertyCount(int32_t* count) override {
        *count = 0;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t, uint32_t*) override { return kuvo::kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetPropertySize(uint32_t, uint32_t*) override { return kuvo::kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t, void*) override { return kuvo::kInvalidArg; }
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, const void*, uint32_t) override {
        return key == kuvo::FourCC("cmpl") ? kuvo::kInvalidArg : kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetAttributeCount(int32_t* count) override {
        *count = 0;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetAttributeKey(uint32_t, uint32_t*) override { return kuvo::kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetAttribute(uint32_t, kvIProperty**) override { return kuvo::kInvalidArg; }
    kvResult STDMETHODCALLTYPE SetAttribute(uint32_t, kvIProperty*) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE Export(kvIOutputStream*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE ExportFile(const char* location) override {
        HANDLE file =
            CreateFileA(location, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return kuvo::kIOError;
        CloseHandle(file);
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE SetSource(kvIImage*) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE WriteImage(kvIImage*) override {
        if (refused_) return kuvo::kFail;
        refused_ = ++images_ == 3;
        return refused_ ? kuvo::kIOError : kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE WriteImageBlock(const void*, uint32_t, uint32_t) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE WriteRawData(const void*, uint32_t, uint32_t) override { return kuvo::kOk; }

private:
    int images_ = 0;
    bool refused_ = false;
};

class FileManager : public Counted<kvIFileManager> {
public:
    kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager**) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetImporter(uint32_t, kvIImporter**) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE OpenImporter(const char*, uint32_t, kvIImporter**) override {
        return kuvo::kFail;
    }
    kvResult STDMETHODCALLTYPE GetExporter(uint32_t, kvIExporter** out) override {
        *out = new Exporter;
        return kuvo::kOk;
    }
    // No movie exporter: as a system without QuickTime.
    kvResult STDMETHODCALLTYPE GetExporterForFile(const char* path, kvIExporter** out) override {
        const size_t n = path ? std::strlen(path) : 0;
        if (n >= 4 && std::strcmp(path + n - 4, ".mov") == 0) {
            *out = nullptr;
            return kuvo::kFail;
        }
        *out = new Exporter;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE CopyAttributes(kvIImporter*, kvIExporter*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE CopyImageData(kvIImporter*, kvIExporter*) override { return kuvo::kFail; }
};

}  // namespace

extern "C" __declspec(dllexport) kvResult kvoGetFileManager(kvIFileManager** out) {
    if (!out) return kuvo::kNullPointer;
    *out = new FileManager;
    return kuvo::kOk;
}
