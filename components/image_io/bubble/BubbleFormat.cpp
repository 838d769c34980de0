/*
 * Reads and writes the two on-disk header forms of a bubble file and converts between them. Both
 * Read methods share one path: the fixed part is read and checked by form, any remaining bytes
 * follow, the checksum is compared, and a header shorter than the current layout is completed from
 * defaults. Writing builds header and extra data in one buffer, so the checksum covers exactly the
 * bytes sent. The probes run these reads and set the stream back; a gold header is converted to
 * the distributable form for the caller. Extra data is a malloc'd block owned by its header
 * object.
 */
#include "bubble/BubbleFormat.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kuvo {

// Worked example: the single byte 0x01 gives 0xC0C1 after eight steps and 0xC061 after the ninth.
// Leading zero bytes leave the register at 0, so they do not change the result.
uint16_t HeaderChecksum(const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    // A length of 0x10000 becomes 0 here, and the result is then 0 without a byte being read.
    uint32_t n = length & 0xFFFF;
    uint16_t reg = 0;
    for (uint32_t i = 0; i < n; ++i) {
        unsigned byte = p[i];
        // Nine steps per byte: the ninth shifts the register once more with a zero data bit.
        for (int step = 0; step < 9; ++step) {
            unsigned feedback = (byte ^ reg) & 1u;
            reg = static_cast<uint16_t>(reg >> 1);
            if (feedback) {
                reg ^= 0xA001;
            }
            // After eight shifts byte is 0, so the ninth step's feedback depends on the register
            // alone.
            byte >>= 1;
        }
    }
    return reg;
}

namespace {

// The comparison keeps the unsigned subtraction from wrapping to a huge count when the position
// lies beyond the end.
uint64_t Available(CFile& stream) {
    uint64_t length = stream.GetLength();
    uint64_t position = stream.GetPosition();
    return length > position ? length - position : 0;
}

// Returns a malloc'd copy that the caller must release with free. Null stands for both nothing to
// copy and a failed allocation, so callers that must tell these apart check the count themselves.
uint8_t* CopyBytes(const void* data, uint32_t count) {
    if (!data || count == 0) {
        return nullptr;
    }
    auto* copy = static_cast<uint8_t*>(std::malloc(count));
    if (copy) {
        std::memcpy(copy, data, count);
    }
    return copy;
}

// Writes the header image in one piece; false when the stream throws.
bool WriteImage(CFile& stream, const std::vector<uint8_t>& image) {
    try {
        stream.Write(image.data(), static_cast<unsigned>(image.size()));
        return true;
    } catch (const CException&) {
        return false;
    }
}

// The steps both header forms read alike: the fixed part (kMoreData while it has not all arrived),
// the form's own checks of its fields (accept), the rest of the stated length (kMoreData with the
// stream set back to the header's start), and the checksum over the bytes from checkedFrom on.
// The header's bytes and its start are left to the caller for the form's remaining steps.
template <class Fields, class Accept>
kvResult ReadHeaderImage(CFile& stream, uint32_t fixedSize, uint32_t checkedFrom, Fields& f,
                         std::vector<uint8_t>& image, uint64_t& start, Accept&& accept) {
    start = stream.GetPosition();
    const uint64_t available = Available(stream);
    // A shorter, older header also needs fixedSize bytes in the stream, because its real length is
    // known only once the fixed part has been read. Nothing has been consumed yet, so the stream
    // needs no seek.
    if (available < fixedSize) {
        return kMoreData;
    }
    image.assign(fixedSize, 0);
    if (stream.Read(image.data(), fixedSize) != fixedSize) {
        return kIOError;
    }
    std::memcpy(&f, image.data(), fixedSize);
    // accept runs before the checksum and may change both f and image. A change to f alone would
    // not reach the checksum, which is computed over image.
    kvResult r = accept(f, image);
    if (r != kOk) {
        return r;
    }
    // A length shorter than the fields before the checked range cannot be a header.
    if (f.headerLength < checkedFrom) {
        return kWinFail;
    }
    const uint32_t length = f.headerLength;
    if (length > fixedSize) {
        // Example: a stated length of 600 with only 500 bytes available. The fixed part has been
        // consumed by now, so the stream must go back for a later retry to start at the signature.
        if (available < length) {
            stream.Seek(static_cast<int64_t>(start), CFile::begin);
            return kMoreData;
        }
        image.resize(length);
        unsigned rest = length - fixedSize;
        if (stream.Read(image.data() + fixedSize, rest) != rest) {
            return kIOError;
        }
    }
    // The stored field has 32 bits and the computed value 16, so a header with anything in the
    // upper half is refused. For a short header only its stated length is checked, not the bytes
    // read past it.
    if (f.checksum != HeaderChecksum(image.data() + checkedFrom, length - checkedFrom)) {
        return kChecksumMismatch;
    }
    return kOk;
}

// An older writer's shorter header: the stream is set back to its end (kMoreData, set back to the
// start, when it cannot be) and the fields it lacks are filled from defaults.
template <class Fields>
kvResult FinishShortHeader(CFile& stream, uint64_t start, uint32_t fixedSize, uint32_t length, Fields& f,
                           const Fields& defaults) {
    try {
        // The bytes past length belong to whatever follows the header. With fixedSize 464 and
        // length 452 the stream moves back 12 bytes. The difference is widened to a signed type
        // before it is negated; negating the unsigned value would give a large forward offset.
        stream.Seek(-static_cast<int64_t>(fixedSize - length), CFile::current);
    } catch (const CException&) {
        stream.Seek(static_cast<int64_t>(start), CFile::begin);
        return kMoreData;
    }
    // Replaces the bytes of f that came from the following data, in the example bytes 452 to 463,
    // with the same bytes of the defaults.
    std::memcpy(reinterpret_cast<uint8_t*>(&f) + length, reinterpret_cast<const uint8_t*>(&defaults) + length,
                fixedSize - length);
    return kOk;
}

}  // namespace

