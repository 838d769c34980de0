/*
 * Holds configured outputs and the groups that are saved together. An output type keeps its
 * exporter's settings as byte blobs in a map sorted by id, so a caller lists them by going from
 * position to id, then from id to size and bytes. A group owns its output types through unique
 * pointers, which is why copying a group has to clone each one.
 */
#include "OutputType.h"

#include <cstring>

namespace kuvo {

OutputType::OutputType(const String& name, const String& exporterName)
    : name_(name), exporterName_(exporterName) {}

uint32_t OutputType::GetSettingId(uint32_t index) const {
    if (index >= settings_.size()) return 0;
    // Positions count through the sorted map, so adding or removing an id shifts those after it:
    // with ids 5 and 9 stored, index 1 gives 9.
    auto it = settings_.begin();
    std::advance(it, index);
    return it->first;
}

uint32_t OutputType::GetSettingSize(uint32_t id) const {
    auto it = settings_.find(id);
    return it == settings_.end() ? 0 : uint32_t(it->second.size());
}

const uint8_t* OutputType::GetSettingData(uint32_t id) const {
    auto it = settings_.find(id);
    if (it == settings_.end() || it->second.empty()) return nullptr;
    return it->second.data();
}

void OutputType::SetSetting(uint32_t id, const void* data, uint32_t length) {
    auto it = settings_.find(id);
    if (it != settings_.end()) {
        if (!data || length == 0) {
            settings_.erase(it);
            return;
        }
        it->second.resize(length);
        std::memcpy(it->second.data(), data, length);
        return;
    }
    // The vector starts zero-filled, so null data with a nonzero length stores that many zero
    // bytes.
    std::vector<uint8_t> blob(length);
    if (data && length) std::memcpy(blob.data(), data, length);
    settings_.emplace(id, std::move(blob));
}

OutputTypeGroup::OutputTypeGroup(const OutputTypeGroup& other) : name_(other.name_) {
    types_.reserve(other.types_.size());
    for (const auto& type : other.types_) types_.push_back(std::make_unique<OutputType>(*type));
}

// The pointer must come from new and have no other owner, since the group deletes it.
void OutputTypeGroup::AddType(OutputType* type) {
    if (type) types_.emplace_back(type);
}

OutputType* OutputTypeGroup::GetType(uint32_t index) const {
    return index < types_.size() ? types_[index].get() : nullptr;
}

void OutputTypeGroup::RemoveType(const OutputType* type) {
    for (auto it = types_.begin(); it != types_.end(); ++it) {
        if (it->get() == type) {
            types_.erase(it);
            return;
        }
    }
}

void OutputTypeGroup::RemoveType(const String& name) {
    for (auto it = types_.begin(); it != types_.end(); ++it) {
        if ((*it)->GetName() == name) {
            types_.erase(it);
            return;
        }
    }
}

}  // namespace kuvo
