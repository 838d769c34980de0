// The registries a workspace builds from the test plug-in libraries of all ten kinds, and the
// host interface's loader creation by file extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkspaceTestSupport.h"

namespace {

using namespace kuvo;
using kuvo::testing::TestWorkspace;

// Builds a plug-in class id by adding n to the first field and keeping the rest fixed, so
// TestClass(6) starts with 0x15150006. The tests use it to name one library's class: 6 is the Alt
// Loader, 7 the Hemi Stitcher and 8 the Other Stitcher.
GUID TestClass(uint32_t n) { return GUID{0x15150000u + n, 0x1515, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x15}}; }

// One workspace serves the whole suite, so what a test changes in it stays for the tests that
// follow. A test that moves a preferred loader or stitcher to the front therefore sets the earlier
// one again before it ends.
class Registries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        workspace_ = new TestWorkspace();
        workspace_->Initialize(Path("C:\\temp\\"), "Kuvo Scenewright", 1, "1.1.0.0");
    }
    // Shutdown runs while the suite still holds its reference; Release then gives that reference
    // up.
    static void TearDownTestSuite() {
        workspace_->Shutdown();
        workspace_->Release();
    }
    static TestWorkspace* workspace_;
};
TestWorkspace* Registries::workspace_ = nullptr;

// Copies the text out before clearing it, so the returned string no longer depends on the record
// it came from.
std::string Take(SafeArrayString& text) {
    std::string s = text.Ansi();
    text.Clear();
    return s;
}

TEST_F(Registries, EveryLibraryIsListedAndDescribedByItsFirstKind) {
    ASSERT_EQ(workspace_->GetPluginCount(), 17u);
    std::vector<std::string> kinds;
    for (uint32_t i = 0; i < workspace_->GetPluginCount(); ++i) {
        PluginDescription d;
        workspace_->GetPluginDescription(&d, i);
        ASSERT_NE(d.object, nullptr);
        // The description hands over a counted object, so the loop gives back one reference for
        // each library.
        d.object->Release();
        std::string kind = "none";
        // The kind id is looked up in the table of kinds; an id found nowhere leaves "none" in the
        // entry and shows up in the list.
        for (const PluginKindEntry& k : kPluginKinds)
            if (IsEqualGUID(k.iid, d.kind)) kind = k.name;
        kinds.push_back(std::string(d.name) + ":" + kind);
    }
    // The class answering both the filter and the metadata kinds is described as a filter.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "Both...:Filter"), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "Mixer:Image Mixer"), kinds.end());
    PluginDescription none;
    // Seventeen libraries have indexes 0 to 16, so 17 is the first one past the end and must give
    // an empty description.
    workspace_->GetPluginDescription(&none, 17);
    EXPECT_EQ(none.object, nullptr);
    EXPECT_EQ(none.name, "");
}

TEST_F(Registries, CategoriesMergeByCodeSortByNameAndNeedALoader) {
    // 'dead' accepts a kind and a file type no loader feeds: it is gone. 'flat' is fed through
    // its file type 'bmp ', 'fish' through the image kind 'flat'.
    ASSERT_EQ(workspace_->GetSceneTypeCount(), 2u);
    std::vector<std::pair<uint32_t, std::string>> categories;
    for (uint32_t i = 0; i < 2; ++i) {
        SceneTypeInfo info{};
        workspace_->GetSceneTypeInfo(&info, i);
        categories.emplace_back(info.category, Take(info.name));
        // The category record reports no types here, even though 'fish' has five; their number
        // comes from GetFileTypeCount.
        EXPECT_EQ(info.typeCount, 0u);
    }
    // The first library of a code keeps its name.
    EXPECT_EQ(categories[0], std::make_pair(FourCC("fish"), std::string("Fisheye")));
    EXPECT_EQ(categories[1], std::make_pair(FourCC("flat"), std::string("Flat Images")));
    SceneTypeInfo beyond{};
    workspace_->GetSceneTypeInfo(&beyond, 2);
    EXPECT_EQ(beyond.category, 0u);

    // Both libraries' types in one list; one- and two-digit numbers sort by number and are
    // reported without the blanks they were sorted with.
    std::vector<std::string> names;
    ASSERT_EQ(workspace_->GetFileTypeCount(FourCC("fish")), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        FileTypeInfo info{};
        workspace_->GetFileTypeInfo(&info, FourCC("fish"), i);
        names.push_back(Take(info.name));
    }
    // Plain text order would put "12 Shots" before "2-Shot Fisheye", because '1' sorts before '2'.
    // With a blank in front of one-digit numbers, 3 comes before 12, and "angled" follows the
    // digits.
    EXPECT_EQ(names, (std::vector<std::string>{"1-Shot Fisheye", "2-Shot Fisheye", "3 Shots", "12 Shots",
                                               "angled"}));
    EXPECT_EQ(workspace_->GetFileTypeCount(FourCC("dead")), 0u);
    // Five types of 'fish' and one of 'flat' make six; the removed 'dead' adds none.
    EXPECT_EQ(workspace_->GetFileTypeCount(0), 6u);
    // Category 0 counts through the categories in code order.
    FileTypeInfo last{};
    // Indexes 0 to 4 fall in 'fish', so 5 is the first type of 'flat' and 6 is past the end.
    workspace_->GetFileTypeInfo(&last, 0, 5);
    EXPECT_EQ(last.type, FourCC("flat"));
    EXPECT_EQ(Take(last.name), "Flat");
    FileTypeInfo missing{};
    workspace_->GetFileTypeInfo(&missing, 0, 6);
    EXPECT_EQ(missing.type, 0u);

    // A removed category's types can still be created.
    ComPtr<kvISceneType> dead(workspace_->CreateScene(FourCC("dead"), "Dead one"));
    EXPECT_TRUE(dead);
    // The workspace outlives this test, so the scene is closed here and not left open for the next
    // one.
    workspace_->CloseScenes(dead.Get());
}

