#pragma once
// The listener registry of one event source: listener lists keyed by event type and code bit,
// plus the listeners of every event. Delivery calls a snapshot of the matching listeners with
// the lock released, so a listener may register, remove or raise events from inside its call.
#include <map>
#include <vector>

#include "basic/event/EventInterface.h"
#include "basic/simple/Mutex.h"

namespace kuvo {

class EventDispatcher : public virtual Object {
public:
    EventDispatcher() = default;
    // Releases every entry.
    ~EventDispatcher() override;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Type 0: one more entry in the all-events list (duplicates allowed), 1. Otherwise one entry
    // per bit of the mask not yet holding the listener; the number added.
    virtual kvResult Add(kvIEventListener* listener, uint32_t type, uint32_t mask);
    // An entry of the all-events list first (only that one, 1); else every typed entry.
    virtual kvResult RemoveAll(kvIEventListener* listener);
    virtual kvResult Remove(kvIEventListener* listener, uint32_t type, uint32_t mask);
    // The first non-zero result of the listeners, 0 when all answered 0 or there were none.
    virtual kvResult Dispatch(kvIEvent* event);
    // Moves the listener to the position (past the end: last) in each list of the mask.
    virtual kvResult SetPosition(kvIEventListener* listener, uint32_t type, uint32_t mask, uint32_t position);
    // The index of the listener in the list of the mask taken as one key (0 when not there).
    virtual kvResult GetPosition(kvIEventListener* listener, uint32_t type, uint32_t mask,
                                 uint32_t* position);

private:
    typedef std::vector<ComPtr<kvIEventListener>> List;
    typedef std::map<uint32_t, List> CodeMap;

    static bool RemoveFirst(List& list, kvIEventListener* listener);

    std::map<uint32_t, CodeMap> typed_;
    List all_;
    Mutex lock_;
};

}  // namespace kuvo
