#pragma once
// Inside the movie services: the file a movie's sample data live in, big-endian byte writing
// and bounds-checked reading, and the movie file writer and reader.
#include <windows.h>

#include <cstring>

#include "QuickTime.h"

namespace kuvo::qt {

// Records the status of a movie operation for LastMovieError and hands it back.
Status SetMovieError(Status status);

// A file opened through Win32: reads at an offset, appends at its end.
class DataFile {
public:
    ~DataFile();
    // mode 'r' opens for reading, 'w' creates (replacing an existing file when replace is set)
    // for reading and writing.
    static Status Open(const std::string& path, char mode, bool replace, std::shared_ptr<DataFile>* file);
    uint64_t Size() const { return size_; }
    // Exactly count bytes at offset; kEndOfFileErr when the file holds fewer.
    Status Read(uint64_t offset, void* buffer, size_t count);
    Status Append(const void* data, size_t count, uint64_t* offset);
    void Close();
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    DataFile() = default;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    uint64_t size_ = 0;
};

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v >> 8));
        U8(uint8_t(v));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v >> 16));
        U16(uint16_t(v));
    }
    void U64(uint64_t v) {
        U32(uint32_t(v >> 32));
        U32(uint32_t(v));
    }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    size_t Position() const { return out_.size(); }
    // Starts an atom (size written by End) and gives its start.
    size_t Begin(uint32_t type) {
        size_t at = out_.size();
        U32(0);
        U32(type);
        return at;
    }
    void End(size_t at) { Patch32(at, uint32_t(out_.size() - at)); }
    void Patch32(size_t at, uint32_t v) {
        out_[at] = uint8_t(v >> 24);
        out_[at + 1] = uint8_t(v >> 16);
        out_[at + 2] = uint8_t(v >> 8);
        out_[at + 3] = uint8_t(v);
    }

private:
    std::vector<uint8_t>& out_;
};

// Reads big-endian values from a span; a read past the end fails and leaves the reader failed.
class ByteReader {
public:
    ByteReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool Ok() const { return ok_; }
    size_t Remaining() const { return ok_ ? n_ - at_ : 0; }
    size_t Position() const { return at_; }
    const uint8_t* Here() const { return p_ + at_; }
    bool Skip(size_t n) {
        if (!ok_ || n > n_ - at_) return ok_ = false;
        at_ += n;
        return true;
    }
    uint8_t U8() { return Skip(1) ? p_[at_ - 1] : 0; }
    uint16_t U16() { return Skip(2) ? uint16_t(p_[at_ - 2] << 8 | p_[at_ - 1]) : 0; }
    uint32_t U32() {
        if (!Skip(4)) return 0;
        const uint8_t* q = p_ + at_ - 4;
        return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
    }
    uint64_t U64() {
        uint64_t hi = U32();
        return hi << 32 | U32();
    }
    float F32() {
        uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

inline uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Writing and reading movie files.
struct MovieIO {
    static Status Write(const Movie& movie, const std::string& path);
    static Status Read(const std::shared_ptr<DataFile>& file, std::unique_ptr<Movie>* movie);
    static void WriteSampleTable(ByteWriter& w, const Media& media, const std::vector<uint64_t>& offsets);
};

}  // namespace kuvo::qt
