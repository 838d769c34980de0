#pragma once
// The native panorama (bubble) file's headers: the 464-byte distributable header that the
// document keeps in memory and the viewer reads, and the 572-byte gold header of archive and
// editable files. Both are stored little-endian with no gaps between fields.
#include <cstddef>
#include <cstdint>

#include "mfc/File.h"
#include "object/Result.h"

namespace kuvo {

constexpr uint16_t kBubbleSignature = 0x6273;   // bytes "sb"
constexpr uint16_t kGoldSignature = 0x4753;     // bytes "SG"
constexpr uint16_t kOldGoldSignature = 0x4253;  // accepted on reading, written as gold
constexpr uint32_t kBubbleHeaderSize = 464;
constexpr uint32_t kGoldHeaderSize = 572;
constexpr uint32_t kMaxHeaderLength = 0xFFFF;

#pragma pack(push, 1)
struct BubbleHeaderFields {
    uint16_t signature;
    uint16_t headerLength;
    uint32_t checksum;
    uint8_t version;
    uint8_t projection;
    uint16_t verticalFov;
    uint8_t segmentCode;
    uint8_t quality8;
    uint8_t quality16;
    uint8_t quality32;
    uint32_t radius;
    uint32_t paletteCount;
    uint32_t thumbnailSize;
    uint32_t image8Size;
    uint32_t image16Size;
    uint32_t image32Size;
    uint8_t stacked;
    uint8_t mirrored;
    uint8_t reserved42;
    uint8_t logo;
    char name[128];
    char photographer[64];
    char keywords[128];
    uint8_t autoPanType;
    uint16_t autoPanSpeed;
    uint16_t horizontalFov;
    uint8_t reserved369[3];
    uint32_t hotSpotCount;
    uint32_t hotSpotSize;
    uint32_t media1Size;
    uint32_t media2Size;
    float orientation[3];
    float startView[4];
    uint32_t auxSize;
    uint32_t media3Size;
    uint8_t transition;
    uint8_t reserved425[3];
    float zoomMax;
    float zoomMin;
    float longitude;
    float latitude;
    uint16_t imageWidth;
    uint16_t imageHeight;
    uint16_t stcdLow;
    uint16_t stcdHigh;
    uint8_t reserved452[4];
    uint8_t reserved456[4];
    uint32_t extraLength;
};

struct GoldHeaderFields {
    uint16_t signature;
    uint8_t reserved2[2];
    uint16_t headerLength;
    uint8_t reserved6[2];
    uint32_t checksum;
    uint8_t version;
    uint8_t projection;
    uint16_t verticalFov;
    uint8_t segmentCode;
    uint8_t quality32;
    uint8_t quality8;
    uint8_t reserved19;
    uint32_t radius;
    uint32_t image32Size;
    uint32_t paletteCount;
    uint32_t thumbnailSize;
    uint32_t image8Size;
    uint8_t stacked;
    uint8_t mirrored;
    uint8_t reserved42;
    uint8_t reserved43;
    uint8_t reserved44;
    char name[128];
    char photographer[64];
    char keywords[128];
    uint8_t autoPanType;
    uint16_t autoPanSpeed;
    uint16_t horizontalFov;
    uint8_t reserved370[3];
    uint8_t logo;
    uint8_t reserved374[2];
    uint8_t reserved376[8];
    uint32_t media1Present;
    uint32_t media2Present;
    uint16_t stcdLow;
    uint16_t stcdHigh;
    uint8_t reserved396[100];
    uint32_t reserved496;
    uint8_t reserved500;
    uint8_t reserved501;
    uint8_t reserved502[2];
    float orientation[3];
    float startView[4];
    uint32_t hotSpotCount;
    uint32_t hotSpotSize;
    uint32_t auxSize;
    uint32_t media3Present;
    uint8_t transition;
    uint8_t reserved549[3];
    float zoomMax;
    float zoomMin;
    float longitude;
    float latitude;
    uint16_t imageWidth;
    uint16_t imageHeight;
};
#pragma pack(pop)

static_assert(sizeof(BubbleHeaderFields) == kBubbleHeaderSize, "distributable header is 464 bytes");
static_assert(
    offsetof(BubbleHeaderFields, checksum) == 4 && offsetof(BubbleHeaderFields, version) == 8 &&
        offsetof(BubbleHeaderFields, radius) == 16 && offsetof(BubbleHeaderFields, stacked) == 40 &&
        offsetof(BubbleHeaderFields, name) == 44 && offsetof(BubbleHeaderFields, photographer) == 172 &&
        offsetof(BubbleHeaderFields, keywords) == 236 && offsetof(BubbleHeaderFields, autoPanType) == 364 &&
        offsetof(BubbleHeaderFields, autoPanSpeed) == 365 &&
        offsetof(BubbleHeaderFields, horizontalFov) == 367 &&
        offsetof(BubbleHeaderFields, hotSpotCount) == 372 &&
        offsetof(BubbleHeaderFields, orientation) == 388 && offsetof(BubbleHeaderFields, startView) == 400 &&
        offsetof(BubbleHeaderFields, auxSize) == 416 && offsetof(BubbleHeaderFields, media3Size) == 420 &&
        offsetof(BubbleHeaderFields, transition) == 424 && offsetof(BubbleHeaderFields, zoomMax) == 428 &&
        offsetof(BubbleHeaderFields, latitude) == 440 && offsetof(BubbleHeaderFields, imageWidth) == 444 &&
        offsetof(BubbleHeaderFields, stcdLow) == 448 && offsetof(BubbleHeaderFields, reserved452) == 452 &&
        offsetof(BubbleHeaderFields, extraLength) == 460,
    "distributable header layout");
static_assert(sizeof(GoldHeaderFields) == kGoldHeaderSize, "gold header is 572 bytes");
static_assert(
    offsetof(GoldHeaderFields, headerLength) == 4 && offsetof(GoldHeaderFields, checksum) == 8 &&
        offsetof(GoldHeaderFields, version) == 12 && offsetof(GoldHeaderFields, segmentCode) == 16 &&
        offsetof(GoldHeaderFields, quality32) == 17 && offsetof(GoldHeaderFields, quality8) == 18 &&
        offsetof(GoldHeaderFields, radius) == 20 && offsetof(GoldHeaderFields, image32Size) == 24 &&
        offsetof(GoldHeaderFields, image8Size) == 36 && offsetof(GoldHeaderFields, stacked) == 40 &&
        offsetof(GoldHeaderFields, name) == 45 && offsetof(GoldHeaderFields, photographer) == 173 &&
        offsetof(GoldHeaderFields, keywords) == 237 && offsetof(GoldHeaderFields, autoPanType) == 365 &&
        offsetof(GoldHeaderFields, autoPanSpeed) == 366 && offsetof(GoldHeaderFields, horizontalFov) == 368 &&
        offsetof(GoldHeaderFields, logo) == 373 && offsetof(GoldHeaderFields, reserved376) == 376 &&
        offsetof(GoldHeaderFields, media1Present) == 384 && offsetof(GoldHeaderFields, stcdLow) == 392 &&
        offsetof(GoldHeaderFields, reserved396) == 396 && offsetof(GoldHeaderFields, reserved496) == 496 &&
        offsetof(GoldHeaderFields, reserved500) == 500 && offsetof(GoldHeaderFields, orientation) == 504 &&
        offsetof(GoldHeaderFields, startView) == 516 && offsetof(GoldHeaderFields, hotSpotCount) == 532 &&
        offsetof(GoldHeaderFields, auxSize) == 540 && offsetof(GoldHeaderFields, media3Present) == 544 &&
        offsetof(GoldHeaderFields, transition) == 548 && offsetof(GoldHeaderFields, zoomMax) == 552 &&
        offsetof(GoldHeaderFields, latitude) == 564 && offsetof(GoldHeaderFields, imageWidth) == 568,
    "gold header layout");

// The header's 16-bit check: a reflected CRC with polynomial 0xA001 and initial value 0 that
// makes one more zero-bit step after each byte. Only the low 16 bits of length count.
uint16_t HeaderChecksum(const void* data, uint32_t length);

// The distributable header with its own copy of the extra data (the tagged data's stream form).
class BubbleHeader : public BubbleHeaderFields {
public:
    BubbleHeader();
    ~BubbleHeader();
    BubbleHeader(const BubbleHeader& other);
    BubbleHeader& operator=(const BubbleHeader& other);

