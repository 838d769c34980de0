// The component manager in this program: requests, confirmation, the texts it matches and the
// cabinet entry names it accepts, and the settling of pending library replacements.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BuildManager.h"
#include "ComponentManager.h"
#include "ManagerFixture.h"
#include "TestLibraries.h"

namespace {

using kuvo::ComponentManager;
using kuvo::ComPtr;
using kuvo::FourCC;
using kuvo::String;

// The length is passed in, so the zero byte at the end of the array does not end the text: it adds
// the digits "00".
TEST(ComponentManagerTexts, BufferTextsHaveTwoDigitsPerByte) {
    const uint8_t bytes[] = {0x01, 0xAB, 0x00};
    EXPECT_EQ(ComponentManager::BufferText(bytes, 3), "01AB00");
    // With one digit for small bytes these two would give the same text.
    const uint8_t a[] = {0x01, 0xAB}, b[] = {0x1A, 0x0B};
    // With two digits the texts are "01AB" and "1A0B"; with the leading zeros dropped both would
    // be "1AB".
    EXPECT_NE(ComponentManager::BufferText(a, 2), ComponentManager::BufferText(b, 2));

    // The listed text may go on past the request, so "12" matches "1234" and an empty request
    // matches "99". A star in the listed text stands in for the digit 2 in "1*". The last row
    // fails on its third character, C against D, however the star in the request is read.
    struct Match {
        const char* request;
        const char* listed;
        bool matches;
    } matches[] = {{"12", "1234", true},
                   {"12", "1*", true},
                   {"12", "13", false},
                   {"", "99", true},
                   {"A*C", "ABD", false}};
    for (const Match& m : matches)
        EXPECT_EQ(ComponentManager::BufferTextsMatch(m.request, m.listed), m.matches)
            << m.request << " " << m.listed;
}

TEST(ComponentManagerTexts, ClassIdentifierTexts) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"7E570000-0000-4000-8000-000000000004", true},  {"{7E570000-0000-4000-8000-000000000004}", true},
        {"7E570000-0000-4000-8000000000000004", true},  // the short form without the fourth dash
        {"7E570000-0000-4000-8000-00000000000", false},  {"7E570000-0000-4000-8000-0000000000G4", false},
        {"7E570000x0000-4000-8000-000000000004", false}, {"", false},
    };
    // Each valid row spells the same identifier, with braces, without them or without the fourth
    // dash, so one constant serves for comparing them all. The value is looked at only after a
    // successful parse. The rejected rows have eleven digits in the last group, a G among the
    // digits, an x in place of a dash, or no text.
    for (const Case& c : cases) {
        GUID id{};
        bool ok = ComponentManager::ParseClassIdText(c.text, &id);
        EXPECT_EQ(ok, c.valid) << c.text;
        if (ok) {
            EXPECT_TRUE(kuvo::SameGuid(id, CLSID_TestDownload)) << c.text;
        }
    }
}

// Dots within a name are accepted, as in "a.b\\c.txt", but a path part that is just "." or ".." is
// refused, even after a subfolder. Also refused are an empty name, a leading slash of either kind,
// a colon, an empty part between two backslashes and a star.
TEST(ComponentManagerTexts, CabinetEntryNamesStayInside) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"xform.dll", true},     {"sub\\xform.dll", true},  {"a.b\\c.txt", true},
        {"..\\evil.dll", false}, {"sub\\..\\..\\x", false}, {"C:\\x.dll", false},
        {"\\x.dll", false},      {"/x.dll", false},         {"\\\\server\\x", false},
        {"x.dll:stream", false}, {"sub\\\\x", false},       {"", false},
        {"..", false},           {".\\x", false},           {"a*b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ComponentManager::IsSafeEntryName(c.name), c.safe) << c.name;
}

// A listener whose reply to ConfirmUpdate is set by the test through the answer field; its other
// callbacks just return 0.
struct Listener : kvIComponentListener, kuvo::Unknown {
    Listener() { RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIComponentListener*>(this)); }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE ConfirmUpdate() override { return answer; }
    kvResult STDMETHODCALLTYPE SelectComponents(kuvo::ComponentChoice*, uint32_t) override { return 0; }
    kvResult STDMETHODCALLTYPE OnUpdateEvent(uint32_t, void*) override { return 0; }
    kvResult answer = 0;
};

