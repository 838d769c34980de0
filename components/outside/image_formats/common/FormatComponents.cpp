/*
 * Turns a table of per-format functions into import and export plugins. The importer works lazily:
 * unless readAll is set, opening only records a stream or path, the first header request loads the
 * whole file into memory, and images are decoded from those bytes, with the first image and the
 * preview cached until Close. The exporter holds references to the images it is given and encodes
 * them in memory only when an export is requested. Entry points such as GetImage and ExportFile
 * take lock_; helpers such as LoadBytes, LoadHeader, Decode and Encode count on it being held.
 */
#include "FormatComponents.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "BgraRows.h"
#include "basic/simple/Exception.h"
#include "basic/stream/input/FileInputStream.h"
#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"

namespace kuvo {

namespace {

// The local path of a location as callers give it (a plain path or a "file:" address).
std::string LocalPath(const char* location) {
    URL path;
    FileURLToPath(URL(location), path);
    return path.GetText();
}

// Takes over the pixmap only on success: the image object owns it from then on, so the smart
// pointer lets go. When the allocation fails, the pointer still owns the pixmap and frees it.
kvIImage* NewImage(std::unique_ptr<BufferPixmap>& pixmap) {
    auto* image = new (std::nothrow) ImageObject(pixmap.get(), true);
    if (image) pixmap.release();
    return image;
}

}  // namespace

// --- importer ---------------------------------------------------------------------------------

FormatImporter::FormatImporter(const ImageFormat& format, uint32_t type) : format_(format) {
    // The cast picks one of the base classes, so that a query for the unknown interface gives the
    // same address as one for the importer.
    RegisterInterface(IID_kvIUnknown, static_cast<kvIImporter*>(this));
    RegisterInterface(IID_kvIIOPlugin, static_cast<kvIIOPlugin*>(this));
    RegisterInterface(IID_kvIImporter, static_cast<kvIImporter*>(this));
    SetInfo(format.importerName, "1.0.0.0", type);
}

FormatImporter::~FormatImporter() { Close(); }

// Holds its own reference on the stream until Close. If the immediate read fails the importer
// still counts as opened, so Close must come before another Open.
kvResult FormatImporter::Open(kvIInputStream* stream, bool readAll) {
    AutoLock lock(&lock_);
    if (opened_) return kFail;
    if (!stream) return kInvalidArg;
    stream->AddRef();
    stream_ = stream;
    opened_ = true;
    if (!readAll) return kOk;
    kvIImage* image = nullptr;
    // GetImage takes lock_ again on the same thread, so the lock has to be re-entrant. The image
    // stays cached in image_, and only the reference returned here is dropped.
    kvResult r = GetImage(0, &image);
    if (image) image->Release();
    return r;
}

kvResult FormatImporter::OpenFile(const char* location, bool readAll) {
    if (!location) return kNullPointer;
    AutoLock lock(&lock_);
    if (opened_) return kFail;
    // The file is read on first need; a location that cannot be opened is told at once.
    std::string path = LocalPath(location);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kIOError;
    CloseHandle(file);
    path_ = path;
    opened_ = true;
    if (!readAll) return kOk;
    kvIImage* image = nullptr;
    kvResult r = GetImage(0, &image);
    if (image) image->Release();
    return r;
}

kvResult FormatImporter::ParseHeader() {
    AutoLock lock(&lock_);
    return LoadHeader();
}

// Puts the importer back to its unopened state, and may be called repeatedly or on one never
// opened. Images already handed out live on through their callers' references.
kvResult FormatImporter::Close() {
    AutoLock lock(&lock_);
    if (stream_) stream_->Release();
    if (image_) image_->Release();
    if (preview_) preview_->Release();
    stream_ = nullptr;
    image_ = preview_ = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() would not have to do.
    std::vector<uint8_t>().swap(bytes_);
    path_.clear();
    opened_ = false;
    headerRead_ = false;
    return kOk;
}

kvResult FormatImporter::EnsureAttributes() {
    AutoLock lock(&lock_);
    return LoadHeader();
}

// A non-empty bytes_ is the mark that the file is loaded. That is why failed reads clear it: a
// half-filled buffer would pass for the whole file on the next call.
kvResult FormatImporter::LoadBytes() {
    if (!bytes_.empty()) return kOk;
    return Guarded([&]() -> kvResult {
        if (stream_) {
            int64_t size = 0;
            kvResult r = stream_->GetSize(&size);
            if (Failed(r)) return r;
            if (size <= 0) return kMoreData;
            if (uint64_t(size) > kMaxFileBytes) return kOutOfMemory;
            // From the start when the stream can go there, else from where it stands.
            stream_->Seek(0, Stream::kFromStart);
            bytes_.resize(size_t(size));
            size_t got = 0;
            while (got < bytes_.size()) {
                uint32_t n = 0;
                // Reads ask for at most 1 MiB, so a stream of 2.5 MiB takes at least three: 1, 1
                // and 0.5. Shorter reads are fine, as got advances by what really arrived.
                const uint32_t want = uint32_t(std::min<size_t>(bytes_.size() - got, 1u << 20));
                r = stream_->Read(bytes_.data() + got, want, &n);
                if (Failed(r)) {
                    bytes_.clear();
                    return kIOError;
                }
                if (n == 0) break;
                got += n;
            }
            // A stream that ends before its stated size is cut to the bytes received, and the
            // format's own reader judges whether they suffice.
            bytes_.resize(got);
            return got ? kOk : kMoreData;
        }
        FileInputStream file;
        try {
            file.Open(URL(path_.c_str()));
        } catch (const Exception&) {
            return kIOError;
        }
        const int64_t size = file.GetSize();
        if (size <= 0) return kMoreData;
        if (uint64_t(size) > kMaxFileBytes) return kOutOfMemory;
        bytes_.resize(size_t(size));
        try {
            bytes_.resize(size_t(ReadFully(&file, bytes_.data(), bytes_.size())));
        } catch (const Exception&) {
            bytes_.clear();
            return kIOError;
        }
        return bytes_.empty() ? kMoreData : kOk;
    });
}

kvResult FormatImporter::LoadHeader() {
    if (headerRead_) return kOk;
    if (!opened_) return kFail;
    kvResult r = LoadBytes();
    if (Failed(r)) return r;
    // The header is parsed into a local, so a failed parse leaves header_ and headerRead_ as they
    // were and a later call tries again.
    ImageHeader header;
    r = Guarded([&] { return format_.readHeader(bytes_.data(), bytes_.size(), header); });
    if (Failed(r)) return r;
    header_ = header;
    headerRead_ = true;
    PublishAttributes();
    return kOk;
}

void FormatImporter::PublishAttributes() {
    auto publish = [this](uint32_t key, kvIProperty* node) {
        if (!node) return;
        PluginSetAttribute(key, node);
        // Creating the node gave this code a reference, which is returned once the attribute is
        // set.
        node->Release();
    };
    publish(kAttrWidth, PropertyNodeUInt32(kAttrWidth, uint32_t(header_.width)));
    publish(kAttrHeight, PropertyNodeUInt32(kAttrHeight, uint32_t(header_.height)));
    publish(kAttrFileType, PropertyNodeUInt32(kAttrFileType, format_.fileType));
    if (header_.orientation)
        publish(kAttrOrientation, PropertyNodeUInt16(kAttrOrientation, header_.orientation));
    else
        PluginSetAttribute(kAttrOrientation, nullptr);
}

kvResult FormatImporter::GetPreview(kvIImage** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    AutoLock lock(&lock_);
    kvResult r = LoadHeader();
    if (Failed(r)) return r;
    if (!preview_) {
        // LoadHeader does not reload the bytes once the header is known, and GetImage may have
        // dropped them after decoding a single-image file, so they are fetched again here if
        // needed.
        r = LoadBytes();
        if (Failed(r)) return r;
        r = Guarded([&]() -> kvResult {
            auto pixmap = std::make_unique<BufferPixmap>();
            kvResult d;
            if (format_.decodePreview) {
                d = format_.decodePreview(bytes_.data(), bytes_.size(), header_, *pixmap);
            } else {
                // Without a preview function the whole first image is decoded and reduced to fit
                // kPreviewSide; this full-size copy is not kept.
                BufferPixmap whole;
                d = format_.decode(bytes_.data(), bytes_.size(), header_, 0, whole);
                if (Succeeded(d)) d = ReduceToFit(whole, kPreviewSide, *pixmap);
            }
            if (Failed(d)) return d;
            preview_ = NewImage(pixmap);
            return preview_ ? kOk : kOutOfMemory;
        });
        if (Failed(r)) return r;
    }
    preview_->AddRef();
    *out = preview_;
    return kOk;
}

kvResult FormatImporter::HasImage(int32_t* out) {
    if (!out) return kNullPointer;
    AutoLock lock(&lock_);
    kvResult r = LoadHeader();
    if (Failed(r)) return r;
    *out = int32_t(header_.count);
    return kOk;
}

// Needs header_ to be filled already. The new image's first reference goes to whoever receives it:
// the caller for later images, image_ for the first.
kvResult FormatImporter::Decode(uint32_t index, kvIImage** out) {
    kvResult r = LoadBytes();
    if (Failed(r)) return r;
    return Guarded([&]() -> kvResult {
        auto pixmap = std::make_unique<BufferPixmap>();
        kvResult d = format_.decode(bytes_.data(), bytes_.size(), header_, index, *pixmap);
        if (Failed(d)) return d;
        *out = NewImage(pixmap);
        return *out ? kOk : kOutOfMemory;
    });
}

kvResult FormatImporter::GetImage(int32_t index, kvIImage** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    AutoLock lock(&lock_);
    kvResult r = LoadHeader();
    if (Failed(r)) return r;
    if (index < 0 || uint32_t(index) >= header_.count) return kInvalidArg;
    // Images after the first are not cached, so asking twice for index 1 decodes it twice and
    // yields two separate objects.
    if (index > 0) return Decode(uint32_t(index), out);
    if (!image_) {
        r = Decode(0, &image_);
        if (Failed(r)) return r;
        // A file of one image is not needed again unless asked for its preview.
        if (header_.count == 1) std::vector<uint8_t>().swap(bytes_);
    }
    image_->AddRef();
    *out = image_;
    return kOk;
}

// Raw data is not offered: null pointers are reported first, then kNoInterface, with the outputs
// left untouched.
kvResult FormatImporter::GetRawDataInfo(int32_t, void** data, uint32_t* size, uint32_t* kind) {
    if (!size || !data || !kind) return kNullPointer;
    return kNoInterface;
}

kvResult FormatImporter::ReadRawData(void* buffer, uint32_t, uint32_t* count, uint32_t* kind) {
    if (!buffer || !count || !kind) return kNullPointer;
    return kNoInterface;
}

// --- exporter ---------------------------------------------------------------------------------

FormatExporter::FormatExporter(const ImageFormat& format, uint32_t type) : format_(format) {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIExporter*>(this));
    RegisterInterface(IID_kvIIOPlugin, static_cast<kvIIOPlugin*>(this));
    RegisterInterface(IID_kvIExporter, static_cast<kvIExporter*>(this));
    SetInfo(format.exporterName, "1.0.0.0", type);
}