TEST_F(Registries, LoadersByFileTypeAndThePreferredOne) {
    // Starts at a value that no call here should return, so a count that was not written would be
    // noticed.
    uint32_t count = 7;
    EXPECT_EQ(workspace_->GetImageTypeCount(FourCC("flat"), &count), kOk);
    EXPECT_EQ(count, 2u);  // 'jpg ' listed twice by one loader counts once
    uint32_t type = 0;
    EXPECT_EQ(workspace_->GetImageType(FourCC("flat"), 1, &type), kOk);
    EXPECT_EQ(type, FourCC("jpeg"));
    EXPECT_EQ(workspace_->GetImageType(FourCC("flat"), 2, &type), kInvalidArg);
    EXPECT_EQ(workspace_->GetImageTypeCount(FourCC("nope"), &count), kInvalidArg);
    // An unknown category fails and still sets the count to 0, replacing the 2 from the call
    // before.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(workspace_->GetImageTypeCount(FourCC("flat"), nullptr), kNullPointer);

    EXPECT_EQ(workspace_->GetImageFileTypeCount(), 3u);
    EXPECT_EQ(workspace_->GetImageFileType(0), FourCC("bmp "));
    EXPECT_EQ(workspace_->GetImageFileType(1), FourCC("jpeg"));
    EXPECT_EQ(workspace_->GetImageFileType(2), FourCC("jpg "));
    EXPECT_EQ(workspace_->GetImageFileType(3), 0u);
    // ... but twice in the code's loader list.
    ASSERT_EQ(workspace_->GetImageLoaderCount(FourCC("jpg ")), 3u);
    EXPECT_EQ(workspace_->GetImageLoaderInfo(FourCC("jpg "), 0)->name, "JPEG Loader");
    EXPECT_EQ(workspace_->GetImageLoaderInfo(FourCC("jpg "), 2)->name, "Alt Loader");
    EXPECT_EQ(workspace_->GetImageLoaderInfo(FourCC("jpg "), 3), nullptr);
    EXPECT_EQ(workspace_->GetImageLoaderCount(FourCC("tif ")), 0u);

    struct Case {
        const char* path;
        kvResult result;
        const char* loader;  // the name the created loader gives
    };
    // The loader pointer starts at the marker value 1, which differs from both null and a real
    // object. After a failure this tells whether CreateImageLoader left the caller's pointer
    // alone; the marker is compared and not followed.
    auto create = [](const char* path, std::string* name) {
        kvIImageLoader* loader = reinterpret_cast<kvIImageLoader*>(1);
        kvResult r = workspace_->CreateImageLoader(path, &loader);
        if (r == kOk && loader) {
            char text[kSourceNameSize];
            loader->GetName(text);
            *name = text;
            loader->Release();
        } else {
            *name = loader == reinterpret_cast<kvIImageLoader*>(1) ? "untouched" : "changed";
        }
        return r;
    };
    // Upper-case extensions match too, and ".bmp" finds the code 'bmp ' with its trailing blank.
    // The table runs before a preference is set, so ".jpg" goes to the first entry, the JPEG
    // Loader.
    const Case before[] = {
        {"C:\\pictures\\one.JPEG", kOk, "JPEG Loader|C:\\pictures\\one.JPEG"},
        {"C:\\pictures\\two.jpg", kOk, "JPEG Loader|C:\\pictures\\two.jpg"},
        {"C:\\pictures\\three.bmp", kOk, "Alt Loader|C:\\pictures\\three.bmp"},
        {"C:\\pictures\\long.jpegs", kFail, "untouched"},  // five characters: code 0
        {"C:\\pictures\\none", kFail, "untouched"},
        {"C:\\pictures\\other.tif", kFail, "untouched"},
    };
    for (const Case& c : before) {
        std::string name;
        EXPECT_EQ(create(c.path, &name), c.result) << c.path;
        EXPECT_EQ(name, c.loader) << c.path;
    }
    EXPECT_EQ(workspace_->CreateImageLoader("a.jpg", nullptr), kNullPointer);

    // A class that does not load the code changes nothing; the alternative moves to the front.
    workspace_->SetPreferredImageLoader(FourCC("jpg "), TestClass(7));
    EXPECT_EQ(workspace_->GetImageLoaderInfo(FourCC("jpg "), 0)->name, "JPEG Loader");
    workspace_->SetPreferredImageLoader(FourCC("jpg "), TestClass(6));
    EXPECT_EQ(workspace_->GetImageLoaderInfo(FourCC("jpg "), 0)->name, "Alt Loader");
    EXPECT_EQ(workspace_->GetImageLoaderInfo(FourCC("jpg "), 1)->name, "JPEG Loader");
    std::string name;
    // Creation by extension takes the front entry of the code's list, so the new preference
    // changes which loader opens the same kind of file.
    EXPECT_EQ(create("x.jpg", &name), kOk);
    EXPECT_EQ(name, "Alt Loader|x.jpg");
    // Sets the preference to class 5 again, because the workspace is shared with the other tests.
    workspace_->SetPreferredImageLoader(FourCC("jpg "), TestClass(5));
}

