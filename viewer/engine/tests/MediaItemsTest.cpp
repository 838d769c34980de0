// Stored media and hot-spot records as the viewer reads them (byte layouts of the native file),
// the records' refusals, hit tests and the view history.
#include <gtest/gtest.h>

#include <cstring>

#include "ContentKit.h"
#include "engine/MediaItems.h"

namespace kuvo::viewer {
namespace {

// Media and hot-spot records are built byte by byte at their file offsets, read back through a
// CMemFile, and compared field by field. MediaBytes and HotSpotBytes make the raw records, and
// Put32 adds the numbers of the variable part. The tests look at the result code and, where a
// retry or the next record depends on it, at the file position. The view history test stands apart
// and needs no bytes.
std::vector<uint8_t> MediaBytes(uint32_t size, const char* name, uint32_t flags, uint8_t inside) {
    std::vector<uint8_t> b(std::max<uint32_t>(size, 256), 0);
    std::memcpy(&b[0], &size, 4);
    const uint32_t type = 12;
    std::memcpy(&b[8], &type, 4);
    std::strcpy(reinterpret_cast<char*>(&b[12]), name);
    b[144] = inside;
    std::memcpy(&b[148], &flags, 4);
    const float view[4] = {10.5f, -20, 3, 2};
    std::memcpy(&b[152], view, 16);
    const int32_t xy[2] = {12, -3};
    std::memcpy(&b[168], xy, 8);
    b.resize(size);
    return b;
}

TEST(MediaRecords, StoredLayoutAndRefusals) {
    std::vector<uint8_t> b = MediaBytes(256, "Movie.MOV", 0, 1);
    // The file works on the vector's own memory, so the vector has to outlive it and must not be
    // resized while it is read.
    CMemFile f(b.data(), unsigned(b.size()));
    CMediaItem item;
    ASSERT_EQ(item.ReadStored(f), kOk);
    EXPECT_EQ(item.type, 12);
    EXPECT_EQ(item.name, "movie.mov") << "lower case without 0x1000";
    // The stored flags are 0; this bit comes from the nonzero byte at offset 144.
    EXPECT_EQ(item.flags, 0x4000u) << "stored inside the content";
    EXPECT_DOUBLE_EQ(item.view[0], 10.5);
    EXPECT_DOUBLE_EQ(item.view[3], 2.0);
    EXPECT_DOUBLE_EQ(item.position[0], 12);
    EXPECT_DOUBLE_EQ(item.position[1], -3);
    EXPECT_EQ(f.GetPosition(), 256u);

    std::vector<uint8_t> kept = MediaBytes(256, "Movie.MOV", 0x1000, 0);
    CMemFile k(kept.data(), unsigned(kept.size()));
    ASSERT_EQ(item.ReadStored(k), kOk);
    EXPECT_EQ(item.name, "Movie.MOV");

    std::vector<uint8_t> part = MediaBytes(256, "a", 0, 0);
    // Gives the reader 100 of the 256 bytes the record declares, which is incomplete and not
    // wrong.
    CMemFile p(part.data(), 100);
    EXPECT_EQ(item.ReadStored(p), kMoreData);
    EXPECT_EQ(p.GetPosition(), 0u) << "set back for a retry";

    std::vector<uint8_t> large = MediaBytes(300, "a", 0, 0);
    CMemFile l(large.data(), unsigned(large.size()));
    EXPECT_EQ(item.ReadStored(l), kWinFail) << "larger than the 256 bytes of its form";
}

std::vector<uint8_t> HotSpotBytes(int version, uint32_t kind, uint32_t flags, const char* name,
                                  const std::vector<uint8_t>& data, int32_t targets, uint32_t label) {
    // The size field stays at 292, the fixed part. The length of what follows is stored by itself
    // at offset 204.
    std::vector<uint8_t> b(292 + data.size(), 0);
    const int32_t size = 292;
    std::memcpy(&b[0], &size, 4);
    b[4] = uint8_t(version);
    std::memcpy(&b[8], &kind, 4);
    std::strcpy(reinterpret_cast<char*>(&b[16]), name);
    // Left, top, right and bottom of region 1, so 4 columns by 2 rows; region 2 has no area.
    const int32_t rects[8] = {10, 20, 14, 22, 0, 0, 0, 0};
    std::memcpy(&b[144], rects, 32);
    const int32_t variable = int32_t(data.size());
    std::memcpy(&b[204], &variable, 4);
    std::memcpy(&b[208], &targets, 4);
    std::memcpy(&b[224], &flags, 4);
    std::memcpy(&b[228], &label, 4);
    // With no data, offset 292 would lie past the end of the vector, so the copy has to be
    // skipped.
    if (!data.empty()) std::memcpy(&b[292], data.data(), data.size());
    return b;
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    // Lowest byte first, as the file stores its numbers: 0x40000000 becomes 0, 0, 0, 0x40.
    v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

TEST(HotSpotRecords, FullFormMasksTargetsAndLabel) {
    // Version 3: two rows of region 1 (4 x 2 at 10, 20), then region 2 (empty), a target, a label.
    std::vector<uint8_t> data;
    Put32(data, 2);
    Put32(data, 11), Put32(data, 13);  // columns 1 and 2
    Put32(data, 12), Put32(data, 99);  // end outside the rectangle: no bit
    Put32(data, 1);
    Put32(data, 10), Put32(data, 14);
    // A target entry is 132 bytes: the name in the first 128, then the value.
    std::vector<uint8_t> target(132, 0);
    std::strcpy(reinterpret_cast<char*>(target.data()), "next");
    target[128] = 7;
    data.insert(data.end(), target.begin(), target.end());
    for (char c : std::string("Hall")) data.push_back(uint8_t(c));
    data.insert(data.end(), 4, 0);
    std::vector<uint8_t> b = HotSpotBytes(3, 19, 0, "Room2.kvo;Main", data, 1, 8);
    CMemFile f(b.data(), unsigned(b.size()));
    CHotSpot h;
    ASSERT_EQ(h.Read(f), kOk);
    // The part before the semicolon is put in lower case and the part after it in upper case.
    EXPECT_EQ(h.name, "room2.kvo;MAIN");
    EXPECT_EQ(h.type, 1) << "old type 19";
    EXPECT_EQ(h.flags, 0xAu);
    EXPECT_EQ(h.masks[0].Test(1, 0), 1);
    EXPECT_EQ(h.masks[0].Test(2, 0), 1);
    // Column 3 is x = 13. The run 11 to 13 stops before it, and the run 12 to 99 would cover it if
    // it were cut to the rectangle instead of dropped.
    EXPECT_EQ(h.masks[0].Test(3, 0), 0);
    EXPECT_EQ(h.masks[0].Test(2, 1), 1);
    EXPECT_EQ(h.HitTest(POINT{11, 20}), 1);
    // Inside the rectangle, but column 0 of that row has no bit, so the mask decides and not the
    // rectangle.
    EXPECT_EQ(h.HitTest(POINT{10, 20}), 0);
    ASSERT_EQ(h.targets.GetCount(), 1);
    EXPECT_EQ(static_cast<CHotSpotTarget*>(h.targets.GetHead()->item)->value, 7);
    EXPECT_EQ(h.label, "Hall");
    CHotSpot copy(h);
    EXPECT_EQ(copy.targets.GetCount(), 1) << "copied deeply";
    EXPECT_EQ(copy.HitTest(POINT{11, 20}), 1);

    b[16] = 'R';
    const uint32_t keep = 0x1000;
    std::memcpy(&b[224], &keep, 4);
    CMemFile k(b.data(), unsigned(b.size()));
    ASSERT_EQ(h.Read(k), kOk);
    EXPECT_EQ(h.name, "Room2.kvo;Main") << "0x1000 keeps the case";
}

TEST(HotSpotRecords, Refusals) {
    std::vector<uint8_t> shortTarget = {1, 5};  // a target entry whose length L is below 2
    shortTarget.insert(shortTarget.end(), 2, 0);
    std::vector<uint8_t> runs;
    // A run takes 8 bytes, so this count asks for 0x200000000 bytes, which is 0 in 32 bits. A
    // check that multiplied in 32 bits would let it pass.
    Put32(runs, 0x40000000);  // a run count far past the block
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t held;
        kvResult expected;
    };
    std::vector<uint8_t> whole = HotSpotBytes(2, 1, 0, "a", {}, 0, 0);
    const Case cases[] = {
        {"version above 4", HotSpotBytes(5, 1, 0, "a", {}, 0, 0), 292, kWinFail},
        {"not all there", whole, 200, kMoreData},
        {"target length below 2", HotSpotBytes(2, 1, 0, "a", shortTarget, 1, 0), 296, kWinFail},
        {"run count past the block", HotSpotBytes(3, 1, 0, "a", runs, 0, 0), 296, kWinFail},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        // May hold fewer bytes than the record has: the second case offers 200 of 292.
        CMemFile f(bytes.data(), unsigned(c.held));
        CHotSpot h;
        EXPECT_EQ(h.Read(f), c.expected) << c.what;
        if (c.expected == kMoreData) {
            EXPECT_EQ(f.GetPosition(), 0u) << c.what;
        }
    }
}

TEST(ViewHistory, AddBackForward) {
    CViewHistory history;
    CMediaItem a, b, c, out;
    a.name = "a.kvo", b.name = "b.kvo", c.name = "c.kvo";
    a.type = b.type = c.type = 1;
    EXPECT_EQ(history.Add(a), 1);
    EXPECT_EQ(history.Back(out), 0) << "one entry";
    EXPECT_EQ(history.Add(b), 1);
    EXPECT_EQ(history.Add(c), 1);
    EXPECT_EQ(history.Back(out), 1);
    EXPECT_EQ(out.name, "b.kvo");
    // A repeat is measured against the current entry alone. Adding a further down succeeds
    // although a is also the oldest entry, and the list becomes a, b, a.
    EXPECT_EQ(history.Add(b), 0) << "the current entry again";
    EXPECT_EQ(history.GetCount(), 3) << "forward entries stay";
    EXPECT_EQ(history.CanGoForward(), 1);
    EXPECT_EQ(history.Add(a), 1);
    EXPECT_EQ(history.GetCount(), 3) << "c dropped, a appended";
    EXPECT_EQ(history.GetPosition(), 2);
    ASSERT_EQ(history.GetAt(2, out), 1);
    EXPECT_EQ(out.name, "a.kvo");
    EXPECT_EQ(history.GetAt(3, out), 0);
    history.Clear();
    EXPECT_EQ(history.GetCount(), 0);
}

}  // namespace
}  // namespace kuvo::viewer