// --- distributable header ----------------------------------------------------------------------

BubbleHeader::BubbleHeader() { Reset(); }

BubbleHeader::~BubbleHeader() { std::free(extra_); }

// Each object owns its own block, so the extra data is duplicated rather than shared. If there is
// none, or the copy fails, extraLength is cleared to agree with the null pointer.
BubbleHeader::BubbleHeader(const BubbleHeader& other) : BubbleHeaderFields(other) {
    extra_ = CopyBytes(other.extra_, other.extraLength);
    if (!extra_) {
        extraLength = 0;
    }
}

BubbleHeader& BubbleHeader::operator=(const BubbleHeader& other) {
    // Without this test, self-assignment would free the very block it is about to copy.
    if (this != &other) {
        std::free(extra_);
        static_cast<BubbleHeaderFields&>(*this) = other;
        extra_ = CopyBytes(other.extra_, other.extraLength);
        if (!extra_) {
            extraLength = 0;
        }
    }
    return *this;
}

void BubbleHeader::Reset() {
    std::free(extra_);
    extra_ = nullptr;
    // Clearing goes through the base reference so that exactly the 464 stored bytes are zeroed and
    // extra_ stays outside it.
    BubbleHeaderFields& f = *this;
    std::memset(&f, 0, sizeof(f));
    signature = kBubbleSignature;
    headerLength = kBubbleHeaderSize;
    version = 6;
    verticalFov = 180;
    radius = 1;
    logo = 15;
    startView[3] = 0.5f;
}

// The old block is freed before the copy is made, so data must not point into this object's own
// extra data. headerLength is left alone; Write works it out anew.
void BubbleHeader::SetExtraData(const void* data, uint32_t count) {
    std::free(extra_);
    extra_ = CopyBytes(data, count);
    extraLength = extra_ ? count : 0;
}

