// The metadata plug-ins as the set-property task drives them: the information record, and Apply
// with the values kept in the plug-in object (what a dialog accepted) on the stitcher tests'
// small scene. The tripod cap's paint runs are in TripodCapTest.cpp.
#include <cmath>
#include <memory>

#include "MetaDataTesting.h"

namespace kuvo::testing {
namespace {

TEST_F(MetaData, EachLibraryDescribesItsCommand) {
    struct Case {
        const char* library;
        GUID classId;
        const char* name;
        // The tripod cap comes after the others were loaded: its progress text once started out
        // uninitialised, which fresh memory hid and reused memory did not.
    } cases[] = {{"Copyright", CLSID_Copyright, "Copyright Info..."},
                 {"initial_view_meta", CLSID_InitialView, "Initial Viewpoint..."},
                 {"ref_view_meta", CLSID_ReferenceView, "Reference Viewpoint..."},
                 {"tripod_cap_meta", CLSID_TripodCap, "Tripod Cap..."}};
    std::vector<std::unique_ptr<StitcherLibrary>> libraries;  // kept loaded to the end
    for (const Case& c : cases) {
        libraries.push_back(std::make_unique<StitcherLibrary>("MetaData", c.library));
        ComPtr<kvIMetaData> plugin = Create(*libraries.back(), c.classId);
        ASSERT_TRUE(plugin) << c.library;
        MetaDataInfo info{};
        info.size = 55;
        EXPECT_EQ(kInvalidArg, plugin->GetMetaDataInfo(&info));
        info.size = 56;
        info.name = EmptySafeArrayString();
        info.text = EmptySafeArrayString();
        ASSERT_EQ(kOk, plugin->GetMetaDataInfo(&info));
        EXPECT_EQ(info.name.Ansi(), c.name);
        EXPECT_EQ(info.text.Ansi(), "");
        EXPECT_NE(info.icon, nullptr);  // lent: not released here
        EXPECT_EQ(info.sceneTypeCount, 0u);
        EXPECT_EQ(info.sceneTypes, nullptr);
        info.name.Clear();
        info.text.Clear();
    }
}

TEST_F(MetaData, CopyrightWritesThreeTextsEmptyOnesToo) {
    StitcherLibrary library("MetaData", "Copyright");
    ComPtr<kvIMetaData> plugin = Create(library, CLSID_Copyright);
    ASSERT_TRUE(plugin);
    ComPtr<TestScene> scene = Scene();
    ASSERT_EQ(kOk, plugin->Apply(scene.Get()));
    for (const char* key : {"bnam", "phot", "kywd"}) {
        uint32_t type = 0;
        char k[5] = {key[0], key[1], key[2], key[3], 0};
        EXPECT_EQ(MetaOf(scene.Get(), k, &type), std::string(1, '\0')) << key;
        EXPECT_EQ(type, FourCC("str "));
    }
    plugin->SetSetting(FourCC("bnam"), "Field", 6);
    plugin->SetSetting(FourCC("kywd"), "two\r\nlines", 11);
    ASSERT_EQ(kOk, plugin->Apply(scene.Get()));
    EXPECT_EQ(MetaOf(scene.Get(), "bnam"), std::string("Field\0", 6));
    EXPECT_EQ(MetaOf(scene.Get(), "kywd"), std::string("two\r\nlines\0", 11));
}

TEST_F(MetaData, ViewsGoIntoSettingsMetadataAndTheCurrentView) {
    // The libraries outlive the scene, which holds nodes made by their code.
    StitcherLibrary refLibrary("MetaData", "ref_view_meta");
    StitcherLibrary initialLibrary("MetaData", "initial_view_meta");
    ComPtr<kvIMetaData> reference = Create(refLibrary, CLSID_ReferenceView);
    ASSERT_TRUE(reference);
    ComPtr<TestScene> scene = Scene();
    // "Vertical" with pan 10 degrees in its (disabled) field: the setting keeps the edited record.
    const ViewRecord edited = {float(10 * 3.14159265358979 / 180), 0.0f, 0.0f, 0.0f, 0};
    const uint32_t vertical = FourCC("vert");
    reference->SetSetting(FourCC("rfvp"), &edited, sizeof edited);
    reference->SetSetting(FourCC("rvpt"), &vertical, 4);
    ASSERT_EQ(kOk, reference->Apply(scene.Get()));
    ViewRecord stored{}, meta{};
    ASSERT_EQ(kOk, scene->GetSetting(FourCC("rfvp"), &stored));
    EXPECT_FLOAT_EQ(stored.pan, edited.pan);
    uint32_t type = 0;
    ASSERT_EQ(kOk, scene->GetSetting(FourCC("rvpt"), &type));
    EXPECT_EQ(type, vertical);
    std::string bytes = MetaOf(scene.Get(), "rfvp");
    ASSERT_EQ(bytes.size(), sizeof meta);
    std::memcpy(&meta, bytes.data(), sizeof meta);
    EXPECT_EQ(meta.pan, 0.0f);
    EXPECT_FLOAT_EQ(meta.tilt, -1.5707964f);
    EXPECT_EQ(meta.zoom, 0.0f);

    ComPtr<kvIMetaData> initial = Create(initialLibrary, CLSID_InitialView);
    ASSERT_TRUE(initial);
    const ViewRecord opening = {0.5f, -0.25f, 0.125f, 1.5f, 7};
    initial->SetSetting(FourCC("invp"), &opening, sizeof opening);
    ASSERT_EQ(kOk, initial->Apply(scene.Get()));
    EXPECT_EQ(MetaOf(scene.Get(), "invp"), Bytes(opening));
    ViewRecord view{};
    scene->GetView(&view);
    EXPECT_EQ(Bytes(view), Bytes(opening));
    EXPECT_EQ(kNullPointer, initial->Apply(nullptr));
}

}  // namespace
}  // namespace kuvo::testing
