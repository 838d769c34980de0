/*
 * Moves pairs of opposite commands between an undo list and a redo list, and runs them without
 * holding the stack's lock. A list entry owns one half of a pair and reaches the other through a
 * raw pointer, so destruction and detaching cut that link before following it. Undo and Redo take
 * the top entry off its list, obtain its inverse, execute it and pass the pair to Return, which
 * uses the push counter and the noted scenes to learn what changed meanwhile. A closed command
 * that can no longer execute is dead and gets dropped; an open group stays.
 */
#include "core/Undo.h"

#include <algorithm>

namespace kuvo {

namespace {

uint64_t NowMilliseconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100-nanosecond steps, so 10,000 of them make one millisecond.
    return ((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000;
}

}  // namespace

UndoCommand::UndoCommand(const String& description, kvISceneType* target)
    : description_(description),
      target_(ComPtr<kvISceneType>::Share(target)),
      creationTime_(NowMilliseconds()) {}

UndoCommand::~UndoCommand() {
    target_.Reset();
    if (UndoCommand* partner = inverse_) {
        // The link is cut first; otherwise the partner's destructor would find this command and
        // delete it a second time.
        Unlink();
        delete partner;
    }
}

void UndoCommand::Link(UndoCommand* inverse) {
    inverse_ = inverse;
    if (inverse) inverse->inverse_ = this;
}

void UndoCommand::Unlink() {
    if (inverse_ && inverse_->inverse_ == this) inverse_->inverse_ = nullptr;
    inverse_ = nullptr;
}

bool UndoCommand::AppliesTo(kvISceneType* scene) const { return target_.Get() == scene; }

void UndoCommand::DetachBase(kvISceneType* scene) {
    if (scene && scene != target_.Get()) return;
    // Unlinked while the partner detaches, so that its own detaching does not come back here
    // without end; linked again afterwards, so that the two still die together.
    if (UndoCommand* partner = inverse_) {
        Unlink();
        partner->Detach(scene);
        Link(partner);
    }
    target_.Reset();
    executable_ = 0;
}

void UndoCommand::Detach(kvISceneType* scene) { DetachBase(scene); }

UndoGroup::UndoGroup(const String& description) : UndoCommand(description, nullptr) {
    executable_ = 0;
    closed_ = 0;
}

UndoGroup::~UndoGroup() {
    // The children's partners are the children of the inverse group, which deletes them itself.
    if (inverse_)
        for (auto& child : children_) child->Unlink();
    // The children go before the base destructor deletes the inverse group, whose own children no
    // longer point at them by then.
    children_.clear();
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
    for (auto it = children_.begin(); it != children_.end();) {
        if (!(*it)->IsClosed() || (*it)->IsExecutable()) {
            ++it;
            continue;
        }
        // With an inverse group the child goes together with its partner, a child of that group,
        // when that group is detached below.
        UndoCommand* child = it->release();
        it = children_.erase(it);
        if (!inverse_ || !child->GetLinkedInverse()) delete child;
    }
    // With the link cut, the partner group sees no inverse and deletes its own dead children; each
    // of those deletes the child released above.
    if (UndoCommand* partner = inverse_) {
        Unlink();
        partner->Detach(scene);
        Link(partner);
    }
    // Worked out afresh, since children on other scenes survive: a group that changed scenes S and
    // T stays executable for T after S is detached.
    executable_ = 0;
    for (const auto& child : children_)
        if (child->IsExecutable()) executable_ = 1;
}

bool UndoGroup::Execute() {
    if (!closed_ || !executable_) return false;
    bool all = true;
    // Execute stands before the && so that a failing child does not keep the later ones from
    // running; the result is still false.
    for (auto& child : children_) all = child->Execute() && all;
    return all;
}

// Every child's inverse is made before any child executes, so all of them capture the state before
// the group runs. Children that cannot be inverted are left out, and the new group is closed
// because Execute refuses an open one.
UndoCommand* UndoGroup::GetInverse() {
    if (!inverse_) {
        auto inverse = std::make_unique<UndoGroup>(description_);
        for (auto& child : children_) {
            UndoCommand* partner = child->GetInverse();
            if (partner) inverse->AddCommand(partner);
        }
        inverse->SetClosed(1);
        Link(inverse.release());
    }
    Link(inverse_);
    return inverse_;
}

UndoStack::UndoStack(uint32_t limit, Mutex* lock) : lock_(lock ? lock : &ownLock_), limit_(limit) {}

UndoStack::~UndoStack() {
    RemoveUndoFor(nullptr);
    RemoveRedoFor(nullptr);
    undo_.clear();
    redo_.clear();
}

// With a limit of 2, the list closed A, open G, closed B, closed C loses A and then B, leaving G
// and C. The list may stay above the limit when too few entries are closed.
void UndoStack::Evict() {
    while (undo_.size() > limit_) {
        auto oldest = std::find_if(undo_.begin(), undo_.end(),
                                   [](const std::unique_ptr<UndoCommand>& c) { return c->IsClosed() != 0; });
        if (oldest == undo_.end()) break;  // only open groups: they stay until their tasks end
        undo_.erase(oldest);
    }
}

void UndoStack::Push(UndoCommand* command) {
    if (!command) return;
    AutoLock lock(lock_);
    // Undo and Redo note this count when they start; Return takes the difference as the number of
    // pushes made meanwhile.
    ++pushCount_;
    // Not a scene going away: the command of an Undo or Redo now running stays executable.
    RemoveFor(redo_, nullptr);
    redo_.clear();
    undo_.emplace_back(command);
    Evict();
}

void UndoStack::Undo() {
    UndoCommand* top;
    uint64_t pushes;
    {
        AutoLock lock(lock_);
        if (running_) return;
        top = GetTopUndo();
        if (!top) return;
        // From here until Return the command is on neither list and only this function holds it;
        // running_ turns away a second Undo or Redo in that time.
        undo_.back().release();
        undo_.pop_back();
        running_ = true;
        detachedAll_ = false;
        detached_.clear();
        pushes = pushCount_;
    }
    // The inverse captures the present state before the command puts the old one back; the
    // pair then lives in the redo list's entry.
    UndoCommand* inverse = top->GetInverse();
    top->Execute();
    std::unique_ptr<UndoCommand> gone;
    {
        AutoLock lock(lock_);
        running_ = false;
        if (inverse)
            gone = Return(std::unique_ptr<UndoCommand>(inverse), true, pushes);
        else
            gone.reset(top);
    }
    gone.reset();  // its scene references go outside the lock
}

void UndoStack::Redo() {
    UndoCommand* q;
    uint64_t pushes;
    {
        AutoLock lock(lock_);
        if (running_ || redo_.empty()) return;
        q = redo_.back().release();
        redo_.pop_back();
        running_ = true;
        detachedAll_ = false;
        detached_.clear();
        pushes = pushCount_;
    }
    UndoCommand* partner = q->GetInverse();
    q->Execute();
    std::unique_ptr<UndoCommand> gone;
    {
        AutoLock lock(lock_);
        running_ = false;
        // The entry owns the pair through either command: the one that goes back to the undo list.
        gone = Return(std::unique_ptr<UndoCommand>(partner ? partner : q), false, pushes);
    }
    gone.reset();
}

std::unique_ptr<UndoCommand> UndoStack::Return(std::unique_ptr<UndoCommand> entry, bool toRedo,
                                               uint64_t pushes) {
    // Detaching comes before the test below, so a pair whose scenes were all closed meanwhile is
    // handed back for deletion instead of being listed.
    if (detachedAll_) entry->Detach(nullptr);
    for (kvISceneType* scene : detached_) entry->Detach(scene);
    detached_.clear();
    detachedAll_ = false;
    if (entry->IsClosed() && !entry->IsExecutable()) return entry;
    const uint64_t since = pushCount_ - pushes;
    if (toRedo) {
        if (since) return entry;
        redo_.push_back(std::move(entry));
        return nullptr;
    }
    // If the count was 5 at the start and is 6 now, the entry goes below the one newest command:
    // A, B, C becomes A, B, entry, C. The minimum keeps the position inside the list when clean-up
    // or eviction has made it shorter than the number of pushes.
    const size_t below = size_t(std::min<uint64_t>(since, undo_.size()));
    undo_.insert(undo_.end() - ptrdiff_t(below), std::move(entry));
    Evict();
    return nullptr;
}

UndoCommand* UndoStack::Remove(UndoCommand* command) {
    auto it = std::find_if(undo_.begin(), undo_.end(),
                           [command](const std::unique_ptr<UndoCommand>& c) { return c.get() == command; });
    if (it == undo_.end()) return nullptr;
    UndoCommand* removed = it->release();
    undo_.erase(it);
    if (UndoCommand* inverse = removed->GetLinkedInverse()) {
        auto r = std::find_if(redo_.begin(), redo_.end(), [inverse](const std::unique_ptr<UndoCommand>& c) {
            return c.get() == inverse;
        });
        if (r != redo_.end()) {
            // Released, not deleted: deleting the inverse would also delete the command about to
            // be returned. The caller now owns both through the pair.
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

// The command being run is on neither list, so RemoveFor cannot reach it; the scene is remembered
// here for Return instead.
void UndoStack::NoteDetached(kvISceneType* scene) {
    if (!running_) return;
    if (scene)
        detached_.push_back(scene);
    else
        detachedAll_ = true;
}

void UndoStack::RemoveUndoFor(kvISceneType* scene) {
    NoteDetached(scene);
    RemoveFor(undo_, scene);
}

void UndoStack::RemoveRedoFor(kvISceneType* scene) {
    NoteDetached(scene);
    RemoveFor(redo_, scene);
}

UndoCommand* UndoStack::GetTopUndo() const {
    // An open group on top hides the closed commands beneath it, so Undo does nothing until that
    // group is closed or removed.
    if (undo_.empty() || !undo_.back()->IsClosed()) return nullptr;
    return undo_.back().get();
}

UndoCommand* UndoStack::GetTopRedo() const { return redo_.empty() ? nullptr : redo_.back().get(); }

}  // namespace kuvo
