/*
 * Forwards registration and delivery to the dispatcher and keeps, beside it, a count of entries
 * per listener. Additions raise the count by what the dispatcher reports and removals lower it; at
 * zero the source's own reference goes. Counts stay right only while listeners are added and
 * removed through this class.
 */
#include "basic/event/EventSource.h"

namespace kuvo {

EventSource::EventSource() : dispatcher_(new EventDispatcher) {}

EventSource::~EventSource() {
    std::map<kvIEventListener*, Held> counts;
    // Emptied before the references go, so a listener calling back during its release finds no
    // counts.
    counts.swap(counts_);
    counts.clear();
    dispatcher_.reset();
}

kvResult EventSource::AddListener(kvIEventListener* listener, uint32_t type, uint32_t mask) {
    if (!listener) return 0;
    kvResult n = dispatcher_->Add(listener, type, mask);
    // Error codes and zero both become 0, so callers see a plain count.
    if (n <= 0) return 0;
    auto it = counts_.find(listener);
    if (it == counts_.end()) {
        counts_[listener] = Held{ComPtr<kvIEventListener>::Share(listener), uint32_t(n)};
    } else {
        it->second.entries += uint32_t(n);
    }
    return n;
}

kvResult EventSource::Removed(kvIEventListener* listener, kvResult count) {
    if (count <= 0) return 0;
    auto it = counts_.find(listener);
    if (it != counts_.end()) {
        Held& held = it->second;
        // Stops at 0 instead of wrapping round; 3 entries less 2 leave 1 and keep the reference.
        held.entries = held.entries > uint32_t(count) ? held.entries - uint32_t(count) : 0;
        if (held.entries == 0) counts_.erase(it);
    }
    return count;
}

kvResult EventSource::RemoveListenerFor(kvIEventListener* listener, uint32_t type, uint32_t mask) {
    if (!listener) return 0;
    return Removed(listener, dispatcher_->Remove(listener, type, mask));
}

kvResult EventSource::RemoveListener(kvIEventListener* listener) {
    if (!listener) return 0;
    return Removed(listener, dispatcher_->RemoveAll(listener));
}

kvResult EventSource::SetListenerPosition(kvIEventListener* listener, uint32_t type, uint32_t mask,
                                          uint32_t position) {
    return dispatcher_->SetPosition(listener, type, mask, position);
}

kvResult EventSource::GetListenerPosition(kvIEventListener* listener, uint32_t type, uint32_t mask,
                                          uint32_t* position) {
    return dispatcher_->GetPosition(listener, type, mask, position);
}

kvResult EventSource::Dispatch(kvIEvent* event) { return dispatcher_->Dispatch(event); }

}  // namespace kuvo
