/*
 * Runs a subclass's Run on a Win32 thread and controls it by cooperation: Stop and Suspend only
 * set a flag or an event, which the thread notices when it calls IsStopRequested. lock_ guards the
 * changes that Start, Stop, Suspend and Resume make to the handle and the suspend count, while the
 * atomics can be read without it. Started threads are also entered in a process-wide list, which
 * Stop sweeps after its wait.
 */
#include <windows.h>

#include "basic/simple/Exception.h"
#include "basic/simple/Thread.h"

namespace kuvo {

ThreadList& ThreadList::Instance() {
    // Constructed on first use and swept when the program ends.
    static ThreadList list;
    return list;
}

void ThreadList::Add(HANDLE thread) {
    AutoLock guard(&lock_);
    handles_.push_back(thread);
}

size_t ThreadList::Sweep() {
    AutoLock guard(&lock_);
    for (auto it = handles_.begin(); it != handles_.end();) {
        DWORD code = 0;
        if (!GetExitCodeThread(*it, &code)) {
            it = handles_.erase(it);
        } else if (code == STILL_ACTIVE) {
            // Handles of threads still running stay listed for a later sweep.
            ++it;
        } else {
            CloseHandle(*it);
            it = handles_.erase(it);
        }
    }
    return handles_.size();
}

ThreadList::~ThreadList() { Sweep(); }

// The event begins set, so a thread that was never suspended passes its wait at once.
PDThread::PDThread() : resumed_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}

PDThread::~PDThread() {
    state_ = kNotRunning;
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
    threadId_ = 0;
    if (resumed_) CloseHandle(resumed_);
}

uint32_t PDThread::GetThreadId() const { return threadId_; }

DWORD WINAPI PDThread::ThreadStartRoutine(void* parameter) {
    auto* self = static_cast<PDThread*>(parameter);
    // When Run returns true, state_ keeps its value although the thread has ended, and Start does
    // nothing until Stop has reset it.
    if (!self->Run()) self->state_ = kNotRunning;
    return 0;
}

void PDThread::Start() {
    AutoLock guard(&lock_);
    if (state_ != kNotRunning) return;
    if (handle_) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    threadId_ = 0;
    suspendCount_ = 0;
    SetEvent(resumed_);
    // The request is cleared before the thread runs, so a Stop from inside Run is not lost.
    stopRequested_ = false;
    DWORD id = 0;
    // Created suspended so that handle_, threadId_ and state_ are set before Run begins. Otherwise
    // IsStopRequested could miss that it is on its own thread, and a Run that ends at once could
    // have its kNotRunning overwritten by kRunning.
    HANDLE thread = CreateThread(nullptr, 0, &ThreadStartRoutine, this, CREATE_SUSPENDED, &id);
    if (!thread) KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
    handle_ = thread;
    threadId_ = id;
    HANDLE listed = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &listed, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
        ThreadList::Instance().Add(listed);
    state_ = kRunning;
    ResumeThread(thread);
}

void PDThread::Stop() {
    if (state_ == kNotRunning && !handle_) return;
    HANDLE thread;
    {
        AutoLock guard(&lock_);
        if (!handle_) return;
        // Raised before the event is set, so a paused thread that wakes already sees the request.
        stopRequested_ = true;
        // A suspended thread must be able to see the request.
        suspendCount_ = 0;
        SetEvent(resumed_);
        // A thread waiting for its own end would never return; its handle stays open for a later
        // Stop, Start or the destructor.
        if (GetCurrentThreadId() == threadId_) return;
        thread = handle_;
    }
    // Not under the object's lock: the thread may still take it while it shuts down.
    WaitForSingleObject(thread, INFINITE);
    ThreadList::Instance().Sweep();
    AutoLock guard(&lock_);
    // The lock was free during the wait, so the handle is closed only if it is still the one
    // waited for.
    if (handle_ == thread) {
        CloseHandle(handle_);
        handle_ = nullptr;
        threadId_ = 0;
        state_ = kNotRunning;
    }
}

// A negative time becomes 0, since -1 converted to DWORD would be INFINITE.
void PDThread::Sleep(int milliseconds) { ::Sleep(DWORD(milliseconds < 0 ? 0 : milliseconds)); }

void PDThread::Suspend() {
    AutoLock guard(&lock_);
    if (!handle_) return;
    // Suspensions nest: after two calls the first Resume lowers the count to 1 and the thread
    // stays paused; the second sets the event.
    ++suspendCount_;
    ResetEvent(resumed_);
    state_ = kSuspended;
}

void PDThread::Resume() {
    AutoLock guard(&lock_);
    if (state_ == kNotRunning) return;
    if (suspendCount_ > 0) --suspendCount_;
    if (suspendCount_ > 0) {
        state_ = kSuspended;
    } else {
        state_ = kRunning;
        SetEvent(resumed_);
    }
}

int PDThread::GetState() const { return state_; }

void PDThread::SetPriority(int priority) {
    AutoLock guard(&lock_);
    if (handle_ && !SetThreadPriority(handle_, priority))
        KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
}

void PDThread::Yield() { Sleep(0); }

int PDThread::GetPriority() const {
    HANDLE thread = handle_;
    // Without a thread the result is 0, the same value as normal priority.
    if (!thread) return 0;
    int priority = GetThreadPriority(thread);
    if (priority == THREAD_PRIORITY_ERROR_RETURN) KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
    return priority;
}

// Other threads get the flag at once; only the thread itself waits on the event.
bool PDThread::IsStopRequested() {
    if (GetCurrentThreadId() == threadId_) {
        // A suspension takes effect here, at a point where the thread holds nothing.
        while (!stopRequested_ && WaitForSingleObject(resumed_, INFINITE) != WAIT_OBJECT_0) {
        }
    }
    return stopRequested_;
}

}  // namespace kuvo
