// The filter plug-ins on real scenes: pass order, progress mapping, restore after a cancel, the
// parameter records reaching the transforms (results equal to the same transforms run directly,
// on a real photograph), the target lookup, and the libraries as the host loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LevelsPlugin.h"
#include "SceneTestSupport.h"
#include "TestSupport.h"
#include "XformTesting.h"
#include "base/LibrarySearch.h"
#include "base/ManagerLinks.h"
#include "base/testing/DirectTransforms.h"
#include "filters/base/SliderFilterPlugin.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageKinds.h"

using namespace kuvo;
using namespace kuvo::testing;

namespace {

// With kProj, Apply filters the image of the scene's current kind. With kSimg the index picks a
// source image slot, so (kSimg, 1) edits slot 1.
constexpr uint32_t kProj = FourCC("proj");
constexpr uint32_t kSimg = FourCC("simg");

// Records the change brackets and the progress reports; answers 1 (cancel) at report number
// cancelAt (0-based).
class Host : public RecordingHost {
public:
    // The base records the call and settles the answer before the hook runs, so a hook that
    // changes the scene finds this bracket already in the log and cannot alter its result.
    kvResult STDMETHODCALLTYPE BeginChange(kvIPlugin* sender, uint32_t code, uint32_t id) override {
        const kvResult r = RecordingHost::BeginChange(sender, code, id);
        // The hook is moved to a local and cleared before it is called, so a change begun from
        // inside it does not start it again. The explicit nullptr is needed because a moved-from
        // std::function may still hold a target.
        if (auto once = std::move(onBegin)) {
            onBegin = nullptr;
            once();
        }
        return r;
    }
    kvResult STDMETHODCALLTYPE ReportProgress(HostTag tag, SafeArrayString text, uint32_t percent) override {
        // The count is taken before this report is stored, which gives its 0-based number. The
        // cancelled report itself therefore still lands in the log.
        const size_t n = reports.size();
        FakeWorkspace::ReportProgress(tag, text, percent);
        return int(n) == cancelAt ? 1 : 0;
    }
    std::vector<uint32_t> Percents() const {
        std::vector<uint32_t> p;
        for (const auto& r : reports) p.push_back(r.percent);
        return p;
    }
    // No report has the number -1, so by default nothing is cancelled.
    int cancelAt = -1;
    std::function<void()> onBegin;  // once, at the next change's beginning
};

// The real photograph (ImageMagick's rose) as make_photo.sh writes it: a binary PPM.
struct Photo {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> bgra;
    // Reads the header, skips one byte, then takes the samples as one block. It returns false on a
    // missing file, a header of another form or a short read. bgra is filled only on success,
    // though w and h may already have been overwritten.
    bool Read(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        int maxval = 0;
        // A maxval of 255 means one byte per sample, which the read below relies on. The 4096
        // limit on each side keeps the RGB buffer at 50331648 bytes or less.
        const bool header = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && w > 0 &&
                            h > 0 && w <= 4096 && h <= 4096;
        // Exactly one whitespace byte separates maxval from the samples, and fscanf leaves it
        // unread. Trailing whitespace in the format would instead also swallow leading samples
        // whose values happen to be whitespace characters.
        std::fgetc(f);
        std::vector<uint8_t> rgb(header ? size_t(w) * h * 3 : 0);
        const bool ok = header && std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
        std::fclose(f);
        if (!ok) return false;
        bgra.resize(size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            // The file stores red, green, blue and the image wants blue, green, red, alpha. For
            // pixel 1 the red byte rgb[3] goes to bgra[6] and the blue byte rgb[5] to bgra[4].
            bgra[i * 4] = rgb[i * 3 + 2], bgra[i * 4 + 1] = rgb[i * 3 + 1], bgra[i * 4 + 2] = rgb[i * 3];
            bgra[i * 4 + 3] = 255;
        }
        return true;
    }
};

// A two-hemisphere scene showing its sphere image, with its host.
struct Fixture {
    // Members are destroyed in reverse order, so the library, declared first, outlives the scene
    // it made.
    SceneLibrary library{"hemi2_source"};
    ComPtr<Host> host{new Host};
    ComPtr<kvISceneType> scene;
    ComPtr<kvIImage> image;

