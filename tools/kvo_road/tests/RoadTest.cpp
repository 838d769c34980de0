// The authoring road's tasks with the real plug-in libraries, run by a workspace that lives in the
// program folder (so its plug-in manager finds what the program would): the combine task through
// the dynamic-range mixer, a filter task through the brightness/contrast filter with its
// progress and a cancel reaching the sink, and the export of a scene not yet stitched.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../PanoramaShots.h"
#include "Bmp24.h"
#include "TestSupport.h"
#include "XformTesting.h"
#include "base/ManagerLinks.h"
#include "core/Workspace.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace {

using namespace kuvo;
using namespace kuvo::testing;

// Records every progress report and task end; answers each report as told (yes by default).
class RecordingSink : public WorkspaceSink {
public:
    void OnTaskStarted() override {}
    bool OnProgress(String text, uint32_t percent) override {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back({text, percent});
        return !answer_ || answer_(text, percent);
    }
    void OnTaskFinished(int32_t result, const String* errorText) override {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(result);
        texts_.push_back(errorText ? *errorText : String());
        done_.notify_all();
    }
    // The result of the n-th task (counted from 1) once it has ended.
    int32_t Wait(size_t n, String* text = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return results_.size() >= n; });
        if (text) *text = texts_[n - 1];
        return results_[n - 1];
    }
    // The reports so far (the task thread may still report after a task's end).
    std::vector<std::pair<String, uint32_t>> Reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    bool Saw(const String& text, uint32_t above = 0, bool exactly = false) {
        for (const auto& r : Reports())
            if (r.first == text && (exactly ? r.second == above : r.second >= above)) return true;
        return false;
    }
    // From now on reports are answered so (null: yes), and the reports so far are forgotten.
    void Answer(std::function<bool(const String&, uint32_t)> f) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(f);
        reports_.clear();
    }

private:
    std::function<bool(const String&, uint32_t)> answer_;
    std::vector<std::pair<String, uint32_t>> reports_;
    std::vector<int32_t> results_;
    std::vector<String> texts_;
    std::mutex mutex_;
    std::condition_variable done_;
};

std::string SceneName(kvISceneType* scene) {
    SafeArrayString name = EmptySafeArrayString();
    std::string text;
    if (scene->GetName(&name) >= 0) text = name.Ansi();
    name.Clear();
    return text;
}

// The colour bytes of 'BGRA' rows (the fourth byte is not part of what the road compares).
std::vector<uint8_t> Colours(const std::vector<uint8_t>& bgra) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) out.insert(out.end(), &bgra[i], &bgra[i + 3]);
    return out;
}

