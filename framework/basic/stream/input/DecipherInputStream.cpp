#include "basic/stream/input/DecipherInputStream.h"

#include <cstring>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {
// Read and deciphered at a time: long enough for the cipher's threads to pay off.
constexpr uint64_t kStep = 16 * 1024 * 1024;
// Reads at least this long go straight to the caller's buffer.
constexpr uint64_t kDirect = 64 * 1024;
uint64_t RoundUp8(uint64_t n) { return (n + 7) & ~uint64_t(7); }
}  // namespace

DecipherInputStream::DecipherInputStream(InputStream* source, uint32_t keyLow, uint32_t keyHigh)
    : source_(source), cipher_(keyLow, keyHigh), keyLow_(keyLow), keyHigh_(keyHigh), start_(source->Tell()) {}

uint64_t DecipherInputStream::ReadSource(uint8_t* out, uint64_t count) {
    try {
        return ReadFully(source_, out, count);
    } catch (...) {
        source_->Seek(start_ + int64_t(deciphered_), kFromStart);
        throw;
    }
}

bool DecipherInputStream::Fill(uint64_t count) {
    const uint64_t need = RoundUp8(count < kStep ? count : kStep);
    keptStart_ = deciphered_;  // nothing is kept should the source fail
    kept_.resize(size_t(need));
    const uint64_t got = ReadSource(kept_.data(), need);
    if (got == 0) {
        kept_.clear();
        return false;
    }
    // Data that does not end on a block: the missing bytes of the last block read as zero.
    const uint64_t whole = RoundUp8(got);
    std::memset(kept_.data() + got, 0, size_t(whole - got));
    if (whole > got) source_->Seek(int64_t(whole - got), kFromCurrent);
    kept_.resize(size_t(whole));
    cipher_.DecipherBuffer(kept_.data(), uint32_t(whole));
    deciphered_ += whole;
    return true;
}

int DecipherInputStream::Read(void* buffer, int count) {
    if (Plain()) return source_->Read(buffer, count);
    if (count <= 0) return 0;
    const uint64_t before = position_;
    try {
        return ReadBlocks(static_cast<uint8_t*>(buffer), uint64_t(count));
    } catch (...) {
        // The bytes of a failed read count as not read.
        position_ = before;
        Rewind();
        throw;
    }
}

int DecipherInputStream::ReadBlocks(uint8_t* out, uint64_t want) {
    uint64_t done = 0;
    while (done < want) {
        if (position_ >= keptStart_ && position_ < deciphered_) {
            const uint64_t from = position_ - keptStart_;
            const uint64_t n = deciphered_ - position_ < want - done ? deciphered_ - position_ : want - done;
            if (out) std::memcpy(out + done, kept_.data() + from, size_t(n));
            position_ += n;
            done += n;
            continue;
        }
        // Here the position is the end of what has been deciphered or lies in the block after
        // it (after going back to the middle of a block).
        const uint64_t rest = want - done;
        if (out && rest >= kDirect && position_ == deciphered_) {
            const uint64_t step = (rest < kStep ? rest : kStep) & ~uint64_t(7);
            const uint64_t got = ReadSource(out + done, step);
            const uint64_t whole = got & ~uint64_t(7);
            if (whole > 0) {
                cipher_.DecipherBuffer(out + done, uint32_t(whole));
                kept_.clear();
                deciphered_ += whole;
                keptStart_ = deciphered_;
                position_ += whole;
                done += whole;
            }
            if (got == whole) {
                if (got < step) break;  // the end of the source
                continue;
            }
            // The source ended within a block: that block is kept, filled up with zeros.
            kept_.assign(8, 0);
            std::memcpy(kept_.data(), out + done, size_t(got - whole));
            source_->Seek(int64_t(8 - (got - whole)), kFromCurrent);
            cipher_.DecipherBuffer(kept_.data(), 8);
            keptStart_ = deciphered_;
            deciphered_ += 8;
            continue;
        }
        if (!Fill(position_ - deciphered_ + rest)) break;
    }
    return int(done);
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
    switch (origin) {
        case kFromStart:
            if (offset < 0) break;
            if (uint64_t(offset) <= deciphered_)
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
                if (target <= deciphered_)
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
    Rewind();
    return int64_t(position_);
}

void DecipherInputStream::Rewind() {
    if (position_ >= keptStart_) return;
    kept_.clear();
    deciphered_ = position_ & ~uint64_t(7);
    keptStart_ = deciphered_;
    source_->Seek(start_ + int64_t(deciphered_), kFromStart);
}

}  // namespace kuvo