    // A constructor cannot use the ASSERT macros, so a scene that was not created is recorded as a
    // failure and leaves image null.
    explicit Fixture(const std::vector<uint8_t>& pixels, int32_t w, int32_t h) {
        scene.Reset(library.NewScene(host.Get(), FourCC("2hmi")));
        EXPECT_TRUE(scene);
        if (!scene) return;
        image = NewImage(w, h, pixels);
        EXPECT_EQ(kOk, scene->SetKindImage(kImageSphere, image.Get()));
        EXPECT_EQ(kOk, scene->SetCurrentKind(kImageSphere));
        // Drops whatever the setup calls recorded, so the tests can compare the log with exactly
        // the brackets of the filter under test.
        host->calls.clear();
    }
    // Reads the image given to the scene at the start, not the one the scene holds now. The test
    // that swaps the image during a change depends on this difference.
    std::vector<uint8_t> Pixels() const { return PixelsOf(image.Get()); }
};

// The photograph beside the program; a test without it fails rather than run on another picture.
void LoadPhoto(Photo& photo) {
    // A failed ASSERT returns only from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(photo.Read(ExeDir() + "photo.ppm"))
        << "no photo.ppm beside the program: make_photo.sh writes it with ImageMagick";
}

// Gives a new plug-in its host and the tag 77 that the progress checks look for. Without a
// progressText the plug-in's own wording stays, which is how the levels test comes to see
// "Adjusting Levels".
template <class P>
ComPtr<P> Attach(P* plugin, kvIWorkspace* host, const char* progressText = nullptr) {
    ComPtr<P> p(plugin);
    p->SetWorkspace(host);
    p->SetHostTag(77);
    if (progressText) p->SetProgressText(progressText);
    return p;
}

// The four records all differ, so a record that reaches the wrong channel, or a pass run with the
// wrong record, shows up in the pixels.
const LevelsRecord kComposite = {10, 1.4f, 240, 5, 250};
const LevelsRecord kRed = {0, 0.8f, 200, 0, 255};
const LevelsRecord kGreen = {30, 1.0f, 255, 20, 235};
const LevelsRecord kBlue = {5, 2.2f, 250, 0, 180};

ComPtr<LevelsPlugin> ConfiguredLevels(kvIWorkspace* host) {
    ComPtr<LevelsPlugin> levels = Attach(new LevelsPlugin, host);
    // The position selects the channel: the composite comes first, then red, green and blue.
    const LevelsRecord records[kLevelsChannelCount] = {kComposite, kRed, kGreen, kBlue};
    levels->SetRecords(records);
    return levels;
}

// The percents a transform reports on these pixels.
std::vector<int32_t> TransformPercents(DirectTransforms& direct, const std::vector<uint8_t>& pixels,
                                       int32_t w, int32_t h, const char* type,
                                       const std::vector<std::pair<const char*, std::string>>& values) {
    // The run edits its image in place, so it gets a fresh copy and the caller's pixels can be
    // used again for the real comparison.
    ComPtr<kvIImage> copy = NewImage(w, h, pixels);
    ComPtr<ProgressRecorder> recorder(new ProgressRecorder);
    direct.Run(copy.Get(), type, values, recorder.Get());
    return recorder->reports;
}

// What the levels filter reports with the configured records on these pixels: 0, the first
// pass on 0..50, the master pass on 50..100, then 100.
std::vector<uint32_t> LevelsPercents(DirectTransforms& direct, const Photo& photo) {
    ComPtr<kvIImage> image = NewImage(photo.w, photo.h, photo.bgra);
    std::vector<uint32_t> percents = {0};
    for (int32_t p :
         TransformPercents(direct, photo.bgra, photo.w, photo.h, "lvls",
                           {{"rlev", Bytes(kRed)}, {"glev", Bytes(kGreen)}, {"blev", Bytes(kBlue)}}))
        percents.push_back(uint32_t(p) / 2);
    // Brings the image to the state the master pass starts from, so that pass is measured on the
    // same input as in the filter.
    direct.Run(image.Get(), "lvls", {{"rlev", Bytes(kRed)}, {"glev", Bytes(kGreen)}, {"blev", Bytes(kBlue)}});
    for (int32_t p : TransformPercents(
             direct, PixelsOf(image.Get()), photo.w, photo.h, "lvls",
             {{"rlev", Bytes(kComposite)}, {"glev", Bytes(kComposite)}, {"blev", Bytes(kComposite)}}))
        percents.push_back(uint32_t(p) / 2 + 50);
    percents.push_back(100);
    return percents;
}

// The length is clamped, so a list that is too short gives a failed comparison instead of a read
// past its end.
std::vector<uint32_t> Prefix(const std::vector<uint32_t>& v, size_t n) {
    return std::vector<uint32_t>(v.begin(), v.begin() + std::min(n, v.size()));
}

}  // namespace

