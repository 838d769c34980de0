// The TIFF component library: importer and exporter of the file types 'tif' and 'tiff' (both
// form the types 'tifi'/'tife') over the platform's imaging component. Every page of a file is an
// image of its own; the exporter writes each image it is given as a page, with 24 bits a pixel or
// 32 with alpha when the image carries transparency, uncompressed (the platform's encoder
// ignores the compression option).
#include <algorithm>
#include <vector>

#include "BgraRows.h"
#include "FormatComponents.h"
#include "WicCodec.h"

namespace kuvo {

namespace {

// Size in bytes of one value of a field type (0 for an unknown type).
uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 1:  // BYTE
        case 2:  // ASCII
        case 6:  // SBYTE
        case 7:  // UNDEFINED
            return 1;
        case 3:  // SHORT
        case 8:  // SSHORT
            return 2;
        case 4:   // LONG
        case 9:   // SLONG
        case 11:  // FLOAT
        case 13:  // IFD
            return 4;
        case 5:   // RATIONAL
        case 10:  // SRATIONAL
        case 12:  // DOUBLE
            return 8;
        default:
            return 0;
    }
}

struct Field {
    uint16_t type = 0;
    uint32_t count = 0;
    size_t values = 0;  // where the values lie
    bool present = false;
};

// Value i of a SHORT or LONG field.
uint32_t Value(const ByteReader& in, const Field& f, uint32_t i) {
    return f.type == 3 ? in.U16(f.values + 2 * size_t(i)) : in.U32(f.values + 4 * size_t(i));
}

// One page's directory: its size, and its strips or tiles, each of which must lie inside the
// file (the platform's decoder reads them where the directory points).
kvResult CheckDirectory(const ByteReader& in, size_t at, int32_t& width, int32_t& height, bool& alpha,
                        uint32_t& nextOffset) {
    if (!in.Has(at, 2)) return kMoreData;
    const uint32_t entries = in.U16(at);
    if (!in.Has(at + 2, size_t(entries) * 12 + 4)) return kMoreData;
    Field f[8];  // width, length, strip offsets, strip byte counts, tile offsets, tile byte counts, samples,
                 // extra
    const uint16_t tags[8] = {256, 257, 273, 279, 324, 325, 277, 338};
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t e = at + 2 + 12 * size_t(i);
        const uint16_t tag = in.U16(e);
        for (int k = 0; k < 8; ++k) {
            if (tag != tags[k]) continue;
            Field& field = f[k];
            field.type = in.U16(e + 2);
            field.count = in.U32(e + 4);
            const uint64_t bytes = uint64_t(TypeSize(field.type)) * field.count;
            if (field.count == 0 || (field.type != 3 && field.type != 4)) return kFail;
            field.values = bytes <= 4 ? e + 8 : in.U32(e + 8);
            if (!in.Has(field.values, size_t(bytes))) return kMoreData;
            field.present = true;
        }
    }
    nextOffset = in.U32(at + 2 + size_t(entries) * 12);
    if (!f[0].present || !f[1].present) return kFail;
    const int64_t w = Value(in, f[0], 0), h = Value(in, f[1], 0);
    kvResult r = CheckImageSize(w, h);
    if (Failed(r)) return r;
    const bool tiled = f[4].present;
    const Field& offsets = tiled ? f[4] : f[2];
    const Field& counts = tiled ? f[5] : f[3];
    if (!offsets.present) return kFail;
    for (uint32_t i = 0; i < offsets.count; ++i) {
        const uint64_t start = Value(in, offsets, i);
        // Without byte counts a reader guesses them; the data must at least begin inside the file.
        const uint64_t length = counts.present && i < counts.count ? Value(in, counts, i) : 1;
        if (start + length > in.Size()) return kMoreData;
    }
    width = int32_t(w);
    height = int32_t(h);
    alpha = f[7].present;
    return kOk;
}

kvResult TiffReadHeader(const uint8_t* data, size_t size, ImageHeader& header) {
    ByteReader in(data, size);
    if (!in.Has(0, 8)) return kMoreData;
    if (in.U8(0) == 'M' && in.U8(1) == 'M') {
        in.SetBigEndian(true);
    } else if (in.U8(0) != 'I' || in.U8(1) != 'I') {
        return kFail;
    }
    const uint16_t magic = in.U16(2);
    if (magic == 43) return kUnsupportedVersion;  // the 64-bit variant
    if (magic != 42) return kFail;
    uint32_t offset = in.U32(4);
    uint32_t pages = 0;
    std::vector<uint32_t> seen;
    // The chain of directories ends at offset 0, or where it comes back to one already walked.
    while (offset != 0 && std::find(seen.begin(), seen.end(), offset) == seen.end()) {
        if (pages == kMaxImageCount) return kFail;
        seen.push_back(offset);
        int32_t w = 0, h = 0;
        bool alpha = false;
        uint32_t next = 0;
        kvResult r = CheckDirectory(in, offset, w, h, alpha, next);
        if (Failed(r)) return r;
        if (pages == 0) {
            header.width = w;
            header.height = h;
            header.alpha = alpha;
        }
        ++pages;
        offset = next;
    }
    if (pages == 0) return kFail;
    header.count = pages;
    return kOk;
}

kvResult TiffDecode(const uint8_t* data, size_t size, const ImageHeader& header, uint32_t index,
                    BufferPixmap& out) {
    if (index >= header.count) return kInvalidArg;
    return index == 0 ? WicDecode(GUID_ContainerFormatTiff, data, size, 0, out, header.width, header.height)
                      : WicDecode(GUID_ContainerFormatTiff, data, size, index, out);
}

kvResult TiffEncode(const std::vector<BgraRows*>& images, int, std::vector<uint8_t>& out) {
    return WicEncode(GUID_ContainerFormatTiff, images, WicPixels::kBgrOrBgra, out);
}

const ImageFormat kTiffFormat = {"TIFF Image Importer",
                                 "TIFF Image Exporter",
                                 FourCC("tif "),
                                 TiffReadHeader,
                                 TiffDecode,
                                 nullptr,
                                 TiffEncode,
                                 true};

// {C1055550-57DA-4026-8146-FD9589AD8A17}
constexpr GUID CLSID_TiffImporter =
    KUVO_GUID(0xC1055550, 0x57DA, 0x4026, 0x81, 0x46, 0xFD, 0x95, 0x89, 0xAD, 0x8A, 0x17);
// {75CC79A8-D662-4F9A-8226-6C8D664264FD}
constexpr GUID CLSID_TiffExporter =
    KUVO_GUID(0x75CC79A8, 0xD662, 0x4F9A, 0x82, 0x26, 0x6C, 0x8D, 0x66, 0x42, 0x64, 0xFD);

const ComponentClass kClasses[] = {
    {CLSID_TiffImporter, 1.0f, CreateComponent<ImporterOf<kTiffFormat, FourCC("tifi")>>},
    {CLSID_TiffExporter, 1.0f, CreateComponent<ExporterOf<kTiffFormat, FourCC("tife")>>},
};

}  // namespace

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
