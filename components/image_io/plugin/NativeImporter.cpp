#include <cstring>
#include <ctime>

#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "plugin/Angles.h"
#include "plugin/NativeFormats.h"
#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"

namespace kuvo {

kvIImage* ImageFromDib(const CDib& dib, const std::vector<RGBQUAD>& palette) {
    if (dib.IsEmpty()) return nullptr;
    const int w = dib.Width(), h = dib.Height(), bpp = dib.BytesPerPixel();
    auto* pixmap = new BufferPixmap(w, h, FourCC("BGRA"));
    for (int y = 0; y < h; ++y) {
        // Image row y from the top is DIB row h - 1 - y.
        const uint8_t* src = dib.PixelAt(0, h - 1 - y);
        uint8_t* dst = pixmap->GetPixelAddress(0, y);
        for (int x = 0; x < w; ++x, dst += 4) {
            if (bpp == 3) {
                std::memcpy(dst, src + 3 * x, 3);
            } else if (bpp == 2) {
                unsigned p = reinterpret_cast<const uint16_t*>(src)[x];
                dst[0] = uint8_t((p * 8) & 0xF8);
                dst[1] = uint8_t((p / 4) & 0xF8);
                dst[2] = uint8_t((p / 128) & 0xF8);
            } else {
                const RGBQUAD* table = dib.ColourTable();
                RGBQUAD q = src[x] < dib.ColourCount() ? table[src[x]]
                            : src[x] < palette.size()  ? palette[src[x]]
                                                       : RGBQUAD{0, 0, 0, 0};
                dst[0] = q.rgbBlue;
                dst[1] = q.rgbGreen;
                dst[2] = q.rgbRed;
            }
            dst[3] = 0xFF;
        }
    }
    return new ImageObject(pixmap, true);
}

KuvoImporter::KuvoImporter() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIImporter*>(this));
    RegisterInterface(IID_kvIIOPlugin, static_cast<kvIIOPlugin*>(this));
    RegisterInterface(IID_kvIImporter, static_cast<kvIImporter*>(this));
}

KuvoImporter::~KuvoImporter() { Close(); }

kvResult KuvoImporter::Open(kvIInputStream* stream, bool readAll) {
    AutoLock lock(&lock_);
    if (opened_) return kFail;
    if (!stream) return kInvalidArg;
    stream_ = ComPtr<kvIInputStream>::Share(stream);
    opened_ = true;
    return readAll ? LoadParts(kPartAll) : kOk;
}

kvResult KuvoImporter::OpenFile(const char* location, bool readAll) {
    AutoLock lock(&lock_);
    if (opened_) return kFail;
    location_ = URL(location ? location : "");
    opened_ = true;
    return readAll ? LoadParts(kPartAll) : kOk;
}

kvResult KuvoImporter::ParseHeader() {
    AutoLock lock(&lock_);
    return LoadParts(kPartAll);
}

kvResult KuvoImporter::Close() {
    AutoLock lock(&lock_);
    stream_.Reset();
    image_.Reset();
    preview_.Reset();
    raw_.clear();
    rawKind_ = rawPosition_ = 0;
    opened_ = false;
    loadedParts_ = 0;
    return kOk;
}

kvResult KuvoImporter::EnsureAttributes() {
    AutoLock lock(&lock_);
    return LoadParts(kPartHeader);
}

kvResult KuvoImporter::GetPreview(kvIImage** out) {
    if (!out) return kNullPointer;
    AutoLock lock(&lock_);
    kvResult r = LoadParts(kPartHeader | kPartPreview);
    if (Failed(r)) return r;
    *out = ComPtr<kvIImage>(preview_).Detach();
    return kOk;
}

kvResult KuvoImporter::HasImage(int32_t* out) {
    if (!out) return kNullPointer;
    AutoLock lock(&lock_);
    *out = image_ ? 1 : 0;
    return kOk;
}

kvResult KuvoImporter::GetImage(int32_t index, kvIImage** out) {
    if (!out) return kNullPointer;
    if (index != 0) return kInvalidArg;
    AutoLock lock(&lock_);
    kvResult r = LoadParts(kPartAll);
    if (Failed(r)) return r;
    *out = ComPtr<kvIImage>(image_).Detach();
    return kOk;
}