// One run of a build-manager transform on images in place, as a reference.
kvResult RunTransform(const char (&type)[5], const ImageSlot* inputs, int32_t count,
                      const std::vector<std::pair<uint32_t, int32_t>>& parameters = {}) {
    kvIBuildManager* builds = nullptr;
    if (BuildManagerLink::Acquire(&builds) < 0 || !builds) return kFail;
    kvResult r;
    {
        ComPtr<kvITransform> transform;
        r = builds->CreateTransform(FourCC(type), transform.Put());
        if (r >= 0 && transform) {
            for (const auto& p : parameters) transform->SetParameter(p.first, &p.second, sizeof p.second);
            r = transform->Execute(inputs, count, nullptr, 0, nullptr, 0);
        } else if (r >= 0) {
            r = kFail;
        }
    }
    BuildManagerLink::Release(builds);
    return r;
}

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "kvo_road_tests_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        workspace_ = new Workspace();
        workspace_->Initialize(Path(temp), "Kuvo Scenewright", 1, "1.1.0.0");
        workspace_->SetSink(&sink_);
    }
    void TearDown() override {
        workspace_->SetSink(nullptr);
        workspace_->Shutdown();
        workspace_->Release();
        for (const std::string& file : files_) DeleteFileA(file.c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    std::string Shot(const std::string& name, int w, int h, const std::vector<uint8_t>& bgra) {
        const std::string path = folder_ + name;
        EXPECT_TRUE(WriteBmp24(path, w, h, 4, [&](int32_t y) { return &bgra[size_t(y) * w * 4]; })) << path;
        files_.push_back(path);
        return path;
    }
    // A new open scene of the type whose source slots load the files.
    ComPtr<kvISceneType> SceneOf(uint32_t type, const std::string& name,
                                 const std::vector<std::string>& shots) {
        ComPtr<kvISceneType> scene(workspace_->CreateScene(type, name));
        EXPECT_TRUE(scene) << name;
        if (!scene) return scene;
        for (uint32_t i = 0; i < shots.size(); ++i) {
            ComPtr<kvIImageLoader> loader;
            EXPECT_EQ(kOk, workspace_->CreateImageLoader(shots[i].c_str(), loader.Put())) << shots[i];
            if (loader) {
                EXPECT_EQ(kOk, scene->SetSourceImage(i, loader.Get()));
            }
        }
        return scene;
    }

    RecordingSink sink_;
    Workspace* workspace_ = nullptr;
    std::string folder_;
    std::vector<std::string> files_;
};

TEST_F(Road, SixScenesThreePerMixBecomeTwoScenesMixedByTheDynamicRangeTransform) {
    ASSERT_GE(workspace_->GetMixerCount(), 1u);
    ASSERT_EQ(kOk, workspace_->SelectMixer(0, 3));
    const int W = 32;
    // Two slots (front and back) per scene; each scene a different exposure of the same view.
    const char* names[6] = {"A", "B", "C", "D", "E", "F"};
    std::vector<std::vector<uint8_t>> pictures[2];
    for (int s = 0; s < 6; ++s) {
        std::vector<std::string> shots;
        for (int slot = 0; slot < 2; ++slot) {
            std::vector<uint8_t> picture = TestPicture(W, W, uint32_t(1 + slot + 2 * (s / 3)));
            // Darker and brighter exposures: each colour scaled by the scene's gain.
            const int gain = 40 + 60 * (s % 3);
            for (size_t i = 0; i < picture.size(); ++i)
                picture[i] = i % 4 == 3 ? 0xFF : uint8_t(std::min(255, picture[i] * gain / 100));
            pictures[slot].push_back(picture);
            shots.push_back(
                Shot(std::string(names[s]) + (slot ? "_back" : "_front") + ".bmp", W, W, picture));
        }
        ComPtr<kvISceneType> scene = SceneOf(FourCC("2hmi"), names[s], shots);
        ASSERT_TRUE(scene);
        workspace_->SelectScenes(scene.Get(), 1);
        // The view shows B: afterwards it shows the scene B went into.
        if (s == 1) workspace_->SetCurrentScene(scene.Get(), kChangeSourceImage, 0);
    }
    ASSERT_EQ(6u, workspace_->GetSelectedSceneCount());

    ASSERT_GE(workspace_->QueueTask({kTaskCombine, kTaskSelectedScenes, nullptr}), 1);
    String text;
    ASSERT_EQ(kOk, sink_.Wait(1, &text)) << text;
    EXPECT_TRUE(sink_.Saw("Combining 1 of 2"));
    EXPECT_TRUE(sink_.Saw("Combining 2 of 2"));

    // The six scenes closed; the two new ones open, each source slot a mixer of three exposures
    // whose image is what the dynamic-range transform makes of them.
    ASSERT_EQ(2u, workspace_->GetSceneCount());
    uint32_t viewKind = 0, index = 0;
    ComPtr<kvISceneType> current(workspace_->GetCurrentScene(&viewKind, &index));
    ASSERT_TRUE(current);
    EXPECT_EQ(SceneName(current.Get()), "A+B+C");
    for (uint32_t n = 0; n < 2; ++n) {
        ComPtr<kvISceneType> mixed(workspace_->GetScene(n));
        ASSERT_TRUE(mixed);
        EXPECT_EQ(SceneName(mixed.Get()), n == 0 ? "A+B+C" : "D+E+F");
        for (uint32_t slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(slot));
            ComPtr<kvIImageSource> source;
            ASSERT_EQ(kOk, mixed->GetSourceImage(slot, source.Put()));
            ComPtr<kvIImageMixer> mixer;
            ASSERT_EQ(kOk, source->QueryInterface(IID_kvIImageMixer, mixer.PutVoid()));
            uint32_t count = 0;
            ASSERT_EQ(kOk, mixer->GetSourceCount(&count));
            EXPECT_EQ(count, 3u);
            char name[kSourceNameSize] = {};
            mixer->GetName(name);
            const std::string side = slot ? "_back.bmp" : "_front.bmp";
            const std::string first(names[3 * n]), second(names[3 * n + 1]), third(names[3 * n + 2]);
            EXPECT_EQ(std::string(name), first + side + "+" + second + side + "+" + third + side);

            ComPtr<kvIImage> image;
            ASSERT_EQ(kOk, mixer->GetImage(image.Put()));
            std::vector<ComPtr<kvIImage>> inputs;
            std::vector<ImageSlot> slots;
            for (int k = 0; k < 3; ++k) inputs.push_back(NewImage(W, W, pictures[slot][3 * n + k]));
            for (auto& input : inputs) slots.push_back({FourCC("flat"), input.Get()});
            ASSERT_EQ(kOk, RunTransform("drct", slots.data(), 3));
            const std::vector<uint8_t> expected = PixelsOf(inputs[0].Get());
            ASSERT_EQ(expected.size(), size_t(W) * W * 4);
            EXPECT_EQ(Colours(PixelsOf(image.Get())), Colours(expected));
            // Not merely one of the exposures handed back.
            for (int k = 0; k < 3; ++k) EXPECT_NE(Colours(expected), Colours(pictures[slot][3 * n + k]));
        }
    }
}

