// Large blocks kept from one operation to the next: taken again at their own size, within the
// limit by bytes and by count (the oldest pushed out), never for small blocks, nothing on 32-bit
// builds; safe from many threads at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "parallel/KeptBlocks.h"
#include "parallel/ParallelRows.h"

namespace {

using namespace kuvo;

class KeptBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableA("KUVO_POISON_KEPT_BLOCKS", nullptr);  // the tests below poison their own
        kept::Release();
    }
    void TearDown() override { kept::Release(); }
};

TEST_F(KeptBlocksTest, ABlockGivenBackIsTakenAgainAtItsOwnSizeOnly) {
    if (kept::Limit() == 0) GTEST_SKIP() << "nothing is kept on this build";
    struct Case {
        size_t bytes;
        bool kept;
    };
    const Case cases[] = {
        {kept::kSmallest - 1, false},  // small blocks go back to the heap
        {kept::kSmallest, true},      {size_t(32) << 20, true},
        {kept::Limit(), true},        {kept::Limit() + 1, false},  // one block larger than all may hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        void* block = kept::Take(c.bytes);
        ASSERT_NE(block, nullptr);
        kept::Give(block, c.bytes);
        EXPECT_EQ(kept::Bytes(), c.kept ? c.bytes : 0u);
        if (!c.kept) continue;
        // Another size finds nothing of its own; the block's own size finds it, once.
        void* other = kept::Take(c.bytes + 4096);
        EXPECT_NE(other, block);
        kept::Give(other, c.bytes + 4096);
        kept::Release();
        block = kept::Take(c.bytes);
        kept::Give(block, c.bytes);
        EXPECT_EQ(kept::Take(c.bytes), block);
        EXPECT_EQ(kept::Bytes(), 0u);
        kept::Give(block, c.bytes);
        kept::Release();
    }
    kept::Give(nullptr, kept::kSmallest);  // ignored
    EXPECT_EQ(kept::Count(), 0u);
}

TEST_F(KeptBlocksTest, ThePixelsOfAKeptBlockStayAsTheyWere) {
    if (kept::Limit() == 0) GTEST_SKIP() << "nothing is kept on this build";
    const size_t bytes = kept::kSmallest * 2;
    auto* block = static_cast<uint8_t*>(kept::Take(bytes));
    std::memset(block, 0x5A, bytes);
    kept::Give(block, bytes);
    auto* again = static_cast<uint8_t*>(kept::Take(bytes));
    ASSERT_EQ(again, block);
    EXPECT_EQ(again[0], 0x5A);
    EXPECT_EQ(again[bytes - 1], 0x5A);
    // Poisoned, the block comes back full of 0xA5.
    ASSERT_TRUE(SetEnvironmentVariableA("KUVO_POISON_KEPT_BLOCKS", "1"));
    kept::Give(again, bytes);
    SetEnvironmentVariableA("KUVO_POISON_KEPT_BLOCKS", nullptr);
    again = static_cast<uint8_t*>(kept::Take(bytes));
    ASSERT_EQ(again, block);
    EXPECT_EQ(again[0], 0xA5);
    EXPECT_EQ(again[bytes / 2], 0xA5);
    EXPECT_EQ(again[bytes - 1], 0xA5);
    kept::Give(again, bytes);
}

TEST_F(KeptBlocksTest, BeyondTheLimitTheOldestArePushedOut) {
    if (kept::Limit() == 0) GTEST_SKIP() << "nothing is kept on this build";
    // By bytes: blocks of a quarter of the limit and a bit, given in turn; the newest stay.
    const size_t quarter = kept::Limit() / 4 + 4096;
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(kept::Take(quarter + 4096 * size_t(i)));
    for (int i = 0; i < 5; ++i) kept::Give(blocks[size_t(i)], quarter + 4096 * size_t(i));
    EXPECT_LE(kept::Bytes(), kept::Limit());
    EXPECT_EQ(kept::Count(), 3u);
    // The last three are there; with them taken the store is empty, so the first two are not.
    for (int i = 2; i < 5; ++i) EXPECT_EQ(kept::Take(quarter + 4096 * size_t(i)), blocks[size_t(i)]) << i;
    EXPECT_EQ(kept::Bytes(), 0u);
    for (int i = 2; i < 5; ++i) kept::Give(blocks[size_t(i)], quarter + 4096 * size_t(i));
    kept::Release();
    // By count: many small kept blocks of one size; the store holds a bounded number of them,
    // and taking gives the newest first.
    blocks.clear();
    for (int i = 0; i < 40; ++i) blocks.push_back(kept::Take(kept::kSmallest));
    for (void* b : blocks) kept::Give(b, kept::kSmallest);
    const size_t count = kept::Count();
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 40u);
    EXPECT_EQ(kept::Bytes(), count * kept::kSmallest);
    EXPECT_EQ(kept::Take(kept::kSmallest), blocks.back());
    kept::Give(blocks.back(), kept::kSmallest);
}

