/*
 * Opens a location as an input stream and can copy one into a temporary file. OpenInputStream
 * picks the stream class from SchemeKind and wraps it in an adapter that owns it;
 * DownloadToTempFile reads through that same interface, so it accepts and refuses the same
 * locations.
 */
#include "runtime/StreamProvider.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "basic/simple/Exception.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/input/HttpInputStream.h"
#include "basic/stream/output/FileOutputStream.h"
#include "runtime/StreamAdapter.h"

namespace kuvo {

StreamProvider::StreamProvider() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIStreamProvider*>(this));
    RegisterInterface(IID_kvIStreamProvider, static_cast<kvIStreamProvider*>(this));
}

kvResult StreamProvider::OpenInputStream(const char* location, kvIInputStream** out) {
    if (!out) return kNullPointer;
    if (!location) return kInvalidArg;
    int kind = SchemeKind(location);
    if (kind == 2) return kKindMismatch;
    return Guarded([&]() -> kvResult {
        URL url(location);
        std::unique_ptr<InputStream> stream;
        if (kind == 0)
            stream.reset(new FileInputStream(url));
        else
            stream.reset(new HttpInputStream(url));
        // The unique_ptr keeps ownership until the adapter is fully built. If the allocation or
        // constructor throws, the stream is still deleted, and only once, because the destructor
        // of an unfinished adapter does not run.
        auto* adapter = new InputStreamAdapter(stream.get(), true);
        stream.release();
        *out = adapter;
        return kOk;
    });
}

kvResult StreamProvider::DownloadToTempFile(const char* location, char* path) {
    if (!path) return kNullPointer;
    ComPtr<kvIInputStream> input;
    kvResult r = OpenInputStream(location, input.Put());
    if (Failed(r)) return r;
    return Guarded([&]() -> kvResult {
        // The temporary file takes the location's extension when it is a plain one ("cab").
        String extension;
        const char* dot = std::strrchr(location, '.');
        if (dot && !std::strpbrk(dot, "/\\")) {
            extension = dot + 1;
            bool plain = !extension.empty() && extension.size() <= 8;
            for (char c : extension) plain = plain && std::isalnum(static_cast<unsigned char>(c));
            if (!plain) extension.clear();
        }
        Path temp;
        MakeTempPath(extension, temp);
        if (temp.IsEmpty()) KUVO_THROW(IOException, kNoDetail, 0);
        URL tempURL(temp);
        bool done = false;
        try {
            FileOutputStream file(tempURL);
            std::vector<char> block(32000);
            for (;;) {
                uint32_t got = 0;
                kvResult rr = input->Read(block.data(), uint32_t(block.size()), &got);
                if (Failed(rr)) {
                    r = rr;
                    break;
                }
                // A short read is not the end; only zero bytes finish the copy.
                if (got == 0) {
                    done = true;
                    break;
                }
                if (!WriteFully(&file, block.data(), got)) KUVO_THROW(IOException, kNoDetail, 0);
            }
        } catch (...) {
            // The output stream went out of scope before this handler, so the file is no longer
            // held open by it when removed.
            RemoveFile(tempURL);
            throw;
        }
        if (!done) {
            RemoveFile(tempURL);
            return r;
        }
        // The path is written only after a complete copy; a failed download leaves the caller's
        // buffer untouched.
        std::memset(path, 0, 260);
        tempURL.CopyText(path);
        return kOk;
    });
}

}  // namespace kuvo
