/*
 * Collects six square images and turns them into one binary glTF file held in memory. WriteImage
 * checks each image and keeps a reference in faces_; ExportFile and Export take lock_, call Encode
 * and hand on the finished bytes, so a failed encode writes nothing. Encode lays out the binary
 * data first, because the JSON that describes it needs its offsets and sizes, and joins the two
 * behind the file header at the end. Order links the parts: the i-th image held, the i-th entry of
 * kFrames, and the i-th material and texture belong to the same face.
 */
#include "W3dWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "BgraRows.h"
#include "JpegCodec.h"
#include "basic/simple/Exception.h"
#include "runtime/PropertyNode.h"

namespace kuvo {

namespace {

// Where the faces lie, in the order they are given: the direction looked at, and the viewer's
// right and up on that face (right x up points back at the viewer, so each quad faces inwards).
struct FaceFrame {
    float forward[3], right[3], up[3];
};
// The order must match the order in which faces arrive, since a face is paired with its frame by
// index alone. Swapping two rows would show the images on the wrong sides without an error.
const FaceFrame kFrames[kW3dFaceCount] = {
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},   // front
    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    // right
    {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},   // back
    {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // left
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // top
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // bottom
};

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
// Writes the lowest byte first by shifting, so the result is the little-endian order glTF asks for
// on any host. The value 2 becomes 02 00 00 00.
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Append(out, b, 4);
}
void AppendF32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    AppendU32(out, v);
}
// Binary glTF wants its chunks to end on four-byte boundaries. A buffer of 553 bytes gets three
// more, one of 552 gets none.
void Pad(std::vector<uint8_t>& out, uint8_t with) {
    while (out.size() % 4) out.push_back(with);
}

// Three bytes form 24 bits, which are cut into four digits of six bits; missing bytes count as
// zero and their digits become '='. The single byte 0x4D gives v = 0x4D0000, digits 19 and 16,
// hence "TQ==". Empty data gives an empty string.
std::string Base64(const std::vector<uint8_t>& data) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        s += kDigits[(v >> 18) & 63];
        s += kDigits[(v >> 12) & 63];
        s += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
        s += i + 2 < data.size() ? kDigits[v & 63] : '=';
    }
    return s;
}

// A four-character code as JSON text: its characters when all are printable ASCII other than
// quote and backslash, else "0x" and eight hex digits.
std::string CodeText(uint32_t code) {
    char c[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    bool printable = true;
    // The code goes between JSON quotes without escaping, so a quote, backslash or control
    // character must force the hex form. Bytes from 0x80 up fail the test whether char is signed
    // or not.
    for (char ch : c) printable = printable && ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\';
    if (printable) return std::string(c, 4);
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08X", code);
    return hex;
}

// One attribute node as a JSON object: its type and either its data in base64 or its children.
std::string NodeJson(kvIProperty* node, int depth) {
    uint32_t key = 0, type = 0;
    node->GetKey(&key);
    node->GetType(&type);
    std::string s = "{\"key\":\"" + CodeText(key) + "\",\"type\":\"" + CodeText(type) + "\"";
    if (type == kPropertyList) {
        s += ",\"children\":[";
        uint32_t count = 0;
        node->CountChildren(0, &count);
        // The depth limit bounds the recursion: a list at depth 32 is still written, but with no
        // children.
        for (uint32_t i = 0; i < count && depth < 32; ++i) {
            ComPtr<kvIProperty> child;
            if (node->GetChild(0, i, child.Put()) < 0 || !child) continue;
            // The last character is tested rather than the index, because a child that could not
            // be fetched is skipped; with i > 0 a skipped first child would leave a stray comma
            // after the bracket.
            if (s.back() != '[') s += ",";
            s += NodeJson(child.Get(), depth + 1);
        }
        s += "]";
    } else {
        uint64_t size = 0;
        node->GetDataSize(&size);
        // Caps the allocation at 64 MiB whatever size the node reports. For a larger node the
        // vector is then shorter than the reported size, so the comparison below fails and the
        // data is written as an empty string.
        std::vector<uint8_t> data(size_t(std::min<uint64_t>(size, 1u << 26)));
        if (!data.empty() && data.size() == size)
            node->GetData(data.data());
        else
            data.clear();
        s += ",\"data\":\"" + Base64(data) + "\"";
    }
    return s + "}";
}

}  // namespace

