/*
 * Adds the stream's lock to reads, and turns a URL into a local path before opening.
 */
#include "basic/stream/input/FileInputStream.h"

namespace kuvo {

int FileInputStream::Read(void* buffer, int count) {
    AutoLock hold(&lock_);
    return PDFileInputStream::Read(buffer, count);
}

void FileInputStream::Open(const URL& url) {
    URL path;
    FileURLToPath(url, path);
    PDFileInputStream::Open(path);
    // Not reached when the open throws, so the earlier URL stays.
    url_ = url;
}

}  // namespace kuvo