TEST(LevelsFilter, TwoPassesEqualTheLevelsTransformRunDirectlyOnARealPhoto) {
    Photo photo;
    ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo));
    DirectTransforms direct;
    Fixture f(photo.bgra, photo.w, photo.h);
    ComPtr<LevelsPlugin> levels = ConfiguredLevels(f.host.Get());

    ComPtr<kvIImage> expected = NewImage(photo.w, photo.h, photo.bgra);
    // The channel records run first and the composite, given to all three channels, second. Each
    // pass stores its result in whole bytes, so the reverse order would not in general give the
    // same pixels.
    direct.Run(expected.Get(), "lvls",
               {{"rlev", Bytes(kRed)}, {"glev", Bytes(kGreen)}, {"blev", Bytes(kBlue)}});
    direct.Run(expected.Get(), "lvls",
               {{"rlev", Bytes(kComposite)}, {"glev", Bytes(kComposite)}, {"blev", Bytes(kComposite)}});

    ASSERT_EQ(kOk, levels->Apply(f.scene.Get(), kProj, 0));
    // Makes sure the records really change this picture; otherwise a filter that did nothing could
    // pass if the direct runs did nothing either.
    EXPECT_NE(photo.bgra, f.Pixels());
    EXPECT_EQ(PixelsOf(expected.Get()), f.Pixels());

    // Progress: 0, the first pass on 0..50, the master pass on 50..100, then 100; all with the
    // host tag and the progress text.
    const std::vector<uint32_t> percents = LevelsPercents(direct, photo);
    EXPECT_EQ(percents, f.host->Percents());
    for (const auto& r : f.host->reports) {
        EXPECT_EQ(77u, r.tag);
        EXPECT_EQ("Adjusting Levels", r.text);
    }
    // The scene resolves the current kind for the host; the change is committed.
    using Call = RecordingHost::Call;
    // Apply was given index 0, yet both brackets carry kImageSphere as their id. The last field is
    // the commit flag, which counts on the 'E' entry.
    EXPECT_EQ(
        (std::vector<Call>{{'B', nullptr, kProj, kImageSphere, 0}, {'E', nullptr, kProj, kImageSphere, 1}}),
        f.host->calls);
}

TEST(LevelsFilter, NeutralRecordsLeaveThePhotoAsItIs) {
    Photo photo;
    ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo));
    Fixture f(photo.bgra, photo.w, photo.h);
    // SetRecords is not called, so this also pins down that a new plug-in starts with neutral
    // records.
    ComPtr<LevelsPlugin> levels = Attach(new LevelsPlugin, f.host.Get());
    ASSERT_EQ(kOk, levels->Apply(f.scene.Get(), kProj, 0));
    EXPECT_EQ(photo.bgra, f.Pixels());
    EXPECT_EQ(100u, f.host->reports.back().percent);
}

TEST(LevelsFilter, ACancelInEitherPassLeavesTheImageExactlyAsBefore) {
    Photo photo;
    ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo));
    DirectTransforms direct;
    const std::vector<uint32_t> all = LevelsPercents(direct, photo);
    // Leaves out Apply's own 0 and 100 and splits the rest evenly, which assumes that both passes
    // report equally often. With 12 reports in all, numbers 1 to 5 belong to the first pass, 6 to
    // 10 to the master pass, and 11 is the final 100.
    const size_t firstPassReports = (all.size() - 2) / 2;
    // With fewer than two reports the start and the end of a pass would be the same report and the
    // cases below would coincide.
    ASSERT_GE(firstPassReports, 2u);
    struct Case {
        const char* what;
        int cancelAt;  // report number answered with 1; report 0 is Apply's own
    } cases[] = {
        {"first pass, at its start", 1},
        {"first pass, at its end", int(firstPassReports)},
        {"master pass, at its start", int(firstPassReports) + 1},
        {"master pass, at its end", int(firstPassReports) * 2},
    };
    for (const Case& c : cases) {
        Fixture f(photo.bgra, photo.w, photo.h);
        f.host->cancelAt = c.cancelAt;
        ComPtr<LevelsPlugin> levels = ConfiguredLevels(f.host.Get());
        EXPECT_EQ(kNotCompleted, levels->Apply(f.scene.Get(), kProj, 0)) << c.what;
        EXPECT_EQ(photo.bgra, f.Pixels()) << c.what;
        // Nothing is reported after the cancelled report: no master pass after a cancelled first
        // pass, no 100.
        EXPECT_EQ(Prefix(all, size_t(c.cancelAt) + 1), f.host->Percents()) << c.what;
        ASSERT_EQ(2u, f.host->calls.size());
        // A cancelled change is still closed; the end bracket arrives with commit 0, so the host
        // is not left with an open change.
        EXPECT_EQ(0u, f.host->calls[1].commit) << c.what;
    }
}

