#include "basic/stream/input/DecipherInputStream.h"

#include <vector>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {
constexpr uint64_t kStep = 4 * 1024 * 1024;  // read and deciphered at a time (in parallel, see DesCipher)
uint64_t RoundUp8(uint64_t n) { return (n + 7) & ~uint64_t(7); }
}  // namespace

DecipherInputStream::DecipherInputStream(InputStream* source, uint32_t keyLow, uint32_t keyHigh)
    : source_(source),
      cipher_(keyLow, keyHigh),
      keyLow_(keyLow),
      keyHigh_(keyHigh),
      plain_(0),
      start_(source->Tell()) {}

void DecipherInputStream::Fill(uint64_t end) {
    const uint64_t target = RoundUp8(end);
    std::vector<uint8_t> scratch;
    while (buffered_ < target) {
        // The plain text is kept in a list with 32-bit positions.
        if (buffered_ >= 0xFFFFFFF8u) KUVO_THROW(UnsupportedException, kNoDetail, 0);
        uint64_t need = target - buffered_ < kStep ? target - buffered_ : kStep;
        scratch.assign(size_t(need), 0);
        uint64_t got = ReadFully(source_, scratch.data(), need);
        if (got == 0) return;
        // Data that does not end on a block: the missing bytes of the last block read as zero.
        uint64_t whole = RoundUp8(got);
        if (whole > got) source_->Seek(int64_t(whole - got), kFromCurrent);
        cipher_.DecipherBuffer(scratch.data(), uint32_t(whole));
        plain_.WriteAt(scratch.data(), uint32_t(whole), uint32_t(buffered_), 0);
        buffered_ += whole;
        if (got < need) return;
    }
}

int DecipherInputStream::Read(void* buffer, int count) {
    if (Plain()) return source_->Read(buffer, count);
    if (count <= 0) return 0;
    Fill(position_ + uint64_t(count));
    uint64_t available = buffered_ > position_ ? buffered_ - position_ : 0;
    uint64_t deliver = available < uint64_t(count) ? available : uint64_t(count);
    if (buffer && deliver > 0)
        plain_.ReadAt(buffer, uint32_t(deliver), uint32_t(position_), uint32_t(deliver));
    position_ += deliver;
    return int(deliver);
}

void DecipherInputStream::SkipTo(uint64_t target) {
    while (position_ < target) {
        uint64_t step = target - position_ < (1u << 30) ? target - position_ : (1u << 30);
        if (Read(nullptr, int(step)) == 0) break;
    }
}

int64_t DecipherInputStream::Tell() { return Plain() ? source_->Tell() : int64_t(position_); }

int64_t DecipherInputStream::GetSize() {
    if (Plain()) return source_->GetSize();
    int64_t size = source_->GetSize() - start_;
    return size > 0 ? size : 0;
}

int64_t DecipherInputStream::Seek(int64_t offset, int origin) {
    if (Plain()) return source_->Seek(offset, origin);
    const uint64_t before = position_;
    switch (origin) {
        case kFromStart:
            if (offset < 0) break;
            if (uint64_t(offset) <= buffered_)
                position_ = uint64_t(offset);
            else
                SkipTo(uint64_t(offset));
            break;
        case kFromEnd: {
            if (offset > 0) break;
            int64_t target = GetSize() + offset;
            if (target < 0) target = 0;
            if (uint64_t(target) > position_)
                SkipTo(uint64_t(target));
            else
                position_ = uint64_t(target);
            break;
        }
        case kFromCurrent:
            if (offset >= 0) {
                uint64_t target = position_ + uint64_t(offset);
                if (target <= buffered_)
                    position_ = target;
                else
                    SkipTo(target);
            } else {
                position_ = uint64_t(-offset) > position_ ? 0 : position_ - uint64_t(-offset);
            }
            break;
        default:
            break;
    }
    if (position_ < before) {
        // Later reads decipher the following blocks again from the source.
        buffered_ = RoundUp8(position_);
        source_->Seek(start_ + int64_t(buffered_), kFromStart);
    }
    return int64_t(position_);
}

}  // namespace kuvo
