// Rows shared out to worker threads: each runs once, the reports come in row order on the
// caller's thread, a stop ends the run, and a failure of a row reaches the caller.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel/ParallelRows.h"

namespace {

TEST(ParallelRows, EveryRowOnceReportsInOrderOnTheCallersThread) {
    const DWORD caller = GetCurrentThreadId();
    for (int32_t count : {0, 1, 7, 1000}) {
        std::vector<std::atomic<int>> runs(size_t(count) + 1);
        std::vector<int32_t> reports;
        bool otherThread = false;
        std::atomic<bool> workerSeen{false};
        // The caller takes rows too, and on a busy machine it may take all thousand (a few
        // milliseconds) before a worker is scheduled: its rows wait (ten seconds at most) for a
        // worker to have taken one.
        const bool wantWorker = count == 1000 && kuvo::WorkerThreads() > 1;
        const bool all = kuvo::ForEachRow(
            count,
            [&](int32_t i) {
                runs[size_t(i)]++;
                if (GetCurrentThreadId() != caller) {
                    workerSeen = true;
                } else if (wantWorker) {
                    const DWORD start = GetTickCount();
                    while (!workerSeen && GetTickCount() - start < 10000) Sleep(1);
                }
                for (volatile int k = 0; k < 2000; ++k) {
                }
            },
            [&](int32_t i) {
                if (GetCurrentThreadId() != caller) otherThread = true;
                for (int32_t r = 0; r <= i; ++r) EXPECT_EQ(runs[size_t(r)].load(), 1) << r;
                reports.push_back(i);
                return true;
            });
        EXPECT_TRUE(all) << count;
        EXPECT_FALSE(otherThread) << count;
        ASSERT_EQ(int32_t(reports.size()), count);
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(reports[size_t(i)], i);
            EXPECT_EQ(runs[size_t(i)].load(), 1) << i;
        }
        if (wantWorker) {
            EXPECT_TRUE(workerSeen.load()) << "no worker took a row in ten seconds";
        }
    }
}

TEST(ParallelRows, AStopEndsTheRunAndAFailureReachesTheCaller) {
    std::vector<int32_t> reports;
    std::atomic<int> ran{0};
    EXPECT_FALSE(kuvo::ForEachRow(
        500, [&](int32_t) { ran++; },
        [&](int32_t i) {
            reports.push_back(i);
            return i < 10;
        }));
    EXPECT_EQ(reports.size(), 11u);  // reports stop at the one answered false
    EXPECT_GE(ran.load(), 11);
    EXPECT_LE(ran.load(), 500);

    EXPECT_THROW(kuvo::ForEachRow(300,
                                  [&](int32_t i) {
                                      if (i == 123) throw std::runtime_error("row failed");
                                  }),
                 std::runtime_error);
}

// The kept workers serve one operation at a time: a row's own rows, and an operation of another
// thread meanwhile, still run every row once; so does a run of many operations in a row.
TEST(ParallelRows, NestedConcurrentAndRepeatedOperationsRunEveryRowOnce) {
    auto operation = [](int32_t count, bool nested) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        const bool all = kuvo::ForEachRow(
            count,
            [&](int32_t i) {
                if (nested && i % 50 == 0) {
                    std::atomic<int> inner{0};
                    kuvo::ForEachRow(
                        64, [&](int32_t) { inner++; }, nullptr, kuvo::kParallelPixels);
                    EXPECT_EQ(inner.load(), 64);
                }
                runs[size_t(i)]++;
            },
            nullptr, kuvo::kParallelPixels);
        EXPECT_TRUE(all);
        for (int32_t i = 0; i < count; ++i) EXPECT_EQ(runs[size_t(i)].load(), 1) << i;
    };
    operation(400, true);
    std::thread other([&] {
        for (int k = 0; k < 20; ++k) operation(300, false);
    });
    for (int k = 0; k < 20; ++k) operation(300, k % 5 == 0);
    other.join();
}

// Blocks cover every row once, in order within a block, of about the bytes asked for: rows
// wider than a block go one a block, a zero row size makes one block, and an operation too small
// for threads still runs.
TEST(ParallelRows, BlocksCoverEveryRowOnce) {
    struct Case {
        int32_t count;
        size_t rowBytes, blockBytes;
        int32_t blocks;  // expected
    } cases[] = {
        {0, 16, 64, 0},                      // nothing
        {1, 16, 64, 1},                      // one short row
        {10, 16, 64, 3},                     // four rows a block, the last block shorter
        {12, 16, 64, 3},                     // an exact number of blocks
        {5, 100, 64, 5},                     // rows wider than a block
        {7, 0, 64, 1},                       // rows of no size: one block
        {4096, 8192, size_t(1) << 17, 256},  // a sphere image's rows, on threads
    };
    for (const Case& c : cases) {
        std::vector<std::atomic<int>> runs(size_t(c.count) + 1);
        std::atomic<int> blocks{0};
        std::atomic<bool> uneven{false};
        kuvo::ForEachBlock(
            c.count, c.rowBytes,
            [&](int32_t first, int32_t end) {
                blocks++;
                if (first >= end || (end - first) * c.rowBytes > std::max(c.blockBytes, c.rowBytes))
                    uneven = true;
                for (int32_t y = first; y < end; ++y) runs[size_t(y)]++;
            },
            c.blockBytes);
        EXPECT_EQ(blocks.load(), c.blocks) << c.count << " rows of " << c.rowBytes;
        EXPECT_FALSE(uneven.load()) << c.count << " rows of " << c.rowBytes;
        for (int32_t y = 0; y < c.count; ++y) EXPECT_EQ(runs[size_t(y)].load(), 1) << y;
    }
}

}  // namespace
