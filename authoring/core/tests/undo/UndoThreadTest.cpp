// The undo stack's locked entry: the Edit menu undoes and redoes on the user-interface thread
// while the task thread pushes its groups. Push, Undo and Redo take the stack's lock; the
// commands run outside it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/Undo.h"

namespace kuvo::testing {
namespace {

// A command with a partner made on demand; counts the commands alive, runs a hook once when it
// executes and checks, while it executes, that another thread can take the stack's lock.
class ProbeCommand : public UndoCommand {
public:
    struct Shared {
        Mutex* lock = nullptr;
        std::atomic<int> alive{0};
        std::atomic<int> executed{0};
        std::atomic<int> executedUnderLock{0};
        bool probeLock = false;
        std::function<void()> onExecute;
    };
    ProbeCommand(Shared& shared, int value) : UndoCommand("probe", nullptr), shared_(shared), value_(value) {
        ++shared_.alive;
    }
    ~ProbeCommand() override { --shared_.alive; }
    bool Execute() override {
        ++shared_.executed;
        if (shared_.probeLock) {
            bool free = false;
            std::thread other([&] {
                free = shared_.lock->TryLock();
                if (free) shared_.lock->Unlock();
            });
            other.join();
            if (!free) ++shared_.executedUnderLock;
        }
        if (shared_.onExecute) {
            auto hook = std::move(shared_.onExecute);
            shared_.onExecute = nullptr;
            hook();
        }
        return true;
    }
    UndoCommand* GetInverse() override {
        if (!inverse_) Link(new ProbeCommand(shared_, -value_));
        return inverse_;
    }

private:
    Shared& shared_;
    int value_;
};

// The commands the stack's lists own: each entry and its partner.
int Owned(const UndoStack& stack) {
    int owned = 0;
    for (size_t i = 0; i < stack.GetUndoCount(); ++i) owned += stack.GetUndoAt(i)->GetLinkedInverse() ? 2 : 1;
    owned += int(stack.GetRedoCount()) * 2;
    return owned;
}

class UndoThreads : public ::testing::Test {
protected:
    UndoThreads() { shared.lock = &lock; }
    // A push from another thread, waited for: it deadlocks if the caller holds the lock.
    void PushFromTask(UndoStack& stack, UndoCommand* command) {
        std::thread task([&] { stack.Push(command); });
        task.join();
    }
    Mutex lock;
    ProbeCommand::Shared shared;
};

TEST_F(UndoThreads, UndoAndRedoRunTheirCommandsOutsideTheLockAndMoveThePair) {
    shared.probeLock = true;
    {
        UndoStack stack(10, &lock);
        auto* command = new ProbeCommand(shared, 1);
        stack.Push(command);
        stack.Undo();
        EXPECT_EQ(stack.GetUndoCount(), 0u);
        ASSERT_EQ(stack.GetRedoCount(), 1u);
        EXPECT_EQ(stack.GetTopRedo(), command->GetLinkedInverse());
        stack.Redo();
        ASSERT_EQ(stack.GetUndoCount(), 1u);
        EXPECT_EQ(stack.GetTopUndo(), command);
        EXPECT_EQ(stack.GetRedoCount(), 0u);
        EXPECT_EQ(shared.executed, 2);
        EXPECT_EQ(shared.executedUnderLock, 0);
    }
    EXPECT_EQ(shared.alive, 0);
}

TEST_F(UndoThreads, APushDuringAnUndoGoesOnTopAndTheUndonePairIsNotOfferedForRedo) {
    UndoStack stack(10, &lock);
    auto* below = new ProbeCommand(shared, 1);
    auto* undone = new ProbeCommand(shared, 2);
    stack.Push(below);
    stack.Push(undone);
    auto* pushed = new ProbeCommand(shared, 3);
    shared.onExecute = [&] { PushFromTask(stack, pushed); };
    stack.Undo();
    ASSERT_EQ(stack.GetUndoCount(), 2u);
    EXPECT_EQ(stack.GetUndoAt(0), below);
    EXPECT_EQ(stack.GetUndoAt(1), pushed);
    // A push empties the redo list: the pair undone meanwhile went with it.
    EXPECT_EQ(stack.GetRedoCount(), 0u);
    EXPECT_EQ(shared.alive, 2);
}

TEST_F(UndoThreads, APushDuringARedoStaysOnTopOfTheRedoneCommand) {
    UndoStack stack(10, &lock);
    auto* redone = new ProbeCommand(shared, 1);
    stack.Push(redone);
    stack.Undo();
    auto* pushed = new ProbeCommand(shared, 2);
    shared.onExecute = [&] { PushFromTask(stack, pushed); };
    stack.Redo();
    ASSERT_EQ(stack.GetUndoCount(), 2u);
    EXPECT_EQ(stack.GetUndoAt(0), redone);
    EXPECT_EQ(stack.GetUndoAt(1), pushed);
    EXPECT_EQ(stack.GetRedoCount(), 0u);
    EXPECT_EQ(Owned(stack), shared.alive.load());
}

TEST_F(UndoThreads, ATaskThreadPushingWhileTheUserUndoesAndRedoesLosesNothing) {
    {
        UndoStack stack(16, &lock);
        stack.Push(new ProbeCommand(shared, 1));
        std::atomic<bool> done{false};
        std::thread task([&] {
            for (int i = 0; i < 2000; ++i) stack.Push(new ProbeCommand(shared, 100 + i));
            done = true;
        });
        int rounds = 0;
        while (!done || rounds < 100) {
            stack.Undo();
            stack.Undo();
            stack.Redo();
            ++rounds;
        }
        task.join();
        AutoLock hold(&lock);
        EXPECT_LE(stack.GetUndoCount(), 16u);
        // Every command alive is owned by a list entry: none leaked, none deleted twice.
        EXPECT_EQ(Owned(stack), shared.alive.load());
    }
    EXPECT_EQ(shared.alive, 0);
}

}  // namespace
}  // namespace kuvo::testing
