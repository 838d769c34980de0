#include "ParallelRows.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "KeptBlocks.h"
#include "basic/simple/Thread.h"

namespace kuvo {
namespace {

constexpr int kMaxThreads = 16;

// Polls `ready` for a short while (a fifth of a millisecond at most); true when it answered true.
// A thread that sleeps on a condition variable is woken by the system, and under some hosts (a
// virtual machine, a host whose waits go through a server) a wake takes tens of microseconds, as
// much as a small operation's rows: the threads wait a little awake first, since the next
// operation (or the last row) mostly comes within that time.
template <class F>
bool SpinFor(F ready) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG limit = frequency.QuadPart / 5000;
    for (int i = 0;; ++i) {
        if (ready()) return true;
        YieldProcessor();
        if ((i & 63) == 63) {
            QueryPerformanceCounter(&now);
            if (now.QuadPart - start.QuadPart > limit) return false;
        }
    }
}

// What the caller and the workers share for one ForEachRow.
struct RowShare {
    int32_t count = 0;
    const std::function<void(int32_t)>* row = nullptr;
    std::atomic<int32_t> next{0};
    std::atomic<bool> stop{false};
    std::unique_ptr<std::atomic<uint8_t>[]> finished;
    // The caller waits for a row on a condition variable of the process's own, never on an object
    // of the system: under some hosts each wait, wake, creation and closing of those is a round
    // trip to a server, a tenth of a millisecond and more on a busy machine. The caller says it
    // waits and looks at the rows under the lock; a worker wakes it under the same lock, so that
    // no wake is lost between the look and the sleep.
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE rowDone = CONDITION_VARIABLE_INIT;
    std::atomic<bool> waiting{false};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};

    // Takes and runs rows until none is left; false when there was none to take.
    bool RunOne() {
        if (stop.load(std::memory_order_relaxed)) return false;
        const int32_t i = next.fetch_add(1);
        if (i >= count) return false;
        try {
            (*row)(i);
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
            stop = true;
        }
        finished[size_t(i)].store(1, std::memory_order_seq_cst);
        return true;
    }
    // After a row, or as a worker leaves: wakes the caller if it waits.
    void Wake() {
        if (!waiting.load(std::memory_order_seq_cst) || !waiting.exchange(false)) return;
        AcquireSRWLockExclusive(&lock);
        ReleaseSRWLockExclusive(&lock);
        WakeConditionVariable(&rowDone);
    }
    // The caller, with nothing left to take: sleeps until a worker finishes a row, unless row
    // `row` is finished already (ten milliseconds at most, a guard against a lost wake).
    void WaitFor(int32_t row) {
        if (SpinFor([&] { return finished[size_t(row)].load(std::memory_order_acquire) || failed.load(); }))
            return;
        AcquireSRWLockExclusive(&lock);
        waiting.store(true, std::memory_order_seq_cst);
        if (!finished[size_t(row)].load(std::memory_order_seq_cst) && !failed.load())
            SleepConditionVariableSRW(&rowDone, &lock, 10, 0);
        waiting.store(false, std::memory_order_relaxed);
        ReleaseSRWLockExclusive(&lock);
    }
};

class RowWorker : public Thread {
public:
    explicit RowWorker(RowShare* share) : share_(share) {}
    bool Run() override {
        while (share_->RunOne()) share_->Wake();
        share_->Wake();
        return false;
    }

private:
    RowShare* share_;
};

// Threads kept for the operations of this module (each library that links these rows has its
// own): starting and ending threads costs milliseconds a call on some hosts, more than a small
// conversion takes. A worker waits for the next operation and ends after a second without one.
// Each worker holds a reference to the module its code lives in and drops it as it ends
// (FreeLibraryAndExitThread), so the module cannot be unloaded under it. One operation at a time
// uses the pool; another one meanwhile (from another thread, or a row's own rows) starts threads
// of its own as before.
class RowPool {
public:
    static RowPool& Instance() {
        static RowPool* pool = new RowPool();  // never destroyed: workers may outlive the statics
        return *pool;
    }

