/*
 * Keeps listener lists in a two-level map, by event type and then by single code bit, beside one
 * flat list for listeners of everything. Registration splits a mask into its bits and files the
 * listener under each of them. Delivery looks up the event's type and code, copies the matching
 * list followed by the flat one, and calls the copies in that order. The lists are read and
 * changed under lock_, and removal also drops lists and maps that become empty.
 */
#include "basic/event/EventDispatcher.h"

#include <algorithm>

namespace kuvo {
namespace {

template <class List>
auto FindListener(List& list, kvIEventListener* listener) {
    // Compares raw interface pointers, so the same pointer value must be used to add, move and
    // remove a listener.
    return std::find_if(list.begin(), list.end(),
                        [listener](const auto& held) { return held.Get() == listener; });
}

}  // namespace

EventDispatcher::~EventDispatcher() {
    AutoLock guard(&lock_);
    typed_.clear();
    all_.clear();
}

bool EventDispatcher::RemoveFirst(List& list, kvIEventListener* listener) {
    auto it = FindListener(list, listener);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

kvResult EventDispatcher::Add(kvIEventListener* listener, uint32_t type, uint32_t mask) {
    if (!listener) return kInvalidArg;
    AutoLock guard(&lock_);
    // The mask is not looked at here, so type 0 registers even with mask 0.
    if (type == 0) {
        all_.push_back(ComPtr<kvIEventListener>::Share(listener));
        return 1;
    }
    // Tested before typed_[type], which would leave an empty map behind.
    if (mask == 0) return 0;
    CodeMap& codes = typed_[type];
    kvResult added = 0;
    // Handled bits are cleared, so the loop ends after the highest one. Mask 0x5 visits the lists
    // for 0x1 and 0x4 and returns 2 for a new listener, or 1 if it already stood in one of them.
    for (uint32_t bit = 1; mask != 0; bit <<= 1) {
        if (mask & bit) {
            List& list = codes[bit];
            if (FindListener(list, listener) == list.end()) {
                list.push_back(ComPtr<kvIEventListener>::Share(listener));
                ++added;
            }
            mask &= ~bit;
        }
    }
    return added;
}

kvResult EventDispatcher::RemoveAll(kvIEventListener* listener) {
    if (!listener) return kInvalidArg;
    AutoLock guard(&lock_);
    // Leaves the typed entries alone, so a listener registered both ways needs further calls until
    // the result is 0.
    if (RemoveFirst(all_, listener)) return 1;
    kvResult removed = 0;
    for (auto type = typed_.begin(); type != typed_.end();) {
        CodeMap& codes = type->second;
        for (auto code = codes.begin(); code != codes.end();) {
            // One removal per list is enough, because Add refuses a second entry in a typed list.
            if (RemoveFirst(code->second, listener)) ++removed;
            code = code->second.empty() ? codes.erase(code) : std::next(code);
        }
        type = codes.empty() ? typed_.erase(type) : std::next(type);
    }
    return removed;
}

kvResult EventDispatcher::Remove(kvIEventListener* listener, uint32_t type, uint32_t mask) {
    if (!listener) return kInvalidArg;
    AutoLock guard(&lock_);
    if (type == 0) return RemoveFirst(all_, listener) ? 1 : 0;
    auto found = typed_.find(type);
    if (found == typed_.end()) return 0;
    CodeMap& codes = found->second;
    kvResult removed = 0;
    for (uint32_t bit = 1; mask != 0; bit <<= 1) {
        if (!(mask & bit)) continue;
        mask &= ~bit;
        auto code = codes.find(bit);
        if (code == codes.end()) continue;
        if (RemoveFirst(code->second, listener)) ++removed;
        if (code->second.empty()) codes.erase(code);
    }
    // Comes last, because codes refers into the map entry erased here.
    if (codes.empty()) typed_.erase(found);
    return removed;
}

kvResult EventDispatcher::Dispatch(kvIEvent* event) {
    if (!event) return kInvalidArg;
    uint32_t type = 0, code = 0;
    event->GetType(&type);
    event->GetCode(&code);
    List snapshot;
    {
        AutoLock guard(&lock_);
        auto t = typed_.find(type);
        if (t != typed_.end()) {
            // The code is looked up as one key, not as a mask: code 0x18 would not reach the lists
            // for 0x8 and 0x10.
            auto c = t->second.find(code);
            if (c != t->second.end()) snapshot = c->second;
        }
        snapshot.insert(snapshot.end(), all_.begin(), all_.end());
    }
    // Without the lock: the references of the snapshot keep every listener alive for its call.
    kvResult result = 0;
    for (const ComPtr<kvIEventListener>& l : snapshot) {
        // A non-zero answer does not stop delivery; answers of 0, 3 and 5 call all three listeners
        // and give 3.
        kvResult r = l->HandleEvent(event);
        if (result == 0) result = r;
    }
    return result;
}

kvResult EventDispatcher::SetPosition(kvIEventListener* listener, uint32_t type, uint32_t mask,
                                      uint32_t position) {
    if (!listener) return kInvalidArg;
    AutoLock guard(&lock_);
    auto found = typed_.find(type);
    // Failure means an empty mask or a type without lists; a listener missing from the lists still
    // gives kOk.
    if (mask == 0 || found == typed_.end()) return kFail;
    for (uint32_t bit = 1; mask != 0; bit <<= 1) {
        if (!(mask & bit)) continue;
        mask &= ~bit;
        auto code = found->second.find(bit);
        if (code == found->second.end()) continue;
        List& list = code->second;
        auto it = FindListener(list, listener);
        if (it == list.end() || uint32_t(it - list.begin()) == position) continue;
        ComPtr<kvIEventListener> moved = std::move(*it);
        list.erase(it);
        // The position counts after the removal: moving A to 2 in A, B, C leaves B, C and then
        // gives B, C, A.
        list.insert(list.begin() + std::min<size_t>(position, list.size()), std::move(moved));
    }
    return kOk;
}

kvResult EventDispatcher::GetPosition(kvIEventListener* listener, uint32_t type, uint32_t mask,
                                      uint32_t* position) {
    if (!listener) return kInvalidArg;
    if (!position) return kNullPointer;
    AutoLock guard(&lock_);
    *position = 0;
    auto t = typed_.find(type);
    if (mask == 0 || t == typed_.end()) return kOk;
    // Typed lists have single-bit keys, so mask 0x3 finds none and the answer stays 0, the same as
    // for first place.
    auto c = t->second.find(mask);
    if (c == t->second.end()) return kOk;
    auto it = FindListener(c->second, listener);
    if (it != c->second.end()) *position = uint32_t(it - c->second.begin());
    return kOk;
}

}  // namespace kuvo
