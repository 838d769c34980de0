// The workspace keeps eight scenes in memory: the ninth touched swaps the least recently used
// one out to a swap file, which it reads back byte for byte on its next use; a scene that cannot
// be swapped out, or is in the middle of a change, stays listed; swap files never take another
// file's name; two threads touching scenes that evict each other finish.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "UndoTestSupport.h"

namespace kuvo::testing {
namespace {

class Cache : public UndoFixture {
protected:
    void OpenScenes(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            PlainScene* scene = OpenScene();
            ComPtr<kvIImage> image(PatternImage(24, 16, kFormatBGRA, true, uint32_t(i)));
            scene->SetKindImage(kImageSphere, image.Get());
            scenes.push_back(scene);
            bytes.push_back(KindBytes(scene, kImageSphere));
        }
    }
    void TearDown() override {
        for (PlainScene* scene : scenes) scene->Release();
        UndoFixture::TearDown();
    }
    std::vector<PlainScene*> scenes;
    std::vector<std::vector<uint8_t>> bytes;
};

TEST_F(Cache, TheNinthSceneSwapsOutTheLeastRecentlyUsedWhichReadsBackOnItsNextUse) {
    OpenScenes(8);
    EXPECT_EQ(folder_.SwapFiles(), 0u);
    scenes[0]->GetKindCount(nullptr);         // no data read: not a use that moves it
    workspace_->TouchCachedImage(scenes[0]);  // touching a listed scene only moves it to the front
    OpenScenes(1);
    // Scene 1 was the least recently used: its file is named by the time in hexadecimal + "_.tmp".
    std::vector<std::string> files = folder_.Files("*_.tmp");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].find_first_not_of("0123456789abcdef"), files[0].size() - 5);
    // Its next use reads it back and, the list being full, swaps the next one out (scene 2).
    EXPECT_EQ(KindBytes(scenes[1], kImageSphere), bytes[1]);
    files = folder_.Files("*_.tmp");
    EXPECT_EQ(files.size(), 1u);
    for (size_t i = 0; i < scenes.size(); ++i) EXPECT_EQ(KindBytes(scenes[i], kImageSphere), bytes[i]) << i;
    // Closing the scenes (every one is selected) deletes the swapped-out one's file with it.
    EXPECT_EQ(folder_.SwapFiles(), 1u);
    workspace_->CloseScenes(nullptr);
    for (PlainScene* scene : scenes) scene->Release();
    scenes.clear();
    EXPECT_EQ(folder_.SwapFiles(), 0u);
}

TEST_F(Cache, ASceneThatCannotBeSwappedOutStaysListedAndTheNextOlderGoes) {
    OpenScenes(8);
    scenes[0]->failSave = true;
    OpenScenes(1);
    // Scene 0 kept its data and its place; scene 1 went instead.
    EXPECT_EQ(folder_.SwapFiles(), 1u);
    scenes[0]->failSave = false;
    OpenScenes(1);  // now scene 0 is the oldest that can go
    EXPECT_EQ(folder_.SwapFiles(), 2u);
    EXPECT_EQ(KindBytes(scenes[0], kImageSphere), bytes[0]);
    EXPECT_EQ(KindBytes(scenes[1], kImageSphere), bytes[1]);
}

// A filter works on the image between the scene's BeginChange and EndChange, without the scene's
// lock; a ninth scene opened meanwhile on another thread must not swap that scene out under it.
TEST_F(Cache, ASceneInTheMiddleOfAChangeStaysAndTheNextOlderGoes) {
    OpenScenes(8);
    auto* group = new UndoGroup("Levels");
    workspace_->SceneUndo().Push(group);
    scenes[0]->SetHostTag(reinterpret_cast<HostTag>(group));
    ASSERT_EQ(scenes[0]->BeginChange(kChangeKindImage, kImageSphere), kOk);
    ComPtr<kvIImage> image;
    ASSERT_EQ(scenes[0]->GetKindImage(kImageSphere, image.Put()), kOk);
    {
        ImagePixmap view(image.Get());
        view.GetPixelAddress(1, 1)[0] ^= 0xFF;
        std::thread other([&] { OpenScenes(1); });
        other.join();
        view.GetPixelAddress(20, 10)[2] ^= 0xFF;
    }
    const std::vector<uint8_t> changed = PixelBytes(image.Get());
    image.Reset();
    scenes[0]->EndChange(kChangeKindImage, kImageSphere, 1);
    scenes[0]->SetHostTag(0);
    group->SetClosed(1);
    EXPECT_EQ(KindBytes(scenes[0], kImageSphere), changed);
    EXPECT_EQ(folder_.SwapFiles(), 1u);
    EXPECT_EQ(KindBytes(scenes[1], kImageSphere), bytes[1]);  // it went instead, and reads back
    // The step holds the whole change.
    workspace_->SceneUndo().Undo();
    EXPECT_EQ(KindBytes(scenes[0], kImageSphere), bytes[0]);
    workspace_->SceneUndo().Redo();
    EXPECT_EQ(KindBytes(scenes[0], kImageSphere), changed);
}

uint64_t NowMilliseconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return ((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000;
}

std::string SwapName(uint64_t milliseconds) {
    char name[40];
    std::snprintf(name, sizeof name, "%llx_.tmp", static_cast<unsigned long long>(milliseconds));
    return name;
}

// Files left under the names of the coming milliseconds make both swap-outs count up past them,
// the second past the name the first just took: every file keeps its own name and bytes.
TEST_F(Cache, SwapOutsInOneMillisecondAndOverLeftoverFilesKeepEveryFile) {
    OpenScenes(8);
    // 64 names a second ahead; the swap-outs start as soon as the clock reaches the first.
    std::vector<std::string> leftovers;
    const uint64_t first = NowMilliseconds() + 1000, next = first + 64;
    for (uint64_t n = first; n < next; ++n) {
        leftovers.push_back(SwapName(n));
        std::ofstream(folder_.Path() + leftovers.back(), std::ios::binary) << "left";
    }
    while (NowMilliseconds() < first) Sleep(1);
    OpenScenes(2);
    const bool covered = NowMilliseconds() < next;
    std::vector<std::string> files = folder_.Files("*_.tmp");
    ASSERT_EQ(files.size(), leftovers.size() + 2);
    std::vector<std::string> made;
    for (const std::string& name : files)
        if (std::find(leftovers.begin(), leftovers.end(), name) == leftovers.end()) made.push_back(name);
    std::sort(made.begin(), made.end());
    if (covered) {
        EXPECT_EQ(made, (std::vector<std::string>{SwapName(next), SwapName(next + 1)}));
    }
    for (const std::string& name : leftovers) {
        std::ifstream in(folder_.Path() + name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, "left") << name;
    }
    EXPECT_EQ(KindBytes(scenes[0], kImageSphere), bytes[0]);
    EXPECT_EQ(KindBytes(scenes[1], kImageSphere), bytes[1]);
}

TEST_F(Cache, TwoThreadsTouchingScenesThatEvictEachOtherFinish) {
    OpenScenes(12);
    std::atomic<int> wrong{0};
    auto work = [&](size_t first) {
        for (int round = 0; round < 40; ++round) {
            size_t i = (first + size_t(round) * 5) % scenes.size();
            if (KindBytes(scenes[i], kImageSphere) != bytes[i]) ++wrong;
        }
    };
    std::thread t1(work, 0), t2(work, 6);
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(folder_.SwapFiles(), 4u);  // twelve scenes, eight in memory
}

}  // namespace
}  // namespace kuvo::testing
