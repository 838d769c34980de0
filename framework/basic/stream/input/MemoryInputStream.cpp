/*
 * Serves bytes from memory at a position kept between 0 and size_, so the subtraction in Read
 * cannot wrap.
 */
#include "basic/stream/input/MemoryInputStream.h"

#include <cstring>

namespace kuvo {

int MemoryInputStream::Read(void* buffer, int count) {
    if (count <= 0 || position_ >= size_) return 0;
    uint64_t n = size_ - position_ < uint64_t(count) ? size_ - position_ : uint64_t(count);
    // A null buffer skips: the position moves but nothing is copied.
    if (buffer) std::memcpy(buffer, data_ + position_, size_t(n));
    position_ += n;
    return int(n);
}

int64_t MemoryInputStream::Seek(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
        case kFromStart: base = 0; break;
        case kFromEnd: base = int64_t(size_); break;
        case kFromCurrent: base = int64_t(position_); break;
        default: return Tell();
    }
    // With 10 bytes, -3 from the end gives 7; +5 from position 8 gives 13, held to 10.
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (uint64_t(target) > size_) target = int64_t(size_);
    position_ = uint64_t(target);
    return target;
}

}  // namespace kuvo