TEST(FilterBase, TargetsAreResolvedBeforeTheSceneIsTouched) {
    Fixture f(TestPicture(16, 16), 16, 16);
    ComPtr<LevelsPlugin> levels = ConfiguredLevels(f.host.Get());
    // An existing slot without an image is a plain failure, while an index or kind that names no
    // target is an invalid argument.
    struct Case {
        const char* what;
        uint32_t kind, index;
        kvResult expected;
    } cases[] = {
        {"empty source slot", kSimg, 0, kFail},
        {"slot outside the scene", kSimg, 5, kInvalidArg},
        {"other target kind", FourCC("abcd"), 0, kInvalidArg},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, levels->Apply(f.scene.Get(), c.kind, c.index)) << c.what;
        // The log must stay empty: the lookup fails before a change is begun and before the first
        // 0 is reported.
        EXPECT_TRUE(f.host->calls.empty()) << c.what;
        EXPECT_TRUE(f.host->reports.empty()) << c.what;
    }
    EXPECT_EQ(kInvalidArg, levels->Apply(nullptr, kProj, 0));
    // An arbitrary mark that shows whether Configure writes its output. It must still be 9 after
    // the call that fails on the null scene.
    uint32_t scope = 9;
    EXPECT_EQ(kInvalidArg, levels->Configure(nullptr, kProj, 0, nullptr, &scope));
    EXPECT_EQ(kNullPointer, levels->Configure(f.scene.Get(), kProj, 0, nullptr, nullptr));
    EXPECT_EQ(9u, scope);
    // A scene without an image of its current kind.
    ComPtr<kvISceneType> bare(f.library.NewScene(f.host.Get()));
    EXPECT_EQ(kFail, levels->Apply(bare.Get(), kProj, 0));
}

TEST(FilterBase, ASourceImageIsFilteredInItsSlot) {
    Photo photo;
    ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo));
    DirectTransforms direct;
    // The sphere image is a small test picture unlike the photograph, so an edit that went to the
    // current kind instead of the slot would be noticed.
    Fixture f(TestPicture(16, 16), 16, 16);
    ComPtr<kvIImage> full = NewImage(photo.w, photo.h, photo.bgra);
    ComPtr<MemorySource> source(new MemorySource(full.Get()));
    full->AddRef();  // the source keeps one
    ASSERT_EQ(kOk, f.scene->SetSourceImage(1, source.Get()));
    f.host->calls.clear();
    ComPtr<LevelsPlugin> levels = ConfiguredLevels(f.host.Get());
    ASSERT_EQ(kOk, levels->Apply(f.scene.Get(), kSimg, 1));

    ComPtr<kvIImage> expected = NewImage(photo.w, photo.h, photo.bgra);
    direct.Run(expected.Get(), "lvls",
               {{"rlev", Bytes(kRed)}, {"glev", Bytes(kGreen)}, {"blev", Bytes(kBlue)}});
    direct.Run(expected.Get(), "lvls",
               {{"rlev", Bytes(kComposite)}, {"glev", Bytes(kComposite)}, {"blev", Bytes(kComposite)}});
    // The result is read through full itself, so the filter must have worked in place on the
    // object the source hands out, not on a copy.
    EXPECT_EQ(PixelsOf(expected.Get()), PixelsOf(full.Get()));
    EXPECT_EQ(TestPicture(16, 16), f.Pixels());
    using Call = RecordingHost::Call;
    EXPECT_EQ((std::vector<Call>{{'B', nullptr, kSimg, 1, 0}, {'E', nullptr, kSimg, 1, 1}}), f.host->calls);
    EXPECT_EQ(1, source->Flag());  // the scene keeps the edited pixels
}