    // Takes the pool for one operation; false when another operation has it.
    bool TryTake() { return !taken_.exchange(true, std::memory_order_acquire); }

    // Hands `share` to up to `helpers` workers, starting workers that are missing. Returns how
    // many workers are waiting or running for it (0 when none could be started).
    int Begin(RowShare* share, int helpers) {
        AcquireSRWLockExclusive(&lock_);
        while (workers_ < helpers && StartWorker()) ++workers_;
        // New workers are waiting before the operation is handed out, as every worker is after
        // its first: the rows are shared from the first operation on.
        while (serving_ < workers_) SleepConditionVariableSRW(&started_, &lock_, INFINITE, 0);
        share_ = share;
        wanted_ = std::min(helpers, workers_);
        joined_ = 0;
        ++generation_;
        published_.store(generation_, std::memory_order_release);
        const int n = wanted_;
        ReleaseSRWLockExclusive(&lock_);
        if (n > 0) WakeAllConditionVariable(&wake_);
        return n;
    }

    // Closes the operation: no worker joins it any more, and those that did have left it.
    void End() {
        AcquireSRWLockExclusive(&lock_);
        share_ = nullptr;
        if (active_ > 0) {
            ReleaseSRWLockExclusive(&lock_);
            SpinFor([&] { return activeNow_.load(std::memory_order_acquire) == 0; });
            AcquireSRWLockExclusive(&lock_);
        }
        while (active_ > 0) SleepConditionVariableSRW(&idle_, &lock_, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock_);
        taken_.store(false, std::memory_order_release);
    }

private:
    RowPool() {
        InitializeSRWLock(&lock_);
        InitializeConditionVariable(&wake_);
        InitializeConditionVariable(&idle_);
        InitializeConditionVariable(&started_);
    }

    bool StartWorker() {
        HMODULE module = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(&RowPool::Main), &module))
            return false;
        auto* start = new (std::nothrow) std::pair<RowPool*, HMODULE>(this, module);
        HANDLE thread = start ? CreateThread(nullptr, 0, &RowPool::Main, start, 0, nullptr) : nullptr;
        if (!thread) {
            delete start;
            FreeLibrary(module);
            return false;
        }
        CloseHandle(thread);
        return true;
    }

    static DWORD WINAPI Main(void* parameter) {
        auto* start = static_cast<std::pair<RowPool*, HMODULE>*>(parameter);
        RowPool* pool = start->first;
        const HMODULE module = start->second;
        delete start;
        pool->Serve();
        FreeLibraryAndExitThread(module, 0);
        return 0;
    }

    // Runs the rows of each operation it joins; returns after a second without one.
    void Serve() {
        AcquireSRWLockExclusive(&lock_);
        uint64_t seen = generation_;
        ++serving_;
        WakeAllConditionVariable(&started_);
        for (;;) {
            if (generation_ == seen) {
                // Awake for a moment first: the next operation mostly follows within it.
                ReleaseSRWLockExclusive(&lock_);
                SpinFor([&] { return published_.load(std::memory_order_acquire) != seen; });
                AcquireSRWLockExclusive(&lock_);
            }
            while (generation_ == seen) {
                if (!SleepConditionVariableSRW(&wake_, &lock_, 1000, 0) && generation_ == seen) {
                    --workers_;
                    --serving_;
                    const bool last = workers_ == 0;
                    ReleaseSRWLockExclusive(&lock_);
                    // The module's operations have paused for a second: the blocks kept since
                    // go back to the system (they are made again when work comes back).
                    if (last) kept::ReleaseKeptFor(500);
                    return;
                }
            }
            seen = generation_;
            if (!share_ || joined_ >= wanted_) continue;
            ++joined_;
            ++active_;
            activeNow_.store(active_, std::memory_order_release);
            RowShare* share = share_;
            ReleaseSRWLockExclusive(&lock_);
            while (share->RunOne()) share->Wake();
            share->Wake();
            AcquireSRWLockExclusive(&lock_);
            activeNow_.store(--active_, std::memory_order_release);
            if (active_ == 0) WakeAllConditionVariable(&idle_);
        }
    }

    std::atomic<bool> taken_{false};
    // What the waits awake poll without the lock: generation_ and active_ as last stored.
    std::atomic<uint64_t> published_{0};
    std::atomic<int> activeNow_{0};
    SRWLOCK lock_;
    CONDITION_VARIABLE wake_;     // a new operation
    CONDITION_VARIABLE idle_;     // the last worker left an operation
    CONDITION_VARIABLE started_;  // a new worker waits for operations
    // Guarded by lock_:
    int workers_ = 0;  // started and not ended
    int serving_ = 0;  // of those, the ones that wait for or run operations
    uint64_t generation_ = 0;
    RowShare* share_ = nullptr;
    int wanted_ = 0;
    int joined_ = 0;
    int active_ = 0;
};

}  // namespace