kvResult KuvoImporter::GetRawDataInfo(int32_t index, void** data, uint32_t* size, uint32_t* kind) {
    if (!size || !data || !kind) return kNullPointer;
    if (index != 0) return kInvalidArg;
    AutoLock lock(&lock_);
    kvResult r = LoadParts(kPartAll);
    if (Failed(r)) return r;
    if (!AllowsRawData()) return kKindMismatch;
    *kind = rawKind_;
    *data = raw_.empty() ? nullptr : raw_.data();
    *size = uint32_t(raw_.size());
    return kOk;
}

kvResult KuvoImporter::ReadRawData(void* buffer, uint32_t size, uint32_t* count, uint32_t* kind) {
    if (!buffer || !count || !kind) return kNullPointer;
    if (size == 0) return kInvalidArg;
    AutoLock lock(&lock_);
    kvResult r = LoadParts(kPartAll);
    if (Failed(r)) return r;
    if (!AllowsRawData()) return kKindMismatch;
    *kind = rawKind_;
    uint32_t n = std::min<uint32_t>(size, uint32_t(raw_.size()) - rawPosition_);
    if (n) std::memcpy(buffer, raw_.data() + rawPosition_, n);
    rawPosition_ += n;
    *count = n;
    // The data is handed out once per opening: after its end every read answers an empty piece,
    // so a reader that pumps until a short piece arrives always ends.
    return kOk;
}

kvResult KuvoImporter::LoadParts(int wanted) {
    if ((loadedParts_ & wanted) == wanted) return kOk;
    struct Finish {
        CBubGold& doc;
        ~Finish() { doc.FinishRead(); }
    } finish{doc_};
    int mask = wanted | loadedParts_;
    for (;;) {
        kvResult result = kOk;
        if (!stream_) {
            if (doc_.LoadFile(location_.GetText(), 32, kWholeImage, mask) < 0) result = kFail;
        } else {
            int64_t size = 0, position = 0;
            kvResult r = stream_->GetSize(&size);
            if (Failed(r)) return r;
            stream_->GetPosition(&position);
            if (position < 0 || position > size || size - position > 0x7FFFFFFF) return kFail;
            std::vector<uint8_t> bytes;
            try {
                bytes.resize(size_t(size - position));
            } catch (const std::bad_alloc&) {
                return kOutOfMemory;
            }
            // The stream is read whole from where it stands and set back there, so that a later
            // part can be loaded from it again.
            uint32_t got = 0;
            r = stream_->Read(bytes.data(), uint32_t(bytes.size()), &got);
            stream_->Seek(position, Stream::kFromStart);
            if (Failed(r)) return r;
            CMemFile memory(bytes.data(), got);
            if (doc_.Load(memory, 32, kWholeImage, mask) < 0) result = kFail;
        }
        if (Failed(result)) return result;
        if ((mask & kPartAll) == (kPartHeader | kPartPreview) && doc_.Thumbnail().IsEmpty()) {
            // No stored preview: it is made from the main image, which needs the whole file.
            int all = kPartAll | loadedParts_;
            if (all == mask) return kOk;
            mask = all;
            doc_.FinishRead();
            continue;
        }
        if ((mask & kPartAll) == kPartAll && doc_.Thumbnail().IsEmpty()) doc_.MakeThumbnail(1);
        if (!AcceptsDocument()) return kFail;
        PublishAttributes();
        loadedParts_ = mask;
        return kOk;
    }
}

void KuvoImporter::Publish(kvIProperty* made) {
    ComPtr<kvIProperty> node(made);  // the caller's new node, given up here
    if (!node) return;
    uint32_t key = 0;
    node->GetKey(&key);
    PluginSetAttribute(key, node.Get());
}