TEST_F(Road, AMixThatFailsOnTheSecondSlotLeavesNoSceneAndNamesTheGroup) {
    ASSERT_EQ(kOk, workspace_->SelectMixer(0, 3));
    const int W = 32;
    // The back shot of "Dusk" has another size: the dynamic-range transform refuses that slot.
    const char* names[3] = {"Dawn", "Noon", "Dusk"};
    for (int s = 0; s < 3; ++s) {
        const int back = s == 2 ? W / 2 : W;
        const std::string front = Shot(std::string(names[s]) + "_front.bmp", W, W, TestPicture(W, W, 1));
        const std::string rear =
            Shot(std::string(names[s]) + "_back.bmp", back, back, TestPicture(back, back, 2));
        ComPtr<kvISceneType> scene = SceneOf(FourCC("2hmi"), names[s], {front, rear});
        ASSERT_TRUE(scene);
        workspace_->SelectScenes(scene.Get(), 1);
    }
    ASSERT_GE(workspace_->QueueTask({kTaskCombine, kTaskSelectedScenes, nullptr}), 1);
    String text;
    EXPECT_EQ(kInvalidArg, sink_.Wait(1, &text));
    EXPECT_EQ(text, "Failed to combine Dawn/Noon/Dusk\nError 0x80000004");
    ASSERT_EQ(3u, workspace_->GetSceneCount());
    for (uint32_t n = 0; n < 3; ++n) {
        ComPtr<kvISceneType> scene(workspace_->GetScene(n));
        EXPECT_EQ(SceneName(scene.Get()), names[n]);
    }
}

// {5E1BD612-053B-4F77-ABBF-B75E0EB70FF7}
constexpr GUID CLSID_BrightnessContrast =
    KUVO_GUID(0x5E1BD612, 0x053B, 0x4F77, 0xAB, 0xBF, 0xB7, 0x5E, 0x0E, 0xB7, 0x0F, 0xF7);