TEST(ComponentManagerRequests, RecordedOnceConfirmedOrCleared) {
    ComPtr<ComponentManager> manager(new ComponentManager("XformKit", "http://127.0.0.1:1/sdkReferral.xml"));
    EXPECT_EQ(manager->RequestType(FourCC("abcd")), kuvo::kOk);
    EXPECT_EQ(manager->RequestType(FourCC("abcd")), kuvo::kOk);
    EXPECT_EQ(manager->RequestedTypes().size(), 1u);
    const uint8_t bytes[] = {1, 2};
    EXPECT_EQ(manager->RequestBuffers(bytes, 2), kuvo::kOk);
    EXPECT_EQ(manager->RequestBuffers(bytes, 2), kuvo::kOk);
    // Two equal buffer requests give a size of 2 here, whereas repeated types and classes stay at
    // 1.
    EXPECT_EQ(manager->RequestedBuffers().size(), 2u);
    EXPECT_EQ(manager->RequestBuffers(nullptr, 2), kuvo::kInvalidArg);
    EXPECT_EQ(manager->RequestBuffers(bytes, 0), kuvo::kInvalidArg);
    EXPECT_EQ(manager->RequestClass(CLSID_TestOne), kuvo::kOk);
    EXPECT_EQ(manager->RequestClass(CLSID_TestOne), kuvo::kOk);
    EXPECT_EQ(manager->RequestedClasses().size(), 1u);

    // Nothing starts before a confirmation; without a listener there is none.
    EXPECT_EQ(manager->StartUpdate(), kuvo::kFail);
    EXPECT_EQ(manager->ConfirmUpdate(), kuvo::kFail);
    // A confirmation that fails for want of a listener keeps the requests, unlike one that is
    // declined below.
    EXPECT_EQ(manager->RequestedTypes().size(), 1u);
    ComPtr<Listener> listener(new Listener());
    listener->answer = 1;  // declines
    ASSERT_EQ(manager->SetListener(listener.Get()), kuvo::kOk);
    // The listener's own answer comes back as the result, and declining empties all three request
    // lists.
    EXPECT_EQ(manager->ConfirmUpdate(), 1);
    EXPECT_TRUE(manager->RequestedTypes().empty());
    EXPECT_TRUE(manager->RequestedBuffers().empty());
    EXPECT_TRUE(manager->RequestedClasses().empty());
    EXPECT_EQ(manager->StartUpdateMode2(), kuvo::kFail);
    // The listener is declared after the manager and so is released first; detaching it here
    // leaves the manager without one by then.
    manager->SetListener(nullptr);
}

// A component manager of this program searching a scratch folder: the folder of a library
// loaded from there stands in for the manager library's own.
class LocalFolder {
public:
    explicit LocalFolder(const std::string& name) : scratch_(name) {
        CopyFileA((kuvo::testing::FixtureDir() + "xform_common.dll").c_str(),
                  scratch_.File("anchor.dll").c_str(), FALSE);
        anchor_ = kuvo::testing::LoadOrFail(scratch_.File("anchor.dll"));
        kuvo::SetLibraryModule(anchor_);
    }
    // The module setting is cleared before the library is unloaded, so it never names a module
    // that is gone. Members are destroyed after this body, so the anchor is unloaded before the
    // scratch folder object goes; Windows does not delete the file of a loaded library.
    ~LocalFolder() {
        kuvo::SetLibraryModule(nullptr);
        if (anchor_) FreeLibrary(anchor_);
    }
    const kuvo::testing::ScratchDir& Dir() const { return scratch_; }

private:
    kuvo::testing::ScratchDir scratch_;
    HMODULE anchor_ = nullptr;
};

// Binary mode keeps every byte as it is, which comparing libraries needs. A file that cannot be
// opened gives an empty string.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ComponentManagerFolders, PendingReplacementSettlesAtTheNextBuild) {
    LocalFolder folder("pending");
    std::string target = folder.Dir().File("lib.dll"), pending = folder.Dir().File("lib_.dll");
    ASSERT_TRUE(CopyFileA((kuvo::testing::FixtureDir() + "xform_one.dll").c_str(), target.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((kuvo::testing::FixtureDir() + "xform_sub.dll").c_str(), pending.c_str(), FALSE));
    // Read before the manager exists, because the pending file is gone once the class table has
    // been built.
    std::string expected = Contents(pending);
    {
        ComPtr<ComponentManager> manager(
            new ComponentManager("XformKit", "http://127.0.0.1:1/sdkReferral.xml"));
        const kuvo::ClassDescriptor* table = nullptr;
        uint32_t count = 0;
        // Asking for the class table is what triggers the settling: lib_.dll takes the place of
        // lib.dll, and its own name disappears.
        ASSERT_EQ(manager->GetClassTable(&table, &count), kuvo::kOk);
        EXPECT_FALSE(kuvo::testing::FileExists(pending));
        EXPECT_EQ(Contents(target), expected);
        // The settled library is loaded by the same build: the subfolder library's class is there.
        bool sub = false;
        for (uint32_t i = 0; i < count; ++i) sub = sub || kuvo::SameGuid(table[i].classId, CLSID_TestSub);
        EXPECT_TRUE(sub);
    }
}

TEST(ComponentManagerFolders, BuildManagerRequestsAnUnknownTypeOnce) {
    LocalFolder folder("requests");
    // The anchor itself stands for the manager library and is not loaded as a component.
    ASSERT_TRUE(CopyFileA((kuvo::testing::FixtureDir() + "xform_common.dll").c_str(),
                          folder.Dir().File("common.dll").c_str(), FALSE));
    ComPtr<kuvo::BuildManager> manager(new kuvo::BuildManager());
    for (int i = 0; i < 3; ++i) {
        kvITransform* out = nullptr;
        EXPECT_EQ(manager->CreateTransform(FourCC("none"), &out), kuvo::kNotAvailable);
    }
    ComPtr<kvIComponentManager> components;
    ASSERT_EQ(manager->GetComponentManager(components.Put()), kuvo::kOk);
    // The build manager is compiled into this program, so its component manager can be cast to the
    // concrete class, which gives access to the recorded requests.
    auto* local = static_cast<ComponentManager*>(components.Get());
    // Comparing the whole vector shows that three failed creations left exactly one entry.
    EXPECT_EQ(local->RequestedTypes(), std::vector<uint32_t>{FourCC("none")});
    ComPtr<kvITransform> common;
    // An outstanding request for one type does not keep another from being served; this one comes
    // from the copy named common.dll.
    EXPECT_EQ(manager->CreateTransform(FourCC("tcom"), common.Put()), kuvo::kOk);
}

}  // namespace
