// Hot-spot and media records: their bytes, both hot-spot forms, and the reader's upgrades.
#include <gtest/gtest.h>

#include <cstring>

#include "bubble/Records.h"

namespace kuvo {
namespace {

// Writes records to a memory file, checks chosen fields at fixed byte offsets, then rewinds and
// reads them back. Comparing raw bytes as well as the reread objects exposes the places where
// reading deliberately changes what was written, such as name case, old kinds and flags. Some
// tests cut or patch the bytes between the two steps to reach reader paths that a plain round trip
// would miss.
std::vector<uint8_t> Bytes(const CMemFile& f) { return {f.Data(), f.Data() + f.GetLength()}; }

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

TEST(HotSpot, FullFormWritesRegionRunsLinksAndText) {
    HotSpot h;
    h.kind = 3;
    h.name = "Door;Room2";
    // The region spans x 10 to 13 and y 0 to 2 with exclusive ends, which is why the mask is 3 x
    // 2. Mask column 1 is therefore x = 11, giving the run 11 to 12.
    h.region1 = {10, 0, 13, 2};
    h.mask1.Resize(3, 2);
    h.mask1.Set(1, 0);
    h.mask1.Set(1, 1);
    HotSpotLink link{};
    std::strcpy(link.name, "next");
    link.value = 5;
    h.links.push_back(link);
    h.text = "hello";
    CMemFile f;
    ASSERT_EQ(h.Write(f), 1);
    std::vector<uint8_t> b = Bytes(f);
    ASSERT_EQ(U32(b, 0), 292u);
    // Each mask row: one run, (11, 12).
    EXPECT_EQ(U32(b, 292), 1u);
    EXPECT_EQ(U32(b, 296), 11u);
    EXPECT_EQ(U32(b, 300), 12u);
    EXPECT_EQ(U32(b, 304), 1u);
    // Each of the two rows takes 12 bytes, a count and two run ends, hence 24; the link takes 132
    // and the text 8, 164 in all.
    EXPECT_EQ(U32(b, 204), 24u + 132 + 8);  // variable part: runs, one link, text
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[16]), "door;room2");

    f.SeekToBegin();
    HotSpot back;
    ASSERT_EQ(back.Read(f), kOk);
    EXPECT_EQ(back.name, "door;ROOM2");
    EXPECT_TRUE(back.mask1.Get(1, 0));
    EXPECT_TRUE(back.mask1.Get(1, 1));
    EXPECT_FALSE(back.mask1.Get(0, 0));
    ASSERT_EQ(back.links.size(), 1u);
    EXPECT_STREQ(back.links[0].name, "next");
    EXPECT_EQ(back.text, "hello");

    // A truncated record asks for more data and leaves the stream where it began.
    CMemFile part;
    part.Write(b.data(), unsigned(b.size() - 3));
    part.SeekToBegin();
    EXPECT_EQ(back.Read(part), kMoreData);
    EXPECT_EQ(part.GetPosition(), 0u);
}

TEST(HotSpot, CompactFormAndOldKinds) {
    HotSpot h;
    h.StoreFormat(4);
    h.kind = 22;
    h.view[0] = 90;
    h.view[3] = 3.0;
    h.name = "Sign";
    h.flags = kKeepCase;
    CMemFile f;
    ASSERT_EQ(h.Write(f), 1);
    std::vector<uint8_t> b = Bytes(f);
    EXPECT_EQ(U32(b, 0), 44u + 4);
    // 90 degrees is stored as 64, a quarter of 256 steps per turn, so this angle survives the
    // round trip exactly.
    EXPECT_EQ(int8_t(b[28]), 64);
    EXPECT_EQ(uint8_t(b[31]), 150);
    f.SeekToBegin();
    HotSpot back;
    ASSERT_EQ(back.Read(f), kOk);
    EXPECT_EQ(back.view[0], 90.0);
    // The zoom 3.0 is stored as 150, at 50 steps per unit; as a signed byte that is -106, and -106
    // / 50 = -2.12.
    EXPECT_NEAR(back.view[3], -2.12, 1e-6);  // the zoom byte is read as signed
    // Reading turns kind 22 into kind 7 and adds flag 0x4, leaving the keep-case flag in place.
    EXPECT_EQ(back.kind, 7);
    EXPECT_EQ(back.flags, kKeepCase | 0x4u);
    EXPECT_EQ(back.name, "Sign");

    HotSpot grow;
    grow.StoreFormat(4);
    grow.region1 = {0, 0, 8, 4};
    // Changing from format 4 to 3 builds a filled mask from the region alone; (7, 3) is the last
    // pixel of its 8 x 4 area.
    grow.SetFormat(3);
    EXPECT_EQ(grow.mask1.Width(), 8);
    EXPECT_TRUE(grow.mask1.Get(7, 3));
}

TEST(MediaItem, RecordKeepsCaseFlagAndTruncatesPosition) {
    MediaItem m;
    m.type = 3;
    m.name = "Waves.wav";
    m.x = 12.7;
    m.y = -3.9;
    CMemFile f;
    ASSERT_EQ(m.Write(f), 1);
    std::vector<uint8_t> b = Bytes(f);
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(int32_t(U32(b, 168)), 12);
    // Truncation goes towards zero, so -3.9 becomes -3, where rounding down would give -4.
    EXPECT_EQ(int32_t(U32(b, 172)), -3);
    b[144] = 1;
    CMemFile g;
    g.Write(b.data(), 256);
    g.SeekToBegin();
    MediaItem back;
    ASSERT_EQ(back.Read(g), kOk);
    EXPECT_EQ(back.flags, 0x5000u);
    EXPECT_EQ(back.name, "Waves.wav");
    // Clearing the four bytes at 148 removes the record's keep-case mark, so the same name bytes
    // now come back in lower case.
    uint32_t noKeep = 0;
    std::memcpy(&b[148], &noKeep, 4);
    CMemFile lower;
    lower.Write(b.data(), 256);
    lower.SeekToBegin();
    ASSERT_EQ(back.Read(lower), kOk);
    EXPECT_EQ(back.name, "waves.wav");
}

}  // namespace
}  // namespace kuvo
