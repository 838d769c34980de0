#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "basic/simple/Mutex.h"

namespace {

using kuvo::AutoLock;
using kuvo::Mutex;

// Counts the texts AutoLock writes to the debugger while it waits.
std::atomic<int> g_waitTexts{0};
LONG CALLBACK CountDebugText(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode == DBG_PRINTEXCEPTION_C) {
        const char* text = reinterpret_cast<const char*>(info->ExceptionRecord->ExceptionInformation[1]);
        if (text && std::string(text) == "AutoLock - Mutex locked\n") ++g_waitTexts;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(MutexTest, RecursiveForItsOwner) {
    Mutex m;
    {
        AutoLock a(&m);
        AutoLock b(&m);  // the owner takes it again without waiting
        EXPECT_TRUE(a.Held() && b.Held());
        std::thread other([&] { EXPECT_FALSE(m.TryLock()); });
        other.join();
    }
    std::thread other([&] {
        EXPECT_TRUE(m.TryLock());
        m.Unlock();
    });
    other.join();
}

TEST(MutexTest, TryLockOnHeldMutexFailsQuickly) {
    Mutex m;
    AutoLock hold(&m);
    std::thread other([&] {
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(m.TryLock());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(m.Lock(50), Mutex::kTimedOut);
    });
    other.join();
}

TEST(MutexTest, AutoLockWaitsInRoundsUntilHeld) {
    PVOID handler = AddVectoredExceptionHandler(1, CountDebugText);
    Mutex m;
    std::atomic<bool> taken{false};
    g_waitTexts = 0;
    // The holder lets go once the waiter has reported two timed-out rounds, however slowly the
    // machine runs; the waiter then owns the mutex in its next round.
    std::thread holder([&] {
        AutoLock hold(&m);
        taken = true;
        while (g_waitTexts.load() < 2) Sleep(5);
    });
    while (!taken) Sleep(1);
    {
        AutoLock wait(&m);
        EXPECT_TRUE(wait.Held());
        EXPECT_GE(g_waitTexts.load(), 2);  // rounds of 1000 ms, each reported, then the lock
    }
    holder.join();
    RemoveVectoredExceptionHandler(handler);
}

TEST(MutexTest, AbandonedMutexIsNotReportedAsAcquired) {
    Mutex m;
    std::thread dies([&] { EXPECT_EQ(m.Lock(0), Mutex::kAcquired); });  // ends holding it
    dies.join();
    EXPECT_EQ(m.Lock(100), Mutex::kAbandoned);
    // It was handed back, so the next wait takes it cleanly; AutoLock does that by itself.
    AutoLock lock(&m);
    EXPECT_TRUE(lock.Held());
}

}  // namespace