// The casts matter because the class has several interface bases, whose pointers can differ. The
// unknown interface is registered through kvIExporter, so that asking for it gives one fixed
// pointer, as COM identity requires.
W3dExporter::W3dExporter() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIExporter*>(this));
    RegisterInterface(IID_kvIIOPlugin, static_cast<kvIIOPlugin*>(this));
    RegisterInterface(IID_kvIExporter, static_cast<kvIExporter*>(this));
    SetInfo("W3D Cube Exporter", "1.0.0.0", FourCC("w3de"));
}

W3dExporter::~W3dExporter() = default;

kvResult W3dExporter::SetSource(kvIImage*) { return kOk; }

// Checks come before the face is stored, so a refused image takes up no place and the caller can
// offer another. The probe serves only to see that BgraRows takes the image and to learn its size;
// Encode attaches to the image again later and so reads the pixels as they are then.
kvResult W3dExporter::WriteImage(kvIImage* image) {
    if (!image) return kNullPointer;
    AutoLock lock(&lock_);
    if (faces_.size() >= kW3dFaceCount) return kInvalidArg;
    BgraRows probe;
    kvResult r = probe.Attach(image);
    if (Failed(r)) return r;
    if (probe.Width() != probe.Height()) return kInvalidArg;  // cube faces are square
    r = CheckImageSize(probe.Width(), probe.Height());
    if (Failed(r)) return r == kFail ? kInvalidArg : r;
    // Growing the vector can throw, so it happens inside Guarded, which returns the lambda's
    // result.
    return Guarded([&]() -> kvResult {
        faces_.push_back(ComPtr<kvIImage>::Share(image));
        return kOk;
    });
}

// Faces come only through WriteImage. Both this method and WriteRawData keep nothing and refuse
// any data, with a separate code for a null pointer.
kvResult W3dExporter::WriteImageBlock(const void* data, uint32_t, uint32_t) {
    return data ? kNoInterface : kNullPointer;
}

kvResult W3dExporter::WriteRawData(const void* data, uint32_t, uint32_t) {
    return data ? kNoInterface : kNullPointer;
}

int W3dExporter::Quality() { return QualityOf(*this); }

// Gives "[]" when there are no attributes. The comma test works because s holds more than its
// opening bracket once a node has been added.
std::string W3dExporter::AttributesJson() {
    std::string s = "[";
    for (const auto& a : attributes_) {
        if (s.size() > 1) s += ",";
        s += NodeJson(a.second.Get(), 0);
    }
    return s + "]";
}