    void Reset();
    const uint8_t* ExtraData() const { return extra_; }
    // Replaces the extra data (a copy of count bytes; none for count 0) and sets extraLength.
    void SetExtraData(const void* data, uint32_t count);

    // Writes header and extra data with a fresh checksum; false when too long or when the stream
    // fails (nothing usable written).
    bool Write(CFile& stream);
    // Reads a header at the stream's position; kMoreData leaves the stream where it started.
    kvResult Read(CFile& stream);

private:
    uint8_t* extra_ = nullptr;
};

class GoldHeader : public GoldHeaderFields {
public:
    GoldHeader();
    ~GoldHeader();
    GoldHeader(const GoldHeader&) = delete;
    GoldHeader& operator=(const GoldHeader&) = delete;

    void Reset();
    const uint8_t* ExtraData() const { return extra_; }
    uint32_t ExtraLength() const { return extra_ ? extraLength_ : 0; }

    void FromMemory(const BubbleHeader& h);
    void ToMemory(BubbleHeader& h) const;
    // Clears what later versions added; false (version set to 6) for a version outside 1..6.
    bool Upgrade();

    bool Write(CFile& stream);
    kvResult Read(CFile& stream);

private:
    void SetExtra(const uint8_t* data, uint32_t count);
    uint8_t* extra_ = nullptr;
    uint32_t extraLength_ = 0;  // the gold form has no field of its own for it
};

// Reads the distributable header into header (or a scratch one) and sets the stream back.
kvResult ProbeHeader(CFile& stream, BubbleHeader* header);
// ProbeHeader, and when that fails the gold header (converted into header).
kvResult ProbeAnyHeader(CFile& stream, BubbleHeader* header);

}  // namespace kuvo
