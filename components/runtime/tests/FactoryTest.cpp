// Loads the test component library as a client would and drives its factory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "TestComponent.h"
#include "TestSupport.h"
#include "runtime/ObjectFactory.h"

namespace {

using GetFactoryFn = kvResult (*)(kvIObjectFactory**);

// Loads the library anew for a test and holds one factory from it. A test releases the objects it
// creates before it ends, because their code lies in the library that TearDown unloads.
class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = kuvo::testing::LoadOrFail(kuvo::testing::ExeDir() + "test_component.dll");
        ASSERT_NE(module_, nullptr);
        getFactory_ = reinterpret_cast<GetFactoryFn>(GetProcAddress(module_, "kvoGetObjectFactory"));
        ASSERT_NE(getFactory_, nullptr);
        ASSERT_NE(getFactory_(&factory_), 0);  // non-zero means success
        ASSERT_NE(factory_, nullptr);
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so both members may still be null
    // here. The factory goes first: its Release runs code inside the module.
    void TearDown() override {
        if (factory_) {
            // A count of 0 shows that the test and the objects it made left no reference on the
            // factory.
            EXPECT_EQ(factory_->Release(), 0u);
        }
        if (module_) FreeLibrary(module_);
    }
    // The caller owns the one reference of the new object. A failure is recorded without ending
    // the test, and out starts as null, so callers check the pointer before they use it.
    kvITestCounter* NewCounter(const GUID& clsid) {
        void* out = nullptr;
        EXPECT_EQ(factory_->CreateInstance(clsid, IID_kvITestCounter, &out), kuvo::kOk);
        return static_cast<kvITestCounter*>(out);
    }

    HMODULE module_ = nullptr;
    GetFactoryFn getFactory_ = nullptr;
    kvIObjectFactory* factory_ = nullptr;
};

TEST_F(FactoryTest, ExportIsTheOnlyOneAndOrdinalOne) {
    // GetProcAddress takes an ordinal in place of a name when the value fits in the low word, so
    // the lookups by name and by number must reach the same address.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(getFactory_));
    EXPECT_EQ(getFactory_(nullptr), kuvo::kNullPointer);
}

TEST_F(FactoryTest, ListsClassDescriptors) {
    const kuvo::ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(factory_->GetClassTable(&table, &count), kuvo::kOk);
    // Fatal on a mismatch, because the checks below index entries 0 and 1.
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE(kuvo::SameGuid(table[0].classId, CLSID_TestCounter));
    EXPECT_TRUE(kuvo::SameGuid(table[1].classId, CLSID_TestNamedCounter));
    uint32_t bits;
    // Comparing the bits instead of the value makes a version that is one rounding step away fail;
    // memcpy reads them without breaking the aliasing rules.
    std::memcpy(&bits, &table[0].version, 4);
    EXPECT_EQ(bits, 0x3F99DB23u);  // 1.202
    EXPECT_FLOAT_EQ(table[1].version, 2.5f);
    // Entries are contiguous 24-byte records: the second identifier lies 24 bytes after the first.
    EXPECT_EQ(
        reinterpret_cast<const char*>(&table[1].classId) - reinterpret_cast<const char*>(&table[0].classId),
        24);
    EXPECT_EQ(factory_->GetClassTable(nullptr, &count), kuvo::kNullPointer);
    EXPECT_EQ(factory_->GetClassTable(&table, nullptr), kuvo::kNullPointer);
}

TEST_F(FactoryTest, CreateInstanceResults) {
    void* out = nullptr;
    EXPECT_EQ(factory_->CreateInstance(CLSID_TestCounter, IID_kvITestCounter, nullptr), kuvo::kNullPointer);
    // A comparison that stopped short of the full 16 bytes would take this identifier for the
    // known class and create an object.
    GUID unknownClass = CLSID_TestCounter;
    unknownClass.Data4[7] ^= 0xFF;  // differs only in its last byte
    EXPECT_EQ(factory_->CreateInstance(unknownClass, IID_kvITestCounter, &out), kuvo::kClassNotFound);
    EXPECT_EQ(out, nullptr);

    kvITestCounter* counter = NewCounter(CLSID_TestCounter);
    ASSERT_NE(counter, nullptr);
    // The count includes the object that is asked, so 1 means that no other is alive.
    EXPECT_EQ(counter->LiveObjects(), 1);
    // A class without the interface: the new object is destroyed at once.
    EXPECT_EQ(factory_->CreateInstance(CLSID_TestCounter, IID_kvITestNamed, &out), kuvo::kNoInterface);
    EXPECT_EQ(counter->LiveObjects(), 1);
    EXPECT_EQ(counter->Release(), 0u);
}