int WorkerThreads() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    int n = 0;
    for (DWORD_PTR m = process; m; m &= m - 1) ++n;
    return std::clamp(n, 1, kMaxThreads);
}

bool ForEachRow(int32_t count, const std::function<void(int32_t)>& row,
                const std::function<bool(int32_t)>& done, int64_t pixels) {
    if (count <= 0) return true;
    const int threads = WorthThreads(pixels) ? std::min<int>(WorkerThreads(), count) : 1;
    if (threads <= 1) {
        for (int32_t i = 0; i < count; ++i) {
            row(i);
            if (done && !done(i)) return false;
        }
        return true;
    }

    RowShare share;
    share.count = count;
    share.row = &row;
    share.finished.reset(new std::atomic<uint8_t>[size_t(count)]);
    for (int32_t i = 0; i < count; ++i) share.finished[size_t(i)].store(0, std::memory_order_relaxed);
    std::vector<std::unique_ptr<RowWorker>> workers;
    RowPool* pool = RowPool::Instance().TryTake() ? &RowPool::Instance() : nullptr;
    // However the caller's part ends (a failed row, a report that throws), every worker has left
    // the rows before the share goes.
    struct Release {
        RowShare& share;
        RowPool* pool;
        std::vector<std::unique_ptr<RowWorker>>& workers;
        void Finish() {
            share.stop = true;
            if (pool) pool->End();
            pool = nullptr;
            for (auto& worker : workers) worker->Stop();
            workers.clear();
        }
        ~Release() { Finish(); }
    } release{share, pool, workers};
    if (pool) pool->Begin(&share, threads - 1);
    if (!pool) {
        for (int t = 1; t < threads; ++t) {
            auto worker = std::make_unique<RowWorker>(&share);
            try {
                worker->Start();
            } catch (...) {
                break;  // fewer workers: the caller's thread takes their rows
            }
            workers.push_back(std::move(worker));
        }
    }

    // The caller works too, and reports every row as soon as it and all rows before it are done.
    int32_t reported = 0;
    bool going = true;
    auto report = [&]() {
        while (going && reported < count &&
               share.finished[size_t(reported)].load(std::memory_order_acquire)) {
            if (!share.failed && done && !done(reported)) {
                going = false;
                share.stop = true;
            }
            ++reported;
        }
    };
    while (going && reported < count) {
        if (!share.RunOne()) {
            // Nothing left to take: wait for the workers' rows.
            if (share.failed) break;
            share.WaitFor(reported);
        }
        if (share.failed) break;
        report();
    }
    release.Finish();  // before the failure is read: a worker may be storing it
    if (share.failure) std::rethrow_exception(share.failure);
    return going;
}

void ForEachBlock(int32_t count, size_t rowBytes, const std::function<void(int32_t, int32_t)>& block,
                  size_t blockBytes) {
    if (count <= 0) return;
    const int64_t bytes = int64_t(rowBytes) * count;
    const int32_t grain =
        int32_t(std::clamp<size_t>(rowBytes ? blockBytes / rowBytes : size_t(count), 1, size_t(count)));
    const int32_t blocks = (count - 1) / grain + 1;
    // A pixel's worth of work here is a few bytes: the bytes stand for the pixels.
    ForEachRow(
        blocks, [&](int32_t b) { block(b * grain, std::min(count, (b + 1) * grain)); }, nullptr, bytes / 4);
}

}  // namespace kuvo
