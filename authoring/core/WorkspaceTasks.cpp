// The task bodies that change a scene through a plug-in: auto and manual stitching, filters,
// metadata (property) plug-ins, and the combine task that mixes groups of scenes into new ones.
#include <cstdio>

#include "core/ErrorLog.h"
#include "core/Workspace.h"

namespace kuvo {

namespace {

// Runs plug-ins on scenes and turns their answers into task results. Negative results are failures
// and leave an error text, kNotCompleted means the work was stopped and leaves none, and having
// nothing to do counts as kOk. The stitch calls create a plug-in for the scene's type and pass it
// to one shared routine. Combining has two levels: MixScenes decides which scenes form a group,
// and MixSceneGroup builds the new scene and closes the old ones only when all images were mixed.
String NameOf(kvISceneType* scene) {
    SafeArrayString name = EmptySafeArrayString();
    String text;
    if (scene && scene->GetName(&name) >= 0) text = name.Ansi();
    name.Clear();
    return text;
}

// Takes over the caller's reference to the stitcher and releases it on return. No stitcher for the
// scene's type is not an error, so null gives kOk.
template <class Stitcher>
int32_t RunStitcher(Workspace* workspace, Stitcher* raw, kvISceneType* scene) {
    ComPtr<Stitcher> stitcher(raw);
    if (!stitcher) return kOk;
    int32_t result = stitcher->Configure(scene, workspace->GetMainWindow());
    // kNotCompleted is not negative, so it needs its own test: a configuration that was called off
    // must not be followed by a stitch.
    if (result >= 0 && result != kNotCompleted) result = stitcher->Stitch(scene);
    return result;
}

}  // namespace

// Gives null for a null scene, an unreadable type or a type the registry has no stitcher for. The
// caller owns the returned reference.
kvIAutoStitcher* Workspace::CreateAutoStitcher(kvISceneType* scene) {
    uint32_t type = 0;
    if (!scene || scene->GetSceneType(&type) < 0) return nullptr;
    return registry_.CreateAutoStitcher(type);
}

kvIManualStitcher* Workspace::CreateManualStitcher(kvISceneType* scene) {
    uint32_t type = 0;
    if (!scene || scene->GetSceneType(&type) < 0) return nullptr;
    return registry_.CreateManualStitcher(type);
}

// True as soon as one scene has a stitcher of the wanted sort. A null scene asks about the list
// from GetScenes(true) instead.
bool Workspace::CanStitch(kvISceneType* scene, bool manual) {
    // These references keep the scenes alive after the lock is released, so the scenes can be
    // questioned without holding it.
    std::vector<ComPtr<kvISceneType>> scenes;
    {
        AutoLock lock(&workspaceLock_);
        if (scene)
            scenes.push_back(ComPtr<kvISceneType>::Share(scene));
        else
            scenes = scenes_.GetScenes(true);
    }
    for (const auto& s : scenes) {
        uint32_t type = 0;
        if (s->GetSceneType(&type) < 0) continue;
        if (manual ? registry_.HasManualStitcher(type) : registry_.HasAutoStitcher(type)) return true;
    }
    return false;
}

bool Workspace::CanAutoStitch(kvISceneType* scene) { return CanStitch(scene, false); }

bool Workspace::CanManualStitch(kvISceneType* scene) { return CanStitch(scene, true); }

int32_t Workspace::AutoStitch(kvISceneType* scene) {
    int32_t result = RunStitcher(this, CreateAutoStitcher(scene), scene);
    if (result < 0) SetTaskError("Failed to stitch", scene, result);
    return result;
}

int32_t Workspace::ManualStitch(kvISceneType* scene) {
    int32_t result = RunStitcher(this, CreateManualStitcher(scene), scene);
    if (result < 0) SetTaskError("Failed to stitch", scene, result);
    return result;
}

// Works out a range of image indexes and calls the filter once for each. Several scenes get all
// their source images filtered, a single one only the current source image; for other view kinds
// the filter runs once with index 0.
int32_t Workspace::ApplyFilter(kvISceneType* scene, uint32_t viewKind, uint8_t severalScenes,
                               kvIFilter* filter) {
    if (!scene || !filter) return kOk;
    uint32_t first = 0, last = 0;
    if (viewKind == kChangeKindImage) {
        ComPtr<kvIImage> image;
        if (scene->GetKindImage(0, image.Put()) < 0 || !image) return kOk;
    } else if (viewKind == kChangeSourceImage) {
        if (severalScenes) {
            uint32_t count = 0;
            // A count of 0 has to leave here, because count - 1 would wrap to the largest 32-bit
            // number. With 3 images the range is 0 to 2.
            if (scene->GetSourceImageCount(&count) < 0 || count == 0) return kOk;
            last = count - 1;
        } else {
            // The lock is held just to read the index; the filter itself runs without it.
            AutoLock lock(&workspaceLock_);
            first = last = scenes_.GetCurrentImageIndex();
        }
    }
    int32_t result = kOk;
    for (uint32_t index = first; index <= last; ++index) result = filter->Apply(scene, viewKind, index);
    if (result < 0) SetTaskError("Failed to filter", scene, result);
    return result;
}

int32_t Workspace::SetProperty(kvISceneType* scene, kvIMetaData* metaData) {
    if (!metaData) return kOk;
    int32_t result = metaData->Apply(scene);
    if (result < 0) SetTaskError("Failed to set property for", scene, result);
    return result;
}

// One scene of a combine task: the scenes are taken in groups of the workspace's scenes per mix
// in task order; the last scene of a complete group mixes it. Scenes after the last complete
// group stay as they are.
int32_t Workspace::MixScenes(Task& task, kvISceneType* scene) {
    int32_t perMix = GetSourcesPerMix();
    // Also keeps the remainder below from dividing by zero.
    if (perMix <= 0) return kOk;
    size_t position = 0;
    while (position < task.scenes.size() && task.scenes[position].Get() != scene) ++position;
    if (position == task.scenes.size()) return kOk;
    // With 3 scenes per mix and 7 scenes, the scene at position 5 has n = 6: it mixes positions 3
    // to 5 as "Combining 2 of 2". The seventh has remainder 1 and mixes nothing.
    size_t n = position + 1, k = size_t(perMix);
    if (n % k != 0) return kOk;
    std::vector<kvISceneType*> group;
    // Plain pointers are enough, since the task holds references to its scenes.
    for (size_t i = n - k; i < n; ++i) group.push_back(task.scenes[i].Get());

    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Combining %d of %d", int(n / k), int(task.scenes.size() / k));
    // ReportProgress shows this prefix in place of the mixer's own text until it is emptied again
    // below.
    SetProgressRange(0, 100, prefix);
    ComPtr<kvISceneType> newScene;
    int32_t result = MixSceneGroup(group, newScene.Put());
    SetProgressRange(0, 100, String());
    newScene.Reset();
    if (result < 0) {
        String names;
        for (kvISceneType* member : group) names += NameOf(member) + "/";
        if (!names.empty()) names.pop_back();
        SetErrorText("Failed to combine " + names + "\n" + ErrorNumber(result));
    }
    return result;
}

// Moves the progress part but leaves the prefix alone, so the text set by MixScenes stays while
// the images advance.
void Workspace::SetProgressPart(uint8_t offset, uint8_t scale) {
    AutoLock lock(&workspaceLock_);
    progressOffset_ = offset;
    progressScale_ = scale;
}

// Builds one scene from the group, image by image. On success the members are closed and the
// caller gets a reference to the new scene; on failure or cancel the new scene is closed, the
// group stays open and the output stays null.
int32_t Workspace::MixSceneGroup(const std::vector<kvISceneType*>& group, kvISceneType** newScene) {
    if (!newScene) return kNullPointer;
    *newScene = nullptr;
    if (group.empty()) return kInvalidArg;
    // Without a mixer nothing could fill the new scene: fail before the group is touched.
    int32_t mixerIndex = GetSelectedMixer();
    {
        ComPtr<kvIImageMixer> probe(CreateMixer(uint32_t(mixerIndex)));
        if (!probe) return kFail;
    }
    String name;
    for (kvISceneType* member : group) name += NameOf(member) + "+";
    // The group is not empty, so there is a trailing plus sign to remove.
    name.pop_back();
    uint32_t type = 0;
    {
        AutoLock lock(&workspaceLock_);
        SceneEntry* entry = scenes_.Find(group.front());
        if (!entry) return kInvalidArg;
        type = entry->type;
    }
    uint32_t count = 0;
    // The first member decides how many images the new scene gets.
    if (group.front()->GetSourceImageCount(&count) < 0 || count == 0) return kInvalidArg;
    ComPtr<kvISceneType> scene(CreateScene(type, name));
    if (!scene) return kFail;
    // Whole-number division: 3 images get 33 percent each, starting at 0, 33 and 66, so the last
    // ends at 99.
    uint8_t scale = uint8_t(100 / count);
    int32_t result = kOk;
    for (uint32_t i = 0; i < count; ++i) {
        SetProgressPart(uint8_t(scale * i), scale);
        ComPtr<kvIImageMixer> mixer(CreateMixer(uint32_t(mixerIndex)));
        if (!mixer) {
            result = kFail;
            break;
        }
        for (kvISceneType* member : group) {
            ComPtr<kvIImageSource> source;
            // A member without an image at this index is left out of that mix.
            if (member->GetSourceImage(i, source.Put()) >= 0 && source) mixer->AddSource(source.Get());
        }
        scene->SetSourceImage(i, mixer.Get());
        ComPtr<kvIImage> image;
        // The image is asked for now, while the group is still open, so that a failed mix is
        // noticed before any member is closed.
        result = mixer->GetImage(image.Put());
        if (result < 0 || result == kNotCompleted) break;
    }
    if (result < 0 || result == kNotCompleted) {
        CloseScenes(scene.Get());
        SetProgressPart(0, 100);
        return result;
    }
    for (kvISceneType* member : group) {
        // Keeps the member alive through CloseScenes, so the comparison after it still concerns a
        // living object.
        ComPtr<kvISceneType> keep = ComPtr<kvISceneType>::Share(member);
        uint32_t viewKind = 0, index = 0;
        // Has to be read before the close, which may change the current scene. If the member was
        // current, the new scene takes its place.
        ComPtr<kvISceneType> current(GetCurrentScene(&viewKind, &index));
        CloseScenes(member);
        if (current.Get() == member) SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    }
    SetProgressPart(0, 100);
    *newScene = scene.Detach();
    return result;
}

}  // namespace kuvo
