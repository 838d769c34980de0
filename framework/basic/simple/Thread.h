#pragma once
// The Framework's thread: owns one Win32 thread and runs a subclass's Run on it.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "basic/simple/Mutex.h"

// winbase.h defines Yield away; the thread class has an operation of that name.
#ifdef Yield
#undef Yield
#endif

namespace kuvo {

class PDThread : public virtual Object {
public:
    enum State { kRunning = 0, kSuspended = 1, kNotRunning = 2 };

    PDThread();
    // Does not stop the thread: a subclass whose thread may still run calls Stop first.
    ~PDThread() override;
    PDThread(const PDThread&) = delete;
    PDThread& operator=(const PDThread&) = delete;

    virtual uint32_t GetThreadId() const;
    // Starts the thread when it is not running; otherwise does nothing. Throws OSException when
    // the thread cannot be created.
    virtual void Start();
    // Asks the thread to stop and waits until Run has returned. Called on the thread itself it
    // only raises the request.
    virtual void Stop();
    virtual void Sleep(int milliseconds);
    // Suspension is cooperative: the thread pauses at its next IsStopRequested, never while it is
    // inside a lock or an allocation, so resuming or stopping it cannot deadlock.
    virtual void Suspend();
    virtual void Resume();
    virtual int GetState() const;
    virtual void SetPriority(int priority);
    virtual void Yield();
    virtual int GetPriority() const;
    // Run polls this often. On the thread itself it is also where a suspension takes effect.
    virtual bool IsStopRequested();
    // The thread's body. Returning false marks the thread not running; true leaves it running
    // until Stop.
    virtual bool Run() = 0;

private:
    static DWORD WINAPI ThreadStartRoutine(void* parameter);

    std::atomic<bool> stopRequested_{false};
    std::atomic<uint32_t> threadId_{0};
    HANDLE handle_ = nullptr;
    std::atomic<int> state_{kNotRunning};
    Mutex lock_;
    int suspendCount_ = 0;  // guarded by lock_
    HANDLE resumed_;        // manual-reset event, set while suspendCount_ is 0
};

class Thread : public PDThread {};

// Handles of every thread started through Start, swept of ended threads by Stop and at exit.
// Each entry is the list's own duplicate, so reaping never closes a handle an object still uses.
class ThreadList {
public:
    static ThreadList& Instance();
    void Add(HANDLE thread);
    // Closes and removes the handles of ended threads; a handle whose exit code cannot be read is
    // dropped without closing. Returns the number of handles left.
    size_t Sweep();
    ~ThreadList();

private:
    ThreadList() = default;
    Mutex lock_;
    std::vector<HANDLE> handles_;
};

}  // namespace kuvo
