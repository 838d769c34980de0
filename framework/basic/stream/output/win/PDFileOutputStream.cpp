/*
 * Creates a file through Win32 and writes to its handle; Open must succeed before Write can.
 */
#include "basic/stream/output/win/PDFileOutputStream.h"

#include "basic/simple/Exception.h"

namespace kuvo {

void PDFileOutputStream::Open(const URL& url) {
    if (handle_ != INVALID_HANDLE_VALUE) KUVO_THROW(FileException, kFileAlreadyOpen, 0);
    handle_ = CreateFileA(url.GetText(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    // handle_ still marks the stream as closed here, so a later Open may try again.
    if (handle_ == INVALID_HANDLE_VALUE) KUVO_THROW(IOException, kNoDetail, 0);
}

int PDFileOutputStream::Write(const void* buffer, int count) {
    if (!buffer || count <= 0) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    int done = 0;
    // One WriteFile call may take only part: if 60 of 100 bytes went, the next call offers the
    // remaining 40.
    while (done < count) {
        DWORD put = 0;
        if (!WriteFile(handle_, in + done, DWORD(count - done), &put, nullptr))
            KUVO_THROW(FileException, kFileWriteFailed, int(GetLastError()));
        if (put == 0) break;  // the file takes no more: report what it took
        done += int(put);
    }
    return done;
}

}  // namespace kuvo