TEST(FilterBase, PreviewIsSquareForASceneShowingOneHemisphere) {
    Fixture f(TestPicture(16, 32), 16, 32);
    ComPtr<kvIImage> hemi = NewImage(16, 16, TestPicture(16, 16));
    ASSERT_EQ(kOk, f.scene->SetKindImage(FourCC("fhmi"), hemi.Get()));
    ASSERT_EQ(kOk, f.scene->SetCurrentKind(FourCC("fhmi")));
    // One hemisphere is previewed as 256 x 256, and a sphere image, with its two halves stacked,
    // as 256 x 512. The current kind matters only for kProj: the kSimg preview keeps height 512
    // even while a hemisphere is current.
    EXPECT_EQ(256, FilterPluginBase::PreviewSizeFor(f.scene.Get(), kProj).height);
    EXPECT_EQ(512, FilterPluginBase::PreviewSizeFor(f.scene.Get(), kSimg).height);
    ASSERT_EQ(kOk, f.scene->SetCurrentKind(kImageSphere));
    EXPECT_EQ(512, FilterPluginBase::PreviewSizeFor(f.scene.Get(), kProj).height);
    EXPECT_EQ(256, FilterPluginBase::PreviewSizeFor(f.scene.Get(), kProj).width);
}

TEST(SliderFilters, BothTransformsRunInTurnWithTheirProgressRanges) {
    Photo photo;
    ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo));
    DirectTransforms direct;
    // The cases cover both values set, each one alone and neither. A tag is read as exactly four
    // characters, so "hue " needs its trailing space.
    struct Case {
        const char* first;
        const char* second;
        int32_t v1, v2;
    } cases[] = {
        {"brit", "cntr", 10, 20},  {"brit", "cntr", 0, 20}, {"brit", "cntr", -30, 0},
        {"hue ", "satn", 45, -40}, {"hue ", "satn", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::string(c.first) + "/" + c.second + " " + std::to_string(c.v1) + "," + std::to_string(c.v2);
        Fixture f(photo.bgra, photo.w, photo.h);
        ComPtr<TwoSliderFilterPlugin> filter =
            Attach(new TwoSliderFilterPlugin(Tag(c.first), Tag(c.second)), f.host.Get(), "Adjusting");
        filter->SetValues(c.v1, c.v2);
        ASSERT_EQ(kOk, filter->Apply(f.scene.Get(), kProj, 0)) << what;

        ComPtr<kvIImage> expected = NewImage(photo.w, photo.h, photo.bgra);
        const auto p1 =
            TransformPercents(direct, photo.bgra, photo.w, photo.h, c.first, {{"levl", Bytes(c.v1)}});
        direct.Run(expected.Get(), c.first, {{"levl", Bytes(c.v1)}});
        // Has to stand between the two direct runs: the second transform is measured on the first
        // one's output, before expected is edited again.
        const auto p2 = TransformPercents(direct, PixelsOf(expected.Get()), photo.w, photo.h, c.second,
                                          {{"levl", Bytes(c.v2)}});
        direct.Run(expected.Get(), c.second, {{"levl", Bytes(c.v2)}});
        EXPECT_EQ(PixelsOf(expected.Get()), f.Pixels()) << what;

        // The range is shared only when both values are nonzero. With 10 and 20, a report of 60
        // becomes 30 from the first transform and 80 from the second; with 0 and 20 it stays 60.
        const bool two = c.v1 != 0 && c.v2 != 0;
        std::vector<uint32_t> percents = {0};
        for (int32_t p : p1) percents.push_back(two ? uint32_t(p) / 2 : uint32_t(p));
        for (int32_t p : p2) percents.push_back(two ? uint32_t(p) / 2 + 50 : uint32_t(p));
        percents.push_back(100);
        EXPECT_EQ(percents, f.host->Percents()) << what;
        // Two zero values still make a completed, committed change and not a refusal.
        EXPECT_EQ(1u, f.host->calls.back().commit) << what;
    }
}

