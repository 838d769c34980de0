/*
 * Lets a Framework stream be used through the kvIInputStream and kvIOutputStream interfaces. The
 * position, size, seek and location calls go through the shared stream_ pointer, while Read and
 * Write use the adapter's own typed pointer; SetStream points both at the same object. Each call
 * into the stream runs inside AdapterGuarded, so exceptions leave as result codes. An adapter
 * holding no stream answers kFail.
 */
#include "runtime/StreamAdapter.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {
// The boundary pattern, with a stream that cannot seek answering kSeekUnsupported.
template <class F>
kvResult AdapterGuarded(F&& body) noexcept {
    // UnsupportedException is caught inside the body handed to Guarded, so it gets its own code;
    // other exceptions pass on to Guarded.
    return Guarded([&]() -> kvResult {
        try {
            return body();
        } catch (const UnsupportedException& e) {
            LogException(e);
            return kSeekUnsupported;
        }
    });
}
}  // namespace

int SchemeKind(const char* location) {
    if (!location) return 0;
    auto starts = [&](const char* prefix) { return StartsWithNoCase(location, prefix); };
    if (starts("http://") || starts("https://")) return 1;
    if (starts("ftp://")) return 2;
    if (starts("rtsp://")) return 3;
    return 0;
}

kvResult StreamAdapter::AdaptGetPosition(int64_t* position) {
    if (!stream_) return kFail;
    if (!position) return kNullPointer;
    return AdapterGuarded([&]() -> kvResult {
        *position = stream_->Tell();
        return kOk;
    });
}

kvResult StreamAdapter::AdaptGetSize(int64_t* size) {
    if (!stream_) return kFail;
    if (!size) return kNullPointer;
    return AdapterGuarded([&]() -> kvResult {
        *size = stream_->GetSize();
        return kOk;
    });
}

kvResult StreamAdapter::AdaptSeek(int64_t offset, uint32_t origin) {
    if (!stream_) return kFail;
    return AdapterGuarded([&]() -> kvResult {
        // The origin passes through unchecked: 1 is the end and 2 the current position, the
        // reverse of SEEK_CUR and SEEK_END in C.
        stream_->Seek(offset, int(origin));
        return kOk;
    });
}

kvResult StreamAdapter::AdaptGetURL(char* buffer) {
    if (!stream_) return kFail;
    if (!buffer) return kNullPointer;
    return AdapterGuarded([&]() -> kvResult {
        URL url;
        stream_->GetURL(url);
        url.CopyText(buffer);
        return kOk;
    });
}

InputStreamAdapter::InputStreamAdapter(InputStream* stream, bool owns) {
    // One pointer answers all three IDs, which works because the interfaces derive from each other
    // in a single chain.
    RegisterInterface(IID_kvIUnknown, static_cast<kvIInputStream*>(this));
    RegisterInterface(IID_kvIStream, static_cast<kvIInputStream*>(this));
    RegisterInterface(IID_kvIInputStream, static_cast<kvIInputStream*>(this));
    SetStream(stream, owns);
}

InputStreamAdapter::~InputStreamAdapter() {
    if (owns_) delete input_;
}

void InputStreamAdapter::SetStream(InputStream* stream, bool owns) {
    // Handing in the stream already held only changes the ownership flag; deleting it would leave
    // a dangling pointer.
    if (input_ && owns_ && input_ != stream) delete input_;
    input_ = stream;
    owns_ = owns;
    stream_ = stream;
}

kvResult InputStreamAdapter::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (!input_) return kFail;
    if (!buffer || !read) return kNullPointer;
    if (count == 0) {
        *read = 0;
        return kOk;
    }
    return AdapterGuarded([&]() -> kvResult {
        // The stream counts in int, so a request for 3,000,000,000 bytes is cut to 2,147,483,647
        // and the caller must go by *read. A negative result is reported as 0 bytes with kOk.
        int want = count > uint32_t(INT_MAX) ? INT_MAX : int(count);
        int got = input_->Read(buffer, want);
        *read = got > 0 ? uint32_t(got) : 0;
        return kOk;
    });
}

OutputStreamAdapter::OutputStreamAdapter(OutputStream* stream, bool owns) {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIOutputStream*>(this));
    RegisterInterface(IID_kvIStream, static_cast<kvIOutputStream*>(this));
    RegisterInterface(IID_kvIOutputStream, static_cast<kvIOutputStream*>(this));
    SetStream(stream, owns);
}

OutputStreamAdapter::~OutputStreamAdapter() {
    if (owns_) delete output_;
}

void OutputStreamAdapter::SetStream(OutputStream* stream, bool owns) {
    if (output_ && owns_ && output_ != stream) delete output_;
    output_ = stream;
    owns_ = owns;
    // Must change together with output_, or seeks would go to the previous stream while writes go
    // to the new one.
    stream_ = stream;
}

kvResult OutputStreamAdapter::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (!output_) return kFail;
    if (!buffer || !written) return kNullPointer;
    if (count == 0) return kOk;
    return AdapterGuarded([&]() -> kvResult {
        int want = count > uint32_t(INT_MAX) ? INT_MAX : int(count);
        int n = output_->Write(buffer, want);
        *written = n > 0 ? uint32_t(n) : 0;
        return kOk;
    });
}

}  // namespace kuvo
