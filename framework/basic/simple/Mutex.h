#pragma once
// The Framework's lock: a recursive Win32 mutex and a scoped lock that waits for it a second at
// a time.
#include <windows.h>

#include "object/Object.h"

namespace kuvo {

class PDMutex : public virtual Object {
public:
    // Lock results.
    static constexpr int kAcquired = 0;
    static constexpr int kTimedOut = -1;
    static constexpr int kWaitFailed = -2;  // no usable handle or the wait itself failed
    static constexpr int kAbandoned = -3;   // its owner ended holding it; not acquired

    PDMutex();
    ~PDMutex() override;
    PDMutex(const PDMutex&) = delete;
    PDMutex& operator=(const PDMutex&) = delete;

    // Waits up to the given time; only kAcquired means the caller holds the mutex.
    virtual int Lock(int milliseconds);
    virtual void Unlock();

protected:
    HANDLE handle_;
};

class Mutex : public PDMutex {
public:
    // True only when the mutex was acquired within 1 ms.
    virtual bool TryLock();
};

// Holds a mutex for its own extent. Waits in rounds of 1000 ms until the mutex is held and says
// so to the debugger after every round it had to wait. A mutex whose wait fails outright (no
// handle) is not held and is not released by the destructor.
class AutoLock {
public:
    explicit AutoLock(Mutex* mutex);
    ~AutoLock();
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;
    bool Held() const { return held_; }

private:
    Mutex* mutex_;
    bool held_ = false;
};

}  // namespace kuvo
