/*
 * Answers the plugin calls for host, information, properties and attributes from a few strings and
 * two ordered maps. Output pointers are checked for null first, and an unknown key or an index
 * past the end gives kInvalidArg. The attribute getters call EnsureAttributes before they look at
 * the map, so a derived class can fill it late and a failure there reaches the caller. The
 * attribute setter writes to the map without that call.
 */
#include "plugin/IOPluginBase.h"

#include <cstring>
#include <iterator>

namespace kuvo {

IOPlugin::IOPlugin() = default;

IOPlugin::~IOPlugin() = default;

void IOPlugin::SetInfo(const char* name, const char* version, uint32_t type) {
    name_ = name;
    version_ = version;
    type_ = type;
}

kvResult IOPlugin::PluginSetHost(kvIUnknown* host) {
    host_ = ComPtr<kvIUnknown>::Share(host);
    return kOk;
}

kvResult IOPlugin::PluginGetInfo(IOPluginInfo* info) {
    if (!info) return kNullPointer;
    // The caller's text records take this object's 8-bit texts.
    auto fill = [](SafeArrayString& record, const std::string& text) {
        // A record of another length is cleared before the new length is set; one of equal length
        // goes on to AllocateAnsi as it is.
        if (record.length != int32_t(text.size())) {
            record.Clear();
        }
        record.length = int32_t(text.size());
        record.AllocateAnsi();
        // The copy takes size() + 1 bytes to include the terminating zero, so it counts on a
        // buffer one byte longer than length.
        if (record.ansiText && !text.empty()) {
            std::memcpy(record.ansiText, text.c_str(), text.size() + 1);
        }
    };
    info->first = sizeof(IOPluginInfo);
    fill(info->name, name_);
    fill(info->version, version_);
    info->type = type_;
    info->formatCount = 1;
    info->formats = formats_;
    return kOk;
}

kvResult IOPlugin::PluginGetPropertyCount(int32_t* count) {
    if (!count) return kNullPointer;
    *count = int32_t(properties_.size());
    return kOk;
}

kvResult IOPlugin::PluginGetPropertyKey(uint32_t index, uint32_t* key) {
    if (!key) return kNullPointer;
    // Checked before stepping, because moving a map iterator past end() is undefined. An index
    // names a key only until the next insertion or removal.
    if (index >= properties_.size()) return kInvalidArg;
    *key = std::next(properties_.begin(), index)->first;
    return kOk;
}

kvResult IOPlugin::PluginGetPropertySize(uint32_t key, uint32_t* size) {
    if (!size) return kNullPointer;
    auto it = properties_.find(key);
    if (it == properties_.end()) return kInvalidArg;
    *size = uint32_t(it->second.size());
    return kOk;
}

// There is no length parameter: the caller's buffer must hold at least the bytes that
// PluginGetPropertySize reports for the key.
kvResult IOPlugin::PluginGetProperty(uint32_t key, void* buffer) {
    if (!buffer) return kNullPointer;
    auto it = properties_.find(key);
    if (it == properties_.end()) return kInvalidArg;
    if (!it->second.empty()) std::memcpy(buffer, it->second.data(), it->second.size());
    return kOk;
}

kvResult IOPlugin::PluginSetProperty(uint32_t key, const void* data, uint32_t size) {
    auto it = properties_.find(key);
    // Null data or size 0 removes a key that exists. For a key not yet present it falls through
    // and stores an empty entry, which the getters then list with size 0.
    if (it != properties_.end() && (!data || size == 0)) {
        properties_.erase(it);
        return kOk;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    properties_[key] = (bytes && size) ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    return kOk;
}

kvResult IOPlugin::PluginGetAttributeCount(int32_t* count) {
    if (!count) return kNullPointer;
    kvResult r = EnsureAttributes();
    if (Failed(r)) return r;
    *count = int32_t(attributes_.size());
    return kOk;
}

kvResult IOPlugin::PluginGetAttributeKey(uint32_t index, uint32_t* key) {
    if (!key) return kNullPointer;
    kvResult r = EnsureAttributes();
    if (Failed(r)) return r;
    if (index >= attributes_.size()) return kInvalidArg;
    *key = std::next(attributes_.begin(), index)->first;
    return kOk;
}

// The node goes out through a copied ComPtr that is then detached, so the map keeps its own
// reference and the caller has to release the one it receives.
kvResult IOPlugin::PluginGetAttribute(uint32_t key, kvIProperty** node) {
    if (!node) return kNullPointer;
    kvResult r = EnsureAttributes();
    if (Failed(r)) return r;
    auto it = attributes_.find(key);
    if (it == attributes_.end()) return kInvalidArg;
    *node = ComPtr<kvIProperty>(it->second).Detach();
    return kOk;
}

kvResult IOPlugin::PluginSetAttribute(uint32_t key, kvIProperty* node) {
    if (node)
        attributes_[key] = ComPtr<kvIProperty>::Share(node);
    else
        attributes_.erase(key);
    return kOk;
}

}  // namespace kuvo
