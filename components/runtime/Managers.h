#pragma once
// Interfaces of the two manager libraries: the component manager with its update listener, the
// build manager (transforms by type) and the file manager (importers and exporters by type).
#include <cstdint>

#include "runtime/IOPlugin.h"
#include "runtime/ObjectFactory.h"
#include "runtime/StreamProvider.h"

struct kvITransform;

namespace kuvo {
// {57407D85-AA92-455E-A64F-BAA77C470236}
inline constexpr GUID IID_kvIComponentManager =
    KUVO_GUID(0x57407D85, 0xAA92, 0x455E, 0xA6, 0x4F, 0xBA, 0xA7, 0x7C, 0x47, 0x02, 0x36);
// {35327FDE-3559-4A13-9A3E-51367148891E}
inline constexpr GUID IID_kvIBuildManager =
    KUVO_GUID(0x35327FDE, 0x3559, 0x4A13, 0x9A, 0x3E, 0x51, 0x36, 0x71, 0x48, 0x89, 0x1E);
// {B381AA46-FD31-4C02-A349-44F57B06C5AA}
inline constexpr GUID IID_kvIFileManager =
    KUVO_GUID(0xB381AA46, 0xFD31, 0x4C02, 0xA3, 0x49, 0x44, 0xF5, 0x7B, 0x06, 0xC5, 0xAA);
// The manager library's own class, through which the update procedure can update the manager.
// {D33BDE97-F03D-4090-9E40-E76CA96B34F2}
inline constexpr GUID CLSID_ComponentManager =
    KUVO_GUID(0xD33BDE97, 0xF03D, 0x4090, 0x9E, 0x40, 0xE7, 0x6C, 0xA9, 0x6B, 0x34, 0xF2);

// One candidate component shown to the listener before an update downloads anything.
struct ComponentChoice {
    uint32_t size;  // sizeof(ComponentChoice)
    const char* name;
    uint32_t downloadSize;  // bytes this component still needs, its dependencies included
    uint8_t selected;       // 1 on the way in; the listener clears it to leave the component out
};

// Passed with update event 1 after each received block.
struct DownloadProgress {
    uint32_t size;  // sizeof(DownloadProgress)
    const char* fileName;
    uint32_t fileSize;
    uint32_t fileBytes;
    uint32_t totalSize;
    uint32_t totalBytes;
};

// Update event codes of kvIComponentListener::OnUpdateEvent.
enum UpdateEvent : uint32_t {
    kUpdateFailed = 0,    // data: pointer to the kvResult of the failure (may be ignored)
    kUpdateProgress = 1,  // data: DownloadProgress; answering 1 cancels the downloads
    kUpdateFinished = 2,  // data: null
    kUpdateNothing = 3,   // data: null
};
}  // namespace kuvo

// Implemented by the client; called on the component manager's worker thread.
struct kvIComponentListener : kvIUnknown {
    // 1 declines.
    virtual kvResult STDMETHODCALLTYPE ConfirmUpdate() = 0;
    // 1 cancels the update, a negative value fails it.
    virtual kvResult STDMETHODCALLTYPE SelectComponents(kuvo::ComponentChoice* choices, uint32_t count) = 0;
    virtual kvResult STDMETHODCALLTYPE OnUpdateEvent(uint32_t code, void* data) = 0;
};

struct kvIComponentManager : kvIObjectFactory {
    virtual kvResult STDMETHODCALLTYPE RequestClass(GUID classId) = 0;
    virtual kvResult STDMETHODCALLTYPE RequestBuffers(const uint8_t* bytes, uint32_t count) = 0;
    virtual kvResult STDMETHODCALLTYPE RequestType(uint32_t type) = 0;
    virtual kvResult STDMETHODCALLTYPE ConfirmUpdate() = 0;
    virtual kvResult STDMETHODCALLTYPE ClearRequests() = 0;
    // Requested components; every listed component; installed components. Each needs a
    // confirmed ConfirmUpdate first and runs on the manager's worker thread.
    virtual kvResult STDMETHODCALLTYPE StartUpdate() = 0;
    virtual kvResult STDMETHODCALLTYPE StartUpdateMode2() = 0;
    virtual kvResult STDMETHODCALLTYPE StartUpdateMode0() = 0;
    virtual kvResult STDMETHODCALLTYPE SetListener(kvIComponentListener* listener) = 0;
    virtual kvResult STDMETHODCALLTYPE SetHost(kvIStreamProvider* provider) = 0;
    virtual kvResult STDMETHODCALLTYPE SetOption(uint32_t flag) = 0;
};

struct kvIBuildManager : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager** out) = 0;
    virtual kvResult STDMETHODCALLTYPE GetTransformCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetTransformType(uint32_t index, uint32_t* type) = 0;
    virtual kvResult STDMETHODCALLTYPE CreateTransform(uint32_t type, kvITransform** out) = 0;
};

struct kvIFileManager : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager** out) = 0;
    virtual kvResult STDMETHODCALLTYPE GetImporter(uint32_t type, kvIImporter** out) = 0;
    virtual kvResult STDMETHODCALLTYPE OpenImporter(const char* path, uint32_t flag, kvIImporter** out) = 0;
    virtual kvResult STDMETHODCALLTYPE GetExporter(uint32_t type, kvIExporter** out) = 0;
    virtual kvResult STDMETHODCALLTYPE GetExporterForFile(const char* path, kvIExporter** out) = 0;
    virtual kvResult STDMETHODCALLTYPE CopyAttributes(kvIImporter* importer, kvIExporter* exporter) = 0;
    virtual kvResult STDMETHODCALLTYPE CopyImageData(kvIImporter* importer, kvIExporter* exporter) = 0;
};

// The libraries' exports (by name).
extern "C" {
typedef kvResult (*kvoGetBuildManagerFn)(kvIBuildManager** out);
typedef kvResult (*kvoGetFileManagerFn)(kvIFileManager** out);
}
