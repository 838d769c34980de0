// The importer: a QuickTime VR panorama movie gives its six cube faces, a preview and its view
// settings in the system's units.
#include <cmath>
#include <cstring>

#include "QTPanoClasses.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "basic/stream/output/FileOutputStream.h"
#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"

namespace kuvo {

namespace {
// This is both the size of the copy buffer in MovieFile and its end-of-data mark: a read that
// gives fewer bytes ends the copy.
constexpr uint32_t kBlockSize = 100000;
constexpr double kRadians = 3.14159265358979323846 / 180.0;

// Holds the path by reference but copies the flag, so it must be built after MovieFile has set
// both and the URL must be declared before it. The file then goes on each way out of the scope,
// including an exception.
struct RemoveTemporary {
    URL& path;
    bool temporary;
    ~RemoveTemporary() {
        if (temporary) RemoveFile(path);
    }
};
}  // namespace

QTPanoImporter::QTPanoImporter() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIImporter*>(this));
    RegisterInterface(IID_kvIIOPlugin, static_cast<kvIIOPlugin*>(this));
    RegisterInterface(IID_kvIImporter, static_cast<kvIImporter*>(this));
    SetInfo("QT Pano Importer", "1.0.0.0", FourCC("movi"));
    formats_[0] = FourCC("ARGB");
}

QTPanoImporter::~QTPanoImporter() {
    if (open_) Close();
    quickTime_.Release();
}

// Clearing the pointers makes a second call harmless, and the zero count is what lets Parse read
// the movie again.
void QTPanoImporter::ReleaseFaces() {
    for (kvIImage*& face : faces_) {
        if (face) face->Release();
        face = nullptr;
    }
    imageCount_ = 0;
}

// The start position is noted so that MovieFile can rewind to it. open_ must be set before Parse,
// which refuses a closed importer. A failed parse leaves the importer open, so the caller has to
// Close it before another Open.
kvResult QTPanoImporter::Open(kvIInputStream* stream, bool readAll) {
    AutoLock lock(&mutex_);
    if (open_) return kFail;
    if (!stream) return kInvalidArg;
    ReleaseFaces();
    stream_ = ComPtr<kvIInputStream>::Share(stream);
    streamPosition_ = 0;
    stream->GetPosition(&streamPosition_);
    fromFile_ = false;
    open_ = true;
    return readAll ? Parse() : kOk;
}

// Without readAll the file itself is not read here, so a missing or damaged movie shows up at the
// first call that parses.
kvResult QTPanoImporter::OpenFile(const char* location, bool readAll) {
    AutoLock lock(&mutex_);
    if (open_) return kFail;
    if (!location || !*location) return kInvalidArg;
    ReleaseFaces();
    stream_.Reset();
    URL path;
    FileURLToPath(URL(location), path);
    path_ = path;
    fromFile_ = true;
    open_ = true;
    return readAll ? Parse() : kOk;
}

kvResult QTPanoImporter::ParseHeader() {
    AutoLock lock(&mutex_);
    return Parse();
}

kvResult QTPanoImporter::Close() {
    AutoLock lock(&mutex_);
    if (!open_) return kFail;
    preview_.Reset();
    stream_.Reset();
    ReleaseFaces();
    streamPosition_ = 0;
    fromFile_ = false;
    open_ = false;
    return kOk;
}

kvResult QTPanoImporter::EnsureAttributes() {
    // The attributes come with the parse; an importer that is not open has none.
    return open_ ? Parse() : kOk;
}

// Gives a path that the movie reader can open: the file itself, or a temporary copy of the stream.
// The flag is set before the copying starts, so the caller also removes a copy that broke off
// halfway.
kvResult QTPanoImporter::MovieFile(URL& path, bool* temporary) {
    *temporary = false;
    if (fromFile_) {
        path = path_;
        return kOk;
    }
    if (!stream_) return kFail;
    MakeTempFileURL("mov", path);
    if (path.IsEmpty()) return kFail;
    *temporary = true;
    kvResult result = kOk;
    try {
        FileOutputStream out(path);
        std::vector<char> block(kBlockSize);
        for (;;) {
            uint32_t got = 0;
            result = stream_->Read(block.data(), kBlockSize, &got);
            if (Failed(result)) break;
            // A stream that reports more than it was asked for is refused, as writing that count
            // would read past the end of the block.
            if (got > kBlockSize) {
                result = kFail;
                break;
            }
            if (got > 0 && out.Write(block.data(), int(got)) != int(got)) {
                result = kIOError;
                break;
            }
            // 250000 bytes come as reads of 100000, 100000 and 50000, and the last ends the loop.
            // An exact multiple of the block size takes one more read, which gives 0.
            if (got < kBlockSize) break;
        }
    } catch (const Exception& e) {
        LogException(e);
        result = kIOError;
    }
    // Rewinds after a failure too, so that a later call, such as GetPreview after Parse, copies
    // the same bytes again.
    stream_->Seek(streamPosition_, Stream::kFromStart);
    return result;
}

