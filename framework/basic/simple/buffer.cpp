/*
 * Provides a single resizable byte block and a list that presents several such blocks as one
 * continuous byte range. The list's reads and writes walk the blocks in order with a running
 * offset, and a write that runs past the last block appends a new one. total_ has to stay equal to
 * the sum of the block sizes, so each change to blocks_ updates it too.
 */
#include "basic/simple/Buffer.h"

#include <cstring>
#include <new>

#include "basic/simple/Exception.h"

namespace kuvo {

Buffer::Buffer(uint32_t size) { Allocate(size); }

void Buffer::Allocate(uint32_t n) {
    // A zero size leaves the present block in place; Free is what empties the buffer.
    if (n == 0) return;
    uint8_t* bytes = new (std::nothrow) uint8_t[n];
    if (!bytes) KUVO_THROW(MemoryException, kNoDetail, 0);
    // The old block goes only after the new one exists, so a failed allocation leaves the buffer
    // unchanged.
    Free();
    data_ = bytes;
    size_ = n;
    owns_ = true;
}

void Buffer::Resize(uint32_t n) {
    if (n == size_) return;
    uint8_t* bytes = nullptr;
    if (n > 0) {
        bytes = new (std::nothrow) uint8_t[n];
        if (!bytes) KUVO_THROW(MemoryException, kNoDetail, 0);
        // Keeps the smaller of both sizes; bytes added by growing are uninitialised.
        if (data_) std::memcpy(bytes, data_, n < size_ ? n : size_);
    }
    // A block that is not owned is left alone, and the buffer goes on with its own copy.
    if (owns_) delete[] data_;
    data_ = bytes;
    size_ = n;
    owns_ = bytes != nullptr;
}

void Buffer::Free() {
    if (owns_) delete[] data_;
    data_ = nullptr;
    size_ = 0;
    owns_ = false;
}

BufferList::BufferList(uint32_t initialSize) {
    if (initialSize > 0) {
        blocks_.push_back(std::make_unique<Buffer>(initialSize));
        total_ = initialSize;
    }
}

void BufferList::Clear() {
    blocks_.clear();
    total_ = 0;
}

uint32_t BufferList::ReadAt(void* destination, uint32_t capacity, uint32_t position, uint32_t count) const {
    uint32_t n = count != 0 ? count : (capacity < total_ - position ? capacity : total_ - position);
    if (!destination || n == 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    uint64_t offset = 0;
    for (const auto& block : blocks_) {
        if (done == n) break;
        uint64_t end = offset + block->GetSize();
        // Blocks that end at or before the next wanted byte are skipped. With blocks of 4 and 6
        // bytes, position 3 and count 4, one byte comes from the first block and three from the
        // start of the second.
        if (end > uint64_t(position) + done) {
            uint64_t from = uint64_t(position) + done - offset;
            uint64_t move = block->GetSize() - from;
            if (move > n - done) move = n - done;
            std::memcpy(out + done, block->GetData() + from, size_t(move));
            done += uint32_t(move);
        }
        offset = end;
    }
    return done;
}

void BufferList::WriteAt(const void* source, uint32_t count, uint32_t position, uint32_t length) {
    if (!source || count == 0) return;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t n = length != 0 ? length : count;
    uint32_t done = 0;
    uint64_t offset = 0;
    for (const auto& block : blocks_) {
        if (done == n) break;
        uint64_t end = offset + block->GetSize();
        if (end > uint64_t(position) + done) {
            uint64_t from = uint64_t(position) + done - offset;
            uint64_t move = block->GetSize() - from;
            if (move > n - done) move = n - done;
            std::memcpy(block->GetData() + from, in + done, size_t(move));
            done += uint32_t(move);
        }
        offset = end;
    }
    // Whatever the existing blocks could not take becomes one new block: 6 bytes at position 2 of
    // a 4-byte list overwrite 2 and append 4, making total_ 8.
    if (done < n) {
        auto block = std::make_unique<Buffer>(n - done);
        std::memcpy(block->GetData(), in + done, n - done);
        total_ += n - done;
        blocks_.push_back(std::move(block));
    }
}

}  // namespace kuvo
