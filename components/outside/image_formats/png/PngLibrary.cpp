// The PNG component library: importer and exporter of the file type 'png' over the platform's
// imaging component. Files are written with 24 bits a pixel, or 32 with alpha when the image
// carries transparency.
#include <array>
#include <cstring>

#include "BgraRows.h"
#include "FormatComponents.h"
#include "WicCodec.h"

namespace kuvo {

namespace {

uint32_t Crc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool ValidDepth(uint8_t colourType, uint8_t depth) {
    switch (colourType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// The chunk list from the signature to IEND: every chunk inside the file, the critical ones with
// a matching checksum (as the reference decoder requires; damaged ancillary chunks are skipped by
// decoders and not refused here), IHDR first and describing a valid image, and image data.
kvResult PngReadHeader(const uint8_t* data, size_t size, ImageHeader& header) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ByteReader in(data, size, true);
    if (!in.Has(0, 8)) return kMoreData;
    if (std::memcmp(data, kSignature, 8) != 0) return kFail;
    size_t at = 8;
    bool seenHeader = false, seenData = false;
    uint64_t dataBytes = 0, rawBytes = 0;
    for (;;) {
        if (!in.Has(at, 8)) return kMoreData;
        const uint32_t length = in.U32(at);
        const uint32_t type = in.U32(at + 4);
        if (length > 0x7FFFFFFFu) return kFail;
        if (!in.Has(at + 8, size_t(length) + 4)) return kMoreData;
        const bool critical = (type & 0x20000000u) == 0;
        if (critical && Crc32(in.At(at + 4), size_t(length) + 4) != in.U32(at + 8 + length))
            return kChecksumMismatch;
        const size_t body = at + 8;
        if (!seenHeader) {
            if (type != FourCC("IHDR") || length != 13) return kFail;
            const int64_t w = in.U32(body), h = in.U32(body + 4);
            const uint8_t depth = in.U8(body + 8), colour = in.U8(body + 9);
            if (w == 0 || h == 0) return kFail;
            kvResult r = CheckImageSize(w, h);
            if (Failed(r)) return r;
            if (!ValidDepth(colour, depth) || in.U8(body + 10) != 0 || in.U8(body + 11) != 0 ||
                in.U8(body + 12) > 1)
                return kFail;
            header.width = int32_t(w);
            header.height = int32_t(h);
            header.alpha = colour == 4 || colour == 6;
            // The filtered rows the image data must inflate to (more when interlaced).
            static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
            rawBytes = uint64_t(h) * ((uint64_t(w) * kChannels[colour] * depth + 7) / 8 + 1);
            seenHeader = true;
        } else if (type == FourCC("IDAT")) {
            seenData = true;
            dataBytes += length;
        } else if (type == FourCC("tRNS")) {
            header.alpha = true;
        } else if (type == FourCC("IEND")) {
            // Deflate makes at most 1032 bytes of one: data too short for the picture is refused
            // before the platform's decoder allocates the picture the header promises.
            if (!seenData || rawBytes > dataBytes * 1032 + 1024) return kFail;
            header.count = 1;
            return kOk;
        }
        at = body + length + 4;
    }
}

kvResult PngDecode(const uint8_t* data, size_t size, const ImageHeader& header, uint32_t index,
                   BufferPixmap& out) {
    if (index != 0) return kInvalidArg;
    return WicDecode(GUID_ContainerFormatPng, data, size, 0, out, header.width, header.height);
}

kvResult PngEncode(const std::vector<BgraRows*>& images, int, std::vector<uint8_t>& out) {
    if (images.empty()) return kFail;
    return WicEncode(GUID_ContainerFormatPng, {images.back()}, WicPixels::kBgrOrBgra, out);
}

const ImageFormat kPngFormat = {"PNG Image Importer",
                                "PNG Image Exporter",
                                FourCC("png "),
                                PngReadHeader,
                                PngDecode,
                                nullptr,
                                PngEncode,
                                false};

// {35C3E84B-655B-4400-93F1-DB11F4EF6725}
constexpr GUID CLSID_PngImporter =
    KUVO_GUID(0x35C3E84B, 0x655B, 0x4400, 0x93, 0xF1, 0xDB, 0x11, 0xF4, 0xEF, 0x67, 0x25);
// {25A3B1CE-0B3F-4B49-ABA7-D3762083365E}
constexpr GUID CLSID_PngExporter =
    KUVO_GUID(0x25A3B1CE, 0x0B3F, 0x4B49, 0xAB, 0xA7, 0xD3, 0x76, 0x20, 0x83, 0x36, 0x5E);

const ComponentClass kClasses[] = {
    {CLSID_PngImporter, 1.0f, CreateComponent<ImporterOf<kPngFormat, FourCC("pngi")>>},
    {CLSID_PngExporter, 1.0f, CreateComponent<ExporterOf<kPngFormat, FourCC("pnge")>>},
};

}  // namespace

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