TEST(SliderFilters, ACancelInTheSecondTransformRestoresTheImage) {
    Photo photo;
    ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo));
    DirectTransforms direct;
    const size_t firstReports =
        TransformPercents(direct, photo.bgra, photo.w, photo.h, "brit", {{"levl", Bytes(int32_t(10))}})
            .size();
    // Picks the first report of the first transform, then the first and the last of the second,
    // taking both to report equally often. With 5 reports each these are numbers 1, 6 and 10.
    for (int cancelAt : {1, int(firstReports) + 1, int(firstReports) * 2}) {
        Fixture f(photo.bgra, photo.w, photo.h);
        f.host->cancelAt = cancelAt;
        ComPtr<TwoSliderFilterPlugin> filter =
            Attach(new TwoSliderFilterPlugin(FourCC("brit"), FourCC("cntr")), f.host.Get(), "Adjusting");
        filter->SetValues(10, 20);
        // In the later two cases the first transform has already altered the pixels, so the
        // restore has to go back to the state before Apply, not just before the running transform.
        EXPECT_EQ(kNotCompleted, filter->Apply(f.scene.Get(), kProj, 0)) << cancelAt;
        EXPECT_EQ(photo.bgra, f.Pixels()) << cancelAt;
        EXPECT_EQ(size_t(cancelAt) + 1, f.host->reports.size()) << cancelAt;  // no 100 after it
        EXPECT_EQ(0u, f.host->calls.back().commit);
    }
}

TEST(SliderFilters, SharpenOrBlurRunsOneTransformAndNamesIt) {
    Photo photo;
    ASSERT_NO_FATAL_FAILURE(LoadPhoto(photo));
    DirectTransforms direct;
    // The sign of the dialog value selects the transform and its magnitude is the level: -3 blurs
    // by 3 and 4 sharpens by 4. Zero counts as a blur of level 0.
    struct Case {
        int32_t dialogValue;
        const char* type;
        int32_t level;
        const char* text;
    } cases[] = {{0, "blur", 0, "Blurring"}, {-3, "blur", 3, "Blurring"}, {4, "shrp", 4, "Sharpening"}};
    for (const Case& c : cases) {
        Fixture f(photo.bgra, photo.w, photo.h);
        ComPtr<SharpenBlurFilterPlugin> filter = Attach(new SharpenBlurFilterPlugin, f.host.Get());
        filter->TakeDialogValue(c.dialogValue);
        ASSERT_EQ(kOk, filter->Apply(f.scene.Get(), kProj, 0)) << c.dialogValue;
        ComPtr<kvIImage> expected = NewImage(photo.w, photo.h, photo.bgra);
        const auto p =
            TransformPercents(direct, photo.bgra, photo.w, photo.h, c.type, {{"levl", Bytes(c.level)}});
        direct.Run(expected.Get(), c.type, {{"levl", Bytes(c.level)}});
        EXPECT_EQ(PixelsOf(expected.Get()), f.Pixels()) << c.dialogValue;
        // A single transform has the whole range, so its percents pass through unscaled between
        // Apply's own 0 and 100.
        std::vector<uint32_t> percents = {0};
        for (int32_t v : p) percents.push_back(uint32_t(v));
        percents.push_back(100);
        EXPECT_EQ(percents, f.host->Percents()) << c.dialogValue;
        for (const auto& r : f.host->reports) EXPECT_EQ(c.text, r.text);
    }
    // The dialog value keeps the other amount: a blur after a sharpen is not run while sharpening.
    ComPtr<SharpenBlurFilterPlugin> filter(new SharpenBlurFilterPlugin);
    // 2 sets the sharpen amount, and the following -4 sets the blur amount to 4 without clearing
    // the 2.
    filter->TakeDialogValue(2);
    filter->TakeDialogValue(-4);
    EXPECT_EQ(2, filter->SharpenAmount());
    EXPECT_EQ(4, filter->BlurAmount());
}

