// The plug-in object base in this program: information record, settings blobs, preferences,
// host, the about image drawn with the platform's fonts, and the factory a plug-in library hands
// out.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "base/PluginBase.h"
#include "base/interfaces/PaintToolInterface.h"
#include "base/testing/FakeWorkspace.h"

namespace {

using kuvo::FourCC;
using kuvo::kFail;
using kuvo::kInvalidArg;
using kuvo::kNullPointer;
using kuvo::kOk;
using kuvo::PluginInfo;

LONG g_liveTools = 0;

class TestTool : public kuvo::PluginObject<kvIPaintTool> {
public:
    explicit TestTool(bool preferences = false, bool about = true) {
        InterlockedIncrement(&g_liveTools);
        RegisterKind(kuvo::IID_kvIPaintTool);
        SetInfo("Test Tool", 1, 0, 0, 2, preferences);
        if (about) SetAboutInfo(103, kuvo::Point(20, 50), "Test Tool Long Name", kuvo::Point(-1, 200));
    }
    ~TestTool() override { InterlockedDecrement(&g_liveTools); }
    kvResult STDMETHODCALLTYPE GetToolInfo(kuvo::ToolInfo*) override { return kOk; }
    kvResult STDMETHODCALLTYPE EditOptions(HWND) override { return kuvo::kSeekUnsupported; }
    kvResult STDMETHODCALLTYPE Activate() override { return kOk; }
    kvResult STDMETHODCALLTYPE Deactivate() override { return kOk; }
};

class PreferenceTool : public TestTool {
public:
    PreferenceTool() : TestTool(true) {}
    kvResult OnPreferences(HWND owner) override { return owner == HWND(0x1234) ? 7 : kFail; }
};

PluginInfo NewInfo(uint32_t size = sizeof(PluginInfo)) {
    PluginInfo info{};
    info.size = size;
    info.name = kuvo::EmptySafeArrayString();
    return info;
}

TEST(PluginBase, InformationRecordIsFilledOnlyWhenLargeEnough) {
    TestTool* tool = new TestTool();
    PluginInfo small = NewInfo(sizeof(PluginInfo) - 1);
    small.version[0] = 99;
    EXPECT_EQ(tool->GetInfo(&small), kInvalidArg);
    EXPECT_EQ(small.version[0], 99);
    EXPECT_EQ(small.name.ansiArray, nullptr);
    EXPECT_EQ(tool->GetInfo(nullptr), kNullPointer);

    PluginInfo info = NewInfo(sizeof(PluginInfo) + 8);
    ASSERT_EQ(tool->GetInfo(&info), kOk);
    EXPECT_STREQ(info.name.ansiText, "Test Tool");
    EXPECT_EQ(info.name.length, 9);
    EXPECT_EQ(info.name.wideText, nullptr);  // the plug-in's name is 8-bit only
    const uint8_t version[4] = {1, 0, 0, 2};
    EXPECT_EQ(std::memcmp(info.version, version, 4), 0);
    EXPECT_EQ(info.hasPreferences, 0u);

    // A record holding a name of another length loses both arrays before it is filled again; the
    // wide side is not made again because the plug-in has none.
    info.name.Clear();
    info.name.Assign(std::string("a longer old name"));
    ASSERT_NE(info.name.wideText, nullptr);
    ASSERT_EQ(tool->GetInfo(&info), kOk);
    EXPECT_STREQ(info.name.ansiText, "Test Tool");
    EXPECT_EQ(info.name.wideText, nullptr);
    // With an equal length a side the plug-in does not fill keeps its contents.
    info.name.AllocWide();
    info.name.wideText[0] = L'x';
    ASSERT_EQ(tool->GetInfo(&info), kOk);
    ASSERT_NE(info.name.wideText, nullptr);
    EXPECT_EQ(info.name.wideText[0], L'x');
    info.name.Clear();
    tool->Release();
}

TEST(PluginBase, SettingsAreBlobsInIdentifierOrder) {
    TestTool* tool = new TestTool();
    const uint8_t four[4] = {1, 2, 3, 4}, two[2] = {9, 8};
    EXPECT_EQ(tool->SetSetting(FourCC("zzzz"), four, 4), kOk);
    EXPECT_EQ(tool->SetSetting(0x10, two, 2), kOk);
    EXPECT_EQ(tool->SetSetting(0x80000000u, nullptr, 0), kOk);  // an empty blob
    EXPECT_EQ(tool->SetSetting(0x20, nullptr, 5), kOk);         // null data with a length: nothing
    uint32_t count = 0, id = 0, size = 0;
    ASSERT_EQ(tool->GetSettingCount(&count), kOk);
    ASSERT_EQ(count, 3u);
    const uint32_t order[3] = {0x10, FourCC("zzzz"), 0x80000000u};  // unsigned, not insertion order
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(tool->GetSettingId(i, &id), kOk);
        EXPECT_EQ(id, order[i]) << i;
    }
    EXPECT_EQ(tool->GetSettingId(3, &id), kInvalidArg);
    EXPECT_EQ(tool->GetSettingId(0, nullptr), kNullPointer);
    EXPECT_EQ(tool->GetSettingSize(0x80000000u, &size), kOk);
    EXPECT_EQ(size, 0u);

