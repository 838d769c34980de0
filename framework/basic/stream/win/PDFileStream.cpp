/*
 * Answers position, size and seeks from the file pointer Windows keeps for the handle. No copy of
 * the position is held here, so whatever moves that pointer also changes what Tell reports. A
 * failed call throws FileException with the Win32 error code.
 */
#include "basic/stream/win/PDFileStream.h"

#include "basic/simple/Exception.h"

namespace kuvo {

PDFileStream::~PDFileStream() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

int64_t PDFileStream::Tell() {
    // A move of zero from the current position changes nothing but returns the pointer.
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(handle_, zero, &position, FILE_CURRENT))
        KUVO_THROW(FileException, kFilePositionFailed, int(GetLastError()));
    return position.QuadPart;
}

int64_t PDFileStream::GetSize() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) KUVO_THROW(FileException, kFileReadFailed, int(GetLastError()));
    return size.QuadPart;
}

int64_t PDFileStream::Seek(int64_t offset, int origin) {
    DWORD method;
    switch (origin) {
        case kFromStart:
            method = FILE_BEGIN;
            break;
        case kFromEnd:
            method = FILE_END;
            break;
        case kFromCurrent:
            method = FILE_CURRENT;
            break;
        default:
            return Tell();
    }
    LARGE_INTEGER distance{}, position{};
    distance.QuadPart = offset;
    // The target is not clamped to the file: Windows accepts a position beyond the end, while one
    // before the start fails and throws.
    if (!SetFilePointerEx(handle_, distance, &position, method))
        KUVO_THROW(FileException, kFilePositionFailed, int(GetLastError()));
    return position.QuadPart;
}

}  // namespace kuvo