void KuvoImporter::SelectRawKind() {
    const BubbleHeader& h = doc_.Header();
    uint8_t a = h.quality16, b = h.quality32;
    if (a == 0x67 || (a >= 0x6B && a <= 0x6D) || (a >= 0x77 && a <= 0x7A))
        rawKind_ = kRawKvj0;
    else if ((a >= 0x7B && a <= 0x82) || a == 0x91 || a == 0x92)
        rawKind_ = kRawPrfj;
    else if ((a >= 0x83 && a <= 0x8A) || a == 0x90)
        rawKind_ = kRawKvj2;
    else if (a == 0x8D || a == 0x8E)
        rawKind_ = kRawKvj1;
    else if (a == 0x8F)
        rawKind_ = kRawKvcd;
    else if (a == 0x93)
        rawKind_ = kRawIcdp;
    switch (b) {
        case 0x8B:
            rawKind_ = kRawKva1;
            break;
        case 0x8C:
            rawKind_ = kRawKvp1;
            break;
        case 0x99:
            rawKind_ = kRawKvob;
            break;
        case 0x9A:
            rawKind_ = kRawPrfb;
            break;
        case 0x9C:
            rawKind_ = kRawKva2;
            break;
        case 0x9D:
            rawKind_ = kRawKvp2;
            break;
        default:
            break;
    }
}

