#pragma once
// Large blocks of working memory kept from one operation to the next. An operation that makes a
// fresh block of many megabytes (the stitcher's tiles, a warp's map) pays for its pages a second
// time: the heap gives such a block back to the system when it is freed, and the next one is new
// pages, each faulted and cleared by the system on its first touch (several milliseconds for the
// tiles, far more on many threads at once, which wait on each other for the page tables). Kept
// blocks are taken again at their own size, their pages already in place.
//
// Only blocks of kept::kSmallest bytes and more are kept, on 64-bit builds only (a 32-bit host's
// address space is too small to hold memory it does not use), and at most kept::Limit() bytes in
// all: a block given back beyond that pushes out the oldest, or is freed itself. Each module that
// links this library has its blocks of its own; they are freed when the module's row pool
// (ParallelRows.h) has had no operation for a second (as its last worker ends: the blocks kept for
// half a second and more), when the module unloads, or by kept::Release. A kept block's bytes are
// what its last user left: every user writes all it reads (with KUVO_POISON_KEPT_BLOCKS in the
// environment, blocks are filled with 0xA5 as they are kept, so that a user that does not shows it).
#include <cstddef>
#include <cstdint>
#include <new>

namespace kuvo {
namespace kept {

constexpr size_t kSmallest = size_t(1) << 20;  // 1 MB

// The most the blocks kept may hold together: 0 where nothing is kept.
size_t Limit() noexcept;
// What they hold now, and how many there are.
size_t Bytes() noexcept;
size_t Count() noexcept;

// A block of `bytes`: a kept one of exactly that size where there is one, else a new one (when
// the memory is short, after freeing the kept ones). Its contents are whatever it held. Throws
// std::bad_alloc (TakeNoThrow answers null).
void* Take(size_t bytes);
void* TakeNoThrow(size_t bytes) noexcept;
// Gives back a block of Take's with the size it was taken at: kept when it is large enough and
// room is left (the oldest pushed out to make it), else freed. Null is ignored.
void Give(void* block, size_t bytes) noexcept;
// Frees every kept block; the blocks kept for at least `milliseconds`.
void Release() noexcept;
void ReleaseKeptFor(uint32_t milliseconds) noexcept;

}  // namespace kept

// An array of `count` elements left as they come (T is trivial), in a kept block when it is large.
template <class T>
class KeptArray {
public:
    explicit KeptArray(size_t count) : bytes_(count * sizeof(T)) {
        data_ = static_cast<T*>(kept::Take(bytes_ ? bytes_ : 1));
    }
    ~KeptArray() { kept::Give(data_, bytes_ ? bytes_ : 1); }
    KeptArray(const KeptArray&) = delete;
    KeptArray& operator=(const KeptArray&) = delete;
    T* get() const { return data_; }
    T& operator[](size_t i) const { return data_[i]; }

private:
    size_t bytes_;
    T* data_;
};

}  // namespace kuvo
