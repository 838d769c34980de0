// Changes recorded through the workspace's brackets become undo commands in the task's group;
// Undo and Redo put the bytes back exactly, the pixel files hold only the changed rectangle, the
// stacks keep their limit, and closing a scene takes its commands and files with it.
#include <fstream>

#include "UndoTestSupport.h"

namespace kuvo::testing {
namespace {

class Recording : public UndoFixture {
protected:
    // An open group on the scene stack that the scene's changes go to, as the task thread sets it.
    UndoGroup* BeginTask(kvISceneType* scene) {
        auto* group = new UndoGroup("Levels");
        workspace_->SceneUndo().Push(group);
        scene->SetHostTag(reinterpret_cast<HostTag>(group));
        return group;
    }
    void EndTask(kvISceneType* scene, UndoGroup* group) {
        scene->SetHostTag(0);
        group->SetClosed(1);
    }
    PlainScene* SceneWithImage(int32_t w, int32_t h) {
        PlainScene* scene = OpenScene();
        ComPtr<kvIImage> image(PatternImage(w, h, kFormatBGRA, true, 5));
        scene->SetKindImage(kImageSphere, image.Get());
        scene->SetCurrentKind(kImageSphere);
        return scene;
    }
    // A filter that changes a few pixels of the current image in place.
    static void Filter(kvISceneType* scene, uint32_t commit, std::vector<Point> pixels) {
        scene->BeginChange(kChangeKindImage, 0);
        ComPtr<kvIImage> image;
        scene->GetKindImage(0, image.Put());
        ImagePixmap view(image.Get());
        for (const Point& p : pixels) view.GetPixelAddress(p.x, p.y)[1] ^= 0x5A;
        scene->EndChange(kChangeKindImage, 0, commit);
    }
};

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Recording, AOneChangeFilterGivesOnePixelsCommandThatUndoesAndRedoesExactly) {
    PlainScene* scene = SceneWithImage(64, 48);
    const std::vector<uint8_t> before = KindBytes(scene, kImageSphere);
    UndoGroup* group = BeginTask(scene);
    Filter(scene, 1, {{10, 20}, {30, 25}});
    EndTask(scene, group);
    const std::vector<uint8_t> after = KindBytes(scene, kImageSphere);
    ASSERT_EQ(group->GetCommandCount(), 1u);
    auto* command = dynamic_cast<KindPixelsCommand*>(group->GetCommandAt(0));
    ASSERT_NE(command, nullptr);
    // Changed x 10..30, y 20..25: widened by 2 to the left and top, right and bottom exclusive.
    const Rect rect = command->GetRect();
    EXPECT_EQ(rect.left, 8);
    EXPECT_EQ(rect.top, 18);
    EXPECT_EQ(rect.right, 32);
    EXPECT_EQ(rect.bottom, 27);
    ASSERT_EQ(folder_.UndoFiles(), 1u);

    // The file: width, height, format, then the rows of the region without padding, as they
    // were before the change. Kept for ImageMagick beside the region it must match.
    const std::vector<uint8_t> file = FileBytes(command->GetFile().GetText());
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    ASSERT_EQ(file.size(), 12u + size_t(w) * size_t(h) * 4u);
    uint32_t header[3];
    std::memcpy(header, file.data(), sizeof header);
    EXPECT_EQ(header[0], uint32_t(w));
    EXPECT_EQ(header[1], uint32_t(h));
    EXPECT_EQ(header[2], kFormatBGRA);
    std::vector<uint8_t> region;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row = before.data() + size_t(y) * 64 * 4 + size_t(rect.left) * 4;
        region.insert(region.end(), row, row + size_t(w) * 4);
    }
    EXPECT_TRUE(std::equal(region.begin(), region.end(), file.begin() + 12));
    CreateDirectoryA(KUVO_UNDO_CHECK_DIR, nullptr);
    CopyFileA(command->GetFile().GetText(), KUVO_UNDO_CHECK_DIR "undo.tmp", FALSE);
    std::ofstream(KUVO_UNDO_CHECK_DIR "region.bgra", std::ios::binary)
        .write(reinterpret_cast<const char*>(region.data()), std::streamsize(region.size()));
    std::ofstream(KUVO_UNDO_CHECK_DIR "size.txt") << w << "x" << h << "\n";

