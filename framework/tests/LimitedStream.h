#pragma once
// An output stream that takes its first `limit` bytes and no more: how a full disk looks to a
// writer.
#include "basic/stream/Stream.h"

namespace kuvo::testing {

class LimitedStream : public OutputStream {
public:
    explicit LimitedStream(int limit) : limit_(limit) {}
    int Write(const void*, int count) override {
        int n = count < limit_ - taken_ ? count : limit_ - taken_;
        taken_ += n;
        return n;
    }
    int64_t Tell() override { return taken_; }
    int64_t GetSize() override { return taken_; }
    int64_t Seek(int64_t, int) override { return taken_; }
    void GetURL(URL& url) override { url = URL(); }
    int taken_ = 0;

private:
    int limit_;
};

}  // namespace kuvo::testing
