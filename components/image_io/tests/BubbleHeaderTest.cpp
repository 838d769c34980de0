// Headers of the native panorama file: the checksum variant, the exact bytes of both forms, the
// conversion between them and the refusals of damaged or incomplete headers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bubble/BubbleFormat.h"

namespace kuvo {
namespace {

TEST(HeaderChecksum, CheckValues) {
    // Lengths are given explicitly because one input is a lone zero byte, which a string length
    // would miss. That byte sums to 0, the same as no input.
    struct {
        const char* bytes;
        uint32_t length;
        uint16_t value;
    } cases[] = {
        {"abc", 3, 0x3F60}, {"123456789", 9, 0xDF24}, {"\x01", 1, 0xC061}, {"\x00", 1, 0x0000}, {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderChecksum(c.bytes, c.length), c.value) << c.bytes;
    }
    // Only the low 16 bits of the length count.
    EXPECT_EQ(HeaderChecksum("abc", 0x10003), 0x3F60);
}

// The stream form of a header written into memory.
std::vector<uint8_t> Written(CMemFile& file) {
    return std::vector<uint8_t>(file.Data(), file.Data() + file.GetLength());
}

BubbleHeader Sample() {
    BubbleHeader h;
    // Code 4 is chosen because the gold form cannot hold it: the conversion test expects 0 back.
    h.segmentCode = 4;
    h.quality8 = 107;
    // The three quality codes differ, so a mixed-up field shows, and so does the gold round trip
    // that returns 119 here in place of 101.
    h.quality16 = 101;
    h.quality32 = 119;
    h.radius = 600;
    h.image16Size = 1234;
    h.image32Size = 5678;
    h.media1Size = 256;
    h.hotSpotCount = 2;
    h.hotSpotSize = 600;
    h.autoPanType = 3;
    h.autoPanSpeed = 1500;
    h.horizontalFov = 90;
    std::strcpy(h.name, "Harbour");
    std::strcpy(h.photographer, "R. Ames");
    // 12.5 and 4.0 are exact in binary, so the tests can compare the floats for equality.
    h.startView[0] = 12.5f;
    h.zoomMax = 4.0f;
    h.stcdLow = 0x1234;
    h.stcdHigh = 0xABCD;
    h.imageWidth = 2048;
    h.imageHeight = 1024;
    return h;
}

TEST(BubbleHeader, WritesTheExactBytesAndReadsThemBack) {
    BubbleHeader h = Sample();
    const char extra[] = "tagged data";
    // sizeof counts the closing zero, so the extra data is 12 bytes and the header 464 + 12 = 476.
    h.SetExtraData(extra, sizeof(extra));
    CMemFile file;
    ASSERT_TRUE(h.Write(file));
    std::vector<uint8_t> bytes = Written(file);
    ASSERT_EQ(bytes.size(), 464 + sizeof(extra));
    EXPECT_EQ(bytes[0], 0x73);
    EXPECT_EQ(bytes[1], 0x62);
    // The total length is little-endian: 476 is 0x01DC, stored as 0xDC, 0x01.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, int(464 + sizeof(extra)));
    uint32_t sum;
    std::memcpy(&sum, &bytes[4], 4);
    // The sum covers everything from the version byte at offset 8 to the end of the extra data.
    // The signature, the length and the sum itself lie outside it.
    EXPECT_EQ(sum, HeaderChecksum(&bytes[8], uint32_t(bytes.size() - 8)));
    EXPECT_EQ(bytes[8], 6);
    EXPECT_EQ(bytes[365] | bytes[366] << 8, 1500);  // odd offsets: no padding
    EXPECT_EQ(bytes[367], 90);
    EXPECT_EQ(bytes[460], sizeof(extra));
    EXPECT_EQ(0, std::memcmp(&bytes[464], extra, sizeof(extra)));

    file.SeekToBegin();
    BubbleHeader back;
    ASSERT_EQ(back.Read(file), kOk);
    EXPECT_EQ(file.GetPosition(), bytes.size());
    // The cast selects the fixed fields, which must match the file byte for byte over all 464
    // bytes, so their layout in memory is the file format.
    EXPECT_EQ(0, std::memcmp(static_cast<BubbleHeaderFields*>(&back), bytes.data(), 464));
    ASSERT_NE(back.ExtraData(), nullptr);
    EXPECT_EQ(0, std::memcmp(back.ExtraData(), extra, sizeof(extra)));
}

// Each call reads into a new header, so nothing carries over from one damaged case to the next.
kvResult ReadBytes(const std::vector<uint8_t>& bytes, uint64_t* position = nullptr) {
    CMemFile file;
    file.Write(bytes.data(), unsigned(bytes.size()));
    file.SeekToBegin();
    BubbleHeader h;
    kvResult r = h.Read(file);
    if (position) *position = file.GetPosition();
    return r;
}

// The sum is stored in the four bytes just before the first covered one: from = 8 writes bytes 4
// to 7, and from = 12 writes bytes 8 to 11. Call it after the last edit, or the reader stops at
// the checksum and not at the damage under test.
void Reseal(std::vector<uint8_t>& bytes, uint32_t from) {
    uint32_t sum = HeaderChecksum(&bytes[from], uint32_t(bytes.size() - from));
    std::memcpy(&bytes[from - 4], &sum, 4);
}

TEST(BubbleHeader, DamagedAndIncompleteHeadersAreRefusedWithTheirCode) {
    BubbleHeader h = Sample();
    CMemFile file;
    ASSERT_TRUE(h.Write(file));
    const std::vector<uint8_t> good = Written(file);
    ASSERT_EQ(ReadBytes(good), kOk);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        kvResult expected;
    };
    std::vector<Case> cases;
    // One byte short of the fixed part is not treated as damage: the reader asks for more data.
    cases.push_back({"truncated", {good.begin(), good.begin() + 463}, kMoreData});
    {
        auto b = good;
        b[200] ^= 0x10;
        cases.push_back({"bit flip", b, kChecksumMismatch});
    }
    {
        auto b = good;
        // The field has four bytes but the checksum only 16 bits, so the upper half must be zero.
        b[6] = 1;
        cases.push_back({"checksum upper bits", b, kChecksumMismatch});
    }
    {
        auto b = good;
        // The signature is outside the checksum, so no reseal is needed here.
        b[0] = 0x74;
        cases.push_back({"signature", b, kWinFail});
    }
    {
        auto b = good;
        b[8] = 4;
        Reseal(b, 8);
        cases.push_back({"version 4", b, kUnsupportedVersion});
    }
    {
        auto b = good;
        b[8] = 4;
        cases.push_back({"version 4 checked after the checksum", b, kChecksumMismatch});
    }
    {
        auto b = good;
        // This and the two version 4 cases fix the order of the tests: a version that is too new
        // is refused before the checksum, one that is too old only after it.
        b[8] = 7;
        cases.push_back({"version 7 before the checksum", b, kUnsupportedVersion});
    }
    {
        auto b = good;
        b[8] = 5;
        Reseal(b, 8);
        cases.push_back({"version 5", b, kOk});
    }
    {
        // Longer than 464 bytes but no extra data length.
        auto b = good;
        // The header claims 470 bytes (0x01D6) while the extra length at offset 460 is still 0, so
        // six bytes are unaccounted for.
        b.resize(470);
        b[2] = 470 & 0xFF;
        b[3] = 470 >> 8;
        Reseal(b, 8);
        cases.push_back({"no extra length", b, kWinOutOfMemory});
    }
    {
        // Extra data said to be larger than the header holds.
        auto b = good;
        b.resize(470);
        b[2] = 470 & 0xFF;
        b[3] = 470 >> 8;
        // Only 470 - 464 = 6 bytes follow the fixed part, far fewer than the 200 announced.
        b[460] = 200;
        Reseal(b, 8);
        cases.push_back({"extra beyond header", b, kWinFail});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(ReadBytes(c.bytes), c.expected) << c.what;
    }
}

TEST(BubbleHeader, ReadingResumesWhenTheRestOfTheExtraDataArrives) {
    BubbleHeader h = Sample();
    h.SetExtraData("123456", 6);
    CMemFile full;
    ASSERT_TRUE(h.Write(full));
    std::vector<uint8_t> bytes = Written(full);
    ASSERT_EQ(bytes.size(), 470u);

    CMemFile growing;
    // 466 bytes hold the fixed part and two of the six extra bytes.
    growing.Write(bytes.data(), 466);
    growing.SeekToBegin();
    BubbleHeader back;
    EXPECT_EQ(back.Read(growing), kMoreData);
    // A short read puts the stream back to the start of the header, so the next attempt reads it
    // again from its first byte.
    EXPECT_EQ(growing.GetPosition(), 0u);
    growing.Seek(0, CFile::end);
    growing.Write(bytes.data() + 466, 4);
    growing.SeekToBegin();
    EXPECT_EQ(back.Read(growing), kOk);
    EXPECT_EQ(back.extraLength, 6u);
}

TEST(BubbleHeader, LimitsTheHeaderToSixteenBitLengths) {
    BubbleHeader h;
    // 464 + 65071 = 65535, the largest length that 16 bits hold. One byte more must be refused
    // before anything is written.
    std::vector<uint8_t> extra(65071, 1);
    h.SetExtraData(extra.data(), uint32_t(extra.size()));
    CMemFile ok;
    EXPECT_TRUE(h.Write(ok));
    extra.push_back(1);
    h.SetExtraData(extra.data(), uint32_t(extra.size()));
    CMemFile tooLong;
    EXPECT_FALSE(h.Write(tooLong));
    EXPECT_EQ(tooLong.GetLength(), 0u);

    GoldHeader g;
    BubbleHeader withExtra;
    // The gold form has 572 fixed bytes, so 65000 more make 65572 and do not fit, although the
    // native form would take them at 65464.
    std::vector<uint8_t> big(65000, 2);
    withExtra.SetExtraData(big.data(), uint32_t(big.size()));
    g.FromMemory(withExtra);
    CMemFile gold;
    EXPECT_FALSE(g.Write(gold));
    EXPECT_EQ(gold.GetLength(), 0u);
}

TEST(GoldHeader, ConvertsFieldByFieldBothWays) {
    BubbleHeader h = Sample();
    h.signature = kGoldSignature;
    h.image16Size = 0;
    h.SetExtraData("xyz", 3);
    GoldHeader g;
    g.FromMemory(h);
    CMemFile file;
    ASSERT_TRUE(g.Write(file));
    std::vector<uint8_t> bytes = Written(file);
    // 572 fixed bytes and the three of extra data.
    ASSERT_EQ(bytes.size(), 575u);
    EXPECT_EQ(bytes[0], 0x53);
    EXPECT_EQ(bytes[1], 0x47);
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 575);
    EXPECT_EQ(bytes[12], 6);
    EXPECT_EQ(bytes[16], 0);    // segment code 4 has no gold form
    EXPECT_EQ(bytes[17], 119);  // quality32
    EXPECT_EQ(bytes[18], 107);  // quality8
    EXPECT_EQ(bytes[45], 'H');
    EXPECT_EQ(bytes[366] | bytes[367] << 8, 1500);
    EXPECT_EQ(bytes[384] | bytes[385] << 8, 256);  // media 1 present
    EXPECT_EQ(bytes[392] | bytes[393] << 8, 0x1234);
    EXPECT_EQ(0, std::memcmp(&bytes[572], "xyz", 3));
    uint32_t sum;
    std::memcpy(&sum, &bytes[8], 4);
    // The gold sum starts at the version byte at offset 12 and is stored at offset 8.
    EXPECT_EQ(sum, HeaderChecksum(&bytes[12], 575 - 12));