bool BubbleHeader::Write(CFile& stream) {
    // Changes the object as well as the output: for projection 1 both flags are also cleared in
    // memory.
    if (projection == 1) {
        stacked = 0;
        mirrored = 0;
    }
    uint32_t extra = extra_ ? extraLength : 0;
    // headerLength has 16 bits, which leaves 65535 - 464 = 65071 bytes for extra data.
    if (extra + kBubbleHeaderSize > kMaxHeaderLength) {
        return false;
    }
    std::vector<uint8_t> image(kBubbleHeaderSize + extra);
    BubbleHeaderFields fields = *this;
    fields.extraLength = extra;
    fields.headerLength = static_cast<uint16_t>(extra + kBubbleHeaderSize);
    std::memcpy(image.data(), &fields, kBubbleHeaderSize);
    if (extra) {
        std::memcpy(image.data() + kBubbleHeaderSize, extra_, extra);
    }
    // Starts at version, byte 8. Signature, length and the checksum itself lie before it, so
    // storing the checksum afterwards does not invalidate it.
    uint32_t checksum = HeaderChecksum(image.data() + 8, fields.headerLength - 8);
    std::memcpy(image.data() + offsetof(BubbleHeaderFields, checksum), &checksum, 4);
    headerLength = fields.headerLength;
    this->checksum = checksum;
    return WriteImage(stream, image);
}

// Works on the local f and extra and replaces the object's content only after the last check, so a
// failed read leaves the previous header intact.
kvResult BubbleHeader::Read(CFile& stream) {
    try {
        BubbleHeaderFields f;
        std::vector<uint8_t> image;
        uint64_t start = 0;
        kvResult r = ReadHeaderImage(stream, kBubbleHeaderSize, 8, f, image, start,
                                     [](const BubbleHeaderFields& f, std::vector<uint8_t>&) {
                                         if (f.signature != kBubbleSignature) return kWinFail;
                                         // A newer version is refused before its length and
                                         // checksum are looked at; versions below 5 are refused
                                         // only after the checksum matched, so a damaged old
                                         // header reports the damage instead.
                                         if (f.version > 6) return kUnsupportedVersion;
                                         return kOk;
                                     });
        if (r != kOk) {
            return r;
        }
        const uint32_t length = f.headerLength;
        uint8_t* extra = nullptr;
        if (length > kBubbleHeaderSize) {
            if (f.extraLength == 0) {
                return kWinOutOfMemory;
            }
            // The extra data must lie inside the bytes the header says it has.
            if (f.extraLength > length - kBubbleHeaderSize) {
                return kWinFail;
            }
            // Only the stated part of the tail is kept: with length 500 and extraLength 20, 36
            // bytes are read and checksummed but 16 of them are dropped.
            extra = CopyBytes(image.data() + kBubbleHeaderSize, f.extraLength);
        }
        if (f.version < 5) {
            std::free(extra);
            return kUnsupportedVersion;
        }
        if (length < kBubbleHeaderSize) {
            BubbleHeader defaults;
            r = FinishShortHeader(stream, start, kBubbleHeaderSize, length, f,
                                  static_cast<const BubbleHeaderFields&>(defaults));
            if (r != kOk) {
                std::free(extra);
                return r;
            }
        }
        std::free(extra_);
        static_cast<BubbleHeaderFields&>(*this) = f;
        extra_ = extra;
        // Covers a header without a tail whose extraLength field is nonzero, and a copy that could
        // not be allocated.
        if (!extra_) {
            extraLength = 0;
        }
        return kOk;
    } catch (const CException&) {
        return kIOError;
    }
}

// --- gold header -------------------------------------------------------------------------------

GoldHeader::GoldHeader() { Reset(); }

GoldHeader::~GoldHeader() { std::free(extra_); }

void GoldHeader::Reset() {
    std::free(extra_);
    extra_ = nullptr;
    extraLength_ = 0;
    GoldHeaderFields& f = *this;
    std::memset(&f, 0, sizeof(f));
    signature = kGoldSignature;
    headerLength = kGoldHeaderSize;
    version = 6;
    verticalFov = 180;
    quality32 = 101;
    quality8 = 101;
    radius = 1;
    logo = 15;
    startView[3] = 0.5f;
}

