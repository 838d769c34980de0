#pragma once
// What the viewer can show or play and where the user has been: media items, the hot spots of a
// content with their bit masks and target texts, and the back and forward list of a view. The
// stored media and hot-spot records are those of the native file format (bubble/Records.h); their
// reading is the file format's own, turned into the viewer's types here.
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "bubble/Records.h"
#include "engine/ItemList.h"
#include "mfc/File.h"
#include "object/Result.h"

namespace kuvo::viewer {

// Flag bits the records use.
constexpr uint32_t kFlagKeepCase = 0x1000;
constexpr uint32_t kFlagStoredInside = 0x4000;

// The two-dimensional bit mask of a hot-spot region: bit (x + y x width), least significant
// first, in 32-bit words.
class CHotSpotMask : public RegionMask {
public:
    CHotSpotMask() = default;
    CHotSpotMask(RegionMask&& other) : RegionMask(std::move(other)) {}
    int Test(int x, int y) const { return Get(x, y) ? 1 : 0; }
    void Set(int x, int y, int on) { RegionMask::Set(x, y, on != 0); }
};

class CMediaItem {
public:
    CMediaItem() = default;
    virtual ~CMediaItem() = default;
    CMediaItem(const CMediaItem&) = default;
    CMediaItem& operator=(const CMediaItem&) = default;

    // One stored media record: 0, kMoreData (not all there yet; the stream is set back) or
    // kWinFail (a read failure, or a record larger than the 256 bytes of its form).
    kvResult ReadStored(CFile& stream);

    // The extra data entries (8 bytes each): reallocated only when the count changes.
    void SetExtraData(const void* entries, int count);
    const std::vector<uint64_t>& GetExtraData() const { return extraData; }

    int type = 0;
    std::string name;
    uint32_t flags = 0;
    double view[4] = {0, 0, 0, 1.0};  // pan, tilt, rotate (degrees), zoom
    double position[2] = {0, 0};
    CHotSpotMask region;
    double secondView[4] = {0, 0, 0, 1.0};
    double secondPosition[2] = {0, 0};
    std::vector<uint64_t> extraData;
    std::string secondText;
    int extraValue = 0;
};

struct CHotSpotTarget {
    char text[128];  // zero-filled, not necessarily terminated
    int32_t value;
};
static_assert(sizeof(CHotSpotTarget) == sizeof(HotSpotLink), "a target is the stored link");

class CHotSpot {
public:
    CHotSpot() { Reset(); }
    ~CHotSpot();
    CHotSpot(const CHotSpot& other);
    CHotSpot& operator=(const CHotSpot& other);

    // Both masks and every target freed, rectangles and marker 0, name and label empty, view
    // (0, 0, 0, 1.0), record version 3, flags 0, time stamp now.
    void Reset();
    // 1 when the image point lies in the region.
    int HitTest(const POINT& point) const;
    // One stored hot-spot record: 0, kMoreData (not all there yet; stream set back), kIOError,
    // kWinFail (malformed) or kWinOutOfMemory.
    kvResult Read(CFile& stream);

    uint32_t GetFlags() const { return flags; }
    void SetFlags(uint32_t f) { flags = f; }
    time_t GetTimeStamp() const { return timeStamp; }
    const std::string& GetName() const { return name; }
    void SetName(const std::string& n) { name = n; }
    // Bits 7 to 9 of the flags: the direction of the target icon, 0 to 6, 7 none.
    int GetIconDirection() const { return int((flags >> 7) & 7); }

    int type = 0;
    std::string name;
    double view[4] = {0, 0, 0, 1.0};
    time_t timeStamp = 0;
    uint32_t flags = 0;
    int recordVersion = 3;
    CItemList targets;  // of owned CHotSpotTarget
    CHotSpotMask masks[2];
    RECT rects[2] = {};
    int marker[2] = {0, 0};
    std::string label;

private:
    void ClearTargets();
    void CopyFrom(const CHotSpot& other);
};

class CViewHistory {
public:
    CViewHistory() = default;
    ~CViewHistory() { Clear(); }
    CViewHistory(const CViewHistory&) = delete;
    CViewHistory& operator=(const CViewHistory&) = delete;

    // 0 without change when the current entry has the item's name (case-sensitive) and type;
    // otherwise the entries after the current one go, a copy is appended and made current: 1.
    int Add(const CMediaItem& item);
    int Back(CMediaItem& out);
    int Forward(CMediaItem& out);
    int CanGoBack() const;
    int CanGoForward() const;
    int GetCount() const { return list_.GetCount(); }
    int GetPosition() const;
    int GetAt(int index, CMediaItem& out) const;
    void Clear();

private:
    CItemList list_;  // of owned CMediaItem
    ItemNode* current_ = nullptr;
};

}  // namespace kuvo::viewer
