// The source-as-kind layer through the flat scene type: the slot-0 source offered as an image of
// its kind and as the current kind until a stored projection is made current; a kind that is
// not held is refused without losing the offer; an image stored under the source's own kind
// takes the source's place instead of being listed beside it.
#include <atomic>
#include <thread>

#include "SceneTestSupport.h"
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo::testing {
namespace {

struct Kinds {
    uint32_t count;
    std::vector<uint32_t> kinds;
    uint32_t current;
};

Kinds KindsOf(kvISceneType* scene) {
    Kinds k{};
    scene->GetKindCount(&k.count);
    for (uint32_t i = 0; i < k.count; ++i) {
        uint32_t kind = 0;
        EXPECT_EQ(scene->GetKind(i, &kind), kOk);
        k.kinds.push_back(kind);
    }
    scene->GetCurrentKind(&k.current);
    return k;
}

kvIImage* ImageOf(kvISceneType* scene, uint32_t kind) {
    kvIImage* image = nullptr;
    if (scene->GetKindImage(kind, &image) != kOk) return nullptr;
    image->Release();  // the scene, the source or the test still holds it
    return image;
}

class SourceKind : public ::testing::Test {
protected:
    void SetUp() override {
        scene_ = library_.NewScene(&host_, FourCC("flat"));
        ASSERT_NE(scene_, nullptr);
        photo_ = SolidImage(30, 20);
        source_ = new MemorySource(photo_);
        photo_->AddRef();
    }
    void TearDown() override {
        if (scene_) scene_->Release();
        source_->Release();
        photo_->Release();
    }
    SceneLibrary library_{"flat_source"};
    RecordingHost host_;
    kvISceneType* scene_ = nullptr;
    kvIImage* photo_ = nullptr;
    MemorySource* source_ = nullptr;
};

TEST_F(SourceKind, WithoutASourceTheOfferIsKindZero) {
    // The layer's own slot after Save, reached through the library's table.
    EXPECT_EQ(static_cast<kvISourceKindScene*>(scene_)->GetSourceKind(), 0u);
    Kinds k = KindsOf(scene_);
    EXPECT_EQ(k.count, 1u);
    EXPECT_EQ(k.kinds, std::vector<uint32_t>{0});
    EXPECT_EQ(k.current, 0u);
    kvIImage* image = nullptr;
    EXPECT_EQ(scene_->GetKindImage(0, &image), kFail);
}

TEST_F(SourceKind, TheSourceIsShownUntilAStoredProjectionIsMadeCurrent) {
    ASSERT_EQ(scene_->SetSourceImage(0, source_), kOk);
    EXPECT_EQ(static_cast<kvISourceKindScene*>(scene_)->GetSourceKind(), FourCC("flat"));
    Kinds k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, std::vector<uint32_t>{FourCC("flat")});
    EXPECT_EQ(k.current, FourCC("flat"));
    // The source's own full image, the same object on every call.
    EXPECT_EQ(ImageOf(scene_, 0), photo_);
    EXPECT_EQ(ImageOf(scene_, FourCC("flat")), photo_);

    // A converter stores its result: the source stays offered and current ...
    kvIImage* sphere = SolidImage(8, 16);
    ASSERT_EQ(scene_->SetKindImage(FourCC("vsph"), sphere), kOk);
    k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, (std::vector<uint32_t>{FourCC("flat"), FourCC("vsph")}));
    EXPECT_EQ(k.current, FourCC("flat"));
    // ... until it makes its result current.
    ASSERT_EQ(scene_->SetCurrentKind(FourCC("vsph")), kOk);
    k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, std::vector<uint32_t>{FourCC("vsph")});
    EXPECT_EQ(k.current, FourCC("vsph"));
    EXPECT_EQ(ImageOf(scene_, 0), sphere);
    // Removing the current projection brings the source back as the current kind.
    ASSERT_EQ(scene_->SetKindImage(FourCC("vsph"), nullptr), kOk);
    k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, std::vector<uint32_t>{FourCC("flat")});
    EXPECT_EQ(k.current, FourCC("flat"));
    EXPECT_EQ(ImageOf(scene_, 0), photo_);
    sphere->Release();
}

