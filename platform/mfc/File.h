#pragma once
// Files of the class library: a file on disk (CFile) and a file held in memory (CMemFile), with
// the exceptions their operations throw. Failures are thrown by value and caught by reference.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>

namespace kuvo {

class CException : public std::exception {
public:
    const char* what() const noexcept override { return "CException"; }
};

class CMemoryException : public CException {
public:
    const char* what() const noexcept override { return "CMemoryException"; }
};

class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    explicit CFileException(int cause = none, long osError = 0, const std::string& fileName = {})
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
    const char* what() const noexcept override { return "CFileException"; }
    // The cause that fits a Win32 error code.
    static int OsErrorToCause(long osError);

    int m_cause;
    long m_lOsError;
    std::string m_strFileName;
};

// What the file system reports for a path: size, times, attributes and the full path.
struct CFileStatus {
    FILETIME m_ctime{};  // creation
    FILETIME m_mtime{};  // last write
    FILETIME m_atime{};  // last access
    uint64_t m_size = 0;
    DWORD m_attribute = 0;
    char m_szFullName[MAX_PATH] = {};
};

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    // Opens the file; throws CFileException when it cannot be opened.
    CFile(const char* fileName, unsigned openFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // False (and the cause in *error when given) when the file cannot be opened.
    virtual bool Open(const char* fileName, unsigned openFlags, CFileException* error = nullptr);
    virtual uint64_t GetPosition() const;
    // Moves to offset from origin and returns the new position; throws CFileException (badSeek)
    // for a position before the start.
    virtual uint64_t Seek(int64_t offset, unsigned origin);
    void SeekToBegin() { Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    virtual uint64_t GetLength() const;
    virtual void SetLength(uint64_t length);
    // Bytes read; fewer than count only at the end of the file.
    virtual unsigned Read(void* buffer, unsigned count);
    // Writes every byte or throws CFileException.
    virtual void Write(const void* buffer, unsigned count);
    virtual void Flush();
    virtual void Close();
    // An independent file object on the same open file (its own position).
    virtual CFile* Duplicate() const;
    virtual std::string GetFilePath() const { return path_; }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The status of the path (a file or a folder); false when the file system reports none or the
    // full path does not fit.
    static bool GetStatus(const char* path, CFileStatus& status);

protected:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string path_;
    [[noreturn]] void ThrowOsError(long osError) const;
};

// A file held in one growing block of memory. Made with a growth step it owns its memory and grows
// in multiples of that step; attached to caller memory with a growth step of 0 it never grows
// (writing past the end then throws CMemoryException) and leaves that memory to the caller.
class CMemFile : public CFile {
public:
    explicit CMemFile(unsigned growBytes = 1024);
    CMemFile(uint8_t* buffer, unsigned size, unsigned growBytes = 0);
    ~CMemFile() override;

    void Attach(uint8_t* buffer, unsigned size, unsigned growBytes = 0);
    // Hands the memory to the caller (who frees it with free() when the file owned it) and empties
    // the file.
    uint8_t* Detach();

    bool Open(const char*, unsigned, CFileException* = nullptr) override { return false; }
    uint64_t GetPosition() const override { return position_; }
    uint64_t Seek(int64_t offset, unsigned origin) override;
    uint64_t GetLength() const override { return length_; }
    void SetLength(uint64_t length) override;
    unsigned Read(void* buffer, unsigned count) override;
    void Write(const void* buffer, unsigned count) override;
    void Flush() override {}
    void Close() override;
    // Memory files are not duplicated: throws CFileException (genericException).
    CFile* Duplicate() const override;
    std::string GetFilePath() const override { return {}; }

    const uint8_t* Data() const { return buffer_; }
    // Bytes allocated (at least the length).
    uint64_t GetCapacity() const { return capacity_; }
    // Allocates at least capacity bytes at once, so that writes up to there do not reallocate;
    // throws CMemoryException like a write that cannot grow the file.
    void Reserve(uint64_t capacity) { Grow(capacity); }

private:
    void Grow(uint64_t newLength);

    uint8_t* buffer_ = nullptr;
    uint64_t length_ = 0;    // bytes of content
    uint64_t capacity_ = 0;  // bytes allocated
    uint64_t position_ = 0;
    unsigned growBytes_;
    bool owned_ = true;
};

}  // namespace kuvo
