/*
 * Loads the file manager library, runs whole imports and exports through it, and turns images and
 * reference files into one RGBA form that can be compared byte by byte. The pixel readers answer a
 * file or image they cannot use with an empty Rgba, and MaxDifference turns that into -1, so a
 * failed read cannot pass for a match. Image objects hold blue first, so ImageRgba and NewImage
 * swap red and blue in opposite directions. The shared manager is made on first use and kept until
 * the process ends, while a manager from another FileManagerLibrary must be released before that
 * object is destroyed.
 */
#include "FormatTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "basic/graphic/BufferPixmap.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo::testing {

FileManagerLibrary::FileManagerLibrary(const std::string& folder) {
    module_ = LoadOrFail(folder + "\\kvo_file_manager.dll");
}

FileManagerLibrary::~FileManagerLibrary() {
    if (module_) FreeLibrary(module_);
}

kvIFileManager* FileManagerLibrary::NewManager() const {
    if (!module_) return nullptr;
    auto get = reinterpret_cast<kvoGetFileManagerFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "kvoGetFileManager")));
    kvIFileManager* manager = nullptr;
    // The entry point reports failure with zero, unlike the kvResult calls, where zero is success.
    // A library without the export also gives null.
    if (!get || get(&manager) == 0) return nullptr;
    return manager;
}

kvIFileManager* SuiteFileManager() {
    // Made once: building the registry loads every library of the kits.
    static FileManagerLibrary* library = new FileManagerLibrary(CommonKuvoDir());
    // Neither object is ever freed, so the pointer stays valid for every caller and callers must
    // not release it. If the first attempt fails, the null is kept and later calls return it
    // without trying again.
    static kvIFileManager* manager = library->NewManager();
    return manager;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, the same as an empty file, so callers
    // that need data must test for that.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

Rgba ImageRgba(kvIImage* image) {
    Rgba out;
    ImagePixmap view(image);
    // An image that is not 32-bit gives an empty result and not a converted one.
    if (view.GetBytesPerPixel() != 4) return out;
    out.width = view.GetWidth();
    out.height = view.GetHeight();
    out.bytes.resize(size_t(out.width) * size_t(out.height) * 4);
    for (int32_t y = 0; y < out.height; ++y) {
        // The address is asked for again on each row, so bottom-up images and padded rows come out
        // top row first and packed.
        const uint8_t* p = view.GetPixelAddress(0, y);
        uint8_t* q = out.bytes.data() + size_t(y) * size_t(out.width) * 4;
        for (int32_t x = 0; x < out.width; ++x, p += 4, q += 4) {
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    }
    return out;
}

Rgba ReadPnm(const std::string& path) {
    Rgba out;
    std::vector<uint8_t> data = ReadBytes(path);
    // The header fields must lie within the first 64 bytes. A comment among them stops the number
    // parsing, leaves max at 0 and so gives an empty result.
    std::string head(data.begin(), data.begin() + std::min<size_t>(data.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    if ((magic != "P5" && magic != "P6") || max != 255) return out;
    // One whitespace byte separates the maximum from the pixels. In "P6\n97 61\n255\n" the parser
    // stops at offset 12, so the pixels start at 13.
    const size_t start = size_t(in.tellg()) + 1;
    const int channels = magic == "P6" ? 3 : 1;
    if (data.size() < start + size_t(w) * size_t(h) * size_t(channels)) return out;
    out.width = w;
    out.height = h;
    out.bytes.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        // A grey file has one byte per pixel, which is repeated for red, green and blue.
        for (int k = 0; k < 3; ++k)
            out.bytes[4 * i + k] = data[start + i * channels + (channels == 3 ? k : 0)];
        out.bytes[4 * i + 3] = 255;
    }
    return out;
}

Rgba ReadRaw(const std::string& path, int32_t width, int32_t height) {
    Rgba out;
    out.bytes = ReadBytes(path);
    // Raw files carry no size of their own, so the length must match exactly: 97 x 61 needs 23668
    // bytes.
    if (out.bytes.size() != size_t(width) * size_t(height) * 4) return Rgba();
    out.width = width;
    out.height = height;
    return out;
}

bool WriteRaw(const std::string& path, const Rgba& pixels) { return WriteBytes(path, pixels.bytes); }

int MaxDifference(const Rgba& a, const Rgba& b) {
    // Two empty images count as different too, so a comparison of two failed reads does not look
    // like a match.
    if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size() || a.bytes.empty())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.bytes.size(); ++i)
        worst = std::max(worst, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
    return worst;
}

kvIImage* NewImage(const Rgba& pixels) {
    auto* pixmap = new BufferPixmap(pixels.width, pixels.height, kFormatBGRA, true);
    for (int32_t y = 0; y < pixels.height; ++y) {
        const uint8_t* p = pixels.bytes.data() + size_t(y) * size_t(pixels.width) * 4;
        uint8_t* q = pixmap->GetPixelAddress(0, y);
        for (int32_t x = 0; x < pixels.width; ++x, p += 4, q += 4) {
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    }
    return new ImageObject(pixmap, true);
}

kvResult ImportFile(kvIFileManager* files, const std::string& path, Rgba* pixels) {
    ComPtr<kvIImporter> importer;
    kvResult r = files->OpenImporter(path.c_str(), 0, importer.Put());
    if (Failed(r)) return r;
    if (Failed(r = importer->ParseHeader())) return r;
    ComPtr<kvIImage> image;
    if (Failed(r = importer->GetImage(0, image.Put()))) return r;
    // A success code without an image is turned into a failure, so kOk from here means there was
    // an image to read.
    if (!image) return kFail;
    if (pixels) *pixels = ImageRgba(image.Get());
    return kOk;
}

kvResult ExportFile(kvIFileManager* files, const std::string& path, kvIImage* image, int quality) {
    ComPtr<kvIExporter> exporter;
    kvResult r = files->GetExporterForFile(path.c_str(), exporter.Put());
    if (Failed(r)) return r;
    // The image is given first, then the optional quality, and the file is written last, once both
    // are in place. The first step that fails ends the export.
    if (Failed(r = exporter->WriteImage(image))) return r;
    if (quality >= 0) {
        const uint8_t q = uint8_t(quality);
        if (Failed(r = exporter->SetProperty(FourCC("cmpl"), &q, 1))) return r;
    }
    return exporter->ExportFile(path.c_str());
}

}  // namespace kuvo::testing
