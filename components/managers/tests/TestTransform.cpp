// A transform library for the build manager tests; KUVO_TEST_VARIANT picks its classes.
#include "TestLibraries.h"
#include "runtime/ObjectFactory.h"
#include "runtime/TransformBase.h"

namespace {

// The type code is a template argument so that each instantiation can be made without constructor
// arguments, as CreateComponent is given nothing but the class.
template <uint32_t TypeCode>
class TestTransform : public kuvo::TransformBase {
public:
    TestTransform() {
        SetInfo("test transform", TypeCode, KUVO_TEST_LIBRARY_NAME);
        // The host it was given, readable by the tests.
        RegisterParameter(kuvo::FourCC("host"), &host_, int32_t(sizeof host_));
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE SetHost(kvIUnknown* host) override {
        // Kept as a bare pointer without a reference, only for its value to be read back through
        // the "host" parameter. The base class still has to receive the call.
        host_ = host;
        return TransformBase::SetHost(host);
    }
    kvResult STDMETHODCALLTYPE Execute(const kuvo::ImageSlot* inputs, int32_t inputCount,
                                       kuvo::ImageSlot* outputs, int32_t outputCount,
                                       kvITransformCallback* callback, int32_t cookie) override {
        return BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
    }

private:
    // Registered by address in the constructor, and null until SetHost is called.
    kvIUnknown* host_ = nullptr;
};

// An object of the kit that is no transform.
class Plain : public kvIUnknown, public virtual kuvo::Unknown {
public:
    // Registers nothing but kvIUnknown, so asking this object for a transform interface finds
    // none.
    Plain() { RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIUnknown*>(this)); }
    KUVO_UNKNOWN_ENTRIES
};

using One = TestTransform<kuvo::FourCC("tone")>;

// One source builds several libraries. Variants 1 and 2 both contain CLSID_TestOne, and variant 1
// has two classes with the type "tdup", the second identifier listed before the first.
const kuvo::ComponentClass kClasses[] = {
#if KUVO_TEST_VARIANT == 1
    {CLSID_TestOne, 1.0f, &kuvo::CreateComponent<One>},
    {CLSID_TestDupSecond, 1.0f, &kuvo::CreateComponent<TestTransform<kuvo::FourCC("tdup")>>},
    {CLSID_TestDupFirst, 1.0f, &kuvo::CreateComponent<TestTransform<kuvo::FourCC("tdup")>>},
    {CLSID_TestNotTransform, 1.0f, &kuvo::CreateComponent<Plain>},
#elif KUVO_TEST_VARIANT == 2
    {CLSID_TestSub, 1.0f, &kuvo::CreateComponent<TestTransform<kuvo::FourCC("tsub")>>},
    {CLSID_TestOne, 1.0f, &kuvo::CreateComponent<One>},
#elif KUVO_TEST_VARIANT == 3
    {CLSID_TestCommon, 1.0f, &kuvo::CreateComponent<TestTransform<kuvo::FourCC("tcom")>>},
#else
    {CLSID_TestDownload, 1.5f, &kuvo::CreateComponent<TestTransform<kuvo::FourCC("tdwn")>>},
#endif
};

}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