    UndoStack& stack = workspace_->SceneUndo();
    stack.Undo();
    EXPECT_EQ(KindBytes(scene, kImageSphere), before);
    EXPECT_EQ(folder_.UndoFiles(), 2u);
    stack.Redo();
    EXPECT_EQ(KindBytes(scene, kImageSphere), after);
    stack.Undo();
    EXPECT_EQ(KindBytes(scene, kImageSphere), before);
    EXPECT_EQ(folder_.UndoFiles(), 2u);  // the pair's two files, reused
    stack.Redo();
    EXPECT_EQ(KindBytes(scene, kImageSphere), after);
    scene->Release();
}

TEST_F(Recording, ACancelledFilterPutsTheSavedPixelsBackAndRecordsNothing) {
    PlainScene* scene = SceneWithImage(20, 20);
    const std::vector<uint8_t> before = KindBytes(scene, kImageSphere);
    UndoGroup* group = BeginTask(scene);
    Filter(scene, 0, {{3, 3}, {15, 9}});
    EndTask(scene, group);
    EXPECT_EQ(KindBytes(scene, kImageSphere), before);
    EXPECT_EQ(group->GetCommandCount(), 0u);
    EXPECT_EQ(folder_.UndoFiles(), 0u);
    scene->Release();
}

// A change that made the image over in another size and is then cancelled gets the whole saved
// image back, in the same image object. A cancelled change that brought a new kind in through
// SetKindImage is recorded by that call's own bracket, so Undo takes the kind away.
TEST_F(Recording, ACancelledChangePutsBackAnImageItResizedAndLeavesANewKindUndoable) {
    PlainScene* scene = SceneWithImage(20, 20);
    const std::vector<uint8_t> before = KindBytes(scene, kImageSphere);
    UndoGroup* group = BeginTask(scene);
    ComPtr<kvIImage> image;
    ASSERT_EQ(scene->GetKindImage(kImageSphere, image.Put()), kOk);
    scene->BeginChange(kChangeKindImage, kImageSphere);
    ASSERT_EQ(image->Create(30, 10, kFormat24BG, nullptr, false), kOk);
    {
        ImagePixmap resized(image.Get());
        for (int32_t y = 0; y < 10; ++y) std::memset(resized.GetPixelAddress(0, y), 0x33, 90);
    }
    scene->EndChange(kChangeKindImage, kImageSphere, 0);
    ImagePixmap view(image.Get());
    EXPECT_EQ(view.GetWidth(), 20);
    EXPECT_EQ(view.GetHeight(), 20);
    EXPECT_EQ(view.GetFormat(), kFormatBGRA);
    EXPECT_TRUE(view.IsTopDown());
    EXPECT_EQ(KindBytes(scene, kImageSphere), before);
    EXPECT_EQ(group->GetCommandCount(), 0u);

    scene->BeginChange(kChangeKindImage, kCube);
    ComPtr<kvIImage> cube(PatternImage(6, 6, kFormatBGRA, true, 8));
    scene->SetKindImage(kCube, cube.Get());
    scene->EndChange(kChangeKindImage, kCube, 0);
    EndTask(scene, group);
    ASSERT_EQ(group->GetCommandCount(), 1u);
    workspace_->SceneUndo().Undo();
    EXPECT_TRUE(KindBytes(scene, kCube).empty());
    EXPECT_EQ(KindBytes(scene, kImageSphere), before);
    scene->Release();
}

TEST_F(Recording, KindsSettingsAndMetadataUndoAndRedo) {
    PlainScene* scene = SceneWithImage(8, 8);
    const uint32_t one = 1, two = 2;
    scene->SetSetting(FourCC("rads"), &one, 4);
    ComPtr<kvIProperty> old(PropertyNodeString(FourCC("copy"), "old"));
    scene->SetMetaData(FourCC("copy"), old.Get());

    UndoGroup* group = BeginTask(scene);
    ComPtr<kvIImage> cube(PatternImage(6, 6, kFormatBGRA, true, 8));
    scene->SetKindImage(kCube, cube.Get());  // a kind the scene did not have
    scene->SetCurrentKind(kCube);
    scene->SetSetting(FourCC("rads"), &two, 4);
    ComPtr<kvIProperty> fresh(PropertyNodeString(FourCC("copy"), "new"));
    scene->SetMetaData(FourCC("copy"), fresh.Get());
    EndTask(scene, group);
    EXPECT_EQ(group->GetCommandCount(), 3u);
    const std::vector<uint8_t> cubeBytes = KindBytes(scene, kCube);

    auto state = [&](uint32_t* setting, std::string* text, uint32_t* kinds, uint32_t* current) {
        scene->GetSetting(FourCC("rads"), setting);
        ComPtr<kvIProperty> node;
        char buffer[8] = {};
        if (scene->GetMetaData(FourCC("copy"), node.Put()) == kOk) node->GetData(buffer);
        *text = buffer;
        scene->GetKindCount(kinds);
        scene->GetCurrentKind(current);
    };
    uint32_t setting = 0, kinds = 0, current = 0;
    std::string text;
    workspace_->SceneUndo().Undo();
    state(&setting, &text, &kinds, &current);
    EXPECT_EQ(setting, 1u);
    EXPECT_EQ(text, "old");
    EXPECT_EQ(kinds, 1u);
    EXPECT_EQ(current, 0u);  // the current kind went with the removed image

    workspace_->SceneUndo().Redo();
    state(&setting, &text, &kinds, &current);
    EXPECT_EQ(setting, 2u);
    EXPECT_EQ(text, "new");
    EXPECT_EQ(kinds, 2u);
    EXPECT_EQ(current, kCube);
    EXPECT_EQ(KindBytes(scene, kCube), cubeBytes);
    scene->Release();
}

