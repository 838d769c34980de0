// The exporter: six cube faces and the view settings of the system become a QuickTime VR cubic
// panorama movie.
#include <cmath>
#include <cstring>
#include <memory>

#include "QTPanoClasses.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/output/FileOutputStream.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/StreamAdapter.h"

namespace kuvo {

namespace {
constexpr uint32_t kBlockSize = 100000;
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// The floats of a "bin " attribute node; false when it holds fewer than count.
bool Floats(kvIProperty* node, float* out, size_t count) {
    // GetData is given no buffer size, so the buffer must fit the node's full size and not just
    // count floats. The cap of 4096 bytes bounds that allocation. For count 4 a node of 16 to 4096
    // bytes passes, and values past the fourth are ignored.
    uint64_t size = 0;
    if (!node || Failed(node->GetDataSize(&size)) || size < count * 4 || size > 4096) return false;
    std::vector<uint8_t> data(size_t(size), 0);
    if (Failed(node->GetData(data.data()))) return false;
    std::memcpy(out, data.data(), count * 4);
    return true;
}

// Adds at most one turn: -90 becomes 270, while 90 stays as it is.
float PositivePan(double degrees) { return float(degrees < 0 ? degrees + 360 : degrees); }

// Copies the movie file to the stream in blocks; any failed or short write ends the copy.
kvResult CopyToStream(const URL& file, kvIOutputStream* stream) {
    FileInputStream in(file);
    std::vector<char> block(kBlockSize);
    for (;;) {
        int got = in.Read(block.data(), int(kBlockSize));
        if (got > 0) {
            uint32_t written = 0;
            kvResult r = stream->Write(block.data(), uint32_t(got), &written);
            if (Failed(r) || written != uint32_t(got)) return kIOError;
        }
        // A block that is not full marks the end of the file. A file of exactly 100000 bytes takes
        // a second read, which returns nothing and ends the loop.
        if (got < int(kBlockSize)) return kOk;
    }
}
}  // namespace

QTPanoExporter::QTPanoExporter() {
    // Each pointer is cast before it is registered, so the address stored is that of the
    // interface's own base. kvIUnknown and kvIExporter share one pointer.
    RegisterInterface(IID_kvIUnknown, static_cast<kvIExporter*>(this));
    RegisterInterface(IID_kvIIOPlugin, static_cast<kvIIOPlugin*>(this));
    RegisterInterface(IID_kvIExporter, static_cast<kvIExporter*>(this));
    SetInfo("QT Pano Exporter", "1.0.0.0", FourCC("move"));
    formats_[0] = FourCC("ARGB");
}

QTPanoExporter::~QTPanoExporter() {
    quickTime_.Release();
    // Gives back the one reference per filled slot, taken by AddRef for a shared image or by
    // creating the copy.
    for (kvIImage*& face : faces_) {
        if (face) face->Release();
        face = nullptr;
    }
}

kvResult QTPanoExporter::SetSource(kvIImage*) { return kSeekUnsupported; }
kvResult QTPanoExporter::WriteImageBlock(const void*, uint32_t, uint32_t) { return kSeekUnsupported; }
kvResult QTPanoExporter::WriteRawData(const void*, uint32_t, uint32_t) { return kSeekUnsupported; }

kvResult QTPanoExporter::WriteImage(kvIImage* image) {
    AutoLock lock(&mutex_);
    if (faceCount_ >= 6) return kFail;
    if (!image) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        uint32_t format = 0;
        uint8_t topDown = 0;
        int32_t bpp = 0;
        if (Failed(image->GetFormat(&format)) || Failed(image->IsTopDown(&topDown)) ||
            Failed(image->GetBytesPerPixel(&bpp)))
            return kInvalidArg;
        // 'ARGB' and 'BGRA' images hold the same bytes in memory (blue, green, red, alpha), and
        // the cube-face exporter plug-in hands its faces over as 'BGRA'.
        if ((format != FourCC("ARGB") && format != FourCC("BGRA")) || bpp != 4) return kInvalidArg;
        // A top-down image is shared and not copied, so changes the caller makes to its pixels
        // before the export end up in the movie.
        if (topDown) {
            image->AddRef();
            faces_[faceCount_++] = image;
            return kOk;
        }
        ImagePixmap source(image);
        const int32_t w = source.GetWidth(), h = source.GetHeight();
        if (w <= 0 || h <= 0) return kInvalidArg;
        auto* copy = new BufferPixmap(w, h, format, true);
        // A width other than the one asked for is how a failed allocation shows here.
        if (copy->GetWidth() != w) {
            delete copy;
            return kOutOfMemory;
        }
        // Row by row, since the two pixmaps may differ in row direction and padding.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(copy->GetPixelAddress(0, y), source.GetPixelAddress(0, y), size_t(w) * 4);
        faces_[faceCount_++] = new ImageObject(copy, true);
        return kOk;
    });
}

float QTPanoExporter::ZoomToFieldOfView(float zoom) const {
    if (zoom <= 0.5f) zoom = 0.5f;
    if (zoom >= 2.8f) zoom = 2.8f;
    int32_t width = 0;
    if (faces_[0]) faces_[0]->GetWidth(&width);
    // The narrowest field shrinks as the face gets wider: 13 degrees at 652 pixels, 6.5 at 1304.
    // Zoom 0.5 gives 80 degrees and zoom 2.8 the narrowest; at 652 pixels, zoom 1.65 lies halfway
    // and gives 46.5.
    const float narrowest = width > 0 ? 13.0f * 652.0f / float(width) : 13.0f;
    return narrowest + (1.0f - (zoom - 0.5f) / 2.3f) * (80.0f - narrowest);
}

