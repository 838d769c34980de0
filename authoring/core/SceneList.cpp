/*
 * Keeps the open scenes in display order as owned entries, and answers lookups, selection queries
 * and removals by walking the list from its front. Whatever leaves the list, be it an entry or the
 * scene shown before, is moved out to the caller, so no scene is released while the list changes.
 * Selection lives in the entries and the shown scene apart from them, so removing an entry leaves
 * the shown scene as it was.
 */
#include "core/SceneList.h"

#include <algorithm>

namespace kuvo {

SceneEntry* SceneList::Find(kvISceneType* scene) const {
    if (!scene) return nullptr;
    for (const auto& entry : entries_)
        if (entry->scene.Get() == scene) return entry.get();
    return nullptr;
}

void SceneList::Insert(size_t index, std::unique_ptr<SceneEntry> entry) {
    const size_t at = std::min(index, entries_.size());
    entries_.insert(entries_.begin() + ptrdiff_t(at), std::move(entry));
}

std::vector<std::unique_ptr<SceneEntry>> SceneList::Remove(kvISceneType* scene) {
    std::vector<std::unique_ptr<SceneEntry>> removed;
    for (auto it = entries_.begin(); it != entries_.end();) {
        SceneEntry* entry = it->get();
        if ((scene && entry->scene.Get() != scene) || (!scene && !entry->selected)) {
            ++it;
            continue;
        }
        removed.push_back(std::move(*it));
        // The slot was emptied by the move, so it goes at once; erase gives the next position, and
        // nothing is skipped.
        it = entries_.erase(it);
        if (scene) break;
    }
    return removed;
}

std::vector<std::unique_ptr<SceneEntry>> SceneList::TakeAll() {
    std::vector<std::unique_ptr<SceneEntry>> all;
    all.swap(entries_);
    return all;
}

void SceneList::Select(kvISceneType* scene, uint8_t selected) {
    for (auto& entry : entries_)
        if (!scene || entry->scene.Get() == scene) entry->selected = selected;
}

uint32_t SceneList::GetSelectedCount() const {
    uint32_t count = 0;
    for (const auto& entry : entries_) count += entry->selected ? 1 : 0;
    return count;
}

uint32_t SceneList::GetSelectedType() const {
    uint32_t type = 0;
    bool found = false;
    for (const auto& entry : entries_) {
        if (!entry->selected) continue;
        if (!found) {
            type = entry->type;
            found = true;
        } else if (entry->type != type) {
            // Selected types 5, 5 and 7 end here at the third; unselected entries between them do
            // not count.
            return 0xFFFFFFFFu;
        }
    }
    return type;
}

std::vector<ComPtr<kvISceneType>> SceneList::GetScenes(bool selectedOnly) const {
    std::vector<ComPtr<kvISceneType>> scenes;
    for (const auto& entry : entries_)
        if (!selectedOnly || entry->selected) scenes.push_back(entry->scene);
    return scenes;
}

ComPtr<kvISceneType> SceneList::SetCurrent(kvISceneType* scene, uint32_t viewKind, uint32_t imageIndex) {
    // Moved out first, so the old scene stays alive in the result even when it was the last
    // reference.
    ComPtr<kvISceneType> previous = std::move(current_);
    current_ = ComPtr<kvISceneType>::Share(scene);
    currentViewKind_ = viewKind;
    currentImageIndex_ = imageIndex;
    return previous;
}

}  // namespace kuvo
