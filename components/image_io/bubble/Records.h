#pragma once
// Hot spots and media items of the bubble document with their records in the file: the 292-byte
// full or the compact hot-spot record with its variable part (region runs, links, text), and the
// fixed 256-byte media record.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bubble/BubbleFormat.h"
#include "mfc/File.h"

namespace kuvo {

class RegionMask {
public:
    // False for a negative size; a size of 0 gives an empty mask.
    bool Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Get(int x, int y) const;
    void Set(int x, int y, bool on = true);
    // Sets the bits from..to-1 of row y (clipped to the mask), a word at a time.
    void SetRun(int y, int64_t from, int64_t to);
    void Fill();

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> bits_;
};

struct IntRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Computed wide: stored rectangles come from files and may be far apart.
    int64_t Width() const { return int64_t(right) - left; }
    int64_t Height() const { return int64_t(bottom) - top; }
};

struct HotSpotLink {
    char name[128];
    int32_t value;
};
static_assert(sizeof(HotSpotLink) == 132, "hot-spot link is 132 bytes");

#pragma pack(push, 1)
struct HotSpotRecord {
    int32_t recordSize;
    uint8_t format;
    uint8_t reserved5[3];
    uint32_t kind;
    uint32_t reserved12;
    char name[128];
    int32_t region1[4];
    int32_t region2[4];
    int32_t extra[2];
    float view[4];
    int32_t maskRows;
    int32_t variableSize;
    int32_t linkCount;
    int32_t year, month, day;
    uint32_t flags;
    uint32_t textSize;
    uint8_t reserved232[60];
};
struct CompactHotSpotRecord {
    uint32_t recordSize;
    uint8_t format;
    uint8_t kind;
    uint16_t extra[2];
    uint16_t region1[4];
    uint16_t region2[4];
    uint16_t variableSize;
    int8_t angles[3];
    int8_t zoom;
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint32_t flags;
    uint16_t nameSize;
    uint8_t linkCount;
    uint8_t textSize;
};
struct MediaRecord {
    uint32_t recordSize;
    uint32_t reserved4;
    uint32_t type;
    char name[64];
    uint32_t reserved76;
    uint8_t reserved80[64];
    uint8_t flag4000;
    uint8_t reserved145[3];
    uint32_t flags;
    float view[4];
    int32_t x, y;
    uint8_t reserved176[80];
};
#pragma pack(pop)
static_assert(sizeof(HotSpotRecord) == 292 && offsetof(HotSpotRecord, name) == 16 &&
                  offsetof(HotSpotRecord, view) == 184 && offsetof(HotSpotRecord, year) == 212 &&
                  offsetof(HotSpotRecord, textSize) == 228,
              "full hot-spot record layout");
static_assert(sizeof(CompactHotSpotRecord) == 44 && offsetof(CompactHotSpotRecord, angles) == 28 &&
                  offsetof(CompactHotSpotRecord, year) == 32 &&
                  offsetof(CompactHotSpotRecord, nameSize) == 40,
              "compact hot-spot record layout");
static_assert(sizeof(MediaRecord) == 256 && offsetof(MediaRecord, flag4000) == 144 &&
                  offsetof(MediaRecord, view) == 152 && offsetof(MediaRecord, x) == 168,
              "media record layout");

constexpr uint32_t kKeepCase = 0x1000;
// The widest or tallest region a hot spot may have: the largest panorama side the file's header
// can state. A stored rectangle beyond it is a damaged record.
constexpr int64_t kMaxRegionSide = 65535;

class HotSpot {
public:
    HotSpot() { Clear(); }
    void Clear();

    int kind = 0;
    std::string name;
    double view[4] = {0, 0, 0, 1.0};
    time_t date = 0;
    uint32_t flags = 0;
    IntRect region1, region2;
    RegionMask mask1, mask2;
    int32_t extra[2] = {0, 0};
    std::vector<HotSpotLink> links;
    std::string text;

    int Format() const { return format_; }
    void SetFormat(int format);
    // Lets a reader or builder set the format without touching the masks.
    void StoreFormat(int format) { format_ = format; }

    int Write(CFile& stream) const;
    kvResult Read(CFile& stream);

private:
    int format_ = 3;
};

// Kind and flags of a hot spot of an older kind, as a reader turns them into current ones.
void UpgradeHotSpotKind(int& kind, uint32_t& flags);
// The name as stored: lower case before the first ';' unless kKeepCase, the target after it upper case.
std::string NormaliseHotSpotName(const std::string& name, uint32_t flags);
// Midnight local time of a date, or the current time when a part is 0.
time_t DateOf(int year, int month, int day);

class MediaItem {
public:
    virtual ~MediaItem() = default;
    int type = 0;
    std::string name;
    uint32_t flags = 0;
    double view[4] = {0, 0, 0, 1.0};
    double x = 0, y = 0;

    int Write(CFile& stream);
    kvResult Read(CFile& stream);
};

}  // namespace kuvo
