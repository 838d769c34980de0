// The GIF component library: importer and exporter of the file type 'gif' over the platform's
// imaging component. The importer delivers the first frame on its logical screen (an animation
// is not played); the exporter writes one frame with the image's own colours when it has at most
// 256 of them, else with 256 chosen colours, without transparency.
#include <algorithm>
#include <cstring>

#include "BgraRows.h"
#include "FormatComponents.h"
#include "WicCodec.h"

namespace kuvo {

namespace {

// The bits of a frame's coded data, which lies in sub-blocks of at most 255 bytes ended by an
// empty one; codes are packed from the lowest bit up.
class SubBlockBits {
public:
    SubBlockBits(const ByteReader& in, size_t at) : in_(in), at_(at) {}

    bool Read(int count, uint32_t& code) {
        while (bits_ < count) {
            uint8_t b;
            if (!NextByte(b)) return false;
            acc_ |= uint32_t(b) << bits_;
            bits_ += 8;
        }
        code = acc_ & ((1u << count) - 1);
        acc_ >>= count;
        bits_ -= count;
        return true;
    }
    // Steps over what is left up to and past the empty block; false when the file ends first.
    bool Finish() {
        while (!ended_) {
            if (!in_.Has(at_, left_)) return false;
            at_ += left_;
            left_ = 0;
            if (!in_.Has(at_, 1)) return false;
            const uint8_t n = in_.U8(at_++);
            if (n == 0) ended_ = true;
            left_ = n;
        }
        return true;
    }
    bool Truncated() const { return truncated_; }
    size_t Position() const { return at_; }

private:
    bool NextByte(uint8_t& b) {
        while (left_ == 0) {
            if (ended_) return false;
            if (!in_.Has(at_, 1)) {
                truncated_ = true;
                return false;
            }
            const uint8_t n = in_.U8(at_++);
            if (n == 0) {
                ended_ = true;
                return false;
            }
            if (!in_.Has(at_, n)) {
                truncated_ = true;
                return false;
            }
            left_ = n;
        }
        b = in_.U8(at_++);
        --left_;
        return true;
    }

