// The workspace's own task bodies with the test plug-in libraries and objects of this program:
// the stitch and property failure texts, the images a filter task works on, the combine task's
// failures, and the export task (stitching first where an exporter needs it, its texts, the scene
// put back).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "WorkspaceTestSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"

namespace {

using namespace kuvo;
using kuvo::testing::TestScene;

// The bodies called straight, without the task thread.
class BodyWorkspace : public Workspace {
public:
    ~BodyWorkspace() override { Shutdown(); }
    using Workspace::ApplyFilter;
    using Workspace::AutoStitch;
    using Workspace::ExportScene;
    using Workspace::SetProperty;
};

// A scene with images by kind, source slots and a modified flag that can fail.
class KindScene : public TestScene {
public:
    explicit KindScene(const char* name)
        : TestScene(FourCC("test"), "Test", {{FourCC("fhmi"), "F"}, {FourCC("2hmi"), "H"}}) {
        SetName(MakeTextRecord(name));
    }
    ~KindScene() override {
        for (auto& image : images) image.second->Release();
    }
    kvResult STDMETHODCALLTYPE GetSourceImageCount(uint32_t* count) override {
        *count = sources;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetKindImage(uint32_t kind, kvIImage* image) override {
        log += "set " + std::to_string(kind) + (image ? "+ " : "- ");
        auto it = images.find(kind);
        if (it != images.end()) {
            it->second->Release();
            images.erase(it);
        }
        if (image) {
            image->AddRef();
            images[kind] = image;
        }
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetKindImage(uint32_t kind, kvIImage** image) override {
        *image = nullptr;
        if (kind == 0) kind = FourCC("vsph");
        auto it = images.find(kind);
        if (it == images.end()) return kFail;
        it->second->AddRef();
        *image = it->second;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetModified(uint8_t* modified) override {
        if (modifiedResult < 0) return modifiedResult;
        return TestScene::GetModified(modified);
    }
    void Hold(uint32_t kind) {
        ComPtr<kvIImage> image(new ImageObject(new BufferPixmap(4, 4, FourCC("BGRA")), true));
        SetKindImage(kind, image.Get());
        log.clear();
    }

    std::map<uint32_t, kvIImage*> images;
    uint32_t sources = 3;
    kvResult modifiedResult = kOk;
    std::string log;
};

// A filter that records the images it is applied to and answers from a list.
class RecordingFilter : public PluginObject<kvIFilter> {
public:
    RecordingFilter() { RegisterKind(IID_kvIFilter); }
    kvResult STDMETHODCALLTYPE GetFilterInfo(FilterInfo*) override { return kOk; }
    kvResult STDMETHODCALLTYPE Configure(kvISceneType*, uint32_t, uint32_t, HWND, uint32_t*) override {
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Apply(kvISceneType*, uint32_t, uint32_t index) override {
        indexes.push_back(index);
        return results.size() >= indexes.size() ? results[indexes.size() - 1] : kOk;
    }
    std::vector<uint32_t> indexes;
    std::vector<kvResult> results;
};

class AnswerMetaData : public PluginObject<kvIMetaData> {
public:
    AnswerMetaData() { RegisterKind(IID_kvIMetaData); }
    kvResult STDMETHODCALLTYPE GetMetaDataInfo(MetaDataInfo*) override { return kOk; }
    kvResult STDMETHODCALLTYPE Edit(kvISceneType*, HWND, int32_t*) override { return 1; }
    kvResult STDMETHODCALLTYPE Apply(kvISceneType*) override { return answer; }
    kvResult answer = kOk;
};

// An exporter that needs a stitched scene (or not), records what it was given and can fail.
class RecordingExporter : public PluginObject<kvIExporterPlugin> {
public:
    RecordingExporter(std::string name, std::string* journal, bool needsStitch)
        : name_(std::move(name)), journal_(journal), needsStitch_(needsStitch) {
        RegisterKind(IID_kvIExporterPlugin);
    }
    kvResult STDMETHODCALLTYPE GetExporterInfo(ExporterInfo*) override { return kOk; }
    kvResult STDMETHODCALLTYPE Configure(HWND) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetOutputCount(uint32_t* count) override {
        *count = 1;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetOutputFileName(uint32_t, SafeArrayString, SafeArrayString,
                                                 SafeArrayString*) override {
        return kFail;
    }
    kvResult STDMETHODCALLTYPE AddScene(kvISceneType*) override {
        // Whether the test stitcher ran before: it stores the host tag it saw.
        uint32_t size = 0;
        *journal_ +=
            name_ + (GetWorkspace()->GetValueSize(FourCC("tagv"), &size) == kOk ? ":stitched " : ":raw ");
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetOutputName(uint32_t index, const char* path) override {
        *journal_ += name_ + "=" + std::to_string(index) + ":" + path + " ";
        return kOk;
    }
    // Stitched: the test stitcher ran (it stores no image) or the scene holds a sphere image.
    kvResult STDMETHODCALLTYPE AcceptsScene(kvISceneType* scene) override {
        uint32_t size = 0;
        if (accepts != kOk) return accepts;
        ComPtr<kvIImage> sphere;
        const bool stitched = GetWorkspace()->GetValueSize(FourCC("tagv"), &size) == kOk ||
                              scene->GetKindImage(FourCC("vsph"), sphere.Put()) == kOk;
        return needsStitch_ && !stitched ? kFail : kOk;
    }
    kvResult STDMETHODCALLTYPE Export() override {
        *journal_ += name_ + ":export ";
        return exportResult;
    }
    kvResult STDMETHODCALLTYPE Reset() override {
        *journal_ += name_ + ":reset ";
        return kOk;
    }
    kvResult accepts = kOk;
    kvResult exportResult = kOk;

private:
    std::string name_;
    std::string* journal_;
    bool needsStitch_;
};

class TaskBodies : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_ = new BodyWorkspace();
        workspace_->Initialize(Path("C:\\temp\\"), "Kuvo Scenewright", 1, "1.1.0.0");
        for (const char* name : {"One", "Two", "Three"}) {
            scenes_.push_back(ComPtr<KindScene>(new KindScene(name)));
            workspace_->AddScene(99, scenes_.back().Get());
        }
    }
    void TearDown() override {
        scenes_.clear();
        workspace_->Shutdown();
        workspace_->Release();
    }
    template <class T>
    ComPtr<T> Hosted(T* object) {
        object->SetWorkspace(workspace_);
        return ComPtr<T>(object);
    }
    void SetStitchResult(int32_t result) { workspace_->SetValue(FourCC("rslt"), &result, sizeof result); }

    BodyWorkspace* workspace_ = nullptr;
    std::vector<ComPtr<KindScene>> scenes_;
};

TEST_F(TaskBodies, StitchAndPropertyFailuresLeaveTheirTexts) {
    SetStitchResult(kInvalidArg);
    EXPECT_EQ(workspace_->AutoStitch(scenes_[1].Get()), kInvalidArg);
    EXPECT_EQ(workspace_->GetErrorText(), "Failed to stitch Two\nError 0x80000004");
    SetStitchResult(kOk);
    EXPECT_EQ(workspace_->AutoStitch(scenes_[0].Get()), kOk);
    EXPECT_EQ(workspace_->GetErrorText(), "Failed to stitch Two\nError 0x80000004");  // kept, not cleared

    ComPtr<AnswerMetaData> meta = Hosted(new AnswerMetaData);
    meta->answer = static_cast<kvResult>(0x8000ABCDu);
    EXPECT_EQ(workspace_->SetProperty(scenes_[2].Get(), meta.Get()), meta->answer);
    EXPECT_EQ(workspace_->GetErrorText(), "Failed to set property for Three\nError 0x8000ABCD");
    EXPECT_TRUE(workspace_->CanAutoStitch(scenes_[0].Get()));
    workspace_->SelectScenes(nullptr, 0);
    EXPECT_FALSE(workspace_->CanAutoStitch(nullptr));
}

TEST_F(TaskBodies, AFilterWorksOnTheImagesOfItsViewKind) {
    KindScene* scene = scenes_[0].Get();
    workspace_->SetCurrentScene(scene, kChangeSourceImage, 2);
    struct Case {
        uint32_t view;
        uint8_t several;
        bool hasImage;
        std::vector<uint32_t> expected;
    } cases[] = {
        {kChangeKindImage, 0, false, {}},  // no result image: nothing to filter
        {kChangeKindImage, 1, true, {0}},
        {kChangeSourceImage, 1, false, {0, 1, 2}},  // every source of each scene
        {kChangeSourceImage, 0, false, {2}},        // the image shown when the body runs
        {FourCC("othr"), 0, false, {0}},
    };
    for (const Case& c : cases) {
        if (c.hasImage) scene->Hold(FourCC("vsph"));
        ComPtr<RecordingFilter> filter = Hosted(new RecordingFilter);
        EXPECT_EQ(workspace_->ApplyFilter(scene, c.view, c.several, filter.Get()), kOk);
        EXPECT_EQ(filter->indexes, c.expected) << c.view << " " << int(c.several);
    }
    // A failure does not stop the loop; the last call's result counts.
    ComPtr<RecordingFilter> filter = Hosted(new RecordingFilter);
    filter->results = {kOk, kOk, kInvalidArg};
    EXPECT_EQ(workspace_->ApplyFilter(scene, kChangeSourceImage, 1, filter.Get()), kInvalidArg);
    EXPECT_EQ(workspace_->GetErrorText(), "Failed to filter One\nError 0x80000004");
    filter->indexes.clear();
    filter->results = {kInvalidArg, kOk, kOk};
    EXPECT_EQ(workspace_->ApplyFilter(scene, kChangeSourceImage, 1, filter.Get()), kOk);
    EXPECT_EQ(filter->indexes.size(), 3u);
}

TEST_F(TaskBodies, ExportStitchesOnceFirstAndPutsTheFlagBack) {
    KindScene* scene = scenes_[0].Get();
    EXPECT_EQ(workspace_->ExportScene(scene), kOk);  // no outputs
    ComPtr<KindScene> closed(new KindScene("Closed"));
    EXPECT_EQ(workspace_->ExportScene(closed.Get()), kInvalidArg);

    std::string journal;
    ComPtr<RecordingExporter> plain = Hosted(new RecordingExporter("A", &journal, false));
    ComPtr<RecordingExporter> stitched = Hosted(new RecordingExporter("B", &journal, true));
    workspace_->SetOutputFolder(URL("C:\\out\\"));
    workspace_->AddOutput(scene, plain.Get(), "pano.kvo");
    workspace_->AddOutput(scene, stitched.Get(), "pano.jpg");
    EXPECT_EQ(workspace_->GetOutputCount(), 2);
    scene->SetModified(0);
    EXPECT_EQ(workspace_->ExportScene(scene), kOk);
    EXPECT_EQ(journal,
              "A:stitched A=0:C:\\out\\pano.kvo A:export A:reset "
              "B:stitched B=0:C:\\out\\pano.jpg B:export B:reset ");
    uint8_t modified = 1;
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 0);
    HostTag tag = 1;
    scene->GetHostTag(&tag);
    EXPECT_EQ(tag, 0u);

    // The first failing exporter ends the scene's export with its names in the text.
    journal.clear();
    plain->exportResult = static_cast<kvResult>(0x80000012u);
    EXPECT_EQ(workspace_->ExportScene(scene), plain->exportResult);
    EXPECT_EQ(journal, "A:stitched A=0:C:\\out\\pano.kvo A:export A:reset ");
    EXPECT_EQ(workspace_->GetErrorText(), "Failed to save pano.kvo\nError 0x80000012");

    // A stitch failure skips the exporters with the stitch's text.
    uint32_t none = 0;
    workspace_->SetValue(FourCC("tagv"), nullptr, 0);
    ASSERT_NE(workspace_->GetValueSize(FourCC("tagv"), &none), kOk);
    SetStitchResult(kInvalidArg);
    journal.clear();
    EXPECT_EQ(workspace_->ExportScene(scene), kInvalidArg);
    EXPECT_EQ(journal, "");
    EXPECT_EQ(workspace_->GetErrorText(), "Failed to stitch One\nError 0x80000004");

    // A scene whose flag cannot be read is not exported, and the text says why.
    scene->modifiedResult = kNullPointer;
    journal.clear();
    EXPECT_EQ(workspace_->ExportScene(scene), kNullPointer);
    EXPECT_EQ(workspace_->GetErrorText(), "Failed to save One\nError 0x80000003");
    EXPECT_EQ(journal, "");

    // Outputs: a name not queued changes nothing; the last name removes the output.
    workspace_->RemoveOutput(scene, plain.Get(), "other.kvo");
    EXPECT_EQ(workspace_->GetOutputCount(), 2);
    workspace_->RemoveOutput(scene, plain.Get(), "pano.kvo");
    EXPECT_EQ(workspace_->GetOutputCount(), 1);
    workspace_->AddOutput(scenes_[1].Get(), plain.Get(), "two.kvo");
    workspace_->ClearOutputs();
    EXPECT_EQ(workspace_->GetOutputCount(), 0);
}

TEST_F(TaskBodies, AnExporterFailingOtherwiseCausesNoStitch) {
    KindScene* scene = scenes_[0].Get();
    std::string journal;
    ComPtr<RecordingExporter> exporter = Hosted(new RecordingExporter("A", &journal, false));
    exporter->accepts = kInvalidArg;
    workspace_->AddOutput(scene, exporter.Get(), "a.kvo");
    EXPECT_EQ(workspace_->ExportScene(scene), kOk);
    EXPECT_EQ(journal, "A:raw A=0:a.kvo A:export A:reset ");
}

TEST_F(TaskBodies, TheSaveDialogsProbeLeavesAStitchedImageAlone) {
    KindScene* scene = scenes_[0].Get();
    std::string journal;
    ComPtr<RecordingExporter> exporter = Hosted(new RecordingExporter("A", &journal, true));
    // Without an image of the stitcher's kind the probe stores a placeholder and removes it.
    scene->SetModified(1);
    EXPECT_TRUE(workspace_->CanExportScene(exporter.Get(), scene));
    EXPECT_EQ(scene->log,
              "set " + std::to_string(FourCC("vsph")) + "+ set " + std::to_string(FourCC("vsph")) + "- ");
    uint8_t modified = 0;
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 1);
    // A real sphere image is neither replaced nor removed.
    scene->Hold(FourCC("vsph"));
    kvIImage* held = scene->images[FourCC("vsph")];
    workspace_->CanExportScene(exporter.Get(), scene);
    EXPECT_EQ(scene->log, "");
    EXPECT_EQ(scene->images[FourCC("vsph")], held);
    EXPECT_FALSE(workspace_->CanExportScene(nullptr, scene));
}

TEST_F(TaskBodies, ACombineWithoutAMixerFailsBeforeMakingAScene) {
    std::vector<kvISceneType*> group = {scenes_[0].Get(), scenes_[1].Get(), scenes_[2].Get()};
    kvISceneType* made = reinterpret_cast<kvISceneType*>(1);
    EXPECT_LT(workspace_->MixSceneGroup(group, &made), 0);  // no mixer selected
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(workspace_->GetSceneCount(), 3u);
    EXPECT_EQ(workspace_->MixSceneGroup(group, nullptr), kNullPointer);
}

}  // namespace
