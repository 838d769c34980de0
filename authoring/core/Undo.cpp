#include "core/Undo.h"

#include <algorithm>

namespace kuvo {

UndoCommand::UndoCommand(const String& description, kvISceneType* target)
    : description_(description), target_(target) {
    if (target_) target_->AddRef();
}

UndoCommand::~UndoCommand() {
    if (target_) target_->Release();
}

bool UndoCommand::AppliesTo(kvISceneType* scene) const { return target_ == scene; }

void UndoCommand::Detach(kvISceneType* scene) {
    if (scene && scene != target_) return;
    if (target_) target_->Release();
    target_ = nullptr;
    executable_ = 0;
}

UndoGroup::UndoGroup(const String& description) : UndoCommand(description, nullptr) {
    executable_ = 0;
    closed_ = 0;
}

bool UndoGroup::AddCommand(UndoCommand* command) {
    if (closed_ || !command) return false;
    children_.emplace_back(command);
    if (!executable_) executable_ = command->IsExecutable();
    return true;
}

bool UndoGroup::AppliesTo(kvISceneType* scene) const {
    for (const auto& child : children_)
        if (child->AppliesTo(scene)) return true;
    return false;
}

void UndoGroup::Detach(kvISceneType* scene) {
    for (auto& child : children_) child->Detach(scene);
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [](const std::unique_ptr<UndoCommand>& c) {
                                       return c->IsClosed() && !c->IsExecutable();
                                   }),
                    children_.end());
    executable_ = 0;
    for (const auto& child : children_)
        if (child->IsExecutable()) executable_ = 1;
}

bool UndoGroup::Execute() {
    if (!closed_) return false;
    bool all = true;
    for (auto& child : children_) all = child->Execute() && all;
    return all;
}

UndoStack::UndoStack(uint32_t limit) : limit_(limit) {}

UndoStack::~UndoStack() {
    RemoveUndoFor(nullptr);
    RemoveRedoFor(nullptr);
}

void UndoStack::Push(UndoCommand* command) {
    if (!command) return;
    RemoveRedoFor(nullptr);
    redo_.clear();
    undo_.emplace_back(command);
    while (undo_.size() > limit_) {
        auto oldest = std::find_if(undo_.begin(), undo_.end(),
                                   [](const std::unique_ptr<UndoCommand>& c) { return c->IsClosed() != 0; });
        if (oldest == undo_.end()) break;  // only open groups: they stay until their tasks end
        undo_.erase(oldest);
    }
}

UndoCommand* UndoStack::Remove(UndoCommand* command) {
    auto it = std::find_if(undo_.begin(), undo_.end(),
                           [command](const std::unique_ptr<UndoCommand>& c) { return c.get() == command; });
    if (it == undo_.end()) return nullptr;
    UndoCommand* removed = it->release();
    undo_.erase(it);
    if (UndoCommand* inverse = removed->GetInverse()) {
        auto r = std::find_if(redo_.begin(), redo_.end(), [inverse](const std::unique_ptr<UndoCommand>& c) {
            return c.get() == inverse;
        });
        if (r != redo_.end()) {
            r->release();
            redo_.erase(r);
        }
    }
    return removed;
}

void UndoStack::RemoveFor(std::vector<std::unique_ptr<UndoCommand>>& list, kvISceneType* scene) {
    for (auto& command : list) command->Detach(scene);
    list.erase(std::remove_if(
                   list.begin(), list.end(),
                   [](const std::unique_ptr<UndoCommand>& c) { return c->IsClosed() && !c->IsExecutable(); }),
               list.end());
}

void UndoStack::RemoveUndoFor(kvISceneType* scene) { RemoveFor(undo_, scene); }
void UndoStack::RemoveRedoFor(kvISceneType* scene) { RemoveFor(redo_, scene); }

UndoCommand* UndoStack::GetTopUndo() const {
    if (undo_.empty() || !undo_.back()->IsClosed()) return nullptr;
    return undo_.back().get();
}

UndoCommand* UndoStack::GetTopRedo() const { return redo_.empty() ? nullptr : redo_.back().get(); }

}  // namespace kuvo
