// The metadata plug-ins as the set-property task drives them: the information record, and Apply
// with the values kept in the plug-in object (what a dialog accepted) on the stitcher tests'
// small scene. The tripod cap's paint runs are in TripodCapTest.cpp.
#include <cmath>
#include <memory>

#include "DialogDriver.h"
#include "MetaDataPluginBase.h"
#include "MetaDataTesting.h"
#include "runtime/PropertyNode.h"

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
        // Released at the end of each pass, while its library is still held by the vector.
        ComPtr<kvIMetaData> plugin = Create(*libraries.back(), c.classId);
        ASSERT_TRUE(plugin) << c.library;
        MetaDataInfo info{};
        // The size check is tried on both sides of its limit: 55 is refused before a field is
        // filled, 56 is accepted.
        info.size = 55;
        EXPECT_EQ(kInvalidArg, plugin->GetMetaDataInfo(&info));
        info.size = 56;
        // Both texts start as valid empty strings before the call fills them, and the test clears
        // them at the end of the pass.
        info.name = EmptySafeArrayString();
        info.text = EmptySafeArrayString();
        ASSERT_EQ(kOk, plugin->GetMetaDataInfo(&info));
        EXPECT_EQ(info.name.Ansi(), c.name);
        EXPECT_EQ(info.text.Ansi(), "");
        EXPECT_NE(info.icon, nullptr);  // lent: not released here
        // The base class's initial values: no scene types and a null list.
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
    // Nothing is kept yet, so KeptText returns an empty string for each key. Apply still writes a
    // node for it, whose data is the lone terminator.
    ASSERT_EQ(kOk, plugin->Apply(scene.Get()));
    for (const char* key : {"bnam", "phot", "kywd"}) {
        uint32_t type = 0;
        char k[5] = {key[0], key[1], key[2], key[3], 0};
        EXPECT_EQ(MetaOf(scene.Get(), k, &type), std::string(1, '\0')) << key;
        EXPECT_EQ(type, FourCC("str "));
    }
    // The sizes count the terminator: "Field" is 5 characters and a zero, 6 bytes; the key words
    // are 3 + 2 + 5 characters and a zero, 11 bytes.
    plugin->SetSetting(FourCC("bnam"), "Field", 6);
    plugin->SetSetting(FourCC("kywd"), "two\r\nlines", 11);
    ASSERT_EQ(kOk, plugin->Apply(scene.Get()));
    // The explicit length keeps the final zero in the expected string; built from the literal
    // alone, it would stop before it.
    EXPECT_EQ(MetaOf(scene.Get(), "bnam"), std::string("Field\0", 6));
    EXPECT_EQ(MetaOf(scene.Get(), "kywd"), std::string("two\r\nlines\0", 11));
}