// Sets headerLength along with the data, since the gold form derives the extra length from it: 20
// bytes of extra data give 592.
void GoldHeader::SetExtra(const uint8_t* data, uint32_t count) {
    std::free(extra_);
    extra_ = CopyBytes(data, count);
    extraLength_ = extra_ ? count : 0;
    headerLength = static_cast<uint16_t>(kGoldHeaderSize + extraLength_);
}

void GoldHeader::FromMemory(const BubbleHeader& h) {
    // Gold fields without a counterpart in the distributable header keep the values set here.
    Reset();
    signature = h.signature;
    headerLength = h.headerLength;
    checksum = h.checksum;
    version = h.version;
    projection = h.projection;
    verticalFov = h.verticalFov;
    // Any code other than 3 is reduced to 0, here and in ToMemory.
    segmentCode = h.segmentCode == 3 ? 3 : 0;
    quality32 = h.quality32;
    quality8 = h.quality8;
    radius = h.radius;
    image32Size = h.image32Size;
    paletteCount = h.paletteCount;
    thumbnailSize = h.thumbnailSize;
    image8Size = h.image8Size;
    stacked = h.stacked;
    mirrored = h.mirrored;
    reserved43 = h.reserved42;
    std::memcpy(name, h.name, sizeof(name));
    std::memcpy(photographer, h.photographer, sizeof(photographer));
    std::memcpy(keywords, h.keywords, sizeof(keywords));
    // Bytes 364..371 of the distributable header become bytes 365..372 here.
    std::memcpy(&autoPanType, &h.autoPanType, 8);
    logo = h.logo;
    // The gold header keeps only whether media is there, not its size: a media1Size of 5000
    // becomes 256, and ToMemory hands back 256.
    media1Present = h.media1Size ? 256 : 0;
    media2Present = h.media2Size ? 256 : 0;
    stcdLow = h.stcdLow;
    stcdHigh = h.stcdHigh;
    std::memcpy(&reserved496, h.reserved452, 4);
    std::memcpy(orientation, h.orientation, sizeof(orientation));
    std::memcpy(startView, h.startView, sizeof(startView));
    hotSpotCount = h.hotSpotCount;
    hotSpotSize = h.hotSpotSize;
    auxSize = h.auxSize;
    media3Present = h.media3Size ? 256 : 0;
    transition = h.transition;
    std::memcpy(reserved549, h.reserved425, 3);
    zoomMax = h.zoomMax;
    zoomMin = h.zoomMin;
    longitude = h.longitude;
    latitude = h.latitude;
    imageWidth = h.imageWidth;
    imageHeight = h.imageHeight;
    // Comes after the field copies because it replaces the headerLength taken from h with the gold
    // one.
    SetExtra(h.ExtraData(), h.ExtraData() ? h.extraLength : 0);
}

