/*
 * Each positioning call holds lock_ while the Win32 base does the work, so calls from two threads
 * run one after the other.
 */
#include "basic/stream/FileStream.h"

namespace kuvo {

int64_t FileStream::Tell() {
    AutoLock hold(&lock_);
    return PDFileStream::Tell();
}

int64_t FileStream::GetSize() {
    AutoLock hold(&lock_);
    return PDFileStream::GetSize();
}

int64_t FileStream::Seek(int64_t offset, int origin) {
    AutoLock hold(&lock_);
    return PDFileStream::Seek(offset, origin);
}

}  // namespace kuvo