TEST(FilterLibraries, OfferTheirFilterWithItsInformation) {
    struct Case {
        const char* file;
        GUID classId;
        const char* name;
    } cases[] = {
        {"levels_filter", CLSID_LevelsPlugin, "Levels..."},
        {"bright_contrast_filter",
         KUVO_GUID(0x5E1BD612, 0x053B, 0x4F77, 0xAB, 0xBF, 0xB7, 0x5E, 0x0E, 0xB7, 0x0F, 0xF7),
         "Brightness/Contrast..."},
        {"hue_sat_filter",
         KUVO_GUID(0x670BD45A, 0xBDDD, 0x4425, 0x97, 0xD3, 0x4A, 0x6F, 0xD9, 0xB8, 0xA3, 0xAC),
         "Hue/Saturation..."},
        {"sharpen_blur_filter",
         KUVO_GUID(0x763A02B5, 0x16B9, 0x40F7, 0x94, 0xE4, 0x7A, 0x97, 0x4A, 0x1F, 0x9A, 0xD0),
         "Sharpen/Blur..."},
    };
    for (const Case& c : cases) {
        HMODULE module = LoadOrFail(ProgramDir() + "\\Plugins\\Filters\\" + c.file + ".dll");
        ASSERT_TRUE(module);
        // The detour through void* avoids the compiler warning about casting between unrelated
        // function pointer types.
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "kvoGetObjectFactory")));
        ASSERT_TRUE(entry);
        kvIObjectFactory* factory = nullptr;
        entry(&factory);
        ASSERT_TRUE(factory);
        kvIFilter* filter = nullptr;
        ASSERT_EQ(kOk, factory->CreateInstance(c.classId, IID_kvIFilter, reinterpret_cast<void**>(&filter)));
        FilterInfo info{};
        info.name = EmptySafeArrayString();
        info.text = EmptySafeArrayString();
        // A structure one byte short must be refused, which shows that the size field is checked
        // before the call succeeds.
        info.size = sizeof info - 1;
        EXPECT_EQ(kInvalidArg, filter->GetFilterInfo(&info)) << c.file;
        info.size = sizeof info;
        // Filled with a wrong count on purpose, so the 0 expected below proves that the call
        // writes the field.
        info.imageKindCount = 5;
        ASSERT_EQ(kOk, filter->GetFilterInfo(&info)) << c.file;
        EXPECT_EQ(c.name, info.name.Ansi());
        EXPECT_EQ(0, info.text.length);
        EXPECT_EQ(nullptr, info.text.ansiText);
        EXPECT_EQ(nullptr, info.text.wideText);
        EXPECT_EQ(0u, info.imageKindCount);
        EXPECT_EQ(nullptr, info.imageKinds);
        EXPECT_EQ(kNullPointer, filter->GetFilterInfo(nullptr));
        // The caller owns the returned name and clears it while the library is still loaded.
        info.name.Clear();
        void* callback = nullptr;
        // A filter must also answer for the transform callback interface. The reference this query
        // adds is given back at once.
        EXPECT_EQ(kOk, filter->QueryInterface(IID_kvITransformCallback, &callback)) << c.file;
        if (callback) static_cast<kvIUnknown*>(callback)->Release();
        // The objects' code lives in the library, so the filter and the factory are released
        // before it is unloaded.
        filter->Release();
        factory->Release();
        FreeLibrary(module);
    }
}

TEST(FilterBase, WithoutTheBuildManagerNothingIsCommitted) {
    Fixture f(TestPicture(32, 64), 32, 64);
    // Without search roots the build manager cannot be found. The link is shared by the whole
    // program, so the roots are put back below before anything else needs a transform.
    BuildManagerLink::Link().SetSearchRoots({});
    {
        ComPtr<LevelsPlugin> levels = ConfiguredLevels(f.host.Get());
        EXPECT_EQ(kFail, levels->Apply(f.scene.Get(), kProj, 0));
    }
    BuildManagerLink::Link().SetSearchRoots(LibrarySearchRoots(PluginBase::Module()));
    EXPECT_EQ(TestPicture(32, 64), f.Pixels());
    // Apply had begun the change and reported its 0 before the manager was needed, so the failure
    // must still close the bracket, uncommitted.
    EXPECT_EQ(std::vector<uint32_t>{0}, f.host->Percents());
    ASSERT_EQ(2u, f.host->calls.size());
    EXPECT_EQ(0u, f.host->calls[1].commit);
    // An unknown transform type: CreateTransform's code, and again nothing committed.
    ComPtr<TwoSliderFilterPlugin> filter =
        Attach(new TwoSliderFilterPlugin(FourCC("zzzz"), FourCC("cntr")), f.host.Get(), "Adjusting");
    const kvResult r = filter->Apply(f.scene.Get(), kProj, 0);
    // Only the sign is checked, since the exact failure code is the build manager's choice.
    EXPECT_LT(r, 0);
    EXPECT_EQ(0u, f.host->calls.back().commit);
    EXPECT_EQ(TestPicture(32, 64), f.Pixels());
}

namespace {

// A filter that runs the test's passes.
class PassFilter : public FilterPluginBase {
public:
    using FilterPluginBase::Pass;
    // Hands the test's own passes to the base class, so its brackets, restore and error handling
    // can be tested without a transform.
    kvResult STDMETHODCALLTYPE Apply(kvISceneType* target, uint32_t kind, uint32_t index) override {
        return ApplyPasses(target, kind, index, passes);
    }
    std::vector<Pass> passes;
};

}  // namespace

