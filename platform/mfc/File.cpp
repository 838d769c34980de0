/*
 * Gives a disk file (a Win32 handle) and a block of memory the same read, write, seek and resize
 * operations, and turns failures into exceptions. The disk half leaves the position to the system
 * and maps the GetLastError code of a failed call to a cause before throwing. The memory half
 * tracks buffer, length, capacity and position itself; Write and SetLength go through Grow, which
 * enlarges the block or refuses. After Close or Detach a memory file is empty and can be written
 * again, while a disk file needs Open first.
 */
#include "mfc/File.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace kuvo {

// Several codes share one cause, so callers keep the raw code as well: ERROR_PATH_NOT_FOUND and
// ERROR_INVALID_NAME both give badPath, and m_lOsError tells them apart.
int CFileException::OsErrorToCause(long osError) {
    switch (osError) {
        case ERROR_SUCCESS:
            return none;
        case ERROR_FILE_NOT_FOUND:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
            return invalidFile;
        case ERROR_CURRENT_DIRECTORY:
            return removeCurrentDir;
        case ERROR_NEGATIVE_SEEK:
        case ERROR_SEEK:
            return badSeek;
        case ERROR_SHARING_VIOLATION:
            return sharingViolation;
        case ERROR_LOCK_VIOLATION:
            return lockViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        default:
            return genericException;
    }
}

CFile::CFile() = default;

CFile::CFile(const char* fileName, unsigned openFlags) {
    CFileException error;
    if (!Open(fileName, openFlags, &error)) {
        throw error;
    }
}

CFile::~CFile() {
    // Closes the handle directly because Close throws when CloseHandle fails, and an exception
    // leaving a destructor would end the program.
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
    }
}

bool CFile::Open(const char* fileName, unsigned openFlags, CFileException* error) {
    Close();
    path_ = fileName ? fileName : "";
    DWORD access = 0;
    // The access mode is a number in the low two bits, not a set of flags: modeRead is 0 and
    // cannot be tested with a mask.
    switch (openFlags & 3) {
        case modeRead:
            access = GENERIC_READ;
            break;
        case modeWrite:
            access = GENERIC_WRITE;
            break;
        default:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
    }
    DWORD share = 0;
    // The flags name what others are denied, while Win32 takes what they are allowed, so
    // shareDenyWrite becomes FILE_SHARE_READ. shareCompat (0) falls to the default and shares
    // both.
    switch (openFlags & 0x70) {
        case shareExclusive:
            share = 0;
            break;
        case shareDenyWrite:
            share = FILE_SHARE_READ;
            break;
        case shareDenyRead:
            share = FILE_SHARE_WRITE;
            break;
        default:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
    }
    DWORD disposition = OPEN_EXISTING;
    // modeNoTruncate matters only beside modeCreate: 0x1000 alone empties an existing file, 0x3000
    // keeps its contents, and both create a missing one.
    if (openFlags & modeCreate) {
        disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    }
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, (openFlags & modeNoInherit) ? FALSE : TRUE};
    handle_ = CreateFileA(path_.c_str(), access, share, &sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        if (error) {
            long os = static_cast<long>(GetLastError());
            *error = CFileException(CFileException::OsErrorToCause(os), os, path_);
        }
        return false;
    }
    return true;
}

void CFile::ThrowOsError(long osError) const {
    throw CFileException(CFileException::OsErrorToCause(osError), osError, path_);
}

uint64_t CFile::GetPosition() const {
    LARGE_INTEGER zero{}, pos{};
    // A move by zero from the current place changes nothing and returns the position.
    if (!SetFilePointerEx(handle_, zero, &pos, FILE_CURRENT)) {
        ThrowOsError(static_cast<long>(GetLastError()));
    }
    return static_cast<uint64_t>(pos.QuadPart);
}