TEST_F(Recording, ASettingCommandAnswersWhetherTheSceneTookTheSetting) {
    PlainScene* scene = OpenScene();
    const uint32_t one = 1;
    scene->SetSetting(FourCC("rads"), &one, 4);
    SettingCommand command("", scene, FourCC("rads"));
    EXPECT_TRUE(command.Execute());
    scene->refuseSettings = true;
    EXPECT_FALSE(command.Execute());
    scene->Release();
}

TEST_F(Recording, ASourceEditedInPlaceUndoesAndRedoesItsPixels) {
    PlainScene* scene = OpenScene();
    ComPtr<kvIImage> pristine(PatternImage(12, 10, kFormat24BG, false, 4));
    auto* source = new PixelSource(pristine.Get());
    scene->SetSourceImage(0, source);
    ComPtr<kvIImage> full;
    source->GetImage(full.Put());
    const std::vector<uint8_t> before = PixelBytes(full.Get());
    UndoGroup* group = BeginTask(scene);
    scene->BeginChange(kChangeSourceImage, 0);
    ImagePixmap(full.Get()).GetPixelAddress(11, 9)[2] ^= 0xFF;  // the last pixel: clipped widening
    scene->EndChange(kChangeSourceImage, 0, 1);
    EndTask(scene, group);
    const std::vector<uint8_t> after = PixelBytes(full.Get());
    ASSERT_EQ(group->GetCommandCount(), 1u);
    auto* command = dynamic_cast<SourcePixelsCommand*>(group->GetCommandAt(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetRect().left, 9);
    EXPECT_EQ(command->GetRect().right, 12);
    workspace_->SceneUndo().Undo();
    EXPECT_EQ(PixelBytes(full.Get()), before);
    workspace_->SceneUndo().Redo();
    EXPECT_EQ(PixelBytes(full.Get()), after);
    scene->Release();
    source->Release();
}

// A swapped-out scene reads its sources back into new image objects: the command restores the
// image the scene has then, not the one it had when the change was made.
TEST_F(Recording, ASourceEditUndoesIntoTheImageItsSceneReadsBackAfterASwapOut) {
    PlainScene* scene = OpenScene();
    ComPtr<kvIImage> pristine(PatternImage(12, 10, kFormat24BG, false, 4));
    auto* source = new PixelSource(pristine.Get());
    scene->SetSourceImage(0, source);
    std::vector<uint8_t> before, after;
    UndoGroup* group = BeginTask(scene);
    {
        ComPtr<kvIImage> full;
        source->GetImage(full.Put());
        before = PixelBytes(full.Get());
        scene->BeginChange(kChangeSourceImage, 0);
        ImagePixmap(full.Get()).GetPixelAddress(3, 4)[1] ^= 0xFF;
        scene->EndChange(kChangeSourceImage, 0, 1);
        after = PixelBytes(full.Get());
    }
    EndTask(scene, group);
    ASSERT_EQ(group->GetCommandCount(), 1u);
    ASSERT_EQ(scene->Save((folder_.Path() + "swapped.tmp").c_str()), kOk);
    ASSERT_EQ(source->unloads, 1);
    auto current = [&] {
        ComPtr<kvIImageSource> slot;
        ComPtr<kvIImage> image;
        EXPECT_EQ(scene->GetSourceImage(0, slot.Put()), kOk);
        if (slot) slot->GetImage(image.Put());
        return image ? PixelBytes(image.Get()) : std::vector<uint8_t>();
    };
    workspace_->SceneUndo().Undo();
    EXPECT_EQ(current(), before);
    workspace_->SceneUndo().Redo();
    EXPECT_EQ(current(), after);
    scene->Release();
    source->Release();
}

TEST_F(Recording, UnrecordedChangesAndRefusedBrackets) {
    PlainScene* scene = SceneWithImage(8, 8);
    // No group in the host tag: accepted, nothing recorded.
    EXPECT_EQ(workspace_->BeginChange(scene, kChangeMetaData, 1), kOk);
    EXPECT_EQ(workspace_->BeginChange(nullptr, kChangeMetaData, 1), kInvalidArg);
    UndoGroup* group = BeginTask(scene);
    EXPECT_EQ(workspace_->BeginChange(scene, FourCC("what"), 1), kInvalidArg);
    // A slot without a source: nothing saved, nothing made.
    EXPECT_EQ(workspace_->BeginChange(scene, kChangeSourceImage, 0), kOk);
    EXPECT_EQ(workspace_->EndChange(scene, kChangeSourceImage, 0, 1), kOk);
    EndTask(scene, group);
    EXPECT_EQ(group->GetCommandCount(), 0u);
    // An open group on top makes Undo do nothing.
    auto* open = new UndoGroup("queued");
    workspace_->SceneUndo().Push(open);
    EXPECT_EQ(workspace_->SceneUndo().GetTopUndo(), nullptr);
    scene->Release();
}

TEST_F(Recording, TheLimitEvictsTheOldestWithItsFileAndPushEmptiesRedo) {
    PlainScene* scene = SceneWithImage(4, 4);
    ComPtr<kvIImage> image;
    scene->GetKindImage(kImageSphere, image.Put());
    ImagePixmap view(image.Get());
    UndoStack& stack = workspace_->SceneUndo();
    std::vector<UndoCommand*> pushed;
    for (int i = 0; i < 101; ++i) {
        auto* command = new SourcePixelsCommand("", scene, image.Get(), Point(0, 0), &view);
        pushed.push_back(command);
        stack.Push(command);
    }
    EXPECT_EQ(stack.GetUndoCount(), 100u);
    EXPECT_EQ(folder_.UndoFiles(), 100u);  // one name each though made in the same millisecond
    EXPECT_EQ(stack.GetUndoAt(0), pushed[1]);

    stack.Undo();
    EXPECT_EQ(stack.GetRedoCount(), 1u);
    EXPECT_EQ(folder_.UndoFiles(), 101u);  // the inverse's file
    stack.Push(new SettingCommand("", scene, 1));
    EXPECT_EQ(stack.GetRedoCount(), 0u);
    EXPECT_EQ(folder_.UndoFiles(), 99u);  // the undone pair went with the redo list
    scene->Release();
}

TEST_F(Recording, ClosingASceneDeletesItsCommandsAndFilesAndKeepsTheOthers) {
    PlainScene* a = SceneWithImage(8, 8);
    PlainScene* b = SceneWithImage(8, 8);
    auto* group = new UndoGroup("both");
    workspace_->SceneUndo().Push(group);
    a->SetHostTag(reinterpret_cast<HostTag>(group));
    b->SetHostTag(reinterpret_cast<HostTag>(group));
    Filter(a, 1, {{1, 1}});
    Filter(b, 1, {{2, 2}});
    EndTask(a, group);
    b->SetHostTag(0);
    EXPECT_EQ(folder_.UndoFiles(), 2u);
    workspace_->CloseScenes(a);
    ASSERT_EQ(workspace_->SceneUndo().GetUndoCount(), 1u);
    EXPECT_EQ(group->GetCommandCount(), 1u);
    EXPECT_EQ(folder_.UndoFiles(), 1u);
    EXPECT_TRUE(group->AppliesTo(b));
    EXPECT_FALSE(group->AppliesTo(a));
    workspace_->CloseScenes(b);
    EXPECT_EQ(workspace_->SceneUndo().GetUndoCount(), 0u);
    EXPECT_EQ(folder_.UndoFiles(), 0u);
    a->Release();
    b->Release();
}

TEST(ChangedRect, WidenedByTwoClippedAndEmptyWithoutChanges) {
    BufferPixmap a(10, 10, kFormatBGRA, true), b(10, 10, kFormatBGRA, true);
    std::memset(a.GetBits(), 0, a.GetRowBytes() * 10);
    b.CopyFrom(a);
    Rect r = TempFileCommand::FindChangedRect(a, b);
    EXPECT_EQ(r.right - r.left, 0);
    b.GetPixelAddress(0, 0)[3] = 1;
    b.GetPixelAddress(9, 9)[0] = 1;
    r = TempFileCommand::FindChangedRect(a, b);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 10);
}

}  // namespace
}  // namespace kuvo::testing
