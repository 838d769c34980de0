#pragma once
// The Framework's byte streams: a positioned stream, with an input and an output side.
// Failures are thrown as exceptions of the Framework's family.
#include <cstdint>

#include "basic/simple/Path.h"
#include "object/Object.h"

namespace kuvo {

class Stream : public virtual Object {
public:
    // Seek origins.
    static constexpr int kFromStart = 0;
    static constexpr int kFromEnd = 1;
    static constexpr int kFromCurrent = 2;

    ~Stream() override = default;
    // Position in bytes from the start.
    virtual int64_t Tell() = 0;
    virtual int64_t GetSize() = 0;
    // Moves the position and returns the new one; an unknown origin moves nothing.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // The location the stream was opened on.
    virtual void GetURL(URL& url) = 0;
};

class InputStream : public virtual Stream {
public:
    // Reads up to count bytes and returns how many arrived: fewer than count only at the end of
    // the data, 0 after it. A failure to read throws; it is never reported as the end.
    virtual int Read(void* buffer, int count) = 0;
};

class OutputStream : public virtual Stream {
public:
    // Writes count bytes and returns how many of the caller's bytes were taken; fewer than count
    // means the stream could not take the rest (a short write).
    virtual int Write(const void* buffer, int count) = 0;
};

// Reads until count bytes have arrived or the stream reports its end; returns the bytes read.
uint64_t ReadFully(InputStream* stream, void* buffer, uint64_t count);
// Writes all count bytes, in pieces a stream can take; false when the stream took fewer.
bool WriteFully(OutputStream* stream, const void* buffer, uint64_t count);

}  // namespace kuvo