TEST_F(FactoryTest, ReferenceCountsAndQueries) {
    kvITestCounter* counter = NewCounter(CLSID_TestNamedCounter);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->AddRef(), 2u);
    EXPECT_EQ(counter->Release(), 1u);

    // A recognisable non-null value, so that a query which cleared the pointer on failure would be
    // told apart from one which left it alone.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(counter->QueryInterface(IID_kvITestCounter, nullptr), kuvo::kNullPointer);
    GUID other = IID_kvITestNamed;
    other.Data4[7] ^= 0x80;
    EXPECT_EQ(counter->QueryInterface(other, &out), kuvo::kNoInterface);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));  // untouched

    // Each successful query hands out one reference; kvIUnknown maps to the first interface.
    kvIUnknown* unknown = nullptr;
    ASSERT_EQ(counter->QueryInterface(kuvo::IID_kvIUnknown, reinterpret_cast<void**>(&unknown)), kuvo::kOk);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(counter));
    kvITestNamed* named = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_kvITestNamed, reinterpret_cast<void**>(&named)), kuvo::kOk);
    // The second interface has an address of its own within the same object, so pointers to
    // different interfaces can't be compared to tell whether two objects are the same.
    EXPECT_NE(static_cast<void*>(named), static_cast<void*>(counter));
    // counter, unknown and named hold one reference each on a single shared count, so AddRef gives
    // 3 + 1 = 4. The releases below then run 3, 2, 1, 0, whichever interface they go through.
    EXPECT_EQ(counter->AddRef(), 4u);
    EXPECT_EQ(counter->Release(), 3u);

    // The caller provides an empty string for GetName to fill and clears it afterwards. The length
    // leaves out the terminating zero: 5 + 1 + 7 = 13.
    kuvo::SafeArrayString name = kuvo::EmptySafeArrayString();
    ASSERT_EQ(named->GetName(&name), kuvo::kOk);
    EXPECT_STREQ(name.ansiText, "named counter");
    EXPECT_STREQ(name.wideText, L"named counter");
    EXPECT_EQ(name.length, 13);
    name.Clear();

    EXPECT_EQ(named->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(counter->LiveObjects(), 1);
    EXPECT_EQ(counter->Release(), 0u);

    // A destroyed object can't be asked for the count, so a new one is made, which must find only
    // itself alive.
    kvITestCounter* probe = NewCounter(CLSID_TestCounter);
    EXPECT_EQ(probe->LiveObjects(), 1);  // the named counter is gone
    probe->Release();
}

TEST_F(FactoryTest, FactoriesAndObjectsAreIndependent) {
    kvIObjectFactory* second = nullptr;
    ASSERT_NE(getFactory_(&second), 0);
    ASSERT_NE(second, factory_);
    kvITestCounter* counter = NewCounter(CLSID_TestCounter);
    // The counter came from the other factory and is still alive, yet neither factory's count
    // includes a reference for it.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(factory_->Release(), 0u);
    // Without this TearDown would release the factory a second time.
    factory_ = nullptr;
    EXPECT_EQ(counter->Next(), 1);  // objects outlive their factory
    EXPECT_EQ(counter->Release(), 0u);
}

// Binary mode keeps the "\r\n" that the test looks for. A file that can't be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FactoryTest, BoundaryLogsCaughtExceptionOnlyWhenLogExists) {
    // The log lies beside the host program, the test executable, not beside the library.
    std::string log = kuvo::testing::ExeDir() + "kuvo.log";
    // A log left by an earlier run would make the first half of the test fail.
    DeleteFileA(log.c_str());
    kvITestCounter* counter = NewCounter(CLSID_TestCounter);
    EXPECT_EQ(counter->Fail(), kuvo::kCaughtException);
    EXPECT_EQ(GetFileAttributesA(log.c_str()), INVALID_FILE_ATTRIBUTES) << "the log must never be created";

    { std::ofstream(log, std::ios::binary).flush(); }
    // The same failure again, now with an empty log in place. The temporary stream above has
    // closed the file by the end of its statement.
    EXPECT_EQ(counter->Fail(), kuvo::kCaughtException);
    // rfind with position 0 can match only at the start, so the check below is a prefix test.
    std::string text = ReadFile(log);
    // The throw site is a line of TestComponent.cpp; the source is named below its library root.
    ASSERT_EQ(text.rfind("IOException in runtime\\tests\\TestComponent (", 0), 0u) << text;
    // The line number between the parentheses is left unchecked, since it moves whenever
    // TestComponent.cpp is edited.
    EXPECT_NE(text.find("): 3, 5\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.size(), text.find("\r\n") + 2) << "exactly one line";
    counter->Release();
    DeleteFileA(log.c_str());
}

}  // namespace