    // Replacing with another length resizes; null data or length 0 removes a present blob.
    const uint8_t six[6] = {6, 5, 4, 3, 2, 1};
    EXPECT_EQ(tool->SetSetting(0x10, six, 6), kOk);
    uint8_t buffer[8] = {};
    ASSERT_EQ(tool->GetSettingSize(0x10, &size), kOk);
    EXPECT_EQ(size, 6u);
    ASSERT_EQ(tool->GetSetting(0x10, buffer), kOk);
    EXPECT_EQ(std::memcmp(buffer, six, 6), 0);
    EXPECT_EQ(tool->SetSetting(0x10, six, 0), kOk);
    EXPECT_EQ(tool->GetSettingSize(0x10, &size), kInvalidArg);
    EXPECT_EQ(tool->GetSetting(0x10, buffer), kInvalidArg);
    EXPECT_EQ(tool->GetSetting(FourCC("zzzz"), nullptr), kNullPointer);
    tool->Release();
}

TEST(PluginBase, PreferencesHostAndTag) {
    TestTool* plain = new TestTool();
    PreferenceTool* preferring = new PreferenceTool();
    EXPECT_EQ(plain->ShowPreferences(HWND(0x1234)), kOk);  // no preferences: the handler is not called
    EXPECT_EQ(preferring->ShowPreferences(HWND(0x1234)), 7);
    PreferenceTool* base = preferring;
    EXPECT_EQ(base->PluginBase::OnPreferences(nullptr), kuvo::kSeekUnsupported);

    // The host tag can carry a pointer.
    const kuvo::HostTag tag = kuvo::HostTag(uintptr_t(0x12345678) << (sizeof(void*) > 4 ? 24 : 0));
    EXPECT_EQ(plain->SetHostTag(tag), kOk);
    kuvo::HostTag back = 0;
    EXPECT_EQ(plain->GetHostTag(&back), kOk);
    EXPECT_EQ(back, tag);
    EXPECT_EQ(plain->GetHostTag(nullptr), kNullPointer);

    // The object holds one reference on its host from SetWorkspace, none after its last release,
    // and reports progress there with its host tag and a copy of its text.
    auto* host = new kuvo::testing::FakeWorkspace();
    EXPECT_EQ(plain->ReportProgress("nobody listens", 5), kOk);  // no host yet
    EXPECT_EQ(plain->SetWorkspace(host), kOk);
    EXPECT_EQ(host->RefCount(), 2);
    EXPECT_EQ(plain->GetWorkspace(), host);
    host->answer = 1;
    EXPECT_EQ(plain->ReportProgress("Adjusting", 40), 1);
    kuvo::SafeArrayString text = kuvo::EmptySafeArrayString();
    text.Assign(std::string("Converting Lobby"));
    EXPECT_EQ(plain->ReportProgress(text, 100), 1);
    EXPECT_STREQ(text.ansiText, "Converting Lobby");  // the caller's record stays its own
    text.Clear();
    ASSERT_EQ(host->reports.size(), 2u);
    EXPECT_EQ(host->reports[0].tag, tag);
    EXPECT_EQ(host->reports[0].text, "Adjusting");
    EXPECT_EQ(host->reports[0].percent, 40u);
    EXPECT_EQ(host->reports[1].text, "Converting Lobby");
    plain->Release();
    EXPECT_EQ(host->RefCount(), 1);
    host->Release();
    preferring->Release();
    EXPECT_EQ(g_liveTools, 0);
}

// The pixel of an 'ARGB' (blue, green, red, alpha bytes) image.
struct Pixel {
    uint8_t b, g, r;
};
Pixel At(const uint8_t* bits, int32_t rowBytes, int32_t height, bool topDown, int32_t x, int32_t y) {
    const uint8_t* p = bits + int64_t(topDown ? y : height - 1 - y) * rowBytes + x * 4;
    return Pixel{p[0], p[1], p[2]};
}