FormatExporter::~FormatExporter() {
    for (kvIImage* image : images_) image->Release();
}

kvResult FormatExporter::SetSource(kvIImage*) { return kOk; }

// Keeps a reference, not a copy of the pixels, so changes made to the image before the export can
// appear in the output.
kvResult FormatExporter::WriteImage(kvIImage* image) {
    if (!image) return kNullPointer;
    AutoLock lock(&lock_);
    // Refused at once when its pixels cannot be written.
    BgraRows probe;
    kvResult r = probe.Attach(image);
    if (Failed(r)) return r;
    r = CheckImageSize(probe.Width(), probe.Height());
    if (Failed(r)) return r == kFail ? kInvalidArg : r;
    return Guarded([&]() -> kvResult {
        if (!format_.multiImage) {
            // A single-image format keeps just the latest picture. Passing the same image again is
            // fine, since the caller's own reference holds it through this release.
            for (kvIImage* old : images_) old->Release();
            images_.clear();
        }
        // The reference is added after the push, so a push that throws leaves no extra count
        // behind.
        images_.push_back(image);
        image->AddRef();
        return kOk;
    });
}

kvResult FormatExporter::WriteImageBlock(const void* data, uint32_t, uint32_t) {
    return data ? kNoInterface : kNullPointer;
}