void KuvoImporter::PublishAttributes() {
    SelectRawKind();
    const BubbleHeader& h = doc_.Header();
    if (!doc_.MainImage().IsEmpty()) {
        image_.Reset(ImageFromDib(doc_.MainImage(), doc_.Palette()));
    }
    // Raw data: only the section the kind names, so that a copy into another file keeps each
    // section's own depth.
    CMemFile& raw = doc_.RawData();
    if (raw.GetLength()) {
        uint64_t from = 0, length = raw.GetLength();
        if (h.quality32 == 0x8B || h.quality32 == 0x8C || h.quality32 == 0x99 || h.quality32 == 0x9A ||
            h.quality32 == 0x9C || h.quality32 == 0x9D) {
            from = uint64_t(h.image8Size) + h.image16Size;
            length = h.image32Size;
        } else if (h.image16Size) {
            from = h.image8Size;
            length = h.image16Size;
        }
        if (from + length <= raw.GetLength()) {
            raw_.assign(raw.Data() + from, raw.Data() + from + length);
        }
        rawPosition_ = 0;
    }
    auto bin = [](const auto& key, const void* data, uint32_t size) {
        return PropertyNodeBinary(FourCC(key), data, size);
    };
    auto u8 = [](const auto& key, uint8_t v) { return PropertyNodeUInt8(FourCC(key), v); };
    auto u32 = [](const auto& key, uint32_t v) { return PropertyNodeUInt32(FourCC(key), v); };
    auto f32 = [](const auto& key, float v) { return PropertyNodeFloat32(FourCC(key), v); };
    auto text = [](const auto& key, const char* field, size_t size) {
        std::string s(field, strnlen(field, size));
        return PropertyNodeString(FourCC(key), s.c_str());
    };
    Publish(bin("btyp", &h.signature, 2));
    Publish(PropertyNodeUInt16(FourCC("hdsz"), h.headerLength));
    Publish(u8("bver", h.version));
    Publish(u32("chxm", h.checksum));
    Publish(u32("thbs", h.thumbnailSize));
    Publish(u8("tran", h.transition));
    Publish(u32("hsps", h.hotSpotSize));
    Publish(u32("mdsz", h.media1Size));
    Publish(u32("wvsz", h.media2Size));
    Publish(u32("ausz", h.auxSize));
    Publish(u32("txsz", h.media3Size));
    Publish(u8("segm", h.segmentCode));
    Publish(u8("cop8", h.quality8));
    Publish(u8("co16", h.quality16));
    Publish(u8("co24", h.quality32));
    Publish(u32("bub8", h.image8Size));
    Publish(u32("bb16", h.image16Size));
    Publish(u32("bb24", h.image32Size));
    const std::vector<RGBQUAD>& pal = doc_.Palette();
    Publish(u32("plsz", uint32_t(pal.size())));
    Publish(bin("bmdm", &h.imageWidth, 8));
    if (!pal.empty()) {
        std::vector<uint8_t> rgb;
        for (const RGBQUAD& q : pal) rgb.insert(rgb.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
        Publish(bin("pala", rgb.data(), uint32_t(rgb.size())));
    }
    Publish(f32("irad", float(doc_.GetRadius())));
    // The kind is the file's: before the pixels are read (a header-only open) the header's
    // image size stands for the main image's.
    const CDib& main = doc_.MainImage();
    const int32_t width = main.IsEmpty() ? h.imageWidth : main.Width();
    const int32_t height = main.IsEmpty() ? h.imageHeight : main.Height();
    uint32_t kind = h.projection == 1 ? FourCC("flat") : width == height ? FourCC("fhmi") : FourCC("vsph");
    Publish(u32("frmt", kind));
    Publish(u8("logo", h.logo));
    Publish(text("bnam", h.name, sizeof(h.name)));
    Publish(text("phot", h.photographer, sizeof(h.photographer)));
    Publish(text("kywd", h.keywords, sizeof(h.keywords)));
    Publish(f32("zmax", h.zoomMax));
    Publish(f32("zmin", h.zoomMin));
    Publish(f32("glng", h.longitude));
    Publish(f32("glat", h.latitude));
    Publish(u8("aptp", h.autoPanType));
    Publish(f32("vfov", h.verticalFov * DEG_TO_RAD));
    Publish(f32("hfov", h.horizontalFov * DEG_TO_RAD));
    Publish(u32("nhsp", h.hotSpotCount));
    auto& spots = doc_.HotSpots();
    if (h.hotSpotCount > 0 && h.hotSpotCount == spots.size()) {
        std::vector<HotspotRecord> records(spots.size());
        for (size_t i = 0; i < spots.size(); ++i) {
            const HotSpot& s = *spots[i];
            HotspotRecord& rec = records[i];
            std::memset(&rec, 0, sizeof(rec));
            rec.recordSize = sizeof(rec);
            rec.kind = uint32_t(s.kind);
            rec.flags = s.flags;
            std::strncpy(rec.name, s.name.c_str(), 255);
            std::strncpy(rec.text, s.text.c_str(), 1023);
            for (int k = 0; k < 4; ++k) rec.view[k] = float(s.view[k]);
            rec.format = uint32_t(s.Format());
            const IntRect& r1 = s.region1;
            const IntRect& r2 = s.region2;
            // Settings 1..10 (region 1, region 2, extra values) in the order 6, 5, 8, 7, 2, 1, 3, 4, 9, 10.
            const int32_t settings[10] = {r2.top,  r2.left,  r2.bottom, r2.right,   r1.top,
                                          r1.left, r1.right, r1.bottom, s.extra[0], s.extra[1]};
            std::memcpy(rec.settings, settings, sizeof(settings));
            time_t d = s.date;
            if (const std::tm* lt = std::localtime(&d)) {
                rec.year = uint32_t(lt->tm_year + 1900);
                rec.month = uint32_t(lt->tm_mon + 1);
                rec.day = uint32_t(lt->tm_mday);
            }
        }
        Publish(bin("spts", records.data(), uint32_t(records.size() * sizeof(HotspotRecord))));
    }
    int16_t speed;
    std::memcpy(&speed, &h.autoPanSpeed, 2);
    Publish(f32("apvs", speed * 0.001f));
    Publish(u32("stcd", uint32_t(h.stcdLow) | uint32_t(h.stcdHigh) << 16));
    if (doc_.Media(0)) Publish(PropertyNodeString(FourCC("bsdm"), doc_.Media(0)->name.c_str()));
    if (doc_.Media(1)) Publish(PropertyNodeString(FourCC("fsdm"), doc_.Media(1)->name.c_str()));
    float invp[5] = {h.startView[0] * DEG_TO_RAD, h.startView[1] * DEG_TO_RAD, h.startView[2] * DEG_TO_RAD,
                     h.startView[3], 0};
    Publish(bin("invp", invp, sizeof(invp)));
    float rfvp[5] = {h.orientation[0] * DEG_TO_RAD, h.orientation[1] * DEG_TO_RAD,
                     h.orientation[2] * DEG_TO_RAD, 0, 0};
    Publish(bin("rfvp", rfvp, sizeof(rfvp)));
    if (!doc_.Thumbnail().IsEmpty()) {
        preview_.Reset(ImageFromDib(doc_.Thumbnail(), doc_.Palette()));
    }
    uint8_t q = h.quality16;
    Publish(
        u8("prof", ((q >= 0x7B && q <= 0x82) || q == 0x91 || q == 0x92 || q == 0x93 || q == 0x9A) ? 1 : 0));
    Publish(u8("mirr", h.mirrored ? 1 : 0));
    TagData* root = doc_.Tags().GetRoot();
    for (uint32_t i = 0; i < root->CountChildren(0); ++i) {
        if (TagData* child = root->FindChild(0, i)) Publish(PropertyNode::FromTagData(*child));
    }
}

}  // namespace kuvo
