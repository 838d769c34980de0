#pragma once
// Undo commands, groups and stacks: the part the workspace and its task thread build on. A task's
// changes are collected in one group; the group is open while its task is queued or running and
// is closed (or dropped when it recorded nothing) by the task thread when the task ends. An open
// group is never executed, never made the top of Undo and never deleted by a clean-up or by the
// stack's limit. The commands that restore pixels, settings and metadata derive from
// UndoCommand.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/interfaces/SceneTypeInterface.h"
#include "basic/simple/String.h"

namespace kuvo {

class UndoCommand {
public:
    // A closed, executable command; holds a reference on the target when there is one.
    UndoCommand(const String& description, kvISceneType* target);
    virtual ~UndoCommand();
    UndoCommand(const UndoCommand&) = delete;
    UndoCommand& operator=(const UndoCommand&) = delete;

    String GetDescription() const { return description_; }
    uint8_t IsExecutable() const { return executable_; }
    uint8_t IsClosed() const { return closed_; }
    void SetClosed(uint8_t closed) { closed_ = closed; }
    kvISceneType* GetTarget() const { return target_; }

    // True when the command changes that scene.
    virtual bool AppliesTo(kvISceneType* scene) const;
    // Forgets the scene (every scene when null): the command lets go of its target and can no
    // longer be executed.
    virtual void Detach(kvISceneType* scene);
    virtual bool Execute() = 0;
    virtual UndoCommand* GetInverse() { return nullptr; }

protected:
    String description_;
    kvISceneType* target_ = nullptr;
    uint8_t executable_ = 1;
    uint8_t closed_ = 1;
};

// The commands of one task, executed in the order added. Starts open and not executable.
class UndoGroup : public UndoCommand {
public:
    explicit UndoGroup(const String& description);
    // Takes ownership of the command; false (the caller keeps it) when the group is closed.
    bool AddCommand(UndoCommand* command);
    size_t GetCommandCount() const { return children_.size(); }
    bool AppliesTo(kvISceneType* scene) const override;
    void Detach(kvISceneType* scene) override;
    bool Execute() override;

private:
    std::vector<std::unique_ptr<UndoCommand>> children_;
};

// Commands oldest first, the last one on top. No lock of its own: the workspace guards its stacks
// with the workspace lock.
class UndoStack {
public:
    explicit UndoStack(uint32_t limit);
    ~UndoStack();
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;

    // Takes ownership. Empties the redo list, then keeps at most limit entries by deleting the
    // oldest closed ones: an open group (a task still queued or running) is never evicted.
    void Push(UndoCommand* command);
    // Takes the command off the undo list (and its inverse off the redo list) and hands it back
    // to the caller; null when it is not on the list.
    UndoCommand* Remove(UndoCommand* command);
    // Detach every command from the scene (every scene when null) and delete those that are then
    // closed and not executable; open groups stay.
    void RemoveUndoFor(kvISceneType* scene);
    void RemoveRedoFor(kvISceneType* scene);
    // The top command when it is closed, else null.
    UndoCommand* GetTopUndo() const;
    UndoCommand* GetTopRedo() const;
    size_t GetUndoCount() const { return undo_.size(); }
    size_t GetRedoCount() const { return redo_.size(); }
    UndoCommand* GetUndoAt(size_t index) const { return index < undo_.size() ? undo_[index].get() : nullptr; }

private:
    static void RemoveFor(std::vector<std::unique_ptr<UndoCommand>>& list, kvISceneType* scene);
    std::vector<std::unique_ptr<UndoCommand>> undo_;
    std::vector<std::unique_ptr<UndoCommand>> redo_;
    uint32_t limit_;
};

}  // namespace kuvo