TEST_F(Registries, StitchersByTypeAndThePreferredOne) {
    EXPECT_EQ(workspace_->GetAutoStitcherCount(0), 3u);  // every entry of every type
    EXPECT_EQ(workspace_->GetAutoStitcherCount(FourCC("2hmi")), 2u);
    EXPECT_EQ(workspace_->GetAutoStitcherCount(FourCC("flat")), 0u);
    EXPECT_EQ(workspace_->GetAutoStitcherInfo(0, FourCC("2hmi"))->name, "Hemi Stitcher");
    workspace_->SetPreferredAutoStitcher(FourCC("2hmi"), TestClass(8));
    EXPECT_EQ(workspace_->GetAutoStitcherInfo(0, FourCC("2hmi"))->name, "Other Stitcher");
    EXPECT_EQ(workspace_->GetAutoStitcherInfo(1, FourCC("2hmi"))->name, "Hemi Stitcher");
    // Type 0: the preferred stitcher of the index-th type, in code order.
    EXPECT_EQ(workspace_->GetAutoStitcherInfo(0, 0)->name, "Other Stitcher");
    // The preference was set for '2hmi' alone, so the second type still answers with the Hemi
    // Stitcher, which serves both types.
    EXPECT_EQ(workspace_->GetAutoStitcherInfo(1, 0)->name, "Hemi Stitcher");
    // For type 0 the count and the index measure different things: GetAutoStitcherCount(0) gives
    // three entries, but the index runs over two types, so 2 is already past the end.
    EXPECT_EQ(workspace_->GetAutoStitcherInfo(2, 0), nullptr);
    workspace_->SetPreferredAutoStitcher(FourCC("2hmi"), TestClass(7));
    EXPECT_EQ(workspace_->GetManualStitcherCount(0), 1u);
    EXPECT_EQ(workspace_->GetManualStitcherInfo(0, FourCC("fhmi"))->name, "Manual Stitcher");
}

