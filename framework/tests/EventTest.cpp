// Event objects, the dispatcher and the event source, without a window.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "basic/event/Event.h"
#include "basic/event/EventSource.h"

namespace {

using namespace kuvo;

// A listener that records the order of its calls and answers what it is told.
class Listener : public kvIEventListener, public virtual Unknown {
public:
    Listener(std::string name, std::vector<std::string>* log, kvResult answer = 0)
        : name_(std::move(name)), log_(log), answer_(answer) {
        // Both ids are registered with the kvIEventListener part, and the check of an event's
        // source further down compares against the kvIUnknown of that same part.
        kvIEventListener* self = this;
        RegisterInterface(IID_kvIUnknown, self);
        RegisterInterface(IID_kvIEventListener, self);
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override {
        // The name is logged before the hook runs, so the log shows the order in which the calls
        // began, even when a hook changes the registrations.
        if (log_) log_->push_back(name_);
        if (onEvent) onEvent(event);
        return answer_;
    }
    std::function<void(kvIEvent*)> onEvent;

private:
    std::string name_;
    std::vector<std::string>* log_;
    kvResult answer_;
};

// A stand-alone event source (a window carries one of these).
class Source : public virtual EventSource {};

// An event of any type and code with only the common part.
class TypedEvent : public kvIEvent, public virtual Event {
public:
    TypedEvent(uint32_t type, uint32_t code) : Event(type, code, nullptr, 0) {
        kvIEvent* self = this;
        RegisterInterface(IID_kvIUnknown, self);
        RegisterInterface(IID_kvIEvent, self);
    }
    KUVO_EVENT_ENTRIES
};

kvResult Raise(EventSource& source, uint32_t type, uint32_t code) {
    kvIEvent* event = new TypedEvent(type, code);
    kvResult r = source.Dispatch(event);
    // Gives up the reference the event was created with. The answer was saved first, so nothing
    // touches the event afterwards.
    event->Release();
    return r;
}

TEST(EventTest, CommonPartAndKindInterfaces) {
    MouseEvent* mouse = new MouseEvent(kMouseDown, nullptr, Point(3, -4), 0x91);
    uint8_t consumed = 9;
    EXPECT_EQ(mouse->GetConsumed(&consumed), kOk);
    EXPECT_EQ(consumed, 0);
    mouse->SetConsumed(1);
    mouse->GetConsumed(&consumed);
    EXPECT_EQ(consumed, 1);
    mouse->SetConsumed(0);
    mouse->GetConsumed(&consumed);
    EXPECT_EQ(consumed, 0);
    uint32_t type = 0, code = 0, value = 7, buttons = 0;
    mouse->GetType(&type);
    mouse->GetCode(&code);
    mouse->GetValue(&value);
    mouse->GetButtons(&buttons);
    EXPECT_EQ(type, 0x6D736576u);
    EXPECT_EQ(code, kMouseDown);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(buttons, 0x91u);
    PointRecord p{};
    mouse->GetPoint(&p);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -4);
    // The null checks do not share one result: GetPoint answers kInvalidArg, the simple getters
    // kNullPointer. Callers may tell them apart, so keep both.
    EXPECT_EQ(mouse->GetPoint(nullptr), kInvalidArg);
    EXPECT_EQ(mouse->GetType(nullptr), kNullPointer);

    void* asEvent = nullptr;
    void* asMouse = nullptr;
    void* asKey = reinterpret_cast<void*>(1);
    EXPECT_EQ(mouse->QueryInterface(IID_kvIEvent, &asEvent), kOk);
    EXPECT_EQ(mouse->QueryInterface(IID_kvIMouseEvent, &asMouse), kOk);
    EXPECT_EQ(asEvent, asMouse);
    EXPECT_EQ(mouse->QueryInterface(IID_kvIKeyEvent, &asKey), kNoInterface);
    // One reference from creation and one from each successful query make three; the failed query
    // added none. The third Release brings the count to 0.
    EXPECT_EQ(mouse->Release(), 2u);
    EXPECT_EQ(mouse->Release(), 1u);
    EXPECT_EQ(mouse->Release(), 0u);

    KeyEvent* key = new KeyEvent(kKeyDown, nullptr, 'A', 0x1200);
    uint32_t k = 0, m = 0;
    key->GetKey(&k);
    key->GetModifiers(&m);
    EXPECT_EQ(k, uint32_t('A'));
    EXPECT_EQ(m, 0x1200u);
    EXPECT_EQ(key->GetKey(nullptr), kNullPointer);
    key->Release();