uint64_t CFile::Seek(int64_t offset, unsigned origin) {
    LARGE_INTEGER distance, pos{};
    distance.QuadPart = offset;
    DWORD method = origin == begin ? FILE_BEGIN : origin == end ? FILE_END : FILE_CURRENT;
    if (!SetFilePointerEx(handle_, distance, &pos, method)) {
        ThrowOsError(static_cast<long>(GetLastError()));
    }
    return static_cast<uint64_t>(pos.QuadPart);
}

uint64_t CFile::GetLength() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) {
        ThrowOsError(static_cast<long>(GetLastError()));
    }
    return static_cast<uint64_t>(size.QuadPart);
}

void CFile::SetLength(uint64_t length) {
    // SetEndOfFile cuts or extends at the file pointer, so the pointer is moved there and put back
    // after. With a new length of 40, a position of 100 ends at 40 and a position of 10 stays at
    // 10.
    uint64_t keep = GetPosition();
    Seek(static_cast<int64_t>(length), begin);
    if (!SetEndOfFile(handle_)) {
        ThrowOsError(static_cast<long>(GetLastError()));
    }
    Seek(static_cast<int64_t>(keep < length ? keep : length), begin);
}

unsigned CFile::Read(void* buffer, unsigned count) {
    if (count == 0) {
        return 0;
    }
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, count, &got, nullptr)) {
        ThrowOsError(static_cast<long>(GetLastError()));
    }
    return got;
}

void CFile::Write(const void* buffer, unsigned count) {
    if (count == 0) {
        return;
    }
    DWORD written = 0;
    if (!WriteFile(handle_, buffer, count, &written, nullptr)) {
        ThrowOsError(static_cast<long>(GetLastError()));
    }
    if (written != count) {
        throw CFileException(CFileException::diskFull, ERROR_DISK_FULL, path_);
    }
}

void CFile::Flush() {
    if (handle_ != INVALID_HANDLE_VALUE && !FlushFileBuffers(handle_)) {
        ThrowOsError(static_cast<long>(GetLastError()));
    }
}

void CFile::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        HANDLE h = handle_;
        // Cleared before CloseHandle, so that a throw below leaves the object closed and the
        // destructor does not close the handle a second time.
        handle_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h)) {
            ThrowOsError(static_cast<long>(GetLastError()));
        }
    }
}

// Opens path_ again for reading only, whatever the mode of this object. The open fails with a
// sharing violation when this object holds the file as shareExclusive or shareDenyRead. The caller
// owns the returned object.
CFile* CFile::Duplicate() const {
    // A handle of its own on the same file, so that its position does not move ours; it starts
    // where this one stands.
    HANDLE dup = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (dup == INVALID_HANDLE_VALUE) {
        ThrowOsError(static_cast<long>(GetLastError()));
    }
    CFile* copy = new CFile;
    copy->handle_ = dup;
    copy->path_ = path_;
    copy->Seek(static_cast<int64_t>(GetPosition()), begin);
    return copy;
}

// --- CMemFile ----------------------------------------------------------------------------------

CMemFile::CMemFile(unsigned growBytes) : growBytes_(growBytes ? growBytes : 1024) {}

CMemFile::CMemFile(uint8_t* buffer, unsigned size, unsigned growBytes) : growBytes_(growBytes) {
    Attach(buffer, size, growBytes);
}

CMemFile::~CMemFile() {
    if (owned_) {
        std::free(buffer_);
    }
}

void CMemFile::Attach(uint8_t* buffer, unsigned size, unsigned growBytes) {
    Close();
    buffer_ = buffer;
    // With no growth step the caller's bytes are the content; with one, they are empty room. 100
    // bytes attached with step 0 give length 100, with step 64 length 0. Neither grows past 100,
    // since Grow refuses memory the file does not own.
    length_ = growBytes == 0 ? size : 0;
    capacity_ = size;
    position_ = 0;
    growBytes_ = growBytes;
    owned_ = false;
}

