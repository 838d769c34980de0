#pragma once
// Writes bytes enciphered in 8-byte blocks to a target stream: no header, no length, the last
// block filled up with zero bytes. What is stored this way must delimit itself (a TagData tree
// does). A zero key passes the bytes through unchanged.
#include "basic/simple/DesCipher.h"
#include "basic/stream/Stream.h"

namespace kuvo {

class EncipherOutputStream : public OutputStream {
public:
    // The target is not owned and must outlive the stream.
    EncipherOutputStream(OutputStream* target, uint32_t keyLow, uint32_t keyHigh);
    // Writes a pending last block when Close was not called; a failure then is logged, never
    // thrown. Call Close to learn whether the last block was written.
    ~EncipherOutputStream() override;
    EncipherOutputStream(const EncipherOutputStream&) = delete;
    EncipherOutputStream& operator=(const EncipherOutputStream&) = delete;

    // Takes all count bytes and returns count: whole blocks go to the target at once, the rest
    // waits for more. A target that takes fewer bytes than a block run throws FileException
    // kFileWriteFailed (the bytes of this call then count as not taken). Writing after Close throws.
    int Write(const void* buffer, int count) override;
    // Fills the last, incomplete block with zero bytes, enciphers and writes it. Throws when
    // the target does not take it. Later calls do nothing.
    void Close();

    int64_t Tell() override;
    int64_t GetSize() override;
    // Enciphered data cannot be positioned: with a key nothing moves and the result is Tell.
    int64_t Seek(int64_t offset, int origin) override;
    void GetURL(URL& url) override { target_->GetURL(url); }

private:
    bool Plain() const { return keyLow_ == 0 && keyHigh_ == 0; }

    OutputStream* target_;
    DesCipher cipher_;
    uint32_t keyLow_;
    uint32_t keyHigh_;
    uint8_t pending_[8] = {};
    int pendingCount_ = 0;
    bool closed_ = false;
};

}  // namespace kuvo
