#pragma once
// Objects of one interface kept by a four-character key, each by one reference: the properties,
// metadata and kind images of the test stand-ins for image sources and scenes.
#include <cstdint>
#include <iterator>
#include <map>

#include "runtime/Managers.h"

namespace kuvo::testing {

template <class I>
class KeyedObjects {
public:
    KeyedObjects() = default;
    KeyedObjects(const KeyedObjects&) = delete;
    KeyedObjects& operator=(const KeyedObjects&) = delete;

    uint32_t Count() const { return uint32_t(objects_.size()); }
    // The key of the index-th object in key order; kInvalidArg past the last.
    kvResult KeyAt(uint32_t index, uint32_t* key) const {
        if (index >= objects_.size()) return kInvalidArg;
        auto it = objects_.begin();
        std::advance(it, index);
        *key = it->first;
        return kOk;
    }
    // The object under key without a new reference; null when there is none.
    I* Find(uint32_t key) const {
        auto found = objects_.find(key);
        return found == objects_.end() ? nullptr : found->second.Get();
    }
    // Keeps object (a new reference) under key in place of the one there; null only removes it.
    void Put(uint32_t key, I* object) {
        ComPtr<I> keep = ComPtr<I>::Share(object);
        objects_.erase(key);
        if (keep) objects_[key] = std::move(keep);
    }

private:
    std::map<uint32_t, ComPtr<I>> objects_;
};

}  // namespace kuvo::testing