TEST_F(KeptBlocksTest, ARequestTheMemoryCannotMeetFreesTheKeptBlocksAndFails) {
    if (kept::Limit() == 0) GTEST_SKIP() << "nothing is kept on this build";
    void* block = kept::Take(kept::kSmallest);
    kept::Give(block, kept::kSmallest);
    ASSERT_EQ(kept::Count(), 1u);
    const size_t huge = size_t(-1) / 2;  // more than a process can address
    EXPECT_EQ(kept::TakeNoThrow(huge), nullptr);
    EXPECT_EQ(kept::Count(), 0u);
    kept::Give(kept::Take(kept::kSmallest), kept::kSmallest);
    EXPECT_THROW(kept::Take(huge), std::bad_alloc);
    EXPECT_EQ(kept::Count(), 0u);
}

TEST_F(KeptBlocksTest, ManyThreadsTakeAndGiveAtOnce) {
    // Every block a thread holds is its own: a byte written by one is never seen by another.
    const size_t sizes[] = {kept::kSmallest, kept::kSmallest + 4096, 64 * 1024};
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const size_t bytes = sizes[size_t(i + t) % 3];
                auto* block = static_cast<uint8_t*>(kept::Take(bytes));
                block[0] = uint8_t(t);
                block[bytes - 1] = uint8_t(t);
                std::this_thread::yield();
                if (block[0] != uint8_t(t) || block[bytes - 1] != uint8_t(t)) clashes++;
                kept::Give(block, bytes);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_LE(kept::Bytes(), kept::Limit());
}

TEST_F(KeptBlocksTest, BlocksKeptASecondGoBackOnceTheRowsRest) {
    if (kept::Limit() == 0) GTEST_SKIP() << "nothing is kept on this build";
    if (WorkerThreads() < 2) GTEST_SKIP() << "the process may run on one processor only";
    kept::Give(kept::Take(kept::kSmallest), kept::kSmallest);
    std::atomic<int> rows{0};
    ForEachRow(
        64, [&](int32_t) { rows++; }, nullptr, int64_t(1) << 24);  // the pool's workers run
    EXPECT_EQ(rows.load(), 64);
    kept::ReleaseKeptFor(60000);  // kept for less than a minute: stays
    EXPECT_EQ(kept::Count(), 1u);
    // A second without operations ends the workers, the last one frees what was kept that long.
    const ULONGLONG start = GetTickCount64();
    while (kept::Count() != 0 && GetTickCount64() - start < 5000) Sleep(20);
    EXPECT_EQ(kept::Count(), 0u);
    EXPECT_GE(GetTickCount64() - start, 900u);
}

TEST_F(KeptBlocksTest, AnArrayTakesAndGivesItsBlock) {
    const size_t count = kept::kSmallest / sizeof(float);
    float* first;
    {
        KeptArray<float> a(count);
        first = a.get();
        a[count - 1] = 1.5f;
    }
    EXPECT_EQ(kept::Bytes(), kept::Limit() ? kept::kSmallest : 0u);
    KeptArray<float> b(count);
    if (kept::Limit()) {
        EXPECT_EQ(b.get(), first);
    }
    KeptArray<float> empty(0);  // a block of its own all the same
    EXPECT_NE(empty.get(), nullptr);
}

}  // namespace
