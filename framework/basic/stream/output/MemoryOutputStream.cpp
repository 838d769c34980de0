/*
 * Write and Seek share a byte vector and a position that both keep at or below its size, so no gap
 * can arise between old and new bytes.
 */
#include "basic/stream/output/MemoryOutputStream.h"

#include <cstring>
#include <new>

#include "basic/simple/Exception.h"

namespace kuvo {

int MemoryOutputStream::Write(const void* buffer, int count) {
    if (!buffer || count <= 0) return 0;
    // With 10 bytes held and the position at 8, writing 5 gives end 13: two bytes are replaced and
    // three added.
    uint64_t end = position_ + uint64_t(count);
    try {
        // Growing comes before position_ changes, so running out of memory leaves bytes and
        // position as they were.
        if (end > bytes_.size()) bytes_.resize(size_t(end));
    } catch (const std::bad_alloc&) {
        KUVO_THROW(MemoryException, kNoDetail, 0);
    }
    std::memcpy(bytes_.data() + position_, buffer, size_t(count));
    position_ = end;
    return count;
}

int64_t MemoryOutputStream::Seek(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
        case kFromStart:
            base = 0;
            break;
        case kFromEnd:
            base = int64_t(bytes_.size());
            break;
        case kFromCurrent:
            base = int64_t(position_);
            break;
        default:
            return Tell();
    }
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (uint64_t(target) > bytes_.size()) target = int64_t(bytes_.size());
    position_ = uint64_t(target);
    return target;
}

}  // namespace kuvo