    const ByteReader& in_;
    size_t at_;
    size_t left_ = 0;
    bool ended_ = false;
    bool truncated_ = false;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// Runs the frame's LZW codes without making pixels: every code must name a table entry that
// exists, and the codes must make at least the frame's pixels. The platform's decoder gets no
// stream that breaks these rules.
kvResult CheckLzw(const ByteReader& in, size_t& at, unsigned minimum, uint64_t pixels) {
    if (minimum < 1 || minimum > 8) return kFail;
    const uint32_t clear = 1u << minimum, end = clear + 1;
    uint16_t length[4096];
    for (uint32_t i = 0; i < clear; ++i) length[i] = 1;
    int size = int(minimum) + 1;
    uint32_t next = clear + 2;
    int64_t previous = -1;
    uint64_t made = 0;
    SubBlockBits bits(in, at);
    uint32_t code;
    while (bits.Read(size, code)) {
        if (code == clear) {
            size = int(minimum) + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (previous < 0) {
            if (code >= clear) return kFail;
            made += 1;
            previous = code;
            continue;
        }
        uint32_t count;
        if (code < next) {
            count = length[code];
        } else if (code == next) {
            count = length[previous] + 1u;
        } else {
            return kFail;
        }
        if (next < 4096) {
            length[next] = uint16_t(length[previous] + 1u);
            ++next;
            if (next == (1u << size) && size < 12) ++size;
        }
        made += count;
        previous = code;
    }
    if (bits.Truncated() || !bits.Finish()) return kMoreData;
    at = bits.Position();
    return made >= pixels ? kOk : kFail;
}

// Steps over sub-blocks up to and past the empty one.
bool SkipSubBlocks(const ByteReader& in, size_t& at) {
    for (;;) {
        if (!in.Has(at, 1)) return false;
        const uint8_t n = in.U8(at++);
        if (n == 0) return true;
        if (!in.Has(at, n)) return false;
        at += n;
    }
}

kvResult GifReadHeader(const uint8_t* data, size_t size, ImageHeader& header) {
    ByteReader in(data, size);
    if (!in.Has(0, 6)) return kMoreData;
    if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0) return kFail;
    if (!in.Has(6, 7)) return kMoreData;
    const int32_t screenWidth = in.U16(6), screenHeight = in.U16(8);
    kvResult r = CheckImageSize(screenWidth, screenHeight);
    if (Failed(r)) return r;
    size_t at = 13;
    const uint8_t flags = in.U8(10);
    if (flags & 0x80) at += size_t(3) << ((flags & 7) + 1);
    uint32_t frames = 0;
    uint64_t total = 0;
    bool transparentNext = false;
    for (;;) {
        if (!in.Has(at, 1)) return kMoreData;
        const uint8_t kind = in.U8(at++);
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            if (!in.Has(at, 1)) return kMoreData;
            const uint8_t label = in.U8(at++);
            // The graphic control block of the next frame says whether it has a transparent colour.
            if (label == 0xF9 && in.Has(at, 2) && in.U8(at) >= 4) transparentNext = (in.U8(at + 1) & 1) != 0;
            if (!SkipSubBlocks(in, at)) return kMoreData;
            continue;
        }
        if (kind != 0x2C) return kFail;
        if (!in.Has(at, 10)) return kMoreData;
        const int32_t left = in.U16(at), top = in.U16(at + 2), w = in.U16(at + 4), h = in.U16(at + 6);
        const uint8_t local = in.U8(at + 8);
        at += 9;
        if (local & 0x80) at += size_t(3) << ((local & 7) + 1);
        if (!in.Has(at, 1)) return kMoreData;
        const unsigned minimum = in.U8(at++);
        r = CheckImageSize(w, h);
        if (Failed(r)) return r;
        // The platform's decoder holds every frame's pixels at once.
        total += uint64_t(w) * uint64_t(h);
        if (total > kMaxImagePixels) return kOutOfMemory;
        r = CheckLzw(in, at, minimum, uint64_t(w) * uint64_t(h));
        if (Failed(r)) return r;
        if (frames == 0) {
            header.frameLeft = left;
            header.frameTop = top;
            header.frameWidth = w;
            header.frameHeight = h;
            header.alpha = transparentNext;
        }
        transparentNext = false;
        if (++frames > kMaxImageCount) return kFail;
    }
    if (frames == 0) return kFail;
    header.width = screenWidth;
    header.height = screenHeight;
    header.count = 1;
    return kOk;
}

// The first frame placed on the logical screen; what it does not cover is transparent.
kvResult GifDecode(const uint8_t* data, size_t size, const ImageHeader& header, uint32_t index,
                   BufferPixmap& out) {
    if (index != 0) return kInvalidArg;
    if (header.frameLeft == 0 && header.frameTop == 0 && header.frameWidth == header.width &&
        header.frameHeight == header.height)
        return WicDecode(GUID_ContainerFormatGif, data, size, 0, out, header.width, header.height);
    BufferPixmap frame;
    kvResult r =
        WicDecode(GUID_ContainerFormatGif, data, size, 0, frame, header.frameWidth, header.frameHeight);
    if (Failed(r)) return r;
    if (!CreateBgra(out, header.width, header.height)) return kOutOfMemory;
    for (int32_t y = 0; y < header.height; ++y)
        std::memset(out.GetPixelAddress(0, y), 0, size_t(header.width) * 4);
    const int32_t w = std::min(header.frameWidth, header.width - header.frameLeft);
    for (int32_t y = 0; y < header.frameHeight && header.frameTop + y < header.height && w > 0; ++y)
        std::memcpy(out.GetPixelAddress(header.frameLeft, header.frameTop + y), frame.GetPixelAddress(0, y),
                    size_t(w) * 4);
    return kOk;
}

kvResult GifEncode(const std::vector<BgraRows*>& images, int, std::vector<uint8_t>& out) {
    if (images.empty()) return kFail;
    return WicEncode(GUID_ContainerFormatGif, {images.back()}, WicPixels::kIndexed, out);
}

const ImageFormat kGifFormat = {"GIF Image Importer",
                                "GIF Image Exporter",
                                FourCC("gif "),
                                GifReadHeader,
                                GifDecode,
                                nullptr,
                                GifEncode,
                                false};

// {31DF1DAA-C708-43D6-A554-394C7C51DA24}
constexpr GUID CLSID_GifImporter =
    KUVO_GUID(0x31DF1DAA, 0xC708, 0x43D6, 0xA5, 0x54, 0x39, 0x4C, 0x7C, 0x51, 0xDA, 0x24);
// {ADC08B2D-8665-43F6-833C-5C3FDAB220B8}
constexpr GUID CLSID_GifExporter =
    KUVO_GUID(0xADC08B2D, 0x8665, 0x43F6, 0x83, 0x3C, 0x5C, 0x3F, 0xDA, 0xB2, 0x20, 0xB8);

const ComponentClass kClasses[] = {
    {CLSID_GifImporter, 1.0f, CreateComponent<ImporterOf<kGifFormat, FourCC("gifi")>>},
    {CLSID_GifExporter, 1.0f, CreateComponent<ExporterOf<kGifFormat, FourCC("gife")>>},
};

}  // namespace

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