// Takes no lock itself, so a caller must hold lock_ as both exports do; otherwise faces_ could
// change while it is read. The output vector is first touched after the images are encoded, so a
// JPEG failure leaves it as it was.
kvResult W3dExporter::Encode(std::vector<uint8_t>& out) {
    if (faces_.size() != kW3dFaceCount) return kFail;
    return Guarded([&]() -> kvResult {
        const int quality = Quality();
        // Binary chunk: positions, texture coordinates, indices, then the six JPEG images.
        std::vector<uint8_t> bin;
        for (const FaceFrame& f : kFrames) {
            // Each corner is forward plus or minus right plus or minus up. The front face's top
            // left is (0,0,-1) - (1,0,0) + (0,1,0) = (-1,1,-1).
            const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // TL, TR, BR, BL
            for (const auto& c : corner)
                for (int k = 0; k < 3; ++k) AppendF32(bin, f.forward[k] + c[0] * f.right[k] + c[1] * f.up[k]);
        }
        const size_t uvOffset = bin.size();
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            // Same corner order as the positions. In glTF the texture origin is the top left of
            // the image, so the first pair is (0,0) and no row flip is needed.
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : uv) AppendF32(bin, c[0]), AppendF32(bin, c[1]);
        }
        // Each face's accessors start at its own four corners, so its indices count from 0.
        const size_t indexOffset = bin.size();
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            // Top left, bottom left, bottom right, then top left, bottom right, top right:
            // counter-clockwise for a viewer inside the cube, which glTF treats as the front side.
            const uint16_t tri[6] = {0, 3, 2, 0, 2, 1};
            Append(bin, tri, sizeof(tri));
        }
        Pad(bin, 0);
        std::vector<std::pair<size_t, size_t>> images;
        for (const ComPtr<kvIImage>& face : faces_) {
            BgraRows rows;
            kvResult r = rows.Attach(face.Get());
            if (Failed(r)) return r;
            std::vector<uint8_t> jpeg;
            r = JpegEncode({&rows}, quality, jpeg);
            if (Failed(r)) return r;
            // The offset is taken before the bytes go in and the size excludes the padding, so the
            // buffer view covers exactly the JPEG data.
            images.emplace_back(bin.size(), jpeg.size());
            Append(bin, jpeg.data(), jpeg.size());
            Pad(bin, 0);
        }
        int32_t faceSize = 0;
        faces_[0]->GetWidth(&faceSize);

        std::string j = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Kuvo w3d writer 1.0\"},";
        j += "\"extensionsUsed\":[\"KHR_materials_unlit\"],\"scene\":0,\"scenes\":[{\"nodes\":[0]}],";
        j += "\"nodes\":[{\"name\":\"panorama cube\",\"mesh\":0}],\"meshes\":[{\"primitives\":[";
        // Accessors are numbered in three runs of six: positions from 0, texture coordinates from
        // 6, indices from 12. Face 2 uses 2, 8 and 14 with material 2, so the accessor loops below
        // must keep that order.
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            char p[160];
            std::snprintf(
                p, sizeof(p),
                "%s{\"attributes\":{\"POSITION\":%u,\"TEXCOORD_0\":%u},\"indices\":%u,\"material\":%u}",
                i ? "," : "", i, 6 + i, 12 + i, i);
            j += p;
        }
        j += "]}],\"materials\":[";
        // The unlit extension is listed as used but not as required, so a viewer that doesn't know
        // it can still load the file with the plain material.
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            char m[200];
            std::snprintf(
                m, sizeof(m),
                "%s{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":%u},\"metallicFactor\":0},"
                "\"extensions\":{\"KHR_materials_unlit\":{}}}",
                i ? "," : "", i);
            j += m;
        }
        j += "],\"textures\":[";
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            char t[64];
            std::snprintf(t, sizeof(t), "%s{\"source\":%u,\"sampler\":0}", i ? "," : "", i);
            j += t;
        }
        // Clamped edges, so that no face samples its opposite border.
        j += "],\"samplers\":[{\"magFilter\":9729,\"minFilter\":9729,\"wrapS\":33071,\"wrapT\":33071}],"
             "\"images\":[";
        // Buffer views 0 to 2 hold the geometry, so the image of face i sits in view 3 + i.
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            char t[64];
            std::snprintf(t, sizeof(t), "%s{\"bufferView\":%u,\"mimeType\":\"image/jpeg\"}", i ? "," : "",
                          3 + i);
            j += t;
        }
        j += "],\"bufferViews\":[";
        // The six faces' vertex accessors share one view per attribute: such a view states its
        // stride.
        char v[512];
        // With six faces the positions take 6 * 4 * 12 = 288 bytes, the texture coordinates 192
        // from offset 288, and the indices 72 from offset 480.
        std::snprintf(
            v, sizeof(v),
            "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":%zu,\"byteStride\":12,\"target\":34962},"
            "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"byteStride\":8,\"target\":34962},"
            "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34963}",
            uvOffset, uvOffset, indexOffset - uvOffset, indexOffset, size_t(kW3dFaceCount) * 12);
        j += v;
        for (const auto& im : images) {
            std::snprintf(v, sizeof(v), ",{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}", im.first,
                          im.second);
            j += v;
        }
        j += "],\"accessors\":[";
        // glTF demands min and max for positions. For the front face they come out as (-1,-1,-1)
        // and (1,1,-1). The offset steps by 48 because a face has four corners of 12 bytes.
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            const float* f = kFrames[i].forward;
            // Bounds of the quad: the face's plane coordinate fixed, the other two from -1 to 1.
            float lo[3], hi[3];
            for (int k = 0; k < 3; ++k) {
                lo[k] = f[k] != 0 ? f[k] : -1.0f;
                hi[k] = f[k] != 0 ? f[k] : 1.0f;
            }
            std::snprintf(
                v, sizeof(v),
                "%s{\"bufferView\":0,\"byteOffset\":%u,\"componentType\":5126,\"count\":4,\"type\":\"VEC3\","
                "\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]}",
                i ? "," : "", i * 48, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
            j += v;
        }
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            std::snprintf(
                v, sizeof(v),
                ",{\"bufferView\":1,\"byteOffset\":%u,\"componentType\":5126,\"count\":4,\"type\":\"VEC2\"}",
                i * 32);
            j += v;
        }
        for (uint32_t i = 0; i < kW3dFaceCount; ++i) {
            std::snprintf(v, sizeof(v),
                          ",{\"bufferView\":2,\"byteOffset\":%u,\"componentType\":5123,\"count\":6,\"type\":"
                          "\"SCALAR\"}",
                          i * 12);
            j += v;
        }
        std::snprintf(v, sizeof(v), "],\"buffers\":[{\"byteLength\":%zu}],", bin.size());
        j += v;
        std::snprintf(v, sizeof(v),
                      "\"extras\":{\"kuvo\":{\"faceSize\":%d,\"quality\":%d,\"attributes\":", faceSize,
                      quality);
        j += v;
        // The three braces close "kuvo", "extras" and the root object. The loop after this fills
        // up with spaces, the padding binary glTF prescribes for its JSON chunk, since zero bytes
        // would not be valid JSON.
        j += AttributesJson() + "}}}";
        while (j.size() % 4) j += ' ';

        out.clear();
        // Twelve bytes of file header and eight for each of the two chunk headers. The format
        // stores lengths in 32 bits, so a larger total is refused here; this also makes the
        // narrowing casts below, and the one in Export, lossless.
        const size_t total = 12 + 8 + j.size() + 8 + bin.size();
        if (total > 0xFFFFFFFFu) return kOutOfMemory;
        AppendU32(out, 0x46546C67u);  // "glTF"
        AppendU32(out, 2);
        AppendU32(out, uint32_t(total));
        AppendU32(out, uint32_t(j.size()));
        AppendU32(out, 0x4E4F534Au);  // "JSON"
        Append(out, j.data(), j.size());
        AppendU32(out, uint32_t(bin.size()));
        AppendU32(out, 0x004E4942u);  // "BIN\0"
        Append(out, bin.data(), bin.size());
        return kOk;
    });
}