    WindowEvent* window = new WindowEvent(kWindowPaint, nullptr, Rect(1, 2, 3, 4), 0x4);
    RectRecord r{};
    uint32_t state = 0;
    HWND h = reinterpret_cast<HWND>(1);
    window->GetRect(&r);
    window->GetState(&state);
    window->GetWindowHandle(&h);
    // Gives each side its own decimal digit, 1 + 20 + 300 + 4000, so one comparison catches
    // exchanged sides.
    EXPECT_EQ(r.left + r.top * 10 + r.right * 100 + r.bottom * 1000, 4321);
    EXPECT_EQ(state, 0x4u);
    EXPECT_EQ(h, nullptr);
    window->Release();
}

TEST(EventTest, SourceHeldForTheEventsLifetime) {
    Listener* owner = new Listener("owner", nullptr);
    LdevEvent* e = new LdevEvent(2, owner, 77);
    EXPECT_EQ(owner->RefCount(), 2);
    kvIUnknown* source = nullptr;
    EXPECT_EQ(e->GetSource(&source), kOk);
    EXPECT_EQ(source, static_cast<kvIUnknown*>(static_cast<kvIEventListener*>(owner)));
    // The owner's own reference, the event's, and one that GetSource added for its caller, who has
    // to release it.
    EXPECT_EQ(owner->RefCount(), 3);
    source->Release();
    uint32_t value = 0;
    e->GetValue(&value);
    EXPECT_EQ(value, 77u);
    e->Release();
    EXPECT_EQ(owner->RefCount(), 1);
    owner->Release();

    LdevEvent* plain = new LdevEvent(2, nullptr, 0);
    source = reinterpret_cast<kvIUnknown*>(1);
    // Having no source is not an error: the call succeeds and writes null over the old value, so
    // callers must test the pointer and not only the result.
    EXPECT_EQ(plain->GetSource(&source), kOk);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(plain->GetSource(nullptr), kNullPointer);
    plain->Release();
}

TEST(EventTest, RegistrationCountsAndReferences) {
    std::vector<std::string> log;
    Listener* l = new Listener("L", &log);
    {
        Source source;
        // The code is a mask and each set bit makes an entry of its own: 0x3F has six bits.
        EXPECT_EQ(source.AddListener(l, kMouseEventType, 0x3F), 6);
        EXPECT_EQ(l->RefCount(), 1 + 6 + 1);  // one per entry, one for the source
        // Entries with a type are not doubled. The answer counts only new entries, and the
        // references stay at 8.
        EXPECT_EQ(source.AddListener(l, kMouseEventType, 0x3F), 0);
        EXPECT_EQ(l->RefCount(), 8);
        EXPECT_EQ(source.AddListener(nullptr, kMouseEventType, 1), 0);
        EXPECT_EQ(source.AddListener(l, kKeyEventType, 0), 0);
        EXPECT_EQ(source.RemoveListenerFor(l, kMouseEventType, 0x1), 1);
        Raise(source, kMouseEventType, 0x1);
        Raise(source, kMouseEventType, 0x4);
        EXPECT_EQ(log, std::vector<std::string>({"L"}));
        // The mask covers eight bits but only five entries are left, and the answer counts those
        // removed. With the last entry gone the source drops its extra reference too, so the count
        // falls from 7 to 1.
        EXPECT_EQ(source.RemoveListenerFor(l, kMouseEventType, 0xFF), 5);
        EXPECT_EQ(l->RefCount(), 1);
        EXPECT_EQ(source.RemoveListenerFor(l, kMouseEventType, 0xFF), 0);

        // Every event, twice: called twice, the source's reference lasts to the second removal.
        log.clear();
        EXPECT_EQ(source.AddListener(l, 0, 0), 1);
        EXPECT_EQ(source.AddListener(l, 0, 0), 1);
        Raise(source, kKeyEventType, 0x2);
        EXPECT_EQ(log.size(), 2u);
        EXPECT_EQ(source.RemoveListener(l), 1);
        // One entry remains of the two: the test's reference, one for the entry and one for the
        // source make 3.
        EXPECT_EQ(l->RefCount(), 3);
        EXPECT_EQ(source.RemoveListener(l), 1);
        EXPECT_EQ(l->RefCount(), 1);

        // Type 0 and a typed entry: RemoveListener takes the type-0 entry first.
        source.AddListener(l, 0, 0);
        source.AddListener(l, kKeyEventType, 0x2);
        EXPECT_EQ(source.RemoveListener(l), 1);
        log.clear();
        Raise(source, kKeyEventType, 0x2);
        EXPECT_EQ(log.size(), 1u);
        EXPECT_EQ(source.RemoveListener(l), 1);
        EXPECT_EQ(source.RemoveListener(l), 0);

        // Destroying the source with a listener still registered releases it.
        source.AddListener(l, 0, 0);
        source.AddListener(l, kMouseEventType, 0x5);
        // The test's own reference, one for the type-0 entry, two for the bits of 0x5 and one for
        // the source: 1 + 1 + 2 + 1 = 5.
        EXPECT_EQ(l->RefCount(), 5);
    }
    EXPECT_EQ(l->RefCount(), 1);
    l->Release();
}

TEST(EventTest, OrderPositionsAndResults) {
    std::vector<std::string> log;
    Listener* a = new Listener("A", &log, 0);
    Listener* b = new Listener("B", &log, 7);
    Listener* all = new Listener("all", &log, 5);
    Source source;
    source.AddListener(a, kMouseEventType, 0x4);
    source.AddListener(all, 0, 0);
    source.AddListener(b, kMouseEventType, 0x4);
    // Exact type and code in order, then the all-events list; the first non-zero answer.
    EXPECT_EQ(Raise(source, kMouseEventType, 0x4), 7);
    // B's answer of 7 does not stop the round: the all-events listener is still called, and its 5
    // is dropped because 7 came first.
    EXPECT_EQ(log, std::vector<std::string>({"A", "B", "all"}));
    EXPECT_EQ(Raise(source, kMouseEventType, 0x8), 5);

    EXPECT_EQ(source.SetListenerPosition(b, kMouseEventType, 0x4, 0), kOk);
    log.clear();
    Raise(source, kMouseEventType, 0x4);
    EXPECT_EQ(log, std::vector<std::string>({"B", "A", "all"}));
    uint32_t pos = 99;
    EXPECT_EQ(source.GetListenerPosition(b, kMouseEventType, 0x4, &pos), kOk);
    EXPECT_EQ(pos, 0u);
    source.GetListenerPosition(a, kMouseEventType, 0x4, &pos);
    EXPECT_EQ(pos, 1u);
    // A position past the end means the last place. Only A and B are in the list for this type and
    // code, so B ends up at 1.
    EXPECT_EQ(source.SetListenerPosition(b, kMouseEventType, 0x4, 100), kOk);
    source.GetListenerPosition(b, kMouseEventType, 0x4, &pos);
    EXPECT_EQ(pos, 1u);
    // B has no entry for key events, so there is nothing to move. A code of 0 fails in the same
    // way below.
    EXPECT_EQ(source.SetListenerPosition(b, kKeyEventType, 0x4, 0), kFail);
    EXPECT_EQ(source.SetListenerPosition(b, kMouseEventType, 0, 0), kFail);
    EXPECT_EQ(source.SetListenerPosition(nullptr, kMouseEventType, 4, 0), kInvalidArg);
    EXPECT_EQ(source.GetListenerPosition(a, kMouseEventType, 0x4, nullptr), kNullPointer);
    EXPECT_EQ(source.Dispatch(nullptr), kInvalidArg);
    source.RemoveListener(a);
    source.RemoveListener(b);
    source.RemoveListener(all);
    a->Release();
    b->Release();
    all->Release();
}

TEST(EventTest, ListenerRemovedDuringDispatchAndLockReleased) {
    std::vector<std::string> log;
    Source source;
    Listener* first = new Listener("first", &log);
    Listener* second = new Listener("second", &log);
    Listener* third = new Listener("third", &log);
    source.AddListener(first, kMouseEventType, 0x10);
    source.AddListener(second, kMouseEventType, 0x10);
    source.AddListener(third, kMouseEventType, 0x10);
    // The first removes the second and itself: the snapshot still calls the second and third;
    // the removed ones are not called again.
    first->onEvent = [&](kvIEvent*) {
        // The removed listener is still called in this round, so removal alone does not promise
        // silence. An owner must be ready for one more call.
        EXPECT_EQ(source.RemoveListener(second), 1);
        EXPECT_EQ(source.RemoveListener(first), 1);
    };
    Raise(source, kMouseEventType, 0x10);
    EXPECT_EQ(log, std::vector<std::string>({"first", "second", "third"}));
    // Back to the test's own reference: neither the entry, the source nor the finished dispatch
    // still holds the listener.
    EXPECT_EQ(first->RefCount(), 1);
    log.clear();
    Raise(source, kMouseEventType, 0x10);
    EXPECT_EQ(log, std::vector<std::string>({"third"}));

    // While a listener runs, another thread can register: the dispatcher's lock is not held.
    std::atomic<kvResult> added{-1};
    third->onEvent = [&](kvIEvent*) {
        std::thread other([&] { added = source.AddListener(second, kMouseEventType, 0x10); });
        // Waits inside the handler. If Dispatch held the lock here, AddListener would wait for it
        // and this join would never return, so a mistake shows as a hanging test and not as a
        // failed check.
        other.join();
    };
    log.clear();
    Raise(source, kMouseEventType, 0x10);
    EXPECT_EQ(added.load(), 1);
    EXPECT_EQ(log, std::vector<std::string>({"third"}));  // added during it: called next time
    // Clears the hook so that the next round does not start another thread and only the calling
    // order is tested.
    third->onEvent = nullptr;
    log.clear();
    Raise(source, kMouseEventType, 0x10);
    EXPECT_EQ(log, std::vector<std::string>({"third", "second"}));
    source.RemoveListener(second);
    source.RemoveListener(third);
    first->Release();
    second->Release();
    third->Release();
}

}  // namespace
