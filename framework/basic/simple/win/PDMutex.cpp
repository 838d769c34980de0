#include "basic/simple/Mutex.h"

namespace kuvo {

PDMutex::PDMutex() : handle_(CreateMutexA(nullptr, FALSE, nullptr)) {}

PDMutex::~PDMutex() {
    if (handle_) CloseHandle(handle_);
}

int PDMutex::Lock(int milliseconds) {
    if (!handle_) return kWaitFailed;
    switch (WaitForSingleObject(handle_, static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds))) {
        case WAIT_OBJECT_0:
            return kAcquired;
        case WAIT_TIMEOUT:
            return kTimedOut;
        case WAIT_ABANDONED:
            // Ownership came to us from a thread that died holding it; what it guarded may be half
            // changed. Give it back and tell the caller, who may wait again.
            ReleaseMutex(handle_);
            return kAbandoned;
        default:
            return kWaitFailed;
    }
}

void PDMutex::Unlock() {
    if (handle_) ReleaseMutex(handle_);
}

bool Mutex::TryLock() { return Lock(1) == kAcquired; }

AutoLock::AutoLock(Mutex* mutex) : mutex_(mutex) {
    if (!mutex_) return;
    for (;;) {
        int r = mutex_->Lock(1000);
        if (r == PDMutex::kAcquired) {
            held_ = true;
            return;
        }
        if (r == PDMutex::kAbandoned) {
            OutputDebugStringA("AutoLock - Mutex abandoned\n");
            continue;
        }
        if (r != PDMutex::kTimedOut) {
            OutputDebugStringA("AutoLock - Mutex wait failed\n");
            return;
        }
        OutputDebugStringA("AutoLock - Mutex locked\n");
    }
}

AutoLock::~AutoLock() {
    if (held_) mutex_->Unlock();
}

}  // namespace kuvo
