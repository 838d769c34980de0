/*
 * Keeps the state and the shared bodies behind the kvIIOPlugin slots, without deriving from that
 * interface itself. A concrete class inherits an interface and IOPlugin side by side and expands
 * KUVO_IOPLUGIN_ENTRIES, whose overrides forward each slot to the matching Plugin method. The
 * constructor of the concrete class calls SetInfo, and PluginGetInfo later hands those texts out.
 * Callers change the two maps through the setters, and derived classes read them directly.
 */
#pragma once
// The shared base of this library's importers and exporters: host, information record,
// properties (flat byte blocks) and attributes (typed property trees), both by four-character
// key in ascending key order. A derived class builds its attributes on first use.
#include <cstdint>
#include <map>
#include <vector>

#include "object/Unknown.h"
#include "runtime/IOPlugin.h"

namespace kuvo {

// Unknown is a virtual base so that a class reaching it both through here and by another path
// still holds a single Unknown part.
class IOPlugin : public virtual Unknown {
public:
    IOPlugin();
    ~IOPlugin() override;
    // Copying is off: a copy would share the attribute nodes and the host with the first object.
    IOPlugin(const IOPlugin&) = delete;
    IOPlugin& operator=(const IOPlugin&) = delete;

    // The Plugin prefix keeps these bodies apart from the interface slots, so SetHost in a derived
    // class can override its slot and simply call PluginSetHost.
    kvResult PluginSetHost(kvIUnknown* host);
    kvResult PluginGetInfo(IOPluginInfo* info);
    kvResult PluginGetPropertyCount(int32_t* count);
    kvResult PluginGetPropertyKey(uint32_t index, uint32_t* key);
    kvResult PluginGetPropertySize(uint32_t key, uint32_t* size);
    kvResult PluginGetProperty(uint32_t key, void* buffer);
    kvResult PluginSetProperty(uint32_t key, const void* data, uint32_t size);
    kvResult PluginGetAttributeCount(int32_t* count);
    kvResult PluginGetAttributeKey(uint32_t index, uint32_t* key);
    kvResult PluginGetAttribute(uint32_t key, kvIProperty** node);
    kvResult PluginSetAttribute(uint32_t key, kvIProperty* node);

protected:
    // Builds the attributes on first use; the base has none to build.
    virtual kvResult EnsureAttributes() { return kOk; }
    // Meant for constructors. The texts are copied into strings, and when several levels of a
    // hierarchy call it the most derived one runs last and wins, as with BubImporter over
    // DistKuvoImporter.
    void SetInfo(const char* name, const char* version, uint32_t type);

    // The sorted order is what gives the index calls their meaning. An empty vector is a valid
    // entry and differs from a missing key.
    std::map<uint32_t, std::vector<uint8_t>> properties_;
    // Each entry holds a reference to its node. KuvoExporter::Export walks this map by ascending
    // key, not in the order in which the attributes were set.
    std::map<uint32_t, ComPtr<kvIProperty>> attributes_;
    ComPtr<kvIUnknown> host_;
    std::string name_, version_;
    uint32_t type_ = 0;
    // PluginGetInfo gives out this array itself, so the pointer is good only while the object
    // lives, and the formatCount of 1 set there must agree with the number of entries here.
    uint32_t formats_[1] = {FourCC("BGRA")};
};

// The kvIIOPlugin slots of a class deriving from kvIImporter or kvIExporter and IOPlugin.
#define KUVO_IOPLUGIN_ENTRIES                                                                               \
    kvResult STDMETHODCALLTYPE SetHost(kvIUnknown* host) override { return PluginSetHost(host); }           \
    kvResult STDMETHODCALLTYPE GetInfo(::kuvo::IOPluginInfo* info) override { return PluginGetInfo(info); } \
    kvResult STDMETHODCALLTYPE GetPropertyCount(int32_t* count) override {                                  \
        return PluginGetPropertyCount(count);                                                               \
    }                                                                                                       \
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) override {                     \
        return PluginGetPropertyKey(index, key);                                                            \
    }                                                                                                       \
    kvResult STDMETHODCALLTYPE GetPropertySize(uint32_t key, uint32_t* size) override {                     \
        return PluginGetPropertySize(key, size);                                                            \
    }                                                                                                       \
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, void* buffer) override {                           \
        return PluginGetProperty(key, buffer);                                                              \
    }                                                                                                       \
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, const void* data, uint32_t size) override {        \
        return PluginSetProperty(key, data, size);                                                          \
    }                                                                                                       \
    kvResult STDMETHODCALLTYPE GetAttributeCount(int32_t* count) override {                                 \
        return PluginGetAttributeCount(count);                                                              \
    }                                                                                                       \
    kvResult STDMETHODCALLTYPE GetAttributeKey(uint32_t index, uint32_t* key) override {                    \
        return PluginGetAttributeKey(index, key);                                                           \
    }                                                                                                       \
    kvResult STDMETHODCALLTYPE GetAttribute(uint32_t key, kvIProperty** node) override {                    \
        return PluginGetAttribute(key, node);                                                               \
    }                                                                                                       \
    kvResult STDMETHODCALLTYPE SetAttribute(uint32_t key, kvIProperty* node) override {                     \
        return PluginSetAttribute(key, node);                                                               \
    }

}  // namespace kuvo
