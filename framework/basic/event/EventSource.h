#pragma once
// The part of a window that raises events: it owns the dispatcher and keeps one reference on
// every listener that has entries in it through this source.
#include <map>
#include <memory>

#include "basic/event/EventDispatcher.h"

namespace kuvo {

class EventSource : public virtual Unknown {
public:
    EventSource();
    // Releases the source's reference on each listener, then the dispatcher's entries.
    ~EventSource() override;

    // The number of entries added (0 for a null listener or when nothing was added).
    kvResult AddListener(kvIEventListener* listener, uint32_t type, uint32_t mask);
    kvResult RemoveListenerFor(kvIEventListener* listener, uint32_t type, uint32_t mask);
    kvResult RemoveListener(kvIEventListener* listener);
    kvResult SetListenerPosition(kvIEventListener* listener, uint32_t type, uint32_t mask, uint32_t position);
    kvResult GetListenerPosition(kvIEventListener* listener, uint32_t type, uint32_t mask,
                                 uint32_t* position);
    kvResult Dispatch(kvIEvent* event);

private:
    kvResult Removed(kvIEventListener* listener, kvResult count);

    std::unique_ptr<EventDispatcher> dispatcher_;
    // Each listener's entries through this source, and the reference held while there are any.
    struct Held {
        ComPtr<kvIEventListener> listener;
        uint32_t entries = 0;
    };
    std::map<kvIEventListener*, Held> counts_;
};

}  // namespace kuvo
