#pragma once
// The workspace's open scenes: one entry and one reference per scene, in display order, with
// the selection, the change recording's saved images and the scene shown.
//
// No lock of its own: the workspace calls it only under the workspace lock. Entries and
// references handed back by Remove, TakeAll and SetCurrent are let go by the caller after the
// lock (a scene may call its host as it goes).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/graphic/BufferPixmap.h"

namespace kuvo {

struct SceneEntry {
    uint32_t type = 0;
    ComPtr<kvISceneType> scene;
    uint8_t selected = 1;
    // Change recording: copies of images taken at a change's begin, until its end.
    std::map<uint32_t, std::unique_ptr<BufferPixmap>> projectStates;  // by image kind
    std::map<uint32_t, std::unique_ptr<BufferPixmap>> sourceStates;   // by source slot
};

class SceneList {
public:
    size_t GetCount() const { return entries_.size(); }
    SceneEntry* GetAt(size_t index) const {
        return index < entries_.size() ? entries_[index].get() : nullptr;
    }
    SceneEntry* Find(kvISceneType* scene) const;
    // At min(index, count).
    void Insert(size_t index, std::unique_ptr<SceneEntry> entry);
    // That scene's entry, or every selected one with null, taken out of the list.
    std::vector<std::unique_ptr<SceneEntry>> Remove(kvISceneType* scene);
    std::vector<std::unique_ptr<SceneEntry>> TakeAll();

    // That scene, or every one with null.
    void Select(kvISceneType* scene, uint8_t selected);
    uint32_t GetSelectedCount() const;
    // 0 with none selected, their common type, or 0xFFFFFFFF when they differ.
    uint32_t GetSelectedType() const;
    // References to the selected scenes, or to all of them, in list order.
    std::vector<ComPtr<kvISceneType>> GetScenes(bool selectedOnly) const;

    // The scene shown and how: its view kind and image index. Hands back the one shown before.
    ComPtr<kvISceneType> SetCurrent(kvISceneType* scene, uint32_t viewKind, uint32_t imageIndex);
    ComPtr<kvISceneType> TakeCurrent() { return std::move(current_); }
    kvISceneType* GetCurrent() const { return current_.Get(); }  // no reference added
    uint32_t GetCurrentViewKind() const { return currentViewKind_; }
    uint32_t GetCurrentImageIndex() const { return currentImageIndex_; }

private:
    std::vector<std::unique_ptr<SceneEntry>> entries_;
    ComPtr<kvISceneType> current_;
    uint32_t currentViewKind_ = kChangeKindImage;
    uint32_t currentImageIndex_ = 0;
};

}  // namespace kuvo