    file.SeekToBegin();
    GoldHeader read;
    ASSERT_EQ(read.Read(file), kOk);
    BubbleHeader back;
    read.ToMemory(back);
    EXPECT_EQ(back.signature, kGoldSignature);
    EXPECT_EQ(back.segmentCode, 0);
    EXPECT_EQ(back.quality16, 119);  // quality16 is lost through a gold file
    EXPECT_EQ(back.quality32, 119);
    EXPECT_EQ(back.media1Size, 256u);
    EXPECT_EQ(back.image32Size, 5678u);
    EXPECT_EQ(back.radius, 600u);
    EXPECT_STREQ(back.photographer, "R. Ames");
    EXPECT_EQ(back.stcdHigh, 0xABCD);
    EXPECT_EQ(back.imageWidth, 2048);
    EXPECT_EQ(back.startView[0], 12.5f);
    EXPECT_EQ(back.extraLength, 3u);
}

// Writes a complete version 6 header and then only changes the version byte, so the later fields
// still hold data that the reader has to drop. The reseal comes last because byte 12 is covered by
// the sum.
std::vector<uint8_t> GoldBytes(uint8_t version, uint16_t signature = kGoldSignature) {
    BubbleHeader h = Sample();
    GoldHeader g;
    g.FromMemory(h);
    CMemFile file;
    g.Write(file);
    std::vector<uint8_t> b(file.Data(), file.Data() + file.GetLength());
    b[12] = version;
    std::memcpy(&b[0], &signature, 2);
    Reseal(b, 12);
    return b;
}