// headerLength and checksum arrive as the gold header's values; BubbleHeader::Write computes both
// afresh.
void GoldHeader::ToMemory(BubbleHeader& h) const {
    h.Reset();
    h.signature = signature;
    h.headerLength = headerLength;
    h.version = version;
    h.checksum = checksum;
    h.projection = projection;
    h.verticalFov = verticalFov;
    h.segmentCode = segmentCode == 3 ? 3 : 0;
    h.quality8 = quality8;
    // The gold form has a single quality for the deeper images, so it fills both fields. There is
    // likewise no 16-bit image size to carry over, hence the 0 below.
    h.quality16 = quality32;
    h.quality32 = quality32;
    h.radius = radius;
    h.paletteCount = paletteCount;
    h.thumbnailSize = thumbnailSize;
    h.image8Size = image8Size;
    h.image16Size = 0;
    h.image32Size = image32Size;
    h.stacked = stacked;
    h.mirrored = mirrored;
    h.reserved42 = reserved43;
    h.logo = logo;
    std::memcpy(h.name, name, sizeof(name));
    std::memcpy(h.photographer, photographer, sizeof(photographer));
    std::memcpy(h.keywords, keywords, sizeof(keywords));
    std::memcpy(&h.autoPanType, &autoPanType, 8);
    h.hotSpotCount = hotSpotCount;
    h.hotSpotSize = hotSpotSize;
    h.media1Size = media1Present ? 256 : 0;
    h.media2Size = media2Present ? 256 : 0;
    std::memcpy(h.orientation, orientation, sizeof(orientation));
    std::memcpy(h.startView, startView, sizeof(startView));
    h.auxSize = auxSize;
    h.media3Size = media3Present ? 256 : 0;
    h.transition = transition;
    std::memcpy(h.reserved425, reserved549, 3);
    h.zoomMax = zoomMax;
    h.zoomMin = zoomMin;
    h.longitude = longitude;
    h.latitude = latitude;
    h.imageWidth = imageWidth;
    h.imageHeight = imageHeight;
    h.stcdLow = stcdLow;
    h.stcdHigh = stcdHigh;
    std::memcpy(h.reserved452, &reserved496, 4);
    h.SetExtraData(extra_, ExtraLength());
}

bool GoldHeader::Upgrade() {
    // These reserved ranges are cleared for every version, even one refused below. Read calls this
    // after the checksum comparison, which needs the bytes as they were stored.
    std::memset(reserved396, 0, sizeof(reserved396));
    std::memset(reserved2, 0, sizeof(reserved2));
    std::memset(reserved374, 0, sizeof(reserved374));
    reserved500 = 0;
    std::memset(reserved502, 0, sizeof(reserved502));
    if (version < 1 || version > 6) {
        version = 6;
        return false;
    }
    // The version tests cascade: version 1 passes through all four blocks, version 3 only through
    // the last two, and versions 5 and 6 through none. version itself stays as read; Write raises
    // it to 6.
    if (version == 1) {
        projection = 0;
        reserved501 = 0;
        hotSpotCount = 0;
        hotSpotSize = 0;
        segmentCode = segmentCode == 3 ? 3 : 0;
    }
    if (version <= 2) {
        reserved19 = 0;
        std::memset(reserved376, 0, sizeof(reserved376));
        logo = 15;
    }
    if (version <= 3) {
        media1Present = 0;
        media2Present = 0;
    }
    if (version <= 4) {
        auxSize = 0;
        media3Present = 0;
        transition = 0;
        std::memset(reserved549, 0, sizeof(reserved549));
        zoomMax = zoomMin = longitude = latitude = 0.0f;
        imageWidth = imageHeight = 0;
        stcdLow = stcdHigh = 0;
    }
    return true;
}

bool GoldHeader::Write(CFile& stream) {
    if (projection == 1) {
        stacked = 0;
        mirrored = 0;
    } else {
        // Either flag turns mirrored into 0xFF: stacked 1 with mirrored 0 is written as stacked 1
        // and mirrored 0xFF.
        mirrored = (mirrored || stacked) ? 0xFF : 0;
    }
    version = 6;
    uint32_t extra = ExtraLength();
    // Leaves 65535 - 572 = 64963 bytes for extra data.
    if (extra + kGoldHeaderSize > kMaxHeaderLength) {
        return false;
    }
    headerLength = static_cast<uint16_t>(extra + kGoldHeaderSize);
    std::vector<uint8_t> image(headerLength);
    checksum = 0;
    std::memcpy(image.data(), static_cast<GoldHeaderFields*>(this), kGoldHeaderSize);
    if (extra) {
        std::memcpy(image.data() + kGoldHeaderSize, extra_, extra);
    }
    // The checked range begins at version, byte 12, past the checksum at bytes 8 to 11.
    checksum = HeaderChecksum(image.data() + 12, headerLength - 12u);
    std::memcpy(image.data() + offsetof(GoldHeaderFields, checksum), &checksum, 4);
    return WriteImage(stream, image);
}