// The filter's dialog as the user fills it on the modal loop's first timer tick: brightness and
// contrast typed into their fields, then OK.
void CALLBACK AnswerFilterDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = kuvo::testing::FindThreadDialog("Brightness/Contrast");
    if (!dialog) return;
    KillTimer(nullptr, timer);
    SetDlgItemTextA(dialog, 1045, "40");
    SetDlgItemTextA(dialog, 1049, "30");
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST_F(Road, AFilterTaskRunsBothPassesAndACancelInTheSecondLeavesTheImageAndNoUndo) {
    const int W = 32;
    const std::vector<uint8_t> picture = TestPicture(W, 2 * W, 5);
    ComPtr<kvISceneType> scene(workspace_->CreateScene(FourCC("2hmi"), "Field"));
    ASSERT_TRUE(scene);
    ComPtr<kvIImage> sphere = NewImage(W, 2 * W, picture);
    ASSERT_EQ(kOk, scene->SetKindImage(FourCC("vsph"), sphere.Get()));
    ASSERT_EQ(kOk, scene->SetCurrentKind(FourCC("vsph")));
    workspace_->SelectScenes(scene.Get(), 1);
    workspace_->SetCurrentScene(scene.Get(), kChangeKindImage, 0);

    ComPtr<kvIFilter> filter;
    ASSERT_EQ(kOk, workspace_->CreatePluginObject(CLSID_BrightnessContrast, IID_kvIFilter, filter.PutVoid()));
    SetTimer(nullptr, 0, 1, &AnswerFilterDialog);
    uint32_t scope = 0;
    ASSERT_EQ(kOk, filter->Configure(scene.Get(), kChangeKindImage, 0, nullptr, &scope));

    auto undoCount = [&] {
        AutoLock lock(&workspace_->Lock());
        return workspace_->SceneUndo().GetUndoCount();
    };
    const size_t undoBefore = undoCount();
    const String progressText = "Adjusting Brightness/Contrast";

    // Cancelled as soon as the second pass (contrast, above 50%) reports: both passes undone.
    sink_.Answer([](const String&, uint32_t percent) { return percent <= 50; });
    ASSERT_GE(workspace_->QueueTask({kTaskFilter, kTaskCurrentScene, filter.Get()}), 1);
    EXPECT_EQ(kNotCompleted, sink_.Wait(1));
    ComPtr<kvIImage> now;
    ASSERT_EQ(kOk, scene->GetKindImage(FourCC("vsph"), now.Put()));
    EXPECT_EQ(PixelsOf(now.Get()), picture);
    EXPECT_EQ(undoCount(), undoBefore);
    EXPECT_TRUE(sink_.Saw(progressText));
    EXPECT_TRUE(sink_.Saw(progressText, 51)) << "the second pass reported to the sink";

    // Run to the end: the image is brightness 40 then contrast 30 as the transforms make them,
    // one undo command named after the filter.
    sink_.Answer(nullptr);
    ASSERT_GE(workspace_->QueueTask({kTaskFilter, kTaskCurrentScene, filter.Get()}), 1);
    EXPECT_EQ(kOk, sink_.Wait(2));
    ComPtr<kvIImage> reference = NewImage(W, 2 * W, picture);
    ImageSlot slot{FourCC("flat"), reference.Get()};
    ASSERT_EQ(kOk, RunTransform("brit", &slot, 1, {{FourCC("levl"), 40}}));
    ASSERT_EQ(kOk, RunTransform("cntr", &slot, 1, {{FourCC("levl"), 30}}));
    now.Reset();
    ASSERT_EQ(kOk, scene->GetKindImage(FourCC("vsph"), now.Put()));
    EXPECT_EQ(PixelsOf(now.Get()), PixelsOf(reference.Get()));
    EXPECT_NE(PixelsOf(now.Get()), picture);
    EXPECT_TRUE(sink_.Saw(progressText, 100, true)) << "the end of the second pass reported to the sink";
    ASSERT_EQ(undoCount(), undoBefore + 1);
    AutoLock lock(&workspace_->Lock());
    EXPECT_EQ(workspace_->SceneUndo().GetUndoAt(undoBefore)->GetDescription(), "Brightness/Contrast...");
}