uint8_t* CMemFile::Detach() {
    uint8_t* b = buffer_;
    buffer_ = nullptr;
    length_ = capacity_ = position_ = 0;
    owned_ = true;
    // Grow refuses a step of 0, which an attached file may have, so a usable step is restored for
    // later writes.
    if (growBytes_ == 0) {
        growBytes_ = 1024;
    }
    return b;
}

void CMemFile::Close() {
    if (owned_) {
        std::free(buffer_);
    }
    buffer_ = nullptr;
    length_ = capacity_ = position_ = 0;
    owned_ = true;
    if (growBytes_ == 0) {
        growBytes_ = 1024;
    }
}

uint64_t CMemFile::Seek(int64_t offset, unsigned origin) {
    int64_t base = origin == begin ? 0
                   : origin == end ? static_cast<int64_t>(length_)
                                   : static_cast<int64_t>(position_);
    int64_t target = base + offset;
    if (target < 0) {
        throw CFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK);
    }
    // A target past the end is accepted without allocating; a later Write fills the gap with
    // zeros.
    position_ = static_cast<uint64_t>(target);
    return position_;
}

void CMemFile::Grow(uint64_t newLength) {
    if (newLength <= capacity_) {
        return;
    }
    if (growBytes_ == 0 || !owned_ || newLength > std::numeric_limits<uint32_t>::max()) {
        throw CMemoryException();
    }
    // Rounds up to a multiple of the step: 1500 bytes with a step of 1024 give 2523 / 1024 * 1024
    // = 2048.
    uint64_t cap = (newLength + growBytes_ - 1) / growBytes_ * growBytes_;
    auto* b = static_cast<uint8_t*>(std::realloc(buffer_, static_cast<size_t>(cap)));
    if (!b) {
        throw CMemoryException();
    }
    buffer_ = b;
    capacity_ = cap;
}

void CMemFile::SetLength(uint64_t length) {
    Grow(length);
    // The added bytes are cleared because they may be fresh memory or leftovers from a longer
    // length; shrinking keeps the block as it is.
    if (length > length_) {
        std::memset(buffer_ + length_, 0, static_cast<size_t>(length - length_));
    }
    length_ = length;
    if (position_ > length_) {
        position_ = length_;
    }
}

unsigned CMemFile::Read(void* buffer, unsigned count) {
    if (position_ >= length_ || count == 0) {
        return 0;
    }
    uint64_t n = length_ - position_;
    if (n > count) {
        n = count;
    }
    std::memcpy(buffer, buffer_ + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<unsigned>(n);
}

void CMemFile::Write(const void* buffer, unsigned count) {
    if (count == 0) {
        return;
    }
    uint64_t endPos = position_ + count;
    // Grow comes before any change, so a throw leaves content, length and position untouched. With
    // length 10 and position 15, writing 5 bytes zeroes 10 to 14, fills 15 to 19 and sets the
    // length to 20.
    Grow(endPos);
    if (position_ > length_) {
        std::memset(buffer_ + length_, 0, static_cast<size_t>(position_ - length_));
    }
    std::memcpy(buffer_ + position_, buffer, count);
    position_ = endPos;
    if (endPos > length_) {
        length_ = endPos;
    }
}

CFile* CMemFile::Duplicate() const { throw CFileException(CFileException::genericException); }

bool CFile::GetStatus(const char* path, CFileStatus& status) {
    status = CFileStatus{};
    if (!path || !*path) return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    const DWORD length = GetFullPathNameA(path, MAX_PATH, status.m_szFullName, nullptr);
    // When the buffer is too small the call returns the size it needs, so MAX_PATH or more means
    // that no usable path was stored.
    if (length == 0 || length >= MAX_PATH) {
        status.m_szFullName[0] = '\0';
        return false;
    }
    status.m_ctime = data.ftCreationTime;
    status.m_mtime = data.ftLastWriteTime;
    status.m_atime = data.ftLastAccessTime;
    status.m_size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.m_attribute = data.dwFileAttributes;
    return true;
}

}  // namespace kuvo