// Runs in a straight line from zoom 0.5 at 80 degrees to 2.8 at the narrowest field, which shrinks
// as the face widens: 13 degrees at 652 pixels, 6.5 at 1304. For a width of 652, a field of 72
// degrees gives a zoom of about 0.77. The width comes from the first face, so the faces must be
// read before this is called.
float QTPanoImporter::FieldOfViewToZoom(float fieldOfView) const {
    int32_t width = 0;
    if (faces_[0]) faces_[0]->GetWidth(&width);
    const float narrowest = width > 0 ? 13.0f * 652.0f / float(width) : 13.0f;
    float zoom = (1.0f - (fieldOfView - narrowest) / (80.0f - narrowest)) * 2.3f + 0.5f;
    if (zoom <= 0.5f) zoom = 0.5f;
    if (zoom >= 2.8f) zoom = 2.8f;
    return zoom;
}

void QTPanoImporter::Publish(const PanoramaView& view) {
    auto set = [&](uint32_t key, const float* values, uint32_t count) {
        ComPtr<kvIProperty> node(PropertyNodeBinary(key, values, count * 4));
        PluginSetAttribute(key, node.Get());
    };
    // Takes off one turn at most: 370 becomes 10 and 360 becomes 0.
    float pan = view.pan >= 360 ? view.pan - 360 : view.pan;
    // The fifth value of the view record is not used by the movie; it stays 0.
    const float invp[5] = {float(-(pan * kRadians)), float(-(view.tilt * kRadians)), 0.0f,
                           FieldOfViewToZoom(view.fieldOfView), 0.0f};
    set(FourCC("invp"), invp, 5);
    // The change of sign turns the ranges round, so each lower limit comes from the movie's upper
    // one. Tilts of -38 to 20 degrees give tmin -0.349 and tmax 0.663. Zoom swaps as well, because
    // a wide field means a low zoom.
    const float pmax = float(-(view.minPan * kRadians)), pmin = float(-(view.maxPan * kRadians));
    const float tmin = float(-(view.maxTilt * kRadians)), tmax = float(-(view.minTilt * kRadians));
    const float zmin = FieldOfViewToZoom(view.maxFieldOfView), zmax = FieldOfViewToZoom(view.minFieldOfView);
    set(FourCC("pmax"), &pmax, 1);
    set(FourCC("pmin"), &pmin, 1);
    set(FourCC("tmin"), &tmin, 1);
    set(FourCC("tmax"), &tmax, 1);
    set(FourCC("zmin"), &zmin, 1);
    set(FourCC("zmax"), &zmax, 1);
}

// Takes no lock itself; Open, OpenFile, ParseHeader, HasImage and GetImage hold it around the
// call. Once the six faces are there, further calls return at once.
kvResult QTPanoImporter::Parse() {
    if (!open_) return kFail;
    if (imageCount_ != 0) return kOk;
    return Guarded([&]() -> kvResult {
        if (quickTime_.Acquire() != qt::kNoErr) return kFail;
        for (kvIImage*& face : faces_) face = new ImageObject(new BufferPixmap(), true);
        URL path;
        bool temporary = false;
        kvResult r = MovieFile(path, &temporary);
        RemoveTemporary remove{path, temporary};
        PanoramaView view;
        if (Failed(r) || !ReadCubicPanoramaMovie(path.GetText(), faces_, &view)) {
            ReleaseFaces();
            return kFail;
        }
        // Must follow the reading of the faces, whose width goes into the zoom values. The count
        // is set last, as it marks the parse as done.
        Publish(view);
        imageCount_ = 6;
        return kOk;
    });
}

// Works without Parse, so a preview can be had before the faces are read. The importer keeps the
// image for later calls and hands the caller a reference of its own.
kvResult QTPanoImporter::GetPreview(kvIImage** out) {
    if (!out) return kNullPointer;
    AutoLock lock(&mutex_);
    *out = nullptr;
    if (preview_) {
        *out = ComPtr<kvIImage>::Share(preview_.Get()).Detach();
        return kOk;
    }
    if (!open_) return kFail;
    return Guarded([&]() -> kvResult {
        if (quickTime_.Acquire() != qt::kNoErr) return kFail;
        preview_.Reset(new ImageObject(new BufferPixmap(), true));
        URL path;
        bool temporary = false;
        kvResult r = MovieFile(path, &temporary);
        RemoveTemporary remove{path, temporary};
        if (Failed(r) || !ReadPanoramaPreview(path.GetText(), preview_.Get())) {
            preview_.Reset();
            return kFail;
        }
        *out = ComPtr<kvIImage>::Share(preview_.Get()).Detach();
        return kOk;
    });
}

// Answers with the number of faces, 6 after a good parse, and leaves the output untouched on
// failure.
kvResult QTPanoImporter::HasImage(int32_t* out) {
    if (!out) return kNullPointer;
    AutoLock lock(&mutex_);
    kvResult r = Parse();
    if (Failed(r)) return r;
    *out = imageCount_;
    return kOk;
}

kvResult QTPanoImporter::GetImage(int32_t index, kvIImage** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    if (index < 0 || index > 5) return kInvalidArg;
    AutoLock lock(&mutex_);
    kvResult r = Parse();
    if (Failed(r)) return r;
    // The caller owns this reference and must release it; the face then outlives Close.
    faces_[index]->AddRef();
    *out = faces_[index];
    return kOk;
}

kvResult QTPanoImporter::GetRawDataInfo(int32_t, void**, uint32_t*, uint32_t*) { return kSeekUnsupported; }
kvResult QTPanoImporter::ReadRawData(void*, uint32_t, uint32_t*, uint32_t*) { return kSeekUnsupported; }

}  // namespace kuvo