kvResult FormatExporter::WriteRawData(const void* data, uint32_t, uint32_t) {
    return data ? kNoInterface : kNullPointer;
}

int QualityOf(IOPlugin& plugin) {
    uint32_t size = 0;
    if (plugin.PluginGetPropertySize(kPropQuality, &size) != kOk || size == 0) return kDefaultQuality;
    // The buffer takes the property's full size, though only the first byte counts: 0 becomes 1,
    // and 200 becomes 100.
    std::vector<uint8_t> value(size);
    plugin.PluginGetProperty(kPropQuality, value.data());
    return std::clamp<int>(value[0], 1, 100);
}

int FormatExporter::Quality() { return QualityOf(*this); }

kvResult FormatExporter::Encode(std::vector<uint8_t>& out) {
    if (images_.empty()) return kFail;
    return Guarded([&]() -> kvResult {
        // BgraRows cannot be copied, hence the pointers. This vector owns the readers and views
        // merely borrows them, so it must outlive the encode call.
        std::vector<std::unique_ptr<BgraRows>> rows;
        std::vector<BgraRows*> views;
        for (kvIImage* image : images_) {
            rows.push_back(std::make_unique<BgraRows>());
            kvResult r = rows.back()->Attach(image);
            if (Failed(r)) return r;
            views.push_back(rows.back().get());
        }
        return format_.encode(views, Quality(), out);
    });
}