TEST_F(MetaData, ViewsGoIntoSettingsMetadataAndTheCurrentView) {
    // The libraries outlive the scene, which holds nodes made by their code.
    StitcherLibrary refLibrary("MetaData", "ref_view_meta");
    // Locals are destroyed in reverse order, so both libraries must be declared before the
    // plug-ins and the scene.
    StitcherLibrary initialLibrary("MetaData", "initial_view_meta");
    ComPtr<kvIMetaData> reference = Create(refLibrary, CLSID_ReferenceView);
    ASSERT_TRUE(reference);
    ComPtr<TestScene> scene = Scene();
    // "Vertical" with pan 10 degrees in its (disabled) field: the setting keeps the edited record.
    const ViewRecord edited = {float(10 * 3.14159265358979 / 180), 0.0f, 0.0f, 0.0f, 0};
    const uint32_t vertical = FourCC("vert");
    // The sizes must be exactly those KeptValue asks for, 20 and 4 bytes. With any other size
    // Apply would fall back to a zero record and the horizontal type.
    reference->SetSetting(FourCC("rfvp"), &edited, sizeof edited);
    reference->SetSetting(FourCC("rvpt"), &vertical, 4);
    ASSERT_EQ(kOk, reference->Apply(scene.Get()));
    ViewRecord stored{}, meta{};
    ASSERT_EQ(kOk, scene->GetSetting(FourCC("rfvp"), &stored));
    EXPECT_FLOAT_EQ(stored.pan, edited.pan);
    uint32_t type = 0;
    ASSERT_EQ(kOk, scene->GetSetting(FourCC("rvpt"), &type));
    EXPECT_EQ(type, vertical);
    // The metadata differs from the setting here: for 'vert' Apply writes pan 0 and tilt -pi/2, so
    // the 10 degrees of pan survive only in the scene's setting.
    std::string bytes = MetaOf(scene.Get(), "rfvp");
    ASSERT_EQ(bytes.size(), sizeof meta);
    std::memcpy(&meta, bytes.data(), sizeof meta);
    EXPECT_EQ(meta.pan, 0.0f);
    EXPECT_FLOAT_EQ(meta.tilt, -1.5707964f);
    EXPECT_EQ(meta.zoom, 0.0f);

    ComPtr<kvIMetaData> initial = Create(initialLibrary, CLSID_InitialView);
    ASSERT_TRUE(initial);
    // Every field has its own nonzero value, so a dropped or swapped one shows in the byte
    // comparison.
    const ViewRecord opening = {0.5f, -0.25f, 0.125f, 1.5f, 7};
    initial->SetSetting(FourCC("invp"), &opening, sizeof opening);
    ASSERT_EQ(kOk, initial->Apply(scene.Get()));
    EXPECT_EQ(MetaOf(scene.Get(), "invp"), Bytes(opening));
    ViewRecord view{};
    scene->GetView(&view);
    EXPECT_EQ(Bytes(view), Bytes(opening));
    // Apply answers a null scene with kNullPointer, while this plug-in's Edit answers it with
    // kInvalidArg.
    EXPECT_EQ(kNullPointer, initial->Apply(nullptr));
}

}  // namespace
}  // namespace kuvo::testing

// ---- Edit: each plug-in's dialog, worked through its real controls ----

