#pragma once
// What the QuickTime panorama tests share: faces with a pattern of their own, comparing images,
// writing a movie with the component's own procedure, and file helpers.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PanoramaMovie.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo::qtpanotest {

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The offset of the first atom of the type (its size field), or npos.
inline size_t FindAtom(const std::vector<uint8_t>& b, const char* type, size_t from = 0) {
    for (size_t i = from + 4; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], type, 4) == 0) return i - 4;
    return std::string::npos;
}

// A face of its own colours: a smooth pattern with the face's number in its hue, so that a
// face in the wrong place shows.
inline void PaintFace(uint8_t* p, int x, int y, int size, int face) {
    p[0] = uint8_t(30 * face + x * 100 / size);
    p[1] = uint8_t(y * 200 / size + 20);
    p[2] = uint8_t(128 + 100 * std::sin(x * 0.07 + face) * std::cos(y * 0.05));
    p[3] = 0xFF;
}

inline kvIImage* MakeFace(int size, int face, uint32_t format = FourCC("ARGB"), bool topDown = true) {
    auto* pixmap = new BufferPixmap(size, size, format, topDown);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) PaintFace(pixmap->GetPixelAddress(x, y), x, y, size, face);
    return new ImageObject(pixmap, true);
}

// PSNR of the colour channels of two images of the same size (0 when the sizes differ).
inline double Psnr(kvIImage* a, kvIImage* b) {
    ImagePixmap pa(a), pb(b);
    if (pa.GetWidth() != pb.GetWidth() || pa.GetHeight() != pb.GetHeight() || pa.GetWidth() == 0) return 0;
    double sum = 0;
    for (int y = 0; y < pa.GetHeight(); ++y)
        for (int x = 0; x < pa.GetWidth(); ++x) {
            const uint8_t* p = pa.GetPixelAddress(x, y);
            const uint8_t* q = pb.GetPixelAddress(x, y);
            for (int c = 0; c < 3; ++c) sum += double(p[c] - q[c]) * (p[c] - q[c]);
        }
    double mse = sum / (pa.GetWidth() * pa.GetHeight() * 3.0);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Six faces, released with the holder.
struct Faces {
    explicit Faces(int size, uint32_t format = FourCC("ARGB")) {
        for (int i = 0; i < 6; ++i) image[i] = MakeFace(size, i, format);
    }
    Faces() {
        for (auto& f : image) f = new ImageObject(new BufferPixmap(), true);
    }
    ~Faces() {
        for (auto* f : image)
            if (f) f->Release();
    }
    Faces(const Faces&) = delete;
    kvIImage* image[6] = {};
};

// Reads the panorama sample of a movie file; false when it cannot be read.
inline bool PanoramaSample(const std::string& path, qt::AtomContainer* sample) {
    qt::FileSpec spec;
    std::unique_ptr<qt::Movie> movie;
    if (qt::PathToFileSpec(path, &spec) || qt::Movie::OpenMovieFile(spec, 1, &movie)) return false;
    qt::Track* pano = movie->GetIndTrackOfMediaType(1, qt::Type("pano"));
    if (!pano) return false;
    std::vector<uint8_t> data;
    if (pano->GetMedia()->GetSampleByIndex(0, &data, nullptr, nullptr)) return false;
    return qt::AtomContainer::FromBytes(data.data(), data.size(), sample) == qt::kNoErr;
}

// The nine floats of the 'cuvw' atom, or of 'pdat' from its minimum pan on.
inline std::vector<float> AtomFloats(const qt::AtomContainer& sample, const char* type, uint32_t offset,
                                     int count) {
    std::vector<float> out;
    uint32_t code = uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 |
                    uint32_t(uint8_t(type[2])) << 8 | uint8_t(type[3]);
    qt::AtomContainer::Atom atom = sample.FindChild(qt::AtomContainer::kRoot, code, 1);
    for (int i = 0; i < count; ++i) {
        uint8_t b[4];
        if (sample.CopyData(atom, offset + 4 * uint32_t(i), 4, b)) return {};
        uint32_t v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        float f;
        std::memcpy(&f, &v, 4);
        out.push_back(f);
    }
    return out;
}

}  // namespace kuvo::qtpanotest
