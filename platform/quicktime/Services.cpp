// Starting and stopping the movie services, the last movie error, file specifications and the
// data file every movie reads and writes through.
#include <mutex>

#include "Internals.h"

namespace kuvo::qt {

namespace {
constexpr uint32_t kOwnVersion = 0x07000000;
// The oldest services the panorama movies work with.
constexpr int32_t kRequiredVersion = 0x04000000;

std::mutex g_startLock;
int g_starts = 0;
uint32_t g_reportedVersion = 0;
thread_local Status g_lastError = kNoErr;
}  // namespace

Status SetMovieError(Status status) {
    g_lastError = status;
    return status;
}

Status LastMovieError() { return g_lastError; }

Status QueryFeature(uint32_t selector, int32_t* value) {
    if (!value) return kParamErr;
    if (selector != Type("qtim")) return kParamErr;
    std::lock_guard<std::mutex> lock(g_startLock);
    *value = int32_t(g_reportedVersion ? g_reportedVersion : kOwnVersion);
    return kNoErr;
}

void SetReportedVersion(uint32_t version) {
    std::lock_guard<std::mutex> lock(g_startLock);
    g_reportedVersion = version;
}

Status Start() {
    {
        std::lock_guard<std::mutex> lock(g_startLock);
        if (g_starts > 0) {
            ++g_starts;
            return kNoErr;
        }
    }
    int32_t version = 0;
    Status r = QueryFeature(Type("qtim"), &version);
    if (r != kNoErr) return r;
    if (version < kRequiredVersion) return kVersionErr;
    std::lock_guard<std::mutex> lock(g_startLock);
    ++g_starts;
    return kNoErr;
}

void Stop() {
    std::lock_guard<std::mutex> lock(g_startLock);
    if (g_starts > 0) --g_starts;
}

bool IsStarted() {
    std::lock_guard<std::mutex> lock(g_startLock);
    return g_starts > 0;
}

Status Session::Acquire() {
    if (held_) return kNoErr;
    Status r = Start();
    held_ = r == kNoErr;
    return r;
}

void Session::Release() {
    if (!held_) return;
    held_ = false;
    Stop();
}

Status PathToFileSpec(const std::string& path, FileSpec* spec) {
    if (!spec || path.empty() || path.size() > kMaxFileNameLength) return kParamErr;
    if (path.find('\0') != std::string::npos) return kParamErr;
    spec->path = path;
    return kNoErr;
}

Status DeleteFileSpec(const FileSpec& spec) {
    if (!IsStarted()) return kNotStartedErr;
    if (DeleteFileA(spec.path.c_str())) return kNoErr;
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? kFileNotFoundErr : kIOErr;
}

DataFile::~DataFile() { Close(); }

Status DataFile::Open(const std::string& path, char mode, bool replace, std::shared_ptr<DataFile>* file) {
    std::shared_ptr<DataFile> f(new DataFile());
    if (mode == 'r') {
        f->handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        f->handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (f->handle_ == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return kFileNotFoundErr;
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return kDuplicateFileErr;
        return kIOErr;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f->handle_, &size) || size.QuadPart < 0) return kIOErr;
    f->size_ = uint64_t(size.QuadPart);
    *file = std::move(f);
    return kNoErr;
}

Status DataFile::Read(uint64_t offset, void* buffer, size_t count) {
    if (!IsOpen()) return kFileNotOpenErr;
    if (offset > size_ || count > size_ - offset) return kEndOfFileErr;
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD want = count > 0x10000000 ? 0x10000000 : DWORD(count), got = 0;
        if (!ReadFile(handle_, p, want, &got, &at)) return kIOErr;
        if (got == 0) return kEndOfFileErr;
        p += got;
        offset += got;
        count -= got;
    }
    return kNoErr;
}

Status DataFile::Append(const void* data, size_t count, uint64_t* offset) {
    if (!IsOpen()) return kFileNotOpenErr;
    if (offset) *offset = size_;
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(size_);
        at.OffsetHigh = DWORD(size_ >> 32);
        DWORD want = count > 0x10000000 ? 0x10000000 : DWORD(count), put = 0;
        if (!WriteFile(handle_, p, want, &put, &at) || put == 0) return kIOErr;
        p += put;
        size_ += put;
        count -= put;
    }
    return kNoErr;
}

void DataFile::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace kuvo::qt