// Two back-to-back fisheye shots, size x size, of a panorama with a sky above and a ground of
// coloured stripes below (the road's small check uses the same): both lens circles and the seam
// have detail for the stitch.
std::vector<std::vector<uint8_t>> FisheyeShots(int size) {
    shots::Panorama pano;
    pano.w = 512;
    pano.h = 256;
    pano.rgb.resize(size_t(pano.w) * pano.h * 3);
    for (int y = 0; y < pano.h; ++y)
        for (int x = 0; x < pano.w; ++x) {
            uint8_t* p = &pano.rgb[(size_t(y) * pano.w + x) * 3];
            if (y < pano.h / 2) {
                const double t = y / (pano.h / 2.0);
                p[0] = uint8_t(70 + 150 * t);
                p[1] = uint8_t(120 + 100 * t);
                p[2] = uint8_t(184 + 60 * t);
            } else {
                static const uint8_t bases[4][3] = {
                    {140, 90, 40}, {60, 140, 50}, {180, 170, 90}, {90, 70, 60}};
                const uint8_t* base = bases[int(x * 16.0 / pano.w) % 4];
                const double k = 0.6 + 0.4 * std::sin(y / 9.0);
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(base[c] * k);
            }
        }
    const double s = size / 640.0;
    const shots::Lens lens{280.0 * s, 318.0 * s, 323.0 * s, 40.0, 6.0, 188.0};
    std::vector<std::vector<uint8_t>> out;
    for (bool first : {true, false}) {
        std::vector<uint8_t> bgra(size_t(size) * size * 4, 0xFF);
        shots::TakeShot(pano, lens, size, first, false,
                        [&](int x, int y) { return &bgra[(size_t(y) * size + x) * 4]; });
        out.push_back(bgra);
    }
    return out;
}

TEST_F(Road, ExportingAnUnstitchedSceneStitchesOnlyForTheExportAndLeavesTheSceneAsItWas) {
    const int size = 256;
    const std::vector<std::vector<uint8_t>> shots = FisheyeShots(size);
    const std::string front = Shot("field_front.bmp", size, size, shots[0]);
    const std::string back = Shot("field_back.bmp", size, size, shots[1]);
    ComPtr<kvISceneType> scene = SceneOf(FourCC("2hmi"), "Field", {front, back});
    ASSERT_TRUE(scene);
    workspace_->SetCurrentScene(scene.Get(), kChangeSourceImage, 0);
    // As a scene just saved: nothing to save.
    ASSERT_EQ(kOk, scene->SetModified(0));
    auto undoDescriptions = [&] {
        std::vector<String> texts;
        AutoLock lock(&workspace_->Lock());
        for (size_t i = 0; i < workspace_->SceneUndo().GetUndoCount(); ++i)
            texts.push_back(workspace_->SceneUndo().GetUndoAt(i)->GetDescription());
        return texts;
    };
    const std::vector<String> undoBefore = undoDescriptions();

    ComPtr<kvIExporterPlugin> exporter;
    for (uint32_t i = 0; i < workspace_->GetExporterCount() && !exporter; ++i)
        if (workspace_->GetExporterName(i) == "Kuvo Image") exporter.Reset(workspace_->CreateExporter(i));
    ASSERT_TRUE(exporter) << "the native exporter";
    ASSERT_EQ(exporter->AcceptsScene(scene.Get()), kFail) << "nothing stitched yet";
    const std::string output = folder_ + "Field.kvo";
    files_.push_back(output);
    workspace_->SetOutputFolder(URL(folder_));
    workspace_->AddOutput(scene.Get(), exporter.Get(), "Field.kvo");
    ASSERT_GE(workspace_->QueueTask({kTaskExport, kTaskCurrentScene, nullptr}), 1);
    String text;
    EXPECT_EQ(kOk, sink_.Wait(1, &text)) << text;
    workspace_->ClearOutputs();

    // The stitch ran for the export: the file holds a sphere image of the stitch's size.
    EXPECT_TRUE(sink_.Saw("Saving Field.kvo"));
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExA(output.c_str(), GetFileExInfoStandard, &data)) << output;
    EXPECT_GT(data.nFileSizeLow, 100000u);
    // Afterwards the scene is as before: no sphere image, the flag clear, and neither the export's
    // stitch nor its other changes among the undo commands.
    ComPtr<kvIImage> sphere;
    EXPECT_FALSE(scene->GetKindImage(FourCC("vsph"), sphere.Put()) >= 0 && sphere);
    uint8_t modified = 1;
    ASSERT_EQ(kOk, scene->GetModified(&modified));
    EXPECT_EQ(modified, 0);
    const std::vector<String> undoAfter = undoDescriptions();
    EXPECT_EQ(undoAfter, undoBefore);
    for (const String& description : undoAfter) EXPECT_NE(description, "Export Stitch");
}

}  // namespace
