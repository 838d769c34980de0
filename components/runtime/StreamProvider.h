#pragma once
// Streams as they cross library boundaries, and the provider that opens a location (a local
// path, a "file:" address or a web address) as an input stream.
#include <cstdint>

#include "object/Unknown.h"

namespace kuvo {
// {51396B2D-35BD-4399-999D-201D69A7A99B}
inline constexpr GUID IID_kvIStream =
    KUVO_GUID(0x51396B2D, 0x35BD, 0x4399, 0x99, 0x9D, 0x20, 0x1D, 0x69, 0xA7, 0xA9, 0x9B);
// {80349408-5EDD-49F0-8BDE-26B0B8652C45}
inline constexpr GUID IID_kvIInputStream =
    KUVO_GUID(0x80349408, 0x5EDD, 0x49F0, 0x8B, 0xDE, 0x26, 0xB0, 0xB8, 0x65, 0x2C, 0x45);
// {B921981A-C04B-492D-A002-A7E484FEDBB1}
inline constexpr GUID IID_kvIOutputStream =
    KUVO_GUID(0xB921981A, 0xC04B, 0x492D, 0xA0, 0x02, 0xA7, 0xE4, 0x84, 0xFE, 0xDB, 0xB1);
// {4CDDF536-5FD7-4AA3-BF4C-93148E21A6CB}
inline constexpr GUID IID_kvIStreamProvider =
    KUVO_GUID(0x4CDDF536, 0x5FD7, 0x4AA3, 0xBF, 0x4C, 0x93, 0x14, 0x8E, 0x21, 0xA6, 0xCB);
}  // namespace kuvo

struct kvIStream : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE GetPosition(int64_t* position) = 0;
    virtual kvResult STDMETHODCALLTYPE GetSize(int64_t* size) = 0;
    // Origins as the Framework streams have them: 0 start, 1 end, 2 current position.
    virtual kvResult STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin) = 0;
    // The location, at most 259 characters, into the caller's 260-byte buffer.
    virtual kvResult STDMETHODCALLTYPE GetURL(char* buffer) = 0;
};

struct kvIInputStream : kvIStream {
    virtual kvResult STDMETHODCALLTYPE Read(void* buffer, uint32_t count, uint32_t* read) = 0;
};

struct kvIOutputStream : kvIStream {
    virtual kvResult STDMETHODCALLTYPE Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
};

struct kvIStreamProvider : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE OpenInputStream(const char* location, kvIInputStream** out) = 0;
    // Copies the location into a new temporary file whose path goes to the 260-byte buffer; the
    // caller deletes the file.
    virtual kvResult STDMETHODCALLTYPE DownloadToTempFile(const char* location, char* path) = 0;
};

namespace kuvo {

// Opens local files and "file:" addresses with the file streams, "http://", "https://" and
// "rtsp://" addresses with the HTTP input stream; "ftp://" is refused with kKindMismatch.
class StreamProvider : public kvIStreamProvider, public virtual Unknown {
public:
    StreamProvider();
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE OpenInputStream(const char* location, kvIInputStream** out) override;
    kvResult STDMETHODCALLTYPE DownloadToTempFile(const char* location, char* path) override;
};

}  // namespace kuvo
