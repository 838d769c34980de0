/*
 * Opens an existing file through Win32 and reads on from the handle's own position.
 */
#include "basic/stream/input/win/PDFileInputStream.h"

#include "basic/simple/Exception.h"

namespace kuvo {

void PDFileInputStream::Open(const URL& url) {
    // Checked first, because assigning handle_ again would lose the open handle.
    if (handle_ != INVALID_HANDLE_VALUE) KUVO_THROW(FileException, kFileAlreadyOpen, 0);
    handle_ = CreateFileA(url.GetText(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) KUVO_THROW(FileException, kFileCannotOpen, 0);
}

int PDFileInputStream::Read(void* buffer, int count) {
    if (count <= 0) return 0;
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with got at 0, so the end returns 0 and a failure
    // throws.
    if (!ReadFile(handle_, buffer, DWORD(count), &got, nullptr))
        KUVO_THROW(FileException, kFileReadFailed, int(GetLastError()));
    return int(got);
}

}  // namespace kuvo