// The scene may hold another image object once the change has begun (a scene swapped out and
// read back): the filter works on the one the scene holds then. A change the host refuses to
// begin leaves the image alone.
TEST(FilterBase, TheImageIsTakenOnceTheChangeHasBegun) {
    const std::vector<uint8_t> picture = TestPicture(32, 64, 4);
    // Flipping all bits of one byte changes it whatever its value, so a single run of this pass
    // can always be seen in a comparison.
    const PassFilter::Pass mark = [](kvIImage* image) {
        ImagePixmap(image).GetPixelAddress(2, 2)[0] ^= 0xFF;
        return kOk;
    };
    {
        Fixture f(picture, 32, 64);
        ComPtr<kvIImage> reloaded = NewImage(32, 64, picture);
        // Swaps the image while BeginChange is still running. A filter that had fetched its image
        // earlier would edit the old object, which f.Pixels() still reads.
        f.host->onBegin = [&] { f.scene->SetKindImage(kImageSphere, reloaded.Get()); };
        ComPtr<PassFilter> filter = Attach(new PassFilter, f.host.Get(), "Testing");
        filter->passes = {mark};
        EXPECT_EQ(kOk, filter->Apply(f.scene.Get(), kProj, 0));
        EXPECT_EQ(picture, f.Pixels()) << "the object the scene no longer holds";
        EXPECT_NE(picture, PixelsOf(reloaded.Get()));
    }
    {
        Fixture f(picture, 32, 64);
        // The host's refusal becomes Apply's own result. An end bracket follows even a refused
        // begin, with commit 0, and the pass is not run.
        f.host->beginAnswer = kOutOfMemory;
        ComPtr<PassFilter> filter = Attach(new PassFilter, f.host.Get(), "Testing");
        filter->passes = {mark};
        EXPECT_EQ(kOutOfMemory, filter->Apply(f.scene.Get(), kProj, 0));
        EXPECT_EQ(picture, f.Pixels());
        ASSERT_EQ(2u, f.host->calls.size());
        EXPECT_EQ(0u, f.host->calls[1].commit);
    }
}

TEST(FilterBase, APassThatThrowsLeavesTheImageAsBeforeAndNothingCommitted) {
    const std::vector<uint8_t> picture = TestPicture(32, 64, 4);
    const PassFilter::Pass complete = [](kvIImage* image) {
        ImagePixmap(image).GetPixelAddress(2, 2)[0] ^= 0xFF;
        return kOk;
    };
    // The return type is spelled out because a body that only throws would be deduced as returning
    // void, which does not fit a Pass.
    const PassFilter::Pass writeThenThrow = [](kvIImage* image) -> kvResult {
        ImagePixmap(image).GetPixelAddress(3, 5)[1] ^= 0xFF;
        throw std::runtime_error("pass");
    };
    const PassFilter::Pass justThrow = [](kvIImage*) -> kvResult { throw std::runtime_error("pass"); };
    // The first case needs the byte flipped by a completed pass undone, the second a byte written
    // by the pass that then throws; restoring only the last pass would miss the first.
    struct Case {
        const char* what;
        std::vector<PassFilter::Pass> passes;
    } cases[] = {
        {"after a completed pass", {complete, justThrow}},
        {"halfway through the first pass", {writeThenThrow, complete}},
    };
    for (const Case& c : cases) {
        Fixture f(picture, 32, 64);
        ComPtr<PassFilter> filter = Attach(new PassFilter, f.host.Get(), "Testing");
        filter->passes = c.passes;
        // The exception must not leave Apply; it is turned into kFail, and the end bracket is
        // still sent.
        EXPECT_EQ(kFail, filter->Apply(f.scene.Get(), kProj, 0)) << c.what;
        EXPECT_EQ(picture, f.Pixels()) << c.what;
        // The test's passes report nothing themselves, so the opening 0 stands alone and the 100
        // of a finished run must be absent.
        EXPECT_EQ(std::vector<uint32_t>{0}, f.host->Percents()) << c.what;
        ASSERT_EQ(2u, f.host->calls.size()) << c.what;
        EXPECT_EQ(0u, f.host->calls[1].commit) << c.what;
    }
}
