#include "ParallelRows.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

#include "basic/simple/Thread.h"

namespace kuvo {
namespace {

constexpr int kMaxThreads = 16;

// What the caller and the workers share for one ForEachRow.
struct RowShare {
    int32_t count = 0;
    const std::function<void(int32_t)>* row = nullptr;
    std::atomic<int32_t> next{0};
    std::atomic<bool> stop{false};
    std::unique_ptr<std::atomic<uint8_t>[]> finished;
    HANDLE rowDone = nullptr;  // auto-reset: a worker finished a row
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
        finished[size_t(i)].store(1, std::memory_order_release);
        return true;
    }
};

class RowWorker : public Thread {
public:
    explicit RowWorker(RowShare* share) : share_(share) {}
    bool Run() override {
        while (share_->RunOne()) SetEvent(share_->rowDone);
        SetEvent(share_->rowDone);
        return false;
    }

private:
    RowShare* share_;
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
    share.rowDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::vector<std::unique_ptr<RowWorker>> workers;
    if (share.rowDone) {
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
            if (!share.finished[size_t(reported)].load(std::memory_order_acquire)) {
                if (share.rowDone)
                    WaitForSingleObject(share.rowDone, 10);
                else
                    Sleep(0);
            }
        }
        if (share.failed) break;
        report();
    }
    share.stop = true;
    for (auto& worker : workers) worker->Stop();
    if (share.rowDone) CloseHandle(share.rowDone);
    if (share.failure) std::rethrow_exception(share.failure);
    return going;
}

}  // namespace kuvo
