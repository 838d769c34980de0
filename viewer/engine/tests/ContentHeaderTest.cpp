// The content header as the viewer reads it: the checksum variant, acceptance and refusal at the
// stream's position, defaults for short headers, the size a header promises, and the format-code
// table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ContentKit.h"
#include "TestSupport.h"
#include "engine/ContentHeader.h"
#include "engine/FormatCodes.h"

namespace kuvo::viewer {
namespace {

// A header of the given length (bytes after the 460 of the record are filler), checksum fixed.
std::vector<uint8_t> Header(uint16_t length, uint8_t version = 6) {
    // The constructor has already filled in the defaults, so only the version, one block size and
    // the name are set here.
    ContentHeader h;
    h.version = version;
    h.image16Size = 1000;
    std::strcpy(h.name, "Harbour");
    // The buffer is at least the full record even for a length of 6 or 8, because the copy below
    // writes 460 bytes. Such a header is short by its length field alone.
    std::vector<uint8_t> bytes(std::max<size_t>(length, kContentHeaderSize), 0x5A);
    std::memcpy(bytes.data(), h.Bytes(), kContentHeaderSize);
    // The length is stored low byte first: 500 is 0x1F4 and becomes F4 01. This has to precede the
    // checksum, whose range ends where the length says.
    bytes[2] = uint8_t(length);
    bytes[3] = uint8_t(length >> 8);
    kit::FixChecksum(bytes);
    return bytes;
}

// Parses the first held bytes of the buffer, so a stream can end before the header it promises;
// held must not exceed the buffer's size. The header and the stream position are handed out after
// a refusal too, which lets the cases check where a failed call leaves the reader.
kvResult ParseBytes(std::vector<uint8_t> bytes, size_t held, ContentHeader* out = nullptr,
                    uint64_t* position = nullptr) {
    CMemFile file(bytes.data(), unsigned(held));
    ContentHeader h;
    const kvResult r = h.Parse(file);
    if (out) *out = h;
    if (position) *position = file.GetPosition();
    return r;
}

TEST(ContentHeader, ChecksumIsTheNineStepVariant) {
    EXPECT_EQ(HeaderChecksum("abc", 3), 0x3F60);
    EXPECT_EQ(HeaderChecksum("123456789", 9), 0xDF24);
    const uint8_t one = 1;
    EXPECT_EQ(HeaderChecksum(&one, 1), 0xC061);
}

TEST(ContentHeader, DefaultsAndExpectedSize) {
    ContentHeader h;
    EXPECT_EQ(h.signature, 0x6273);
    EXPECT_EQ(h.headerLength, 460);
    EXPECT_EQ(h.version, 6);
    EXPECT_EQ(h.verticalFov, 180);
    EXPECT_EQ(h.radius, 1u);
    EXPECT_EQ(h.logo, 15);
    EXPECT_EQ(h.startView[3], 0.5f);
    // Eleven fields summed in 64 bits: no wrap-around at 4 GB.
    h.paletteCount = 0xFFFFFFFFu;
    h.image16Size = h.image32Size = h.hotSpotSize = h.media3Size = 0xFFFFFFFFu;
    // A palette entry counts four bytes, so paletteCount gives the first 4 x 0xFFFFFFFF and the
    // four block sizes give the second. The total is 34,359,738,820, which needs 36 bits.
    EXPECT_EQ(h.GetExpectedSize(), 460 + 4 * 0xFFFFFFFFull + 4 * 0xFFFFFFFFull);
}

TEST(ContentHeader, AcceptsAndRefusesAtTheStreamPosition) {
    struct Case {
        const char* what;
        uint16_t length;
        size_t held;
        std::function<void(std::vector<uint8_t>&)> damage;
        kvResult expected;
        uint64_t position;  // after the call
    };
    // Builds a damage step that overwrites one byte and, on request, recomputes the checksum
    // afterwards. The inner lambda captures by value because it runs after this call has returned.
    auto set = [](size_t at, uint8_t v, bool fix) {
        return [=](std::vector<uint8_t>& b) {
            b[at] = v;
            if (fix) kit::FixChecksum(b);
        };
    };
    // The pairs of version cases pin the order of the checks. Version 7 is refused as unsupported
    // although its checksum no longer matches, so that test comes first; version 4 with a bad
    // checksum reports the mismatch, so the lower limit is tested afterwards. Too few bytes put
    // the position back to 0, while the other refusals leave it behind the bytes read.
    const Case cases[] = {
        {"459 bytes", 460, 459, nullptr, kMoreData, 0},
        {"460 bytes", 460, 460, nullptr, kOk, 460},
        {"editable signature", 460, 460, set(0, 0x53, false), kWinFail, 460},
        {"version 7 before the checksum", 460, 460, set(8, 7, false), kUnsupportedVersion, 460},
        {"version 4 with a good checksum", 460, 460, set(8, 4, true), kUnsupportedVersion, 460},
        {"version 4 with a bad checksum", 460, 460, set(8, 4, false), kChecksumMismatch, 460},
        {"one bit flipped in the range", 460, 460, set(200, 0x5B, false), kChecksumMismatch, 460},
        {"byte 3 of the checksum field", 460, 460, set(7, 1, false), kChecksumMismatch, 460},
        {"longer header not all there", 500, 480, nullptr, kMoreData, 0},
        {"longer header", 500, 500, nullptr, kOk, 500},
        {"longer header, bit flipped past 460", 500, 500, set(490, 0, false), kChecksumMismatch, 500},
        {"short header", 300, 460, nullptr, kOk, 300},
        {"empty checksum range", 8, 460, set(4, 0, false), kOk, 8},
        {"below the checksum range", 6, 460, nullptr, kChecksumMismatch, 460},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = Header(c.length);
        // With a length of 8 the range starting at byte 8 is empty, and the header is accepted
        // with bytes 4 to 7 at zero.
        if (c.length == 8) std::memset(&bytes[4], 0, 4);
        if (c.damage) c.damage(bytes);
        ContentHeader h;
        uint64_t position = 0;
        EXPECT_EQ(ParseBytes(bytes, c.held, &h, &position), c.expected);
        EXPECT_EQ(position, c.position);
        if (c.expected == kOk && c.length < 460) {
            EXPECT_EQ(h.startView[3], 0.5f) << "the tail takes the defaults";
            // The stored length is kept and not raised to 460, since it also decides where the
            // stream stands afterwards: 300 for the short header.
            EXPECT_EQ(h.headerLength, c.length);
        }
    }
    // Bytes 0 to 7 other than signature and checksum are outside the range.
    std::vector<uint8_t> b = Header(460);
    b[2] = 200;  // the length itself: a shorter header, checked over 8..199 instead
    kit::FixChecksum(b);
    EXPECT_EQ(ParseBytes(b, 460), kOk);
}

TEST(ContentHeader, FormatCodeTable) {
    struct Row {
        int code, codec, key, kind, angle;
    };
    const Row rows[] = {
        {1, 1, 0, 0, 70},   {50, 4, 0, 0, 70},  {101, 1, 0, 0, 70}, {103, 2, 0, 0, 70},  {108, 2, 0, 0, 30},
        {110, 0, 0, 0, 70}, {120, 3, 0, 0, 93}, {123, 2, 5, 2, 70}, {130, 3, 5, 2, 100}, {133, 2, 4, 1, 30},
        {139, 1, 1, 0, 70}, {140, 1, 2, 0, 70}, {142, 3, 3, 3, 93}, {143, 2, 3, 3, 93},  {144, 3, 4, 1, 70},
        {147, 2, 5, 2, 93}, {149, 3, 6, 0, 70}, {150, 0, 0, 0, 70}, {153, 7, 3, 0, 70},  {154, 7, 5, 0, 70},
        {200, 0, 0, 0, 70},
    };
    // The angle does not follow from the codec: codes 120 and 130 both have codec 3 but 93 and 100
    // degrees. Each column is therefore checked by itself.
    for (const Row& r : rows) {
        const FormatInfo f = FormatCodeInfo(r.code);
        EXPECT_EQ(f.codecType, r.codec) << r.code;
        EXPECT_EQ(f.keyClass, r.key) << r.code;
        EXPECT_EQ(f.kind, r.kind) << r.code;
        EXPECT_EQ(f.angle, r.angle) << r.code;
    }
}

TEST(ContentHeader, FileQueries) {
    testing::ScratchDir dir("header_files");
    kit::ContentSpec spec;
    spec.depths = 8 | 16;
    spec.coding = 144;
    const std::vector<uint8_t> bytes = kit::WriteContent(spec);
    const std::string path = dir.File("a.kvo");
    ASSERT_TRUE(kit::WriteFileBytes(path, bytes.data(), bytes.size()));
    ContentHeader h;
    // The same call fills in h, which the thumbnail and palette checks below rely on.
    EXPECT_EQ(IsContentFile(path.c_str(), &h), kOk);
    EXPECT_EQ(h.quality8, 144);
    EXPECT_EQ(IsContentFile(dir.File("missing.kvo").c_str()), kIOError);

    CDib thumb;
    ASSERT_GT(h.thumbnailSize, 0u);
    ASSERT_EQ(ReadContentThumbnail(thumb, path.c_str(), 1), 1);
    EXPECT_EQ(thumb.GetWidth(), 128);
    EXPECT_EQ(thumb.GetHeight(), 128);
    EXPECT_EQ(thumb.GetBytesPerPixel(), 1);

    RGBQUAD palette[256];
    int count = 0;
    ASSERT_EQ(ReadContentPalette(palette, &count, path.c_str()), 1);
    EXPECT_EQ(count, 256);
    // The palette follows the header directly: 256 entries of four bytes make the 1024 compared.
    EXPECT_EQ(std::memcmp(palette, bytes.data() + h.headerLength, 1024), 0);
    EXPECT_EQ(FillSystemPalette(palette), 1);
}

}  // namespace
}  // namespace kuvo::viewer