kvResult W3dExporter::ExportFile(const char* location) {
    if (!location) return kNullPointer;
    AutoLock lock(&lock_);
    std::vector<uint8_t> bytes;
    kvResult r = Encode(bytes);
    if (Failed(r)) return r;
    return WriteWholeFile(location, bytes);
}

kvResult W3dExporter::Export(kvIOutputStream* stream) {
    if (!stream) return kInvalidArg;
    AutoLock lock(&lock_);
    std::vector<uint8_t> bytes;
    kvResult r = Encode(bytes);
    if (Failed(r)) return r;
    uint32_t written = 0;
    r = stream->Write(bytes.data(), uint32_t(bytes.size()), &written);
    if (Failed(r)) return r;
    // A stream that reports success but took fewer bytes counts as an I/O error, since a cut file
    // would be unreadable.
    return written == bytes.size() ? kOk : kIOError;
}

namespace {
// {6E0B8B52-3C1F-4C64-9A0D-7A3E5D2B9C41}
constexpr GUID CLSID_W3dExporter =
    KUVO_GUID(0x6E0B8B52, 0x3C1F, 0x4C64, 0x9A, 0x0D, 0x7A, 0x3E, 0x5D, 0x2B, 0x9C, 0x41);
}  // namespace

const ComponentClass kW3dClasses[] = {{CLSID_W3dExporter, 1.0f, CreateComponent<W3dExporter>}};

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kW3dClasses)
