#include "KeptBlocks.h"

#include <windows.h>

#include <cstring>

namespace kuvo {
namespace kept {
namespace {

constexpr size_t kLimit = sizeof(void*) >= 8 ? size_t(192) << 20 : 0;
constexpr int kSlots = 32;

struct Slot {
    void* block;
    size_t bytes;
    uint64_t given;  // order of giving: the smallest is the oldest
    ULONGLONG at;    // when it was given (GetTickCount64)
};

// Plain data, set up before any code runs and never destroyed: a block given back while the
// module's other objects are destroyed still finds it (and is freed, once `closed`).
struct Store {
    SRWLOCK lock;
    Slot slots[kSlots];
    size_t bytes;
    uint64_t gifts;
    bool closed;
};
Store g_store = {SRWLOCK_INIT, {}, 0, 0, false};

class Lock {
public:
    Lock() { AcquireSRWLockExclusive(&g_store.lock); }
    ~Lock() { ReleaseSRWLockExclusive(&g_store.lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Frees the blocks as the module unloads; blocks given back after that are freed at once.
struct Closer {
    ~Closer() {
        {
            Lock lock;
            g_store.closed = true;
        }
        Release();
    }
} g_closer;

// Takes the kept block of exactly `bytes` out of the store, or answers null.
void* Find(size_t bytes) noexcept {
    if (bytes < kSmallest) return nullptr;
    Lock lock;
    Slot* best = nullptr;
    for (Slot& s : g_store.slots)
        if (s.block && s.bytes == bytes && (!best || s.given > best->given)) best = &s;
    if (!best) return nullptr;
    void* block = best->block;
    g_store.bytes -= best->bytes;
    *best = Slot{};
    return block;
}

// With KUVO_POISON_KEPT_BLOCKS set in the environment, a block is filled with 0xA5 as it is kept:
// a user that reads what it did not write then shows it at once (the tests run so).
bool Poisoned() noexcept {
    char value[4];
    return GetEnvironmentVariableA("KUVO_POISON_KEPT_BLOCKS", value, sizeof value) != 0;
}

}  // namespace

size_t Limit() noexcept { return kLimit; }

size_t Bytes() noexcept {
    Lock lock;
    return g_store.bytes;
}

size_t Count() noexcept {
    Lock lock;
    size_t n = 0;
    for (const Slot& s : g_store.slots) n += s.block != nullptr;
    return n;
}

void* TakeNoThrow(size_t bytes) noexcept {
    if (void* block = Find(bytes)) return block;
    if (void* block = ::operator new(bytes, std::nothrow)) return block;
    // Short of memory: the kept blocks go first.
    if (Bytes() == 0) return nullptr;
    Release();
    return ::operator new(bytes, std::nothrow);
}

void* Take(size_t bytes) {
    if (void* block = TakeNoThrow(bytes)) return block;
    throw std::bad_alloc();
}

void Give(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes < kSmallest || bytes > kLimit) {
        ::operator delete(block);
        return;
    }
    // The blocks pushed out are freed after the lock: freeing a large block is a call to the
    // system, and other threads may be waiting to take or give.
    if (Poisoned()) std::memset(block, 0xA5, bytes);
    void* out[kSlots + 1];
    int outCount = 0;
    {
        Lock lock;
        if (g_store.closed) {
            out[outCount++] = block;
        } else {
            Slot* free = nullptr;
            for (;;) {
                free = nullptr;
                Slot* oldest = nullptr;
                for (Slot& s : g_store.slots) {
                    if (!s.block) {
                        if (!free) free = &s;
                    } else if (!oldest || s.given < oldest->given) {
                        oldest = &s;
                    }
                }
                if (free && g_store.bytes + bytes <= kLimit) break;
                // Full (by count or by bytes): the oldest goes. `bytes` is within the limit, so
                // this ends at the latest with the store empty.
                out[outCount++] = oldest->block;
                g_store.bytes -= oldest->bytes;
                *oldest = Slot{};
            }
            *free = Slot{block, bytes, ++g_store.gifts, GetTickCount64()};
            g_store.bytes += bytes;
        }
    }
    for (int i = 0; i < outCount; ++i) ::operator delete(out[i]);
}

void ReleaseKeptFor(uint32_t milliseconds) noexcept {
    void* out[kSlots];
    int outCount = 0;
    {
        Lock lock;
        const ULONGLONG now = GetTickCount64();
        for (Slot& s : g_store.slots)
            if (s.block && now - s.at >= milliseconds) {
                out[outCount++] = s.block;
                g_store.bytes -= s.bytes;
                s = Slot{};
            }
    }
    for (int i = 0; i < outCount; ++i) ::operator delete(out[i]);
}

void Release() noexcept { ReleaseKeptFor(0); }

}  // namespace kept
}  // namespace kuvo