CubicMovieParams QTPanoExporter::MovieParams() const {
    CubicMovieParams p;
    PanoramaView& v = p.view;
    auto cmpl = properties_.find(FourCC("cmpl"));
    // Scales a percentage to 1024 steps: 50 gives 512, which is also the default when the property
    // is absent.
    if (cmpl != properties_.end() && !cmpl->second.empty()) p.quality = int32_t(cmpl->second[0]) * 1024 / 100;

    for (const auto& entry : attributes_) {
        float f[4] = {0, 0, 0, 0};
        switch (entry.first) {
            case FourCC("invp"):
                // A node too short for four floats leaves the default view untouched. The third
                // float is not used.
                if (!Floats(entry.second.Get(), f, 4)) break;
                v.pan = PositivePan(-(f[0] * kDegrees));
                v.tilt = float(-(f[1] * kDegrees));
                v.fieldOfView = ZoomToFieldOfView(f[3]);
                break;
            // Negating swaps the ends, so the system's maximum becomes the movie's minimum. Limits
            // of plus and minus a quarter turn give minPan 270 and maxPan 90, a range across 0;
            // the default pan of 0 then becomes 360 after the loop.
            case FourCC("pmax"):
                if (Floats(entry.second.Get(), f, 1)) v.minPan = PositivePan(-(f[0] * kDegrees));
                break;
            case FourCC("pmin"):
                if (Floats(entry.second.Get(), f, 1)) v.maxPan = PositivePan(-(f[0] * kDegrees));
                break;
            // Tilt turns the other way too, so the system's lowest tilt is the movie's highest.
            case FourCC("tmin"):
                if (Floats(entry.second.Get(), f, 1)) v.maxTilt = float(-(f[0] * kDegrees));
                break;
            case FourCC("tmax"):
                if (Floats(entry.second.Get(), f, 1)) v.minTilt = float(-(f[0] * kDegrees));
                break;
            // The largest zoom is the narrowest field. A value below 0.5 counts as no limit and
            // becomes 2.8; the clamp in ZoomToFieldOfView would otherwise raise it to 0.5 and make
            // the minimum field 80 degrees.
            case FourCC("zmax"):
                if (Floats(entry.second.Get(), f, 1))
                    v.minFieldOfView = ZoomToFieldOfView(f[0] < 0.5f ? 2.8f : f[0]);
                break;
            case FourCC("zmin"):
                if (Floats(entry.second.Get(), f, 1))
                    v.maxFieldOfView = ZoomToFieldOfView(f[0] < 0.5f ? 0.5f : f[0]);
                break;
            default:
                break;
        }
    }
    // Two tilt limits of zero mean no limit was set, so the full range is used. This waits until
    // after the loop because the limits come from separate attributes.
    const float epsilon = 1.0f / 8388608.0f;
    if (std::fabs(v.minTilt) <= epsilon && std::fabs(v.maxTilt) <= epsilon) {
        v.minTilt = -90;
        v.maxTilt = 90;
    }
    // A pan range across 0: a default pan below the minimum lies beyond 360.
    if (v.minPan > v.maxPan && v.pan < v.minPan) v.pan += 360;
    return p;
}

kvResult QTPanoExporter::BuildMovie(URL& temp) {
    // The movie needs all six faces; fewer would leave its image track short.
    if (faceCount_ < 6) return kFail;
    if (quickTime_.Acquire() != qt::kNoErr) return kFail;
    CubicMovieParams params = MovieParams();
    MakeTempFileURL("mov", temp);
    if (temp.IsEmpty()) return kFail;
    // On failure the file is removed here, because the callers set up their own removal only after
    // BuildMovie succeeds.
    if (!WriteCubicPanoramaMovie(temp.GetText(), faces_, params)) {
        RemoveFile(temp);
        return kFail;
    }
    return kOk;
}

kvResult QTPanoExporter::Export(kvIOutputStream* stream) {
    AutoLock lock(&mutex_);
    if (!stream) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        URL temp;
        kvResult r = BuildMovie(temp);
        if (Failed(r)) return r;
        // Deletes the temporary file on every way out, including a failed copy or an exception.
        // CopyToStream's input stream has gone out of scope by then.
        struct Remove {
            URL& file;
            ~Remove() { RemoveFile(file); }
        } remove{temp};
        return CopyToStream(temp, stream);
    });
}

kvResult QTPanoExporter::ExportFile(const char* location) {
    AutoLock lock(&mutex_);
    if (!location || !*location) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        // The destination is opened only once the movie stands, so a failed export leaves a
        // file already at the location as it was.
        URL temp;
        kvResult r = BuildMovie(temp);
        if (Failed(r)) return r;
        struct Remove {
            URL& file;
            ~Remove() { RemoveFile(file); }
        } remove{temp};
        // Declared after the guard, so the adapter lets go of the output before the temporary file
        // is removed.
        ComPtr<OutputStreamAdapter> adapter(
            new OutputStreamAdapter(new FileOutputStream(URL(location)), true));
        return CopyToStream(temp, adapter.Get());
    });
}

}  // namespace kuvo
