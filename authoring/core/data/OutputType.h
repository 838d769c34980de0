#pragma once
// Output types and groups of the Save dialog: an output type is one configured output (the
// exporter that writes it, the suffix added to the output file name and the exporter's settings
// as the user left them); a group is a named, ordered list of output types saved together.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "basic/simple/String.h"

namespace kuvo {

class OutputType {
public:
    OutputType(const String& name, const String& exporterName);
    // An independent copy: the setting blobs are copied, not shared.
    OutputType(const OutputType& other) = default;
    OutputType& operator=(const OutputType&) = delete;
    ~OutputType() = default;

    String GetName() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    String GetExporterName() const { return exporterName_; }
    void SetExporterName(const String& name) { exporterName_ = name; }
    String GetSuffix() const { return suffix_; }
    void SetSuffix(const String& suffix) { suffix_ = suffix; }

    uint32_t GetSettingCount() const { return uint32_t(settings_.size()); }
    // The id at that position in ascending id order; 0 when the index is not below the count.
    uint32_t GetSettingId(uint32_t index) const;
    // The blob's byte count, 0 for an absent id.
    uint32_t GetSettingSize(uint32_t id) const;
    // The blob's bytes, null for an absent id (and for an empty blob); valid until the setting
    // is changed or removed.
    const uint8_t* GetSettingData(uint32_t id) const;
    // Stores a copy of the bytes under the id. A stored id given no bytes (null or length 0) is
    // removed; an absent id given length 0 is stored as an empty blob.
    void SetSetting(uint32_t id, const void* data, uint32_t length);

private:
    String name_;
    String exporterName_;
    String suffix_;
    std::map<uint32_t, std::vector<uint8_t>> settings_;
};

class OutputTypeGroup {
public:
    explicit OutputTypeGroup(const String& name) : name_(name) {}
    // Copies the name and every output type, in order.
    OutputTypeGroup(const OutputTypeGroup& other);
    OutputTypeGroup& operator=(const OutputTypeGroup&) = delete;
    ~OutputTypeGroup() = default;

    String GetName() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    uint32_t GetTypeCount() const { return uint32_t(types_.size()); }
    // Appends; the group takes ownership (a null type is ignored).
    void AddType(OutputType* type);
    // Null when the index is not below the count; the group keeps ownership.
    OutputType* GetType(uint32_t index) const;
    // Deletes the first output type of exactly that name; nothing when none has it.
    void RemoveType(const String& name);
    // Deletes exactly that output type of the group (two types may share a name); nothing when
    // the group does not hold it.
    void RemoveType(const OutputType* type);

private:
    String name_;
    std::vector<std::unique_ptr<OutputType>> types_;
};

}  // namespace kuvo