TEST_F(Registries, CommandsToolsWarpsExportersAndMixers) {
    ASSERT_EQ(workspace_->GetExporterCount(), 2u);
    // Exporter names sort without regard to case; by character code "Zeta Export" would come
    // first, as 'Z' is below 'a'.
    EXPECT_EQ(workspace_->GetExporterName(0), "alpha export");
    EXPECT_EQ(workspace_->GetExporterName(1), "Zeta Export");
    ComPtr<kvIExporterPlugin> exporter(workspace_->CreateExporter(1));
    EXPECT_TRUE(exporter);
    EXPECT_EQ(workspace_->CreateExporter(2), nullptr);

    // All commands leave the group text empty: one group, commands by lower-cased name.
    ASSERT_EQ(workspace_->GetFilterCount(), 1u);
    EXPECT_EQ(workspace_->GetFilterName(0), "");
    // An index past the last group also gives an empty text, the same as the one unnamed group, so
    // the group count is what tells them apart.
    EXPECT_EQ(workspace_->GetFilterName(1), "");
    EXPECT_EQ(workspace_->GetFilterCommandCount(""), 2u);
    EXPECT_EQ(workspace_->GetFilterCommandCount("Other"), 0u);
    std::vector<std::string> filters, properties;
    for (uint32_t i = 0; i < 2; ++i) {
        FilterInfo f{};
        workspace_->GetFilterMenuItem(&f, i);
        filters.push_back(Take(f.name));
        // The record carries two texts, and Take clears just the name, so the second is cleared
        // here.
        f.text.Clear();
        MetaDataInfo m{};
        workspace_->GetPropertyMenuItem(&m, i);
        properties.push_back(Take(m.name));
        m.text.Clear();
    }
    EXPECT_EQ(filters, (std::vector<std::string>{"Both...", "Levels..."}));
    EXPECT_EQ(properties, (std::vector<std::string>{"Both...", "Copyright..."}));
    FilterInfo past{};
    workspace_->GetFilterMenuItem(&past, 2);
    // Even past the end the record gets its size filled in, while its name stays empty.
    EXPECT_EQ(past.size, sizeof(FilterInfo));
    EXPECT_EQ(past.name.Ansi(), "");
    MetaDataInfo pastMeta{};
    workspace_->GetProperty(&pastMeta, "missing", 0);
    EXPECT_EQ(pastMeta.size, sizeof(MetaDataInfo));
    ComPtr<kvIFilter> filter(workspace_->GetFilterByCommand(1));
    EXPECT_TRUE(filter);
    EXPECT_EQ(workspace_->GetFilterByCommand(2), nullptr);
    ComPtr<kvIMetaData> meta(workspace_->GetPropertyPluginByCommand(1));
    EXPECT_TRUE(meta);

    ASSERT_EQ(workspace_->GetPaintToolCount(), 1u);
    ToolInfo tool{};
    workspace_->GetPaintToolInfo(&tool, 0);
    EXPECT_EQ(Take(tool.name), "Brush Tool");
    ToolInfo noTool{};
    workspace_->GetPaintToolInfo(&noTool, 1);
    EXPECT_EQ(noTool.size, sizeof(ToolInfo));
    EXPECT_EQ(workspace_->GetPaintTool(1), nullptr);

    EXPECT_TRUE(workspace_->HasWarp(FourCC("vsph")));
    EXPECT_TRUE(workspace_->HasWarp(FourCC("fhmi")));
    EXPECT_FALSE(workspace_->HasWarp(FourCC("flat")));
    ComPtr<kvIWarp> warp(workspace_->CreateWarp(FourCC("vsph")));
    EXPECT_TRUE(warp);
    EXPECT_EQ(workspace_->CreateWarp(FourCC("flat")), nullptr);

    EXPECT_EQ(workspace_->GetMixerCount(), 1u);
    EXPECT_EQ(workspace_->GetMinimumMixCount(), 2u);
    // Five sources are refused for this mixer, and the refusal leaves the selection at -1. This
    // check needs a workspace in which no mixer was selected before.
    EXPECT_EQ(workspace_->SelectMixer(0, 5), kInvalidArg);
    EXPECT_EQ(workspace_->GetSelectedMixer(), -1);
    EXPECT_EQ(workspace_->SelectMixer(0, 3), kOk);
    // There is no mixer 1; the failed call keeps the earlier choice of mixer 0 with three sources,
    // as the next two lines check.
    EXPECT_EQ(workspace_->SelectMixer(1, 3), kInvalidArg);
    EXPECT_EQ(workspace_->GetSelectedMixer(), 0);
    EXPECT_EQ(workspace_->GetSourcesPerMix(), 3);
}

}  // namespace