TEST_F(SourceKind, AKindNotHeldIsRefusedAndTheSourceStaysOffered) {
    scene_->SetSourceImage(0, source_);
    EXPECT_EQ(scene_->SetCurrentKind(FourCC("equi")), kInvalidArg);
    Kinds k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, std::vector<uint32_t>{FourCC("flat")});
    EXPECT_EQ(k.current, FourCC("flat"));
    EXPECT_EQ(ImageOf(scene_, 0), photo_);
    // Making the offered source current again is accepted.
    EXPECT_EQ(scene_->SetCurrentKind(FourCC("flat")), kOk);
}

TEST_F(SourceKind, AnImageUnderTheSourcesKindTakesTheSourcesPlace) {
    scene_->SetSourceImage(0, source_);
    kvIImage* edited = SolidImage(30, 20, 0x99);
    ASSERT_EQ(scene_->SetKindImage(FourCC("flat"), edited), kOk);
    Kinds k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, std::vector<uint32_t>{FourCC("flat")});  // listed once
    EXPECT_EQ(k.current, FourCC("flat"));
    EXPECT_EQ(ImageOf(scene_, FourCC("flat")), edited);  // the stored image is handed out
    EXPECT_EQ(ImageOf(scene_, 0), edited);
    // Removing it offers the source again.
    ASSERT_EQ(scene_->SetKindImage(FourCC("flat"), nullptr), kOk);
    k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, std::vector<uint32_t>{FourCC("flat")});
    EXPECT_EQ(ImageOf(scene_, 0), photo_);
    // With a projection current, a stored image of the source's kind withdraws the offer and
    // leaves the projection current.
    kvIImage* sphere = SolidImage(8, 16);
    scene_->SetKindImage(FourCC("vsph"), sphere);
    scene_->SetCurrentKind(FourCC("vsph"));
    scene_->SetKindImage(FourCC("flat"), edited);
    k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, (std::vector<uint32_t>{FourCC("flat"), FourCC("vsph")}));
    EXPECT_EQ(k.current, FourCC("vsph"));
    // Removing the projection makes the stored image of the source's kind current.
    scene_->SetKindImage(FourCC("vsph"), nullptr);
    k = KindsOf(scene_);
    EXPECT_EQ(k.kinds, std::vector<uint32_t>{FourCC("flat")});
    EXPECT_EQ(k.current, FourCC("flat"));
    EXPECT_EQ(ImageOf(scene_, 0), edited);
    sphere->Release();
    edited->Release();
}

TEST_F(SourceKind, ACommittedEditOfTheShownSourceMarksIt) {
    scene_->SetSourceImage(0, source_);
    EXPECT_EQ(scene_->BeginChange(FourCC("proj"), 0), kOk);
    EXPECT_EQ(scene_->EndChange(FourCC("proj"), 0, 0), kOk);
    EXPECT_EQ(source_->Flag(), 0);
    uint8_t modified = 1;
    scene_->GetModified(&modified);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(scene_->EndChange(FourCC("proj"), 0, 1), kOk);
    EXPECT_EQ(source_->Flag(), 1);
    scene_->GetModified(&modified);
    EXPECT_EQ(modified, 1);
    // The brackets name the source's kind for id 0.
    ASSERT_GE(host_.calls.size(), 2u);
    EXPECT_EQ(host_.calls[host_.calls.size() - 1].id, FourCC("flat"));
}

// The user-interface thread reads the scene while the task thread stores and withdraws
// projections: every answer is one the scene could give between two whole operations.
TEST_F(SourceKind, ReadersOnAnotherThreadSeeWholeOperations) {
    scene_->SetSourceImage(0, source_);
    kvIImage* sphere = SolidImage(8, 16);
    std::atomic<bool> done{false};
    std::thread task([&] {
        for (int i = 0; i < 300; ++i) {
            scene_->SetKindImage(FourCC("vsph"), sphere);
            scene_->SetCurrentKind(FourCC("vsph"));
            scene_->SetKindImage(FourCC("vsph"), nullptr);
        }
        done = true;
    });
    int bad = 0;
    while (!done) {
        kvIImage* image = nullptr;
        if (scene_->GetKindImage(0, &image) != kOk || (image != photo_ && image != sphere)) ++bad;
        if (image) image->Release();
        uint32_t count = 0;
        scene_->GetKindCount(&count);
        if (count < 1 || count > 2) ++bad;
    }
    task.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(ImageOf(scene_, 0), photo_);
    sphere->Release();
}

}  // namespace
}  // namespace kuvo::testing
