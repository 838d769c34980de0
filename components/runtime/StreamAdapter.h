#pragma once
// Framework streams wrapped as the stream interfaces that cross library boundaries; Framework
// exceptions become result codes here.
#include "basic/stream/Stream.h"
#include "runtime/StreamProvider.h"

namespace kuvo {

// The kvIStream slots over a Framework stream (not owned by this part).
class StreamAdapter {
public:
    kvResult AdaptGetPosition(int64_t* position);
    kvResult AdaptGetSize(int64_t* size);
    kvResult AdaptSeek(int64_t offset, uint32_t origin);
    kvResult AdaptGetURL(char* buffer);

protected:
    Stream* stream_ = nullptr;
};

class InputStreamAdapter : public kvIInputStream, public StreamAdapter, public virtual Unknown {
public:
    InputStreamAdapter(InputStream* stream, bool owns);
    ~InputStreamAdapter() override;
    KUVO_UNKNOWN_ENTRIES
    // Deletes an owned stream it held, then keeps the new one.
    void SetStream(InputStream* stream, bool owns);

    kvResult STDMETHODCALLTYPE GetPosition(int64_t* position) override { return AdaptGetPosition(position); }
    kvResult STDMETHODCALLTYPE GetSize(int64_t* size) override { return AdaptGetSize(size); }
    kvResult STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin) override { return AdaptSeek(offset, origin); }
    kvResult STDMETHODCALLTYPE GetURL(char* buffer) override { return AdaptGetURL(buffer); }
    kvResult STDMETHODCALLTYPE Read(void* buffer, uint32_t count, uint32_t* read) override;

private:
    InputStream* input_ = nullptr;
    bool owns_ = false;
};

class OutputStreamAdapter : public kvIOutputStream, public StreamAdapter, public virtual Unknown {
public:
    OutputStreamAdapter(OutputStream* stream, bool owns);
    ~OutputStreamAdapter() override;
    KUVO_UNKNOWN_ENTRIES
    void SetStream(OutputStream* stream, bool owns);

    kvResult STDMETHODCALLTYPE GetPosition(int64_t* position) override { return AdaptGetPosition(position); }
    kvResult STDMETHODCALLTYPE GetSize(int64_t* size) override { return AdaptGetSize(size); }
    kvResult STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin) override { return AdaptSeek(offset, origin); }
    kvResult STDMETHODCALLTYPE GetURL(char* buffer) override { return AdaptGetURL(buffer); }
    kvResult STDMETHODCALLTYPE Write(const void* buffer, uint32_t count, uint32_t* written) override;

private:
    OutputStream* output_ = nullptr;
    bool owns_ = false;
};

// Location kinds: 1 "http://" or "https://", 2 "ftp://", 3 "rtsp://", 0 anything else (a local
// path or a "file:" address). The test ignores case.
int SchemeKind(const char* location);

}  // namespace kuvo
