// Change recording: a plug-in object announces a change before and after it happens, and the
// workspace turns the pair into an undo command in the undo group its host tag carries (or, for
// paint strokes, on the paint stack). Scene operations are called here without the workspace
// lock: a scene holds its own lock while it calls these brackets.
#include "core/Workspace.h"
#include "runtime/FCWPixmap.h"

namespace kuvo {

namespace {

constexpr uint32_t kStrokeChange = kChangeDisplayed;

UndoGroup* GroupOf(kvIPlugin* sender) {
    HostTag tag = 0;
    if (!sender || sender->GetHostTag(&tag) != kOk) return nullptr;
    return reinterpret_cast<UndoGroup*>(tag);
}

ComPtr<kvISceneType> SceneOf(kvIPlugin* sender) {
    ComPtr<kvISceneType> scene;
    if (sender) sender->QueryInterface(IID_kvISceneType, scene.PutVoid());
    return scene;
}

// The image the change is about: the scene's image of the kind, or the full image of the slot's
// source (which may load it). A reference for the caller, or null.
ComPtr<kvIImage> ChangedImage(kvISceneType* scene, uint32_t code, uint32_t id) {
    ComPtr<kvIImage> image;
    if (code == kChangeKindImage) {
        if (scene->GetKindImage(id, image.Put()) != kOk) image.Reset();
    } else {
        ComPtr<kvIImageSource> source;
        if (scene->GetSourceImage(id, source.Put()) == kOk && source && source->GetImage(image.Put()) != kOk)
            image.Reset();
    }
    return image;
}

}  // namespace

bool Workspace::StoreSavedState(kvISceneType* scene, uint32_t code, uint32_t id,
                                std::unique_ptr<BufferPixmap> state) {
    AutoLock lock(&workspaceLock_);
    SceneEntry* entry = scenes_.Find(scene);
    if (!entry) return false;
    auto& states = code == kChangeKindImage ? entry->projectStates : entry->sourceStates;
    states.erase(id);
    if (state) states[id] = std::move(state);
    return true;
}

std::unique_ptr<BufferPixmap> Workspace::TakeSavedState(kvISceneType* scene, uint32_t code, uint32_t id,
                                                        bool* open) {
    AutoLock lock(&workspaceLock_);
    SceneEntry* entry = scenes_.Find(scene);
    *open = entry != nullptr;
    if (!entry) return nullptr;
    auto& states = code == kChangeKindImage ? entry->projectStates : entry->sourceStates;
    auto found = states.find(id);
    if (found == states.end()) return nullptr;
    std::unique_ptr<BufferPixmap> state = std::move(found->second);
    states.erase(found);
    return state;
}

kvResult Workspace::BeginChange(kvIPlugin* sender, uint32_t code, uint32_t id) {
    return Guarded([&]() -> kvResult {
        if (code == kStrokeChange) {
            // A paint tool's stroke: paint mode keeps the canvas and its stroke commands.
            paint_.BeginStroke();
            return kOk;
        }
        if (!sender) return kInvalidArg;
        UndoGroup* group = GroupOf(sender);
        if (!group) return kOk;
        ComPtr<kvISceneType> scene = SceneOf(sender);
        if (code == kChangeMetaData) {
            group->AddCommand(new MetaDataCommand("", scene.Get(), id));
            return kOk;
        }
        if (code == kChangeSetting) {
            group->AddCommand(new SettingCommand("", scene.Get(), id));
            return kOk;
        }
        if (code != kChangeKindImage && code != kChangeSourceImage) return kInvalidArg;
        if (!scene) return kOk;
        if (code == kChangeKindImage && id == 0) scene->GetCurrentKind(&id);
        ComPtr<kvIImage> image = ChangedImage(scene.Get(), code, id);
        if (!image) {
            // Nothing to save; a state left from an earlier begin must not stand for this one.
            StoreSavedState(scene.Get(), code, id, nullptr);
            return kOk;
        }
        // The copy is made without the workspace lock; only storing it takes the lock.
        ImagePixmap view(image.Get());
        std::unique_ptr<BufferPixmap> copy(new BufferPixmap(view));
        StoreSavedState(scene.Get(), code, id, std::move(copy));
        return kOk;
    });
}

kvResult Workspace::EndChange(kvIPlugin* sender, uint32_t code, uint32_t id, uint32_t commit) {
    Guarded([&]() -> kvResult {
        if (code == kStrokeChange) {
            paint_.EndStroke(commit != 0);
            return kOk;
        }
        UndoGroup* group = GroupOf(sender);
        if (!group || (code != kChangeKindImage && code != kChangeSourceImage)) return kOk;
        ComPtr<kvISceneType> scene = SceneOf(sender);
        if (!scene) return kOk;
        if (code == kChangeKindImage && id == 0) scene->GetCurrentKind(&id);
        bool open = false;
        std::unique_ptr<BufferPixmap> before = TakeSavedState(scene.Get(), code, id, &open);
        if (!open) return kOk;
        if (code == kChangeSourceImage && !before) return kOk;
        ComPtr<kvIImage> image = ChangedImage(scene.Get(), code, id);
        if (!commit) {
            // A change that did not take place (cancelled or failed) may have left half-changed
            // pixels: the saved state is put back where it differs, or as a whole into the same
            // image object when the change made it over in another size, format or row order.
            // (A kind that came into being within the change did so through SetKindImage, whose
            // own bracket has already recorded its removal in the group.)
            if (before && image) {
                ImagePixmap view(image.Get());
                if (view.GetWidth() == before->GetWidth() && view.GetHeight() == before->GetHeight() &&
                    view.GetFormat() == before->GetFormat() && view.IsTopDown() == before->IsTopDown()) {
                    const Rect rect = TempFileCommand::FindChangedRect(*before, view);
                    if (rect.right > rect.left && rect.bottom > rect.top)
                        view.CopyPixels(*before, Point(rect.left, rect.top), rect);
                } else {
                    view.CopyFrom(*before);
                }
            }
            return kOk;
        }
        if (code == kChangeKindImage) {
            std::unique_ptr<ImagePixmap> after;
            if (image) after.reset(new ImagePixmap(image.Get()));
            group->AddCommand(new KindPixelsCommand("", scene.Get(), id, before.get(), after.get()));
        } else if (image) {
            ImagePixmap after(image.Get());
            group->AddCommand(new SourcePixelsCommand("", scene.Get(), SourceSlot(id), before.get(), &after));
        }
        return kOk;
    });
    return kOk;
}

}  // namespace kuvo