kvResult ReadGold(const std::vector<uint8_t>& bytes, BubbleHeader* out) {
    CMemFile file;
    file.Write(bytes.data(), unsigned(bytes.size()));
    file.SeekToBegin();
    GoldHeader g;
    kvResult r = g.Read(file);
    // The header is converted only after a successful read, so on failure the caller's object
    // stays as it was.
    if (r == kOk && out) g.ToMemory(*out);
    return r;
}

TEST(GoldHeader, OlderVersionsLoseTheFieldsAddedLater) {
    BubbleHeader v1, v4, v6;
    ASSERT_EQ(ReadGold(GoldBytes(1), &v1), kOk);
    // Version 1 has neither hot spots nor media, and logo takes the value 15. Version 4 keeps the
    // first two but not zoom, image size or the stcd fields.
    EXPECT_EQ(v1.hotSpotCount, 0u);
    EXPECT_EQ(v1.media1Size, 0u);
    EXPECT_EQ(v1.logo, 15);
    EXPECT_EQ(v1.zoomMax, 0.0f);
    ASSERT_EQ(ReadGold(GoldBytes(4), &v4), kOk);
    EXPECT_EQ(v4.media1Size, 256u);
    EXPECT_EQ(v4.hotSpotCount, 2u);
    EXPECT_EQ(v4.zoomMax, 0.0f);
    EXPECT_EQ(v4.imageWidth, 0);
    EXPECT_EQ(v4.stcdLow, 0);
    ASSERT_EQ(ReadGold(GoldBytes(6, kOldGoldSignature), &v6), kOk);
    // The old signature is accepted but replaced, so later code sees only one gold signature.
    EXPECT_EQ(v6.signature, kGoldSignature);
    EXPECT_EQ(v6.zoomMax, 4.0f);

    // 0 and 7 lie just outside the accepted range of 1 to 6.
    EXPECT_EQ(ReadGold(GoldBytes(0), nullptr), kUnsupportedVersion);
    EXPECT_EQ(ReadGold(GoldBytes(7), nullptr), kUnsupportedVersion);
    auto b = GoldBytes(6);
    b[377] = 1;
    Reseal(b, 12);  // checked after those bytes are cleared, so still a mismatch
    EXPECT_EQ(ReadGold(b, nullptr), kChecksumMismatch);
    b = GoldBytes(6);
    EXPECT_EQ(ReadGold({b.begin(), b.begin() + 500}, nullptr), kMoreData);
}

TEST(ProbeHeader, NeverMovesTheStreamAndFindsEitherForm) {
    CMemFile file;
    auto gold = GoldBytes(6);
    file.Write(gold.data(), unsigned(gold.size()));
    file.SeekToBegin();
    BubbleHeader h;
    // The native probe refuses a gold file, and the stream must be back at 0 after this failure
    // too, or the next probe would start in the wrong place.
    EXPECT_EQ(ProbeHeader(file, &h), kWinFail);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(ProbeAnyHeader(file, &h), kOk);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(h.signature, kGoldSignature);
}

}  // namespace
}  // namespace kuvo
