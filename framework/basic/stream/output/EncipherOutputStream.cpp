/*
 * Enciphers data in whole 8-byte blocks on its way to the target. Up to 7 bytes wait in pending_
 * until a later Write completes their block or Close fills it with zeros. The destructor closes
 * too, so the target must still exist then. With a zero key, calls go straight to the target.
 */
#include "basic/stream/output/EncipherOutputStream.h"

#include <cstring>
#include <vector>

#include "basic/simple/Exception.h"

namespace kuvo {

EncipherOutputStream::EncipherOutputStream(OutputStream* target, uint32_t keyLow, uint32_t keyHigh)
    : target_(target), cipher_(keyLow, keyHigh), keyLow_(keyLow), keyHigh_(keyHigh) {}

EncipherOutputStream::~EncipherOutputStream() {
    try {
        Close();
    } catch (const Exception& e) {
        LogException(e);
    } catch (...) {
    }
}

int EncipherOutputStream::Write(const void* buffer, int count) {
    if (closed_) KUVO_THROW(FileException, kFileWriteFailed, 0);
    if (Plain()) return target_->Write(buffer, count);
    if (!buffer || count <= 0) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    // With 3 bytes pending, 4 more only wait; 5 more complete a block.
    if (pendingCount_ + count < 8) {
        std::memcpy(pending_ + pendingCount_, in, size_t(count));
        pendingCount_ += count;
        return count;
    }
    // With 3 pending and a count of 14, whole is 16: 13 bytes come from the buffer and 1 is left
    // pending.
    const uint64_t whole = (uint64_t(pendingCount_) + uint64_t(count)) & ~uint64_t(7);
    const uint64_t fromBuffer = whole - uint64_t(pendingCount_);
    // Enciphered and written in steps, so a large write takes no copy of its own size; a step
    // is long enough for the cipher's threads to pay off.
    constexpr uint64_t kStep = 16u << 20;
    std::vector<uint8_t> blocks(static_cast<size_t>(whole < kStep ? whole : kStep));
    uint64_t done = 0;  // bytes of the run written, the pending ones first
    while (done < whole) {
        const uint64_t step = whole - done < kStep ? whole - done : kStep;
        uint64_t filled = 0;
        if (done == 0 && pendingCount_ > 0) {
            std::memcpy(blocks.data(), pending_, size_t(pendingCount_));
            filled = uint64_t(pendingCount_);
        }
        // done includes the pending bytes, which are not in the buffer. With 3 pending, the first
        // step reads from 0 and the second from 16777213.
        const uint64_t offset = done + filled - uint64_t(pendingCount_);
        std::memcpy(blocks.data() + filled, in + offset, size_t(step - filled));
        cipher_.EncipherBuffer(blocks.data(), uint32_t(step));
        if (!WriteFully(target_, blocks.data(), step)) KUVO_THROW(FileException, kFileWriteFailed, 0);
        done += step;
    }
    // Changed only after the loop, whose offsets depend on the old count.
    pendingCount_ = int(uint64_t(count) - fromBuffer);
    std::memcpy(pending_, in + fromBuffer, size_t(pendingCount_));
    return count;
}

void EncipherOutputStream::Close() {
    if (closed_) return;
    if (!Plain() && pendingCount_ > 0) {
        // 5 pending bytes are followed by 3 zeros, which a reader gets back as data.
        uint8_t block[8] = {};
        std::memcpy(block, pending_, size_t(pendingCount_));
        cipher_.EncipherBlock(block);
        if (target_->Write(block, 8) != 8) KUVO_THROW(FileException, kFileWriteFailed, 0);
        pendingCount_ = 0;
    }
    // Not reached when the write throws, so the destructor tries again.
    closed_ = true;
}

int64_t EncipherOutputStream::Tell() { return target_->Tell() + pendingCount_; }

int64_t EncipherOutputStream::GetSize() {
    int64_t size = target_->GetSize();
    // Pending bytes lengthen the data when they follow its end.
    if (pendingCount_ > 0 && target_->Tell() == size) size += pendingCount_;
    return size;
}

int64_t EncipherOutputStream::Seek(int64_t offset, int origin) {
    if (Plain()) return target_->Seek(offset, origin);
    // Enciphered output only runs forward: the request is ignored, and the returned position shows
    // that nothing moved.
    return Tell();
}

}  // namespace kuvo