namespace kuvo::testing {
namespace {

using D = DialogDriver;

// One plug-in object serves all three dialogs. Edit fills its dialog from the scene and not from
// the plug-in's kept values, so the zeros accepted in the first block do not show up in the second
// scene.
TEST_F(MetaData, ReferenceViewEditOpensWithTheScenesViewAndKeepsTheDialogs) {
    StitcherLibrary library("MetaData", "ref_view_meta");
    ComPtr<kvIMetaData> plugin = Create(library, CLSID_ReferenceView);
    ASSERT_TRUE(plugin);
    DialogDriver driver;
    {
        // Nothing stored: all angles 0, "Horizontal", the fields disabled; accepting writes zeros.
        ComPtr<TestScene> scene = Scene();
        // The step is queued before Edit is called, because Edit returns only after its modal
        // dialog has closed.
        driver.Then([](HWND d) {
            EXPECT_EQ(D::Text(d, 1030), "0.000");
            EXPECT_EQ(D::Text(d, 1031), "0.000");
            EXPECT_EQ(D::Text(d, 1032), "0.000");
            EXPECT_TRUE(D::Checked(d, 1025));
            EXPECT_FALSE(D::Enabled(d, 1030));
            D::Press(d, IDOK);
        });
        int32_t scope = 1;
        ASSERT_EQ(kOk, plugin->Edit(scene.Get(), nullptr, &scope));
        EXPECT_EQ(scope, 1);
        ASSERT_EQ(kOk, plugin->Apply(scene.Get()));
        // The horizontal view is a record of zeros, 20 zero bytes in the node.
        EXPECT_EQ(MetaOf(scene.Get(), "rfvp"), std::string(20, '\0'));
        EXPECT_EQ(As<uint32_t>(scene->Setting(FourCC("rvpt"))), FourCC("horz"));
    }
    {
        // Metadata with a tilt of 90.4 degrees and no type: "Vertical". Choosing "User defined:"
        // and typing a pan keeps it, with the zoom read; "Apply to all" gives scope 2.
        ComPtr<TestScene> scene = Scene();
        const ViewRecord stored = {0.0f, 90.4f * kRadiansPerDegree, 0.0f, 0.9f, 5};
        ComPtr<kvIProperty> node(MetaDataNode(FourCC("rfvp"), &stored, sizeof stored));
        scene->SetMetaData(FourCC("rfvp"), node.Get());
        driver.Then([](HWND d) {
            // The type is derived from the angles in degrees. A tilt 0.4 degrees past the right
            // angle still counts as vertical, and so does a positive one, although Apply's own
            // vertical view has a tilt of -90 degrees.
            EXPECT_TRUE(D::Checked(d, 1027));
            EXPECT_EQ(D::Text(d, 1031), "90.400");
            // CheckRadioButton moves the mark without notifying the dialog of a click, so Press
            // must follow for the pan field to become enabled.
            CheckRadioButton(d, 1025, 1029, 1029);
            D::Press(d, 1029);
            EXPECT_TRUE(D::Enabled(d, 1030));
            D::Type(d, 1030, "45");
            CheckDlgButton(d, 1002, BST_CHECKED);
            D::Press(d, IDOK);
        });
        int32_t scope = 1;
        ASSERT_EQ(kOk, plugin->Edit(scene.Get(), nullptr, &scope));
        EXPECT_EQ(scope, 2);
        ASSERT_EQ(kOk, plugin->Apply(scene.Get()));
        const ViewRecord kept = As<ViewRecord>(scene->Setting(FourCC("rfvp")));
        EXPECT_NEAR(kept.pan, 45 * kRadiansPerDegree, 1e-5);
        // Three decimals of a degree are off by at most 0.0005 degrees, about 8.7e-6 radians,
        // which fits the tolerance of 1e-5.
        EXPECT_NEAR(kept.tilt, 90.4f * kRadiansPerDegree, 1e-5);
        EXPECT_FLOAT_EQ(kept.zoom, 0.9f);
        // The stored extra of 5 is not carried over: Edit builds the kept record with a 0 there
        // and takes only the zoom from the record it read.
        EXPECT_EQ(kept.extra, 0u);
        EXPECT_EQ(As<uint32_t>(scene->Setting(FourCC("rvpt"))), FourCC("udef"));
        // Cancel: 1, and the kept values stay.
        driver.Then([](HWND d) { D::Press(d, IDCANCEL); });
        EXPECT_EQ(kNotCompleted, plugin->Edit(scene.Get(), nullptr, &scope));
        ViewRecord again{};
        // Read from the plug-in, not the scene: on anything but IDOK Edit returns before its
        // SetSetting calls, so the record of the previous run is still there.
        ASSERT_EQ(kOk, plugin->GetSetting(FourCC("rfvp"), &again));
        EXPECT_EQ(Bytes(again), Bytes(kept));
    }
    // One caption for each dialog shown, the two accepted and the cancelled one.
    EXPECT_EQ(driver.captions.size(), 3u);
    EXPECT_EQ(driver.captions[0], "Set Reference Viewpoint");
}

TEST_F(MetaData, InitialViewEditTakesTheCurrentViewWhole) {
    StitcherLibrary library("MetaData", "initial_view_meta");
    ComPtr<kvIMetaData> plugin = Create(library, CLSID_InitialView);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(kInvalidArg, plugin->Edit(nullptr, nullptr, nullptr));
    ComPtr<TestScene> scene = Scene();
    const ViewRecord current = {0.5f, -0.25f, 0.125f, 1.5f, 7};
    // This sets the current view but no 'invp' metadata, so the dialog opens with Edit's defaults
    // of pan 0, tilt 0 and zoom 0.75 until the button is pressed.
    scene->SetView(current);
    DialogDriver driver;
    driver.Then([](HWND d) {
        EXPECT_EQ(D::Text(d, 1000), "0.000");
        EXPECT_EQ(D::Text(d, 1001), "0.000");
        EXPECT_EQ(D::Text(d, 1003), "0.750");
        // The button takes over the whole record, which is how the rotation of 0.125 and the extra
        // of 7 reach the metadata checked below.
        D::Press(d, 1004);  // "Use Current View"
        EXPECT_EQ(D::Text(d, 1003), "1.500");
        D::Press(d, IDOK);
    });
    int32_t scope = 1;
    ASSERT_EQ(kOk, plugin->Edit(scene.Get(), nullptr, &scope));
    EXPECT_EQ(driver.captions, std::vector<std::string>{"Set Initial View"});
    ASSERT_EQ(kOk, plugin->Apply(scene.Get()));
    const ViewRecord invp = As<ViewRecord>(MetaOf(scene.Get(), "invp"));
    // Through the fields' three decimals of a degree.
    EXPECT_NEAR(invp.pan, current.pan, 1e-4);
    // For example, -0.25 radians is -14.32394 degrees, shown as -14.324, so it comes back about
    // 1e-6 radians off.
    EXPECT_NEAR(invp.tilt, current.tilt, 1e-4);
    // Only pan and tilt are converted between radians and degrees, so rotation is compared without
    // that tolerance.
    EXPECT_FLOAT_EQ(invp.rotation, current.rotation);
    EXPECT_FLOAT_EQ(invp.zoom, current.zoom);
    EXPECT_EQ(invp.extra, current.extra);
}

TEST_F(MetaData, CopyrightEditLimitsTheFieldsAndKeepsLineBreaks) {
    StitcherLibrary library("MetaData", "Copyright");
    ComPtr<kvIMetaData> plugin = Create(library, CLSID_Copyright);
    ASSERT_TRUE(plugin);
    ComPtr<TestScene> scene = Scene();
    ComPtr<kvIProperty> node(PropertyNodeString(FourCC("phot"), "A. Lens"));
    scene->SetMetaData(FourCC("phot"), node.Get());
    DialogDriver driver;
    driver.Then([](HWND d) {
        // The scene has no 'bnam' node, and SceneText turns that into an empty field.
        EXPECT_EQ(D::Text(d, 1015), "");
        EXPECT_EQ(D::Text(d, 1016), "A. Lens");
        EXPECT_EQ(SendDlgItemMessageA(d, 1015, EM_GETLIMITTEXT, 0, 0), 127);
        EXPECT_EQ(SendDlgItemMessageA(d, 1016, EM_GETLIMITTEXT, 0, 0), 63);
        EXPECT_EQ(SendDlgItemMessageA(d, 1017, EM_GETLIMITTEXT, 0, 0), 127);
        // Typed characters stop at the limit.
        SetDlgItemTextA(d, 1016, "");
        // Sent as WM_CHAR because an edit control's limit holds for typed input, not for text set
        // by a program. Of the 70 characters the last 7 are refused.
        for (int i = 0; i < 70; ++i) SendDlgItemMessageA(d, 1016, WM_CHAR, 'p', 0);
        EXPECT_EQ(D::Text(d, 1016), std::string(63, 'p'));
        D::Type(d, 1015, "Harbour");
        D::Type(d, 1017, "sea\r\nboats");
        D::Press(d, IDOK);
    });
    int32_t scope = 1;
    ASSERT_EQ(kOk, plugin->Edit(scene.Get(), nullptr, &scope));
    ASSERT_EQ(kOk, plugin->Apply(scene.Get()));
    EXPECT_EQ(MetaOf(scene.Get(), "bnam"), std::string("Harbour\0", 8));
    // Edit keeps size() + 1 bytes, so the full field of 63 characters becomes 64 bytes with its
    // terminator.
    EXPECT_EQ(MetaOf(scene.Get(), "phot"), std::string(63, 'p') + '\0');
    // The line break must come through the dialog, the setting and the node as the same two bytes:
    // 3 + 2 + 5 characters and the zero make 11.
    EXPECT_EQ(MetaOf(scene.Get(), "kywd"), std::string("sea\r\nboats\0", 11));
}

}  // namespace
}  // namespace kuvo::testing