kvResult GoldHeader::Read(CFile& stream) {
    try {
        GoldHeaderFields f;
        std::vector<uint8_t> image;
        uint64_t start = 0;
        kvResult r =
            ReadHeaderImage(stream, kGoldHeaderSize, 12, f, image, start,
                            [](GoldHeaderFields& f, std::vector<uint8_t>& image) {
                                if (f.signature != kGoldSignature && f.signature != kOldGoldSignature)
                                    return kWinFail;
                                // Needs no matching change in image, since the signature lies
                                // before the checked range.
                                f.signature = kGoldSignature;
                                if (f.version > 6) return kUnsupportedVersion;
                                if (f.version >= 3) {
                                    // Fields that later writers never fill: anything there
                                    // fails the checksum.
                                    image[19] = 0;
                                    // Cleared in image for the checksum and in f for the fields
                                    // that are kept. Versions 1 and 2 are checked with their
                                    // stored bytes, and Upgrade clears them afterwards.
                                    std::memset(image.data() + 376, 0, 8);
                                    f.reserved19 = 0;
                                    std::memset(f.reserved376, 0, 8);
                                }
                                return kOk;
                            });
        if (r != kOk) {
            return r;
        }
        const uint32_t length = f.headerLength;
        uint8_t* extra = nullptr;
        if (length > kGoldHeaderSize) {
            // Everything past the fixed 572 bytes counts as extra data, as no field states its
            // size.
            extra = CopyBytes(image.data() + kGoldHeaderSize, length - kGoldHeaderSize);
            if (!extra) {
                return kWinOutOfMemory;
            }
        }
        std::free(extra_);
        // From here on the object is changed, so a failure in Upgrade or FinishShortHeader leaves
        // it holding the new fields.
        static_cast<GoldHeaderFields&>(*this) = f;
        extra_ = extra;
        extraLength_ = extra ? length - kGoldHeaderSize : 0;
        // Version 0 passes the earlier check, which refuses only versions above 6, and is turned
        // away here.
        if (!Upgrade()) {
            return kUnsupportedVersion;
        }
        if (length < kGoldHeaderSize) {
            GoldHeader defaults;
            // Follows Upgrade, so the defaults have the last word on the fields beyond the stated
            // length.
            return FinishShortHeader(stream, start, kGoldHeaderSize, length,
                                     static_cast<GoldHeaderFields&>(*this),
                                     static_cast<const GoldHeaderFields&>(defaults));
        }
        return kOk;
    } catch (const CException&) {
        return kIOError;
    }
}

// --- probing -----------------------------------------------------------------------------------

kvResult ProbeHeader(CFile& stream, BubbleHeader* header) {
    try {
        uint64_t start = stream.GetPosition();
        BubbleHeader scratch;
        // A null header still gets the full check; the result goes into scratch and is discarded.
        kvResult r = (header ? *header : scratch).Read(stream);
        stream.Seek(static_cast<int64_t>(start), CFile::begin);
        return r;
    } catch (const CException&) {
        return kIOError;
    }
}

kvResult ProbeAnyHeader(CFile& stream, BubbleHeader* header) {
    try {
        uint64_t start = stream.GetPosition();
        kvResult r = ProbeHeader(stream, header);
        // Only a header of the other form (another signature) is tried as gold; a distributable
        // header that is incomplete, damaged or of another version keeps its own code.
        if (r != kWinFail) {
            return r;
        }
        stream.Seek(static_cast<int64_t>(start), CFile::begin);
        GoldHeader gold;
        // With 500 bytes of a gold file present, the distributable read fails on the signature and
        // this one answers kMoreData; with fewer than 464 bytes, kMoreData already came from the
        // first probe.
        r = gold.Read(stream);
        stream.Seek(static_cast<int64_t>(start), CFile::begin);
        if (r != kOk) {
            return r;
        }
        // header receives the gold values only after a complete, successful read.
        if (header) {
            gold.ToMemory(*header);
        }
        return kOk;
    } catch (const CException&) {
        return kIOError;
    }
}

}  // namespace kuvo
