/*
 * Loops that carry 64-bit lengths over stream calls whose counts are int, moving on by what each
 * call reports.
 */
#include "basic/stream/Stream.h"

#include <climits>

namespace kuvo {

namespace {
// 2^30 fits an int, so the casts below cannot turn negative.
constexpr uint64_t kPiece = 1u << 30;
}

uint64_t ReadFully(InputStream* stream, void* buffer, uint64_t count) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        uint64_t piece = count - done < kPiece ? count - done : kPiece;
        // A null buffer is passed on as null in each round, for streams that skip on null.
        int got = stream->Read(out ? out + done : nullptr, int(piece));
        if (got <= 0) break;
        done += uint64_t(got);
    }
    return done;
}

bool WriteFully(OutputStream* stream, const void* buffer, uint64_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        uint64_t piece = count - done < kPiece ? count - done : kPiece;
        int put = stream->Write(in + done, int(piece));
        if (put != int(piece)) return false;
        done += piece;
    }
    return true;
}

}  // namespace kuvo
