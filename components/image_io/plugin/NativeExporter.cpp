/*
 * Builds an image file from pixels or already encoded blocks plus the attributes and properties
 * collected by the plugin base. WriteImage, WriteImageBlock and WriteRawData fill doc_; Export
 * then turns the attributes into header fields, media, palette and hot spots, prepares thumbnail
 * and picture, and calls the derived class's WriteVariant. That ends in SaveVariant, which saves
 * to a temporary file and copies it to the caller's stream. Export resets the document afterwards,
 * so the content must be supplied again for another file. The exporter's public calls share
 * mutex_.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/FormatConverter.h"
#include "basic/graphic/NativePixmap.h"
#include "basic/graphic/Palette.h"
#include "basic/simple/Exception.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/output/FileOutputStream.h"
#include "bubble/DewarpAdapters.h"
#include "dewarp/Warp.h"
#include "plugin/Angles.h"
#include "plugin/NativeFormats.h"
#include "runtime/ObjectFactory.h"
#include "runtime/PropertyNode.h"
#include "runtime/StreamAdapter.h"

namespace kuvo {

namespace {

// The node's data, at most limit bytes (missing bytes are zero).
std::vector<uint8_t> ValueOf(kvIProperty* node, size_t limit = 0x7FFFFFFF) {
    uint64_t size = 0;
    // An empty result stands alike for a null node, a failed call, a value without data and one
    // above 0x7FFFFFFF bytes. Callers that need a fixed size pad the result themselves.
    if (!node || Failed(node->GetDataSize(&size)) || size == 0 || size > 0x7FFFFFFF) return {};
    std::vector<uint8_t> all(static_cast<size_t>(size));
    if (Failed(node->GetData(all.data()))) return {};
    // GetData takes no length, so the whole value has to be read before it can be cut to the
    // limit.
    if (all.size() > limit) all.resize(limit);
    return all;
}

// Reads the first sizeof(T) bytes of the value as a T. A shorter value gets zero bytes at its end,
// which are the high ones on Windows: a single byte 5 read as uint32_t is 5. A longer one loses
// its tail: a four-byte 300 read as uint8_t is 44. A missing value reads as 0.
template <class T>
T Number(kvIProperty* node) {
    std::vector<uint8_t> v = ValueOf(node, sizeof(T));
    v.resize(sizeof(T), 0);
    T t;
    std::memcpy(&t, v.data(), sizeof(T));
    return t;
}

// The cast cuts toward zero, so half is added away from zero first: 89.6 becomes 90.1 and then 90,
// and -2.5 becomes -3.
int RoundHalfAway(float v) { return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f); }

void CopyText(char* field, size_t fieldSize, kvIProperty* node) {
    std::vector<uint8_t> v = ValueOf(node);
    // One byte is kept back for the terminator, so fieldSize must be at least 1. Clearing the
    // field first leaves zeros after a short text instead of the rest of a longer earlier one.
    size_t n = std::min(v.size(), fieldSize - 1);
    std::memset(field, 0, fieldSize);
    std::memcpy(field, v.data(), n);
    field[n] = 0;
}

std::string LowerPath(kvIProperty* node) {
    // Paths longer than a Windows path are refused rather than cut.
    std::vector<uint8_t> v = ValueOf(node, 1024);
    // The text ends at the first zero byte, or with the value if there is none. The cast to
    // unsigned char below is needed because tolower is undefined for most negative values.
    std::string s(v.begin(), std::find(v.begin(), v.end(), 0));
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes what follows the last dot, without the dot: "tune.mid" gives "mid". The callers compare
// with lower-case names, so the path must come from LowerPath.
std::string Extension(const std::string& path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// Only the file's name travels in a distributed file: folders may name local users.
std::string BaseName(const std::string& path) {
    // The colon is in the set for paths with a drive but no folder: "c:tune.mid" gives "tune.mid".
    size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The view window a hot spot was drawn in, as the warp geometry sees it: only its size and
// centre matter to the mapping, so no pixels are held for it.
class WindowGeometry : public DewarpImage {
public:
    WindowGeometry(int width, int height, int bytesPerPixel)
        : width_(width), height_(height), bytesPerPixel_(bytesPerPixel) {}
    // A non-null address of one dummy byte. It must not be used as pixel storage.
    uint8_t* Pixels() const override { return const_cast<uint8_t*>(&none_); }
    int BytesPerPixel() const override { return bytesPerPixel_; }
    int Stride() const override { return 0; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // The middle of the pixel centres: a width of 640 has pixels 0 to 639 and gives 319.5.
    WarpPoint GetOrigin() const override { return {width_ * 0.5 - 0.5, height_ * 0.5 - 0.5}; }

private:
    int width_, height_, bytesPerPixel_;
    uint8_t none_ = 0;
};

// Region 2 (front hemisphere), region 1 (back hemisphere) and the source pixel under the
// window's centre, for a hot spot drawn in a view window of the document's panorama.
void RegionsFromWindow(const CBubble& doc, const HotspotRecord& rec, HotSpot& h) {
    // Widened to 64 bits before subtracting, since corners far apart would overflow 32 bits. The
    // check below then limits both sides to 1 to 65535, which makes the later casts to int exact.
    const int64_t w = int64_t(rec.window[2]) - rec.window[0];
    const int64_t hgt = int64_t(rec.window[3]) - rec.window[1];
    const CDib& main = doc.MainImage();
    // Nothing to map without a picture or for an empty or absurd window.
    if (main.IsEmpty() || w <= 0 || hgt <= 0 || w > 65535 || hgt > 65535) return;
    // The warp receives the addresses of these locals, so window and source are declared before it
    // and outlive it. Source, destination and view are set before anything is mapped.
    WindowGeometry window(int(w), int(hgt), main.BytesPerPixel());
    BubbleDewarpSource source(doc);
    CWarp warp;
    warp.SetSource(&source);
    warp.SetDestination(&window);
    ViewAngles view{rec.view[0], rec.view[1], rec.view[2], rec.view[3]};
    warp.SetView(0, &view);
    RECT all{0, 0, LONG(w), LONG(hgt)}, front, back;
    warp.FindSourceRects(&all, &front, &back);
    h.region2 = {front.left, front.top, front.right, front.bottom};
    h.region1 = {back.left, back.top, back.right, back.bottom};
    POINT centre;
    // The window's middle pixel, (320, 240) for 640 by 480; the source position found for it
    // becomes the two extra values.
    warp.MapPixel(int(w / 2), int(hgt / 2), &centre);
    h.extra[0] = centre.x;
    h.extra[1] = centre.y;
}

// Returns null for a record format above 4, and Export then leaves that record out while keeping
// the others.
std::unique_ptr<HotSpot> HotSpotFromRecord(const CBubble& doc, const HotspotRecord& rec) {
    if (rec.format > 4) return nullptr;
    auto h = std::make_unique<HotSpot>();
    h->flags = rec.flags;
    h->kind = int(rec.kind);
    h->StoreFormat(4);
    // The record holds the ten settings of a hot spot (region 1, region 2, extra values) in the
    // order 6, 5, 8, 7, 2, 1, 3, 4, 9, 10.
    const int32_t* s = reinterpret_cast<const int32_t*>(rec.settings);
    // A region is present when its top differs from its bottom and its left from its right. Region
    // 2 lies in s as top, left, bottom, right; region 1 follows as top, left, right, bottom. If
    // either is present both are taken from the record, otherwise they are computed from the view
    // window.
    const bool region2 = s[2] != s[0] && s[3] != s[1];
    const bool region1 = s[7] != s[4] && s[6] != s[5];
    if (region1 || region2) {
        h->region2 = {s[1], s[0], s[3], s[2]};
        h->region1 = {s[5], s[4], s[6], s[7]};
        h->extra[0] = s[8];
        h->extra[1] = s[9];
    } else {
        RegionsFromWindow(doc, rec, *h);
    }
    char name[128] = {};
    // The record's name may fill its field without a terminator, so strnlen bounds the read;
    // stopping at 127 leaves the last byte of the local buffer zero.
    std::memcpy(name, rec.name, std::min<size_t>(127, strnlen(rec.name, sizeof(rec.name))));
    h->name = NormaliseHotSpotName(name, rec.flags);
    for (int i = 0; i < 4; ++i) h->view[i] = rec.view[i];
    h->date = DateOf(int(rec.year), int(rec.month), int(rec.day));
    UpgradeHotSpotKind(h->kind, h->flags);
    h->text.assign(rec.text, strnlen(rec.text, sizeof(rec.text)));
    return h;
}

}  // namespace

KuvoExporter::KuvoExporter() {
    // COM identity needs one fixed pointer for the unknown interface, so it is registered as the
    // same kvIExporter pointer that IID_kvIExporter gives.
    RegisterInterface(IID_kvIUnknown, static_cast<kvIExporter*>(this));
    RegisterInterface(IID_kvIIOPlugin, static_cast<kvIIOPlugin*>(this));
    RegisterInterface(IID_kvIExporter, static_cast<kvIExporter*>(this));
}

KuvoExporter::~KuvoExporter() = default;

// Applies one attribute to the document. The palette and the hot spots are only noted here,
// because they also need the counts from "plsz" and "nhsp", which may come later in the walk;
// Export handles them after the last attribute. The noted pointers are borrowed and stay valid
// because attributes_ holds the nodes.
void KuvoExporter::ApplyAttribute(uint32_t key, kvIProperty* node, kvIProperty*& palette,
                                  kvIProperty*& spots) {
    BubbleHeader& h = doc_.Header();
    // False once undecoded data is stored. The section sizes, coding bytes and palette given as
    // attributes are then ignored.
    const bool image = doc_.RawData().GetLength() == 0;
    switch (key) {
        case FourCC("aptp"):
            h.autoPanType = Number<uint8_t>(node);
            break;
        case FourCC("apvs"):
            // Kept in thousandths with the rest cut off: 0.25 becomes 250. The field has 16 bits,
            // so values up to 65.535 fit.
            h.autoPanSpeed = uint16_t(int(Number<float>(node) * 1000));
            break;
        case FourCC("bb16"):
            if (image) h.image16Size = Number<uint32_t>(node);
            break;
        case FourCC("bb24"):
            if (image) h.image32Size = Number<uint32_t>(node);
            break;
        // The image's size, radius and tiling describe undecoded image data as well: a copy of such
        // data keeps them, so that its file still says how to read it.
        case FourCC("bmdm"): {
            // Two 32-bit numbers, width then height, of which the header keeps the low 16 bits.
            // Padding to eight bytes keeps both copies inside the vector when the value is short.
            std::vector<uint8_t> v = ValueOf(node, 8);
            v.resize(8, 0);
            uint32_t a, b;
            std::memcpy(&a, &v[0], 4);
            std::memcpy(&b, &v[4], 4);
            h.imageWidth = uint16_t(a);
            h.imageHeight = uint16_t(b);
        } break;
        case FourCC("bnam"):
            CopyText(h.name, sizeof(h.name), node);
            break;
        case FourCC("bsdm"): {
            std::string path = LowerPath(node);
            // Other extensions leave Media(0) as it was.
            if (Extension(path) == "mid") {
                doc_.Media(0).reset(new MediaItem);
                doc_.Media(0)->name = BaseName(path);
                doc_.Media(0)->type = 4;
                doc_.Media(0)->flags = 0x20020;
            }
            break;
        }
        case FourCC("bub8"):
            if (image) h.image8Size = Number<uint32_t>(node);
            break;
        case FourCC("co16"):
            if (image) h.quality16 = Number<uint8_t>(node);
            break;
        case FourCC("co24"):
            if (image) h.quality32 = Number<uint8_t>(node);
            break;
        case FourCC("cop8"):
            if (image) h.quality8 = Number<uint8_t>(node);
            break;
        case FourCC("frmt"):
            // "fhmi" also clears mirrored and stacked, while "vsph" leaves them alone. Unless the
            // projection is 1, SaveVariant works out stacked again from the picture's shape.
            switch (Number<uint32_t>(node)) {
                case FourCC("flat"):
                    h.projection = 1;
                    break;
                case FourCC("fhmi"):
                    h.projection = 0;
                    h.mirrored = 0;
                    h.stacked = 0;
                    break;
                case FourCC("vsph"):
                    h.projection = 0;
                    break;
                default:
                    break;
            }
            break;
        case FourCC("fsdm"): {
            std::string path = LowerPath(node), ext = Extension(path);
            // The extension alone selects the type; 0 stands for an unknown one, and Media(1) then
            // stays unchanged.
            int type = ext == "wav" ? 3 : ext == "vox" ? 11 : ext == "mov" ? 12 : 0;
            if (type) {
                doc_.Media(1).reset(new MediaItem);
                doc_.Media(1)->name = BaseName(path);
                doc_.Media(1)->type = type;
                doc_.Media(1)->flags = 0;
            }
            break;
        }
        case FourCC("glat"):
            h.latitude = Number<float>(node);
            break;
        case FourCC("glng"):
            h.longitude = Number<float>(node);
            break;
        case FourCC("hfov"):
            // The attribute is in radians, the header in whole degrees: 1.5708 becomes 90.
            h.horizontalFov = uint16_t(RoundHalfAway(Number<float>(node) * RAD_TO_DEG));
            break;
        case FourCC("invp"): {
            std::vector<uint8_t> v = ValueOf(node, 16);
            v.resize(16, 0);
            float f[4];
            std::memcpy(f, v.data(), 16);
            // The first three values are angles and change from radians to degrees; the fourth is
            // taken over unchanged.
            for (int i = 0; i < 3; ++i) h.startView[i] = f[i] * RAD_TO_DEG;
            h.startView[3] = f[3];
            break;
        }
        case FourCC("irad"):
            doc_.SetRadius(Number<float>(node));
            break;
        case FourCC("kywd"):
            CopyText(h.keywords, sizeof(h.keywords), node);
            break;
        case FourCC("logo"):
            h.logo = Number<uint8_t>(node);
            break;
        case FourCC("mirr"):
            h.mirrored = Number<uint8_t>(node);
            break;
        case FourCC("nhsp"):
            hotSpotCount_ = Number<uint32_t>(node);
            break;
        case FourCC("pala"):
            if (image) palette = node;
            break;
        case FourCC("phot"):
            CopyText(h.photographer, sizeof(h.photographer), node);
            break;
        case FourCC("plsz"):
            if (image) paletteCount_ = Number<uint32_t>(node);
            break;
        case FourCC("prof"):
            // A nonzero value makes Export blend in the watermark and DistKuvoExporter choose its
            // proof codes.
            proof_ = Number<uint8_t>(node);
            break;
        case FourCC("rfvp"): {
            std::vector<uint8_t> v = ValueOf(node, 12);
            v.resize(12, 0);
            float f[3];
            std::memcpy(f, v.data(), 12);
            for (int i = 0; i < 3; ++i) h.orientation[i] = f[i] * RAD_TO_DEG;
            break;
        }
        case FourCC("segm"):
            h.segmentCode = Number<uint8_t>(node);
            break;
        case FourCC("spts"):
            spots = node;
            break;
        case FourCC("stcd"): {
            // One 32-bit value split over two fields: 0x00020001 gives low 1 and high 2.
            uint32_t v = Number<uint32_t>(node);
            h.stcdLow = uint16_t(v);
            h.stcdHigh = uint16_t(v >> 16);
            break;
        }
        case FourCC("vfov"):
            h.verticalFov = uint16_t(RoundHalfAway(Number<float>(node) * RAD_TO_DEG));
            break;
        case FourCC("zmax"):
            h.zoomMax = Number<float>(node);
            break;
        case FourCC("zmin"):
            h.zoomMin = Number<float>(node);
            break;
        // These keys are named so that they do not reach the default branch, which would add them
        // to the file as extension records.
        case FourCC("ausz"):
        case FourCC("btyp"):
        case FourCC("bver"):
        case FourCC("chxm"):
        case FourCC("hdsz"):
        case FourCC("hsps"):
        case FourCC("mdsz"):
        case FourCC("thbs"):
        case FourCC("thum"):
        case FourCC("tran"):
        case FourCC("txsz"):
        case FourCC("wvsz"):
            break;
        default: {
            // Anything else travels as an extension record in the header's extra data.
            TagData* chunk = PropertyNode::ToTagData(node);
            if (chunk && !doc_.Tags().AddChild(chunk)) delete chunk;
            break;
        }
    }
}

kvResult KuvoExporter::Export(kvIOutputStream* stream) {
    if (!stream) return kInvalidArg;
    AutoLock lock(&mutex_);
    kvResult result = Guarded([&]() -> kvResult {
        // Defaults come before the attributes so that "logo", "nhsp" and "plsz" can replace them.
        // A count left at 0 makes the palette or the hot spots be skipped.
        doc_.Header().logo = 5;
        hotSpotCount_ = 0;
        paletteCount_ = 0;
        kvIProperty* palette = nullptr;
        kvIProperty* spots = nullptr;
        for (auto& entry : attributes_) {
            ApplyAttribute(entry.first, entry.second.Get(), palette, spots);
        }
        if (palette && paletteCount_ > 0) {
            std::vector<uint8_t> v = ValueOf(palette);
            // Limited by the stated count, by the whole triples present and by 256 entries. The
            // value holds red, green, blue, whereas RGBQUAD starts with blue, hence the reversed
            // indexes.
            uint32_t n = std::min<uint32_t>(paletteCount_, uint32_t(v.size() / 3));
            n = std::min<uint32_t>(n, 256);
            std::vector<RGBQUAD> entries(n);
            for (uint32_t i = 0; i < n; ++i) entries[i] = RGBQUAD{v[3 * i + 2], v[3 * i + 1], v[3 * i], 0};
            if (n) doc_.SetPalette(entries.data(), int(n));
        }
        if (spots && hotSpotCount_ > 0) {
            std::vector<uint8_t> v = ValueOf(spots);
            // Only whole records count, and the stated number can lower but not raise that. The
            // new hot spots replace the document's earlier ones.
            uint32_t n = std::min<uint32_t>(hotSpotCount_, uint32_t(v.size() / sizeof(HotspotRecord)));
            doc_.ClearHotSpots();
            for (uint32_t i = 0; i < n; ++i) {
                HotspotRecord rec;
                // Copied into a local because the byte vector promises no alignment for the
                // record's fields.
                std::memcpy(&rec, &v[i * sizeof(HotspotRecord)], sizeof(rec));
                if (auto h = HotSpotFromRecord(doc_, rec)) doc_.HotSpots().push_back(std::move(h));
            }
        }
        // A preview fills the thumbnail here, which keeps SaveVariant from making one out of the
        // main image.
        if (preview_) {
            int32_t w = 0, hgt = 0;
            preview_->GetWidth(&w);
            preview_->GetHeight(&hgt);
            BITMAPINFOHEADER bh{};
            bh.biWidth = w;
            bh.biHeight = hgt;
            bh.biBitCount = 24;
            CDib& thumb = doc_.Thumbnail();
            if (w > 0 && hgt > 0 && thumb.Create(bh, nullptr, nullptr, false)) {
                uint8_t* bits = nullptr;
                int32_t rowBytes = 0, bpp = 0;
                uint8_t topDown = 0;
                preview_->GetBits(&bits);
                preview_->GetRowBytes(&rowBytes);
                preview_->GetBytesPerPixel(&bpp);
                preview_->IsTopDown(&topDown);
                if (bits && bpp >= 3) {
                    // With a height of 100, y = 0 reads row 0 of a top-down preview or row 99 of a
                    // bottom-up one, and writes DIB row 99. Only the first three bytes of each
                    // source pixel are taken.
                    for (int y = 0; y < hgt; ++y) {
                        // Image rows from the top; the DIB's row 0 is the bottom one.
                        const uint8_t* src = bits + size_t(topDown ? y : hgt - 1 - y) * rowBytes;
                        uint8_t* dst = thumb.PixelAt(0, hgt - 1 - y);
                        for (int x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + bpp * x, 3);
                    }
                }
            }
        }
        for (auto& entry : properties_) {
            if (entry.second.empty()) continue;
            if (entry.first == FourCC("cmpl")) {
                // Maps 0 to 100 onto 25 to 100 in whole numbers: 80 gives 60 + 25 = 85. Bytes
                // above 100 count as 100.
                quality_ = uint8_t(75 * std::min<int>(entry.second[0], 100) / 100 + 25);
            } else if (entry.first == FourCC("thdw")) {
                thumbnailFlag_ = entry.second[0];
            }
        }
        // Needs quality_ from the property loop above. The fill comes before the watermark because
        // it overwrites pixels outside the circle and would wipe the mark there. An export without
        // a decoded picture has width 0 or less and skips both.
        if (quality_ < 100 && doc_.MainImage().Width() > 0) FillOutsideCircle();
        if (proof_ && doc_.MainImage().Width() > 0) BlendProofWatermark();
        return WriteVariant(stream);
    });
    // Runs whatever the result was, so nothing of a failed export is carried into the next one
    // through the document.
    doc_.Reset();
    return result;
}

namespace {

// The destination of ExportFile. The pieces of the finished file go to a temporary file beside
// the location ("<name>.part"), created when the first piece arrives, which replaces the
// location only once the whole file is there (Commit): an export that fails or is cancelled at
// any point, also half-way through the copy, leaves an existing file at the location whole.
class DeferredFileStream : public kvIOutputStream, public virtual Unknown {
public:
    explicit DeferredFileStream(const URL& url) : url_(url) {
        URL local;
        FileURLToPath(url, local);
        target_ = local.GetText();
        part_ = target_ + ".part";
        RegisterInterface(IID_kvIUnknown, static_cast<kvIOutputStream*>(this));
        RegisterInterface(IID_kvIOutputStream, static_cast<kvIOutputStream*>(this));
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetPosition(int64_t* position) override {
        // Until the first Seek or Write there is no temporary file, and asking for position or
        // size must not create one.
        if (!adapter_) {
            if (!position) return kNullPointer;
            *position = 0;
            return kOk;
        }
        return adapter_->GetPosition(position);
    }
    kvResult STDMETHODCALLTYPE GetSize(int64_t* size) override {
        if (!adapter_) {
            if (!size) return kNullPointer;
            *size = 0;
            return kOk;
        }
        return adapter_->GetSize(size);
    }
    kvResult STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin) override {
        kvResult r = Bind();
        return Failed(r) ? r : adapter_->Seek(offset, origin);
    }
    kvResult STDMETHODCALLTYPE GetURL(char* buffer) override {
        if (!buffer) return kNullPointer;
        // Reports the final location, not the name of the temporary file.
        url_.CopyText(buffer);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Write(const void* buffer, uint32_t count, uint32_t* written) override {
        kvResult r = Bind();
        return Failed(r) ? r : adapter_->Write(buffer, count, written);
    }

    // The written file in place of the location; the temporary file goes either way.
    kvResult Commit() {
        // Nothing was written, so there is no temporary file to move and the location stays
        // untouched.
        if (!adapter_) return kOk;
        // Released first so that the file is closed: Windows does not move or delete a file that
        // is held open without delete sharing.
        adapter_.Reset();
        // A read-only file is not replaced (not every file system refuses the rename itself).
        const DWORD attributes = GetFileAttributesA(target_.c_str());
        const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
        // Both names lie in the same folder, so the move is a rename within one volume and needs
        // no copying.
        if (!readOnly &&
            MoveFileExA(part_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return kOk;
        DeleteFileA(part_.c_str());
        return kIOError;
    }
    void Discard() {
        // Also covers a call after Commit, which has already let go of the adapter.
        if (!adapter_) return;
        adapter_.Reset();
        DeleteFileA(part_.c_str());
    }

private:
    // Creates the temporary file on the first Seek or Write; later calls return at once.
    // Exceptions become result codes here because they must not cross a COM interface.
    kvResult Bind() {
        if (adapter_) return kOk;
        try {
            adapter_.Reset(new OutputStreamAdapter(new FileOutputStream(URL(part_)), true));
            return kOk;
        } catch (const Exception& e) {
            LogException(e);
            return kCaughtException;
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
    }

    URL url_;
    std::string target_;
    std::string part_;
    // Null until Bind succeeds. Commit and Discard take it as the sign that a temporary file
    // exists.
    ComPtr<OutputStreamAdapter> adapter_;
};

}  // namespace

// Holds the mutex over the export and the final rename. Export locks it again on the same thread,
// so the mutex has to be re-entrant.
kvResult KuvoExporter::ExportFile(const char* location) {
    AutoLock lock(&mutex_);
    ComPtr<DeferredFileStream> stream;
    try {
        stream.Reset(new DeferredFileStream(URL(location ? location : "")));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    kvResult r = Export(stream.Get());
    // kNotCompleted is tested by name because Failed alone is not relied on to catch it; a run
    // that stopped early must not replace the existing file.
    if (Failed(r) || r == kNotCompleted)
        stream->Discard();
    else
        r = stream->Commit();
    return r;
}

kvResult KuvoExporter::SetSource(kvIImage* image) {
    AutoLock lock(&mutex_);
    // Only the reference is kept; the pixels are read in Export, so the image must still hold them
    // then.
    preview_ = ComPtr<kvIImage>::Share(image);
    return kOk;
}

kvResult KuvoExporter::WriteImage(kvIImage* image) {
    if (!image) return kNullPointer;
    AutoLock lock(&mutex_);
    return Guarded([&]() -> kvResult {
        int32_t w = 0, h = 0, bpp = 0, rowBytes = 0;
        uint8_t* bits = nullptr;
        uint8_t topDown = 0;
        image->GetWidth(&w);
        image->GetHeight(&h);
        image->GetBytesPerPixel(&bpp);
        image->GetRowBytes(&rowBytes);
        image->IsTopDown(&topDown);
        // The results of the calls above are not tested one by one: the variables start at 0, and
        // a size or pixel width left at 0 is refused here. Only four-byte pixels are taken.
        if (Failed(image->GetBits(&bits)) || !bits || w <= 0 || h <= 0 || bpp != 4) return kInvalidArg;
        BITMAPINFOHEADER bh{};
        bh.biWidth = w;
        bh.biHeight = h;
        bh.biBitCount = 24;
        CDib& main = doc_.MainImage();
        if (!main.Create(bh, nullptr, nullptr, false)) return kOutOfMemory;
        for (int i = 0; i < h; ++i) {
            // DIB row i is image row height - 1 - i (counted from the top).
            int top = h - 1 - i;
            // With a height of 4, i = 0 means top = 3: row 3 of a top-down source or row 0 of a
            // bottom-up one.
            const uint8_t* src = bits + size_t(topDown ? top : h - 1 - top) * rowBytes;
            uint8_t* dst = main.PixelAt(0, i);
            // The fourth byte of each source pixel is dropped, as the document's picture has 24
            // bits.
            for (int x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
        }
        doc_.SetRadius(w * 0.5 - 1.0);  // the image circle reaches the centres of the border pixels
        doc_.SetCentre(doc_.CircleCentre());
        return kOk;
    });
}

kvResult KuvoExporter::WriteImageBlock(const void* data, uint32_t size, uint32_t kind) {
    if (!data) return kNullPointer;
    if (size == 0) return kInvalidArg;
    if (!AcceptsKind(kind)) return kKindMismatch;
    AutoLock lock(&mutex_);
    try {
        CMemFile& raw = doc_.RawData();
        // Emptied first, so a block replaces whatever undecoded data was there, even of another
        // kind.
        raw.SetLength(0);
        raw.SeekToBegin();
        raw.Write(data, size);
        rawKind_ = kind;
        return kOk;
    } catch (const CException&) {
        return kCaughtException;
    }
}

kvResult KuvoExporter::WriteRawData(const void* data, uint32_t size, uint32_t kind) {
    if (!data) return kNullPointer;
    if (size == 0) return kInvalidArg;
    if (!AcceptsKind(kind)) return kKindMismatch;
    AutoLock lock(&mutex_);
    // Unlike WriteImageBlock this call appends, so a long block can arrive in pieces. All pieces
    // must be of one kind, because a single rawKind_ describes the joined data.
    if (rawKind_ != 0 && rawKind_ != kind) return kKindMismatch;
    try {
        CMemFile& raw = doc_.RawData();
        raw.Seek(0, CFile::end);
        raw.Write(data, size);
        rawKind_ = kind;
        return kOk;
    } catch (const CException&) {
        return kCaughtException;
    }
}

kvResult KuvoExporter::SaveVariant(kvIOutputStream* stream, uint16_t signature, int depth, int codingByte,
                                   int quality) {
    BubbleHeader& h = doc_.Header();
    h.signature = signature;
    h.version = 6;
    const CDib& main = doc_.MainImage();
    if (h.projection != 1) {
        int w = main.Width(), hg = main.Height();
        if (w < 0 || hg < 0) {
            w = h.imageWidth;
            hg = h.imageHeight;
        }
        // A square picture holds one hemisphere, any other shape counts as two, one above the
        // other: 1000 by 1000 gives 0, 1000 by 2000 gives 1. Projection 1 keeps the value it has.
        h.stacked = w == hg ? 0 : 1;
    }
    doc_.SetCentre(doc_.CircleCentre());
    // Undecoded data without a preview has no pixels to shrink, so no thumbnail is made for it.
    if (doc_.Thumbnail().IsEmpty() && !main.IsEmpty()) doc_.MakeThumbnail(thumbnailFlag_);

    URL temp;
    MakeTempFileURL("tmp", temp);
    if (temp.GetText()[0] == 0) return kFail;
    {
        CFile file;
        if (!file.Open(temp.GetText(), CFile::modeCreate | CFile::modeReadWrite)) {
            RemoveFile(temp);
            return kFail;
        }
        int saved = doc_.Save(file, depth, codingByte, quality);
        // Closed explicitly because closing can fail too, and that has to count as a failed save.
        // The file must also be closed before it is opened again for reading.
        try {
            file.Close();
        } catch (const CException&) {
            saved = 0;
        }
        if (!saved) {
            RemoveFile(temp);
            return kFail;
        }
    }
    // The finished file is copied to the caller's stream in pieces; a failed save never reaches it.
    kvResult result = kOk;
    try {
        FileInputStream in(temp);
        std::vector<uint8_t> piece(100000);
        for (;;) {
            int n = in.Read(piece.data(), int(piece.size()));
            if (n <= 0) break;
            uint32_t written = 0;
            result = stream->Write(piece.data(), uint32_t(n), &written);
            if (Failed(result)) break;
            // A stream that takes fewer bytes without reporting an error would leave a gap, so
            // this ends the copy as a failure.
            if (written != uint32_t(n)) {
                result = kFail;
                break;
            }
            // A short piece is the last one: 250000 bytes go as 100000, 100000 and 50000. If the
            // size is an exact multiple, the next read returns 0 and ends the loop.
            if (n < int(piece.size())) break;
        }
    } catch (const Exception& e) {
        LogException(e);
        result = kCaughtException;
    }
    // The input stream went out of scope with the try block, so the file is closed by now. This
    // line is reached after a failed copy as well.
    RemoveFile(temp);
    return result;
}

// Rewrites the pixels outside the image circle in blocks of 8 by 8. A block wholly outside becomes
// zero; in the other blocks each outside pixel takes the colour found just inside the edge in the
// same direction. No hard edge then remains inside a block that also holds picture content. The
// block grid starts at pixel 0 in both directions.
void KuvoExporter::FillOutsideCircle() {
    if (doc_.Header().projection == 1) return;
    CDib& img = doc_.MainImage();
    const int w = img.Width(), bpp = img.BytesPerPixel();
    const double r = doc_.GetRadius();
    // The integer division is made first: w = 1000 gives 499.5, midway between pixels 499 and 500.
    const double c = (w / 2) - 0.5;
    const bool second = img.Height() > w;  // the second square, as far as its rows exist
    for (int by = 0; by < w; by += 8) {
        for (int bx = 0; bx < w; bx += 8) {
            // The last block is cut at the border: with w = 1001 it covers only pixel 1000.
            const int x1 = std::min(bx + 7, w - 1), y1 = std::min(by + 7, w - 1);
            double dx0 = bx - c, dx1 = x1 - c, dy0 = by - c, dy1 = y1 - c;
            // Testing four corners is enough because of the extra pixel: between two corners 7
            // pixels apart the circle bulges by about 49 / (8 r), roughly 0.012 for r = 499, far
            // less than 1.
            double lim = (r + 1) * (r + 1);
            bool outside = dx0 * dx0 + dy0 * dy0 >= lim && dx1 * dx1 + dy0 * dy0 >= lim &&
                           dx0 * dx0 + dy1 * dy1 >= lim && dx1 * dx1 + dy1 * dy1 >= lim;
            for (int y = by; y <= y1; ++y) {
                for (int x = bx; x <= x1; ++x) {
                    for (int square = 0; square < (second ? 2 : 1); ++square) {
                        uint8_t* p = img.PixelAt(x, y + square * w);
                        // Rows of the second square that the image does not have give null and are
                        // skipped.
                        if (!p) continue;
                        if (outside) {
                            std::memset(p, 0, size_t(bpp));
                            continue;
                        }
                        double vx = x - c, vy = y - c, len2 = vx * vx + vy * vy;
                        if (len2 <= r * r) continue;
                        // Scales the vector from the centre to length r - 1. With r = 499 and a
                        // pixel 499.5 to the right, k is 498 / 499.5 and the colour comes from 498
                        // to the right.
                        double k = (r - 1) / std::sqrt(len2);
                        const uint8_t* q = img.PixelAtPoint(c + vx * k, c + vy * k + square * w);
                        if (q && q != p) std::memcpy(p, q, size_t(bpp));
                    }
                }
            }
        }
    }
}

namespace {
// The proof watermark picture among the library's bitmaps.
constexpr uint32_t kWatermarkBitmap = 103;

// The colour table of a bitmap resource (the pixmap made from it keeps only the pixels).
std::unique_ptr<Palette> BitmapPalette(HMODULE module, uint32_t id) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
    if (!found) return nullptr;
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* info = loaded ? static_cast<const BITMAPINFOHEADER*>(LockResource(loaded)) : nullptr;
    // The header must fit into the resource before its fields are read, and only depths up to 8
    // bits have the colour table wanted here.
    if (!info || size < sizeof(BITMAPINFOHEADER) || info->biSize < sizeof(BITMAPINFOHEADER) ||
        info->biBitCount > 8) {
        return nullptr;
    }
    // A biClrUsed of 0 means a full table, 256 entries at 8 bits. With a 40-byte header the
    // resource must then hold at least 40 + 1024 bytes; the sum is made in 64 bits so that it
    // cannot wrap.
    uint32_t count = info->biClrUsed ? info->biClrUsed : 1u << info->biBitCount;
    if (count > 256 || info->biSize + uint64_t(count) * 4 > size) return nullptr;
    const auto* quads =
        reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + info->biSize);
    std::vector<PaletteEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) entries[i].Set(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue);
    return std::unique_ptr<Palette>(new Palette(count, entries.data()));
}
}  // namespace

void KuvoExporter::BlendProofWatermark() {
    CDib& img = doc_.MainImage();
    const int W = img.Width(), H = img.Height();
    if (W <= 0 || H <= 0 || img.BytesPerPixel() < 3) return;
    // The library's own module; linked into a program, the program's.
    HMODULE module = LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
    ResourcePixmap picture(kWatermarkBitmap, module);
    if (picture.GetWidth() <= 0 || picture.GetHeight() <= 0) return;
    BufferPixmap converted(picture.GetWidth(), picture.GetHeight(), kFormatBGRA);
    std::unique_ptr<Palette> grey = BitmapPalette(module, kWatermarkBitmap);
    const Palette* palette = picture.GetPalette() ? picture.GetPalette() : grey.get();
    // A picture of 8 bits or fewer cannot be converted without a colour table, so the image is
    // then left unmarked.
    if (!palette && picture.GetBitsPerPixel() <= 8) return;
    FormatConverter(&picture, &converted, palette).Convert();
    BufferPixmap resized;
    // Sized for two stacked squares whatever the image's height. A square image gets the upper
    // half of the watermark, and rows beyond 2 * W get none.
    ResizePixmap(converted, resized, Size(W, 2 * W));
    // ResizePixmap returns no result, so the width shows whether it created the destination.
    if (resized.GetWidth() != W) return;
    // The image is stored bottom row first; the picture's rows count from its top.
    for (int y = 0; y < H; ++y) {
        const int row = H - 1 - y;
        if (row < 0 || row >= resized.GetHeight()) continue;
        for (int x = 0; x < W; ++x) {
            const uint8_t* g = resized.GetPixelAddress(x, row);
            uint8_t* h = img.PixelAt(x, y);
            // Adds at most 7 + 15 = 22, for a watermark value of 255, and nothing for black, so
            // the mark only brightens. The cap is needed because 250 + 22 would wrap to 16 in a
            // byte.
            for (int k = 0; k < 3; ++k) h[k] = uint8_t(std::min(255, h[k] + g[k] / 32 + g[k] / 16));
        }
    }
}

// Works only on four-byte pixels, since each sample is copied as one 32-bit value. The destination
// takes the source's format and row order, so rows correspond without flipping; on failure it
// returns without filling anything.
void KuvoExporter::ResizePixmap(const Pixmap& source, Pixmap& destination, const Size& size) {
    if (source.GetBytesPerPixel() != 4) return;
    if (!destination.Create(size.width, size.height, source.GetFormat(), nullptr, source.IsTopDown())) return;
    const float sx = float(source.GetWidth()) / float(size.width);
    const float sy = float(source.GetHeight()) / float(size.height);
    // Shrinking samples the middle of a source footprint, enlarging aligns pixel centres; the
    // 0.001 keeps positions off exact pixel boundaries.
    auto adjust = [](float v, float s) {
        // From 100 to 200 pixels s is 0.5: column 0 samples at -0.499 and column 1 at 0.001.
        if (s < 1.0f) return v - 0.5f + 0.001f;
        // From 200 to 100 pixels s is 2: column 0 samples at 0.999, between source pixels 0 and 1.
        if (s > 1.0f) return v + s * 0.5f - 0.001f;
        return v;
    };
    for (int i = 0; i < size.height; ++i) {
        const float y = adjust(float(i) * sy, sy);
        for (int j = 0; j < size.width; ++j) {
            const float x = adjust(float(j) * sx, sx);
            uint32_t pixel;
            SampleQuadratic(source, x, y, pixel);
            std::memcpy(destination.GetPixelAddress(j, i), &pixel, 4);
        }
    }
}

// Fits a quadratic surface through the centre pixel, its four direct neighbours and the one below
// right, and evaluates it at the fractional position for each of the four bytes.
void KuvoExporter::SampleQuadratic(const Pixmap& source, float x, float y, uint32_t& pixel) {
    const int ix = int(x), iy = int(y);
    const float fx = x - float(ix), fy = y - float(iy);
    static const uint8_t zero[4] = {0, 0, 0, 0};
    const uint8_t* c = source.GetPixelAddress(ix, iy);
    // A missing centre pixel counts as zero, while a missing neighbour below takes the centre's
    // value, so the picture's border is continued outward.
    if (!c) c = zero;
    auto at = [&](int px, int py) {
        const uint8_t* p = source.GetPixelAddress(px, py);
        return p ? p : c;
    };
    const uint8_t* p[6] = {
        c, at(ix + 1, iy), at(ix - 1, iy), at(ix, iy + 1), at(ix, iy - 1), at(ix + 1, iy + 1)};
    // The weights sum to 1, so an even area keeps its value. At fx = fy = 0 only the centre
    // counts; at fx = 1, fy = 0 the centre drops to 0 and the right pixel has weight 1.
    const float w[6] = {
        1.0f + fx * fy - fx * fx - fy * fy,    // centre
        0.5f * fx * fx - fx * fy + 0.5f * fx,  // right
        0.5f * fx * fx - 0.5f * fx,            // left
        0.5f * fy * fy - fx * fy + 0.5f * fy,  // below
        0.5f * fy * fy - 0.5f * fy,            // above
        fx * fy,                               // below right
    };
    uint8_t out[4];
    for (int k = 0; k < 4; ++k) {
        float sum = 0.0f;
        for (int n = 0; n < 6; ++n) sum += w[n] * float(p[n][k]);
        int v = int(sum);  // truncated toward zero
        // Weights can be negative: fx = 0.5, fy = 0 gives the left pixel -0.125. Near strong
        // contrasts the sum can therefore leave 0 to 255 and has to be clamped before the cast.
        out[k] = uint8_t(std::min(255, std::max(0, v)));
    }
    std::memcpy(&pixel, out, 4);
}

}  // namespace kuvo
