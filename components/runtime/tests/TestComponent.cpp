// A small component library the factory tests load as any client would.
#include "TestComponent.h"

#include <atomic>

#include "basic/simple/Exception.h"
#include "runtime/ObjectFactory.h"

namespace {

// Counts NamedCounter objects too, through their Counter base. Atomic, so that objects made and
// released on different threads keep it right.
std::atomic<int32_t> g_live{0};

class Counter : public kvITestCounter, public virtual kuvo::Unknown {
public:
    Counter() {
        ++g_live;
        // The cast names the path to kvIUnknown. A NamedCounter has a second one through
        // kvITestNamed, and identity needs a single fixed pointer.
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvITestCounter*>(this));
        RegisterInterface(IID_kvITestCounter, static_cast<kvITestCounter*>(this));
    }
    ~Counter() override { --g_live; }
    KUVO_UNKNOWN_ENTRIES
    int32_t STDMETHODCALLTYPE Next() override { return ++value_; }
    int32_t STDMETHODCALLTYPE LiveObjects() override { return g_live; }
    kvResult STDMETHODCALLTYPE Fail() override {
        // Throwing inside Guarded turns the exception into a result code before it can cross the
        // library boundary.
        return kuvo::Guarded([]() -> kvResult { KUVO_THROW(IOException, kuvo::kFileWriteFailed, 5); });
    }

private:
    int32_t value_ = 0;
};

class NamedCounter : public Counter, public kvITestNamed {
public:
    // The Counter constructor has already run, so its two interfaces are registered and only the
    // extra one is added here.
    NamedCounter() { RegisterInterface(IID_kvITestNamed, static_cast<kvITestNamed*>(this)); }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetName(kuvo::SafeArrayString* name) override {
        if (!name) return kuvo::kNullPointer;
        name->Assign(std::string("named counter"));
        return kuvo::kOk;
    }
};

const kuvo::ComponentClass kClasses[] = {
    {CLSID_TestCounter, 1.202f, &kuvo::CreateComponent<Counter>},
    {CLSID_TestNamedCounter, 2.5f, &kuvo::CreateComponent<NamedCounter>},
};

}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