TEST(PluginBase, AboutImageCarriesVersionAndCentredLongName) {
    TestTool* tool = new TestTool();
    kvIImage* image = nullptr;
    EXPECT_EQ(tool->GetAboutImage(nullptr), kNullPointer);
    ASSERT_EQ(tool->GetAboutImage(&image), kOk);
    ASSERT_NE(image, nullptr);
    uint32_t format = 0;
    kuvo::SizeRecord size{};
    int32_t rowBytes = 0;
    uint8_t* bits = nullptr;
    uint8_t topDown = 0;
    ASSERT_EQ(image->GetFormat(&format), kOk);
    EXPECT_EQ(format, kuvo::kFormatARGB);
    ASSERT_EQ(image->GetSize(&size), kOk);
    ASSERT_EQ(size.width, 200);
    ASSERT_EQ(size.height, 240);
    image->GetRowBytes(&rowBytes);
    image->GetBits(&bits);
    image->IsTopDown(&topDown);

    // The bitmap's own colour, and the two texts drawn on it by the platform's fonts: dark
    // version text from (20, 50), white long name centred from row 200.
    auto isBackground = [](Pixel p) { return p.b == 40 && p.g == 90 && p.r == 160; };
    EXPECT_TRUE(isBackground(At(bits, rowBytes, size.height, topDown, 5, 5)));
    int dark = 0, beforeVersion = 0;
    for (int32_t y = 50; y < 70; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            Pixel p = At(bits, rowBytes, size.height, topDown, x, y);
            if (p.r < 80 && p.g < 80 && p.b < 80) x < 20 ? ++beforeVersion : ++dark;
        }
    EXPECT_GT(dark, 20);
    EXPECT_EQ(beforeVersion, 0);
    int32_t left = size.width, right = -1;
    int white = 0;
    for (int32_t y = 200; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            Pixel p = At(bits, rowBytes, size.height, topDown, x, y);
            if (p.r > 220 && p.g > 220 && p.b > 220) {
                ++white;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    EXPECT_GT(white, 20);
    ASSERT_GE(right, left);
    // Centred by its measured box, which is a little wider than the ink.
    EXPECT_GT(left, 10);
    EXPECT_NEAR(left, size.width - 1 - right, 12) << left << " " << right;
    // Each call gives a new image.
    kvIImage* again = nullptr;
    ASSERT_EQ(tool->GetAboutImage(&again), kOk);
    EXPECT_NE(again, image);
    again->Release();
    image->Release();
    tool->Release();

    TestTool* bare = new TestTool(false, false);
    image = reinterpret_cast<kvIImage*>(1);
    EXPECT_EQ(bare->GetAboutImage(&image), kFail);
    EXPECT_EQ(image, nullptr);
    bare->Release();
}

const kuvo::ComponentClass kToolClass[] = {{GUID{0x7E570A00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}},
                                            kuvo::kPluginClassVersion, &kuvo::CreateComponent<TestTool>}};

TEST(PluginFactory, ResultCodesAndOneClassDescriptor) {
    EXPECT_EQ(kuvo::GetObjectFactory(kToolClass, 1, nullptr), kNullPointer);
    kvIObjectFactory* factory = nullptr;
    ASSERT_EQ(kuvo::GetObjectFactory(kToolClass, 1, &factory), 1);
    const kuvo::ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(factory->GetClassTable(&table, &count), kOk);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(kuvo::SameGuid(table[0].classId, kToolClass[0].classId));
    EXPECT_FLOAT_EQ(table[0].version, 1.002f);

    void* out = nullptr;
    EXPECT_EQ(factory->CreateInstance(kToolClass[0].classId, kuvo::IID_kvIPlugin, nullptr), kNullPointer);
    GUID other = kToolClass[0].classId;
    other.Data1 ^= 1;
    EXPECT_EQ(factory->CreateInstance(other, kuvo::IID_kvIPlugin, &out), kuvo::kClassNotFound);
    EXPECT_EQ(g_liveTools, 0);
    // An interface the object does not answer: refused, and the object is gone.
    EXPECT_EQ(factory->CreateInstance(kToolClass[0].classId, kuvo::IID_kvIFilter, &out), kuvo::kNoInterface);
    EXPECT_EQ(g_liveTools, 0);
    ASSERT_EQ(factory->CreateInstance(kToolClass[0].classId, kuvo::IID_kvIPaintTool, &out), kOk);
    EXPECT_EQ(g_liveTools, 1);
    auto* tool = static_cast<kvIPaintTool*>(out);
    kvIPlugin* plugin = nullptr;
    ASSERT_EQ(tool->QueryInterface(kuvo::IID_kvIPlugin, reinterpret_cast<void**>(&plugin)), kOk);
    EXPECT_EQ(static_cast<kvIPlugin*>(tool), plugin);  // one interface pointer answers both
    plugin->Release();
    EXPECT_EQ(tool->Release(), 0u);  // the caller held the only reference
    EXPECT_EQ(g_liveTools, 0);
    factory->Release();
}

}  // namespace
