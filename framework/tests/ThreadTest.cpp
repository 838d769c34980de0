/*
 * Drives a thread class through a Worker whose loop publishes its progress in atomics, while the
 * test thread starts, stops, suspends and resumes it. Where progress depends on the scheduler, the
 * tests poll those atomics or the thread's state with WaitFor before they check anything.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "basic/simple/Exception.h"
#include "basic/simple/Thread.h"

namespace {

using kuvo::PDThread;

// Counts its rounds until asked to stop; what Run answers at the end is configurable.
class Worker : public kuvo::Thread {
public:
    explicit Worker(bool answer = false) : answer_(answer) {}
    // Ends the thread while the atomics and this Run still exist; it also covers a test left early
    // by a failed ASSERT.
    ~Worker() override { Stop(); }
    bool Run() override {
        ++starts;
        while (!IsStopRequested() && !finish) {
            ++rounds;
            if (stopFromInside) {
                Stop();  // only raises the request
                // Written after Stop has returned, so any value other than -1 also shows that the
                // call came back on the worker's own thread.
                stateAfterOwnStop = GetState();
            }
            Sleep(1);
        }
        // False lets the state fall to kNotRunning unaided; true keeps it at kRunning until Stop
        // is called from outside.
        return answer_;
    }
    std::atomic<int> starts{0}, rounds{0};
    std::atomic<bool> finish{false}, stopFromInside{false};
    std::atomic<int> stateAfterOwnStop{-1};

private:
    bool answer_;
};

// ms counts rounds of Sleep(1), so the real limit can be longer. The condition is tried once more
// after the last sleep.
template <class F>
bool WaitFor(F condition, int ms = 2000) {
    for (int i = 0; i < ms; ++i) {
        if (condition()) return true;
        Sleep(1);
    }
    return condition();
}

TEST(ThreadTest, StartStopAndRestart) {
    Worker w;
    EXPECT_EQ(w.GetState(), PDThread::kNotRunning);
    w.Stop();  // never started: returns at once
    w.Start();
    EXPECT_EQ(w.GetState(), PDThread::kRunning);
    EXPECT_NE(w.GetThreadId(), 0u);
    w.Start();  // already running: no second thread
    // Run has surely been entered after this wait; without it, Stop might come before starts
    // reaches 1.
    ASSERT_TRUE(WaitFor([&] { return w.rounds > 3; }));
    w.Stop();
    EXPECT_EQ(w.GetState(), PDThread::kNotRunning);
    EXPECT_EQ(w.GetThreadId(), 0u);
    EXPECT_EQ(w.starts.load(), 1);
    w.Start();
    ASSERT_TRUE(WaitFor([&] { return w.starts == 2; }));
    w.Stop();
}

TEST(ThreadTest, RunEndingByItself) {
    Worker ends(false);
    // Set before Start, so the loop body is skipped and Run returns at once.
    ends.finish = true;
    ends.Start();
    ASSERT_TRUE(WaitFor([&] { return ends.GetState() == PDThread::kNotRunning; }));

    Worker staysRunning(true);
    staysRunning.finish = true;
    staysRunning.Start();
    ASSERT_TRUE(WaitFor([&] { return staysRunning.starts == 1; }));
    // starts is raised on entry, so Run may still be returning; the pause lets that finish before
    // the state is read.
    Sleep(20);
    EXPECT_EQ(staysRunning.GetState(), PDThread::kRunning);  // until Stop reaps it
    staysRunning.Stop();
    EXPECT_EQ(staysRunning.GetState(), PDThread::kNotRunning);
}

TEST(ThreadTest, StopFromInsideDoesNotWait) {
    Worker w(true);
    w.stopFromInside = true;
    w.Start();
    ASSERT_TRUE(WaitFor([&] { return w.stateAfterOwnStop != -1; }));
    EXPECT_EQ(w.stateAfterOwnStop.load(), PDThread::kRunning);
    w.Stop();
    // Round 1 raises the request and the next poll ends the loop, so a second round would mean the
    // request was missed.
    EXPECT_EQ(w.rounds.load(), 1);
}

TEST(ThreadTest, SuspendResumeAndStopWhileSuspended) {
    Worker w;
    w.Start();
    ASSERT_TRUE(WaitFor([&] { return w.rounds > 0; }));
    w.Suspend();
    w.Suspend();
    EXPECT_EQ(w.GetState(), PDThread::kSuspended);
    Sleep(20);
    int frozen = w.rounds;
    Sleep(30);
    EXPECT_LE(w.rounds - frozen, 1);  // it pauses at its next poll
    w.Resume();
    EXPECT_EQ(w.GetState(), PDThread::kSuspended);  // suspended twice
    w.Resume();
    EXPECT_EQ(w.GetState(), PDThread::kRunning);
    // Three rounds beyond frozen exceed the single late one tolerated above, so the loop must
    // really be running again.
    ASSERT_TRUE(WaitFor([&] { return w.rounds > frozen + 3; }));
    w.Suspend();
    w.Stop();  // resumes it so that it can end
    EXPECT_EQ(w.GetState(), PDThread::kNotRunning);
}

TEST(ThreadTest, PrioritiesAndTheirFailures) {
    Worker w;
    EXPECT_EQ(w.GetPriority(), 0);           // no thread
    w.SetPriority(THREAD_PRIORITY_HIGHEST);  // no thread: nothing happens
    w.Start();
    w.SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(w.GetPriority(), THREAD_PRIORITY_BELOW_NORMAL);
    try {
        w.SetPriority(12345);
        ADD_FAILURE() << "an invalid priority must throw";
    } catch (const kuvo::OSException& e) {
        EXPECT_EQ(e.sourceFile, "simple\\win\\PDThread");
        EXPECT_NE(e.systemError, 0);
    }
    w.Stop();
}

}  // namespace