kvResult FormatExporter::ExportFile(const char* location) {
    if (!location) return kNullPointer;
    AutoLock lock(&lock_);
    std::vector<uint8_t> bytes;
    kvResult r = Encode(bytes);
    if (Failed(r)) return r;
    return WriteWholeFile(location, bytes);
}

kvResult FormatExporter::Export(kvIOutputStream* stream) {
    if (!stream) return kInvalidArg;
    AutoLock lock(&lock_);
    std::vector<uint8_t> bytes;
    // Encoding is finished before the first write, so a picture that cannot be encoded leaves the
    // stream untouched.
    kvResult r = Encode(bytes);
    if (Failed(r)) return r;
    constexpr size_t kBlock = 100000;
    for (size_t done = 0; done < bytes.size();) {
        // 250000 bytes go out as 100000, 100000 and 50000. A block written short counts as an
        // error and is not resumed.
        const uint32_t n = uint32_t(std::min(kBlock, bytes.size() - done));
        uint32_t written = 0;
        r = stream->Write(bytes.data() + done, n, &written);
        if (Failed(r)) return r;
        if (written != n) return kIOError;
        done += n;
    }
    return kOk;
}

// Writes beside the target and renames at the end, so a failure while writing leaves an existing
// file as it was. The temporary name is in the same folder, which keeps the move on one volume.
kvResult WriteWholeFile(const char* location, const std::vector<uint8_t>& bytes) {
    const std::string path = LocalPath(location);
    if (path.empty()) return kInvalidArg;
    const std::string temp = path + ".part";
    HANDLE file =
        CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kIOError;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const DWORD n = DWORD(std::min<size_t>(bytes.size() - done, 1u << 24));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, n, &written, nullptr) && written == n;
        done += n;
    }
    // The close comes first in the condition so that it runs even after a failed write. It must
    // also precede the move, because the handle was opened without sharing.
    ok = CloseHandle(file) && ok;
    // A read-only file is not replaced (not every file system refuses the rename itself).
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) ok = false;
    if (ok) ok = MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFileA(temp.c_str());
        return kIOError;
    }
    return kOk;
}

}  // namespace kuvo
