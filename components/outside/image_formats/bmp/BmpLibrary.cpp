// The BMP component library: importer and exporter of the file type 'bmp' over the platform's
// imaging component. Files are written with 24 bits a pixel.
#include "BgraRows.h"
#include "FormatComponents.h"
#include "WicCodec.h"

namespace kuvo {

namespace {

// The file header, then the bitmap header: the platform's decoder takes what these say, so they
// are checked here first, and the pixels of an uncompressed file must lie inside it.
kvResult BmpReadHeader(const uint8_t* data, size_t size, ImageHeader& header) {
    ByteReader in(data, size);
    if (!in.Has(0, 2)) return kMoreData;
    if (in.U8(0) != 'B' || in.U8(1) != 'M') return kFail;
    if (!in.Has(0, 18)) return kMoreData;
    const uint32_t offset = in.U32(10);
    const uint32_t infoSize = in.U32(14);
    if (!in.Has(14, infoSize)) return kMoreData;
    int64_t width, height;
    uint32_t bits, compression = 0;
    if (infoSize == 12) {
        width = in.U16(18);
        height = in.U16(20);
        bits = in.U16(24);
    } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124) {
        width = int32_t(in.U32(18));
        height = int32_t(in.U32(22));
        bits = in.U16(28);
        compression = in.U32(30);
    } else {
        return kUnsupportedVersion;
    }
    // A negative height marks rows stored from the top.
    if (height < 0) height = -height;
    kvResult r = CheckImageSize(width, height);
    if (Failed(r)) return r;
    const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
    const bool plain = compression == 0 || (compression == 3 && (bits == 16 || bits == 32));
    if (!rle && !plain) return kUnsupportedVersion;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return kUnsupportedVersion;
    if (offset < 14 + infoSize) return kFail;
    if (!in.Has(offset, 1)) return kMoreData;
    if (plain) {
        const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
        if (!in.Has(offset, size_t(stride * uint64_t(height)))) return kMoreData;
    }
    header.width = int32_t(width);
    header.height = int32_t(height);
    header.count = 1;
    header.alpha = false;
    return kOk;
}

kvResult BmpDecode(const uint8_t* data, size_t size, const ImageHeader& header, uint32_t index,
                   BufferPixmap& out) {
    if (index != 0) return kInvalidArg;
    return WicDecode(GUID_ContainerFormatBmp, data, size, 0, out, header.width, header.height);
}

kvResult BmpEncode(const std::vector<BgraRows*>& images, int, std::vector<uint8_t>& out) {
    if (images.empty()) return kFail;
    return WicEncode(GUID_ContainerFormatBmp, {images.back()}, WicPixels::kBgr, out);
}

const ImageFormat kBmpFormat = {"BMP Image Importer",
                                "BMP Image Exporter",
                                FourCC("bmp "),
                                BmpReadHeader,
                                BmpDecode,
                                nullptr,
                                BmpEncode,
                                false};

// {A9DFE2F4-9969-4DB5-9A13-6200856BD8AB}
constexpr GUID CLSID_BmpImporter =
    KUVO_GUID(0xA9DFE2F4, 0x9969, 0x4DB5, 0x9A, 0x13, 0x62, 0x00, 0x85, 0x6B, 0xD8, 0xAB);
// {2A270587-D465-49BC-BADC-80689A303B64}
constexpr GUID CLSID_BmpExporter =
    KUVO_GUID(0x2A270587, 0xD465, 0x49BC, 0xBA, 0xDC, 0x80, 0x68, 0x9A, 0x30, 0x3B, 0x64);

const ComponentClass kClasses[] = {
    {CLSID_BmpImporter, 1.0f, CreateComponent<ImporterOf<kBmpFormat, FourCC("bmpi")>>},
    {CLSID_BmpExporter, 1.0f, CreateComponent<ExporterOf<kBmpFormat, FourCC("bmpe")>>},
};

}  // namespace

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
