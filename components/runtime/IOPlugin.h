#pragma once
// Interfaces of the importer and exporter components and of the attribute trees they exchange.
#include <cstdint>

#include "object/SafeArrayString.h"
#include "object/Unknown.h"

struct kvIInputStream;
struct kvIOutputStream;
struct kvIImage;

namespace kuvo {
// {AA942C64-ACCA-4F67-B067-8496655FD401}
inline constexpr GUID IID_kvIIOPlugin =
    KUVO_GUID(0xAA942C64, 0xACCA, 0x4F67, 0xB0, 0x67, 0x84, 0x96, 0x65, 0x5F, 0xD4, 0x01);
// {BADEA527-24F0-4722-A9A8-40C5F15B9458}
inline constexpr GUID IID_kvIImporter =
    KUVO_GUID(0xBADEA527, 0x24F0, 0x4722, 0xA9, 0xA8, 0x40, 0xC5, 0xF1, 0x5B, 0x94, 0x58);
// {BC912E90-01A7-4F57-ACEC-51840B068230}
inline constexpr GUID IID_kvIExporter =
    KUVO_GUID(0xBC912E90, 0x01A7, 0x4F57, 0xAC, 0xEC, 0x51, 0x84, 0x0B, 0x06, 0x82, 0x30);

// What GetInfo fills; the caller owns the record and frees its two text records.
struct IOPluginInfo {
    uint32_t first;  // the caller sets it to sizeof(IOPluginInfo)
    SafeArrayString name;
    SafeArrayString version;
    uint32_t type;  // importer or exporter type ('kvai', 'kvae', ...)
    uint32_t formatCount;
    const uint32_t* formats;
};
}  // namespace kuvo

// A typed value with a four-character key: a leaf with a byte block or a 'list' of children.
struct kvIProperty : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE GetKey(uint32_t* key) = 0;
    virtual kvResult STDMETHODCALLTYPE SetKey(uint32_t key) = 0;
    virtual kvResult STDMETHODCALLTYPE GetType(uint32_t* type) = 0;
    virtual kvResult STDMETHODCALLTYPE SetType(uint32_t type) = 0;
    virtual kvResult STDMETHODCALLTYPE GetDataSize(uint64_t* size) = 0;
    virtual kvResult STDMETHODCALLTYPE SetData(const void* data, uint64_t size) = 0;
    virtual kvResult STDMETHODCALLTYPE GetData(void* buffer) = 0;
    virtual kvResult STDMETHODCALLTYPE GetParent(kvIProperty** parent) = 0;
    virtual kvResult STDMETHODCALLTYPE AddChild(kvIProperty* child) = 0;
    virtual kvResult STDMETHODCALLTYPE RemoveChild(uint32_t key, uint32_t index) = 0;
    virtual kvResult STDMETHODCALLTYPE CountChildren(uint32_t key, uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetChild(uint32_t key, uint32_t index, kvIProperty** child) = 0;
    // A deep copy of the node and its children, with one reference.
    virtual kvResult STDMETHODCALLTYPE Clone(kvIProperty** copy) = 0;
};

// The part importers and exporters share: host, information, properties and attributes.
struct kvIIOPlugin : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE SetHost(kvIUnknown* host) = 0;
    virtual kvResult STDMETHODCALLTYPE GetInfo(kuvo::IOPluginInfo* info) = 0;
    virtual kvResult STDMETHODCALLTYPE GetPropertyCount(int32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) = 0;
    virtual kvResult STDMETHODCALLTYPE GetPropertySize(uint32_t key, uint32_t* size) = 0;
    virtual kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, void* buffer) = 0;
    virtual kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, const void* data, uint32_t size) = 0;
    virtual kvResult STDMETHODCALLTYPE GetAttributeCount(int32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetAttributeKey(uint32_t index, uint32_t* key) = 0;
    virtual kvResult STDMETHODCALLTYPE GetAttribute(uint32_t key, kvIProperty** node) = 0;
    virtual kvResult STDMETHODCALLTYPE SetAttribute(uint32_t key, kvIProperty* node) = 0;
};

struct kvIImporter : kvIIOPlugin {
    virtual kvResult STDMETHODCALLTYPE Open(kvIInputStream* stream, bool readAll) = 0;
    virtual kvResult STDMETHODCALLTYPE OpenFile(const char* location, bool readAll) = 0;
    virtual kvResult STDMETHODCALLTYPE ParseHeader() = 0;
    virtual kvResult STDMETHODCALLTYPE Close() = 0;
    virtual kvResult STDMETHODCALLTYPE GetPreview(kvIImage** out) = 0;
    virtual kvResult STDMETHODCALLTYPE HasImage(int32_t* out) = 0;
    virtual kvResult STDMETHODCALLTYPE GetImage(int32_t index, kvIImage** out) = 0;
    virtual kvResult STDMETHODCALLTYPE GetRawDataInfo(int32_t index, void** data, uint32_t* size, uint32_t* kind) = 0;
    // The next block of undecoded image data; a count below the buffer size marks the last block.
    virtual kvResult STDMETHODCALLTYPE ReadRawData(void* buffer, uint32_t size, uint32_t* count, uint32_t* kind) = 0;
};

struct kvIExporter : kvIIOPlugin {
    virtual kvResult STDMETHODCALLTYPE Export(kvIOutputStream* stream) = 0;
    virtual kvResult STDMETHODCALLTYPE ExportFile(const char* location) = 0;
    virtual kvResult STDMETHODCALLTYPE SetSource(kvIImage* image) = 0;
    virtual kvResult STDMETHODCALLTYPE WriteImage(kvIImage* image) = 0;
    virtual kvResult STDMETHODCALLTYPE WriteImageBlock(const void* data, uint32_t size, uint32_t kind) = 0;
    // Appends undecoded image data as the importer delivered it.
    virtual kvResult STDMETHODCALLTYPE WriteRawData(const void* data, uint32_t size, uint32_t kind) = 0;
};
