#pragma once
// Raw byte containers: one growable block that knows whether it owns its bytes, and a byte
// sequence kept as a list of such blocks, read and written at absolute positions.
#include <cstdint>
#include <memory>
#include <vector>

#include "object/Object.h"

namespace kuvo {

class Buffer : public virtual Object {
public:
    Buffer() = default;
    // Allocates size bytes (contents undefined).
    explicit Buffer(uint32_t size);
    // A view over existing bytes; they are not owned and are left alone when the buffer goes.
    Buffer(void* data, uint32_t size) : size_(data ? size : 0), data_(data ? static_cast<uint8_t*>(data) : nullptr) {}
    ~Buffer() override { Free(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    uint32_t GetSize() const { return size_; }
    uint8_t* GetData() const { return data_; }

    // Replaces the bytes by n new owned ones (contents undefined); n = 0 keeps the old bytes.
    // Throws MemoryException when no memory is left; the buffer is then unchanged.
    void Allocate(uint32_t n);
    // Changes the size keeping the first min(old, n) bytes; n = 0 leaves no data. Throws
    // MemoryException when no memory is left; the buffer then keeps its old size and bytes.
    void Resize(uint32_t n);
    // Frees owned bytes; afterwards the buffer is empty and owns nothing.
    void Free();

private:
    uint32_t size_ = 0;
    uint8_t* data_ = nullptr;
    bool owns_ = false;
};

class BufferList : public virtual Object {
public:
    // With initialSize above 0 the list starts with one block of that size.
    explicit BufferList(uint32_t initialSize = 0);
    ~BufferList() override = default;
    BufferList(const BufferList&) = delete;
    BufferList& operator=(const BufferList&) = delete;

    void Clear();
    uint32_t GetTotal() const { return total_; }
    size_t GetBlockCount() const { return blocks_.size(); }

    // Copies count bytes from position on (count 0: min(capacity, total - position) bytes),
    // stopping at the end of the sequence; returns the number copied.
    uint32_t ReadAt(void* destination, uint32_t capacity, uint32_t position, uint32_t count) const;
    // Writes n bytes (n = length, or count when length is 0) over the sequence from position on;
    // what lies beyond the sequence's end is appended as one new block at the end.
    void WriteAt(const void* source, uint32_t count, uint32_t position, uint32_t length);

private:
    std::vector<std::unique_ptr<Buffer>> blocks_;
    uint32_t total_ = 0;
};

}  // namespace kuvo
