/*
 * Both methods wrap the base class; the lock spans a whole write, so concurrent calls cannot
 * interleave their bytes.
 */
#include "basic/stream/output/FileOutputStream.h"

namespace kuvo {

int FileOutputStream::Write(const void* buffer, int count) {
    AutoLock hold(&lock_);
    return PDFileOutputStream::Write(buffer, count);
}

void FileOutputStream::Open(const URL& url) {
    URL path;
    FileURLToPath(url, path);
    PDFileOutputStream::Open(path);
    url_ = url;
}

}  // namespace kuvo
