// Image blocks: every codec written and read back, the byte-at-a-time reader, the refusals, and
// the block files left for the outside check (djpeg and ImageMagick read them too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "bubble/BlockCodecs.h"
#include "bubble/Dib.h"
#include "bubble/JpegCodec.h"

namespace kuvo {
namespace {

// A smooth picture with some detail, so that JPEG stays close and every byte matters.
void Paint(CDib& image, int width, int height, int bits) {
    // Row y = 0 is the bottom one here, since a positive biHeight describes a bottom-up DIB.
    BITMAPINFOHEADER h{};
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = WORD(bits);
    std::vector<RGBQUAD> grey(256);
    // RGBQUAD runs blue, green, red, so the ramps differ per channel: entry 100 is blue 100, green
    // 155, red 50. A decoder that swapped channels of the table would not match.
    for (int i = 0; i < 256; ++i) grey[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    // Only 8-bit pictures take the table. A failing ASSERT leaves this helper alone, and the
    // calling test goes on with whatever the image holds.
    ASSERT_TRUE(image.Create(h, bits == 8 ? grey.data() : nullptr, nullptr, false));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.PixelAt(x, y);
            // Both ramps run from 0 to 255 over the picture: at width 37, x = 18 gives 127 and x =
            // 36 gives 255. The max keeps a picture one pixel wide or high from dividing by zero.
            int b = (x * 255) / std::max(1, width - 1), g = (y * 255) / std::max(1, height - 1);
            // The wave stays within 27 to 227, so it fits a byte without clamping.
            int r = int(127 + 100 * std::sin(x * 0.2) * std::cos(y * 0.15));
            if (bits == 24) {
                p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
            } else if (bits == 16) {
                // Five bits per channel with red on top and bit 15 clear. Blue 255, green 0, red
                // 127 become 31, 0 and 15, packed as 0x3C1F.
                reinterpret_cast<uint16_t*>(p)[0] = uint16_t((r / 8) << 10 | (g / 8) << 5 | b / 8);
            } else {
                p[0] = uint8_t((b + g) / 2);
            }
        }
    }
}

// Both images must be 24-bit and of the same size: the loops take their limits from the first one
// and read three bytes per pixel from both. Each side uses its own stride, so row padding stays
// out of the sum.
double Psnr(const CDib& a, const CDib& b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width() * 3; ++x) {
            double d = double(a.Pixels()[y * a.Stride() + x]) - b.Pixels()[y * b.Stride() + x];
            sum += d * d;
            ++n;
        }
    }
    // Equal pictures would divide by zero, hence the fixed 99. A mean squared error of 65, about 8
    // levels per channel, gives 30 dB.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// Size and depth are compared first, because the row loop reads both images with the first one's
// dimensions. Only the pixel bytes of a row count, not its padding.
bool SamePixels(const CDib& a, const CDib& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BytesPerPixel() != b.BytesPerPixel())
        return false;
    int rowBytes = a.Width() * a.BytesPerPixel();
    for (int y = 0; y < a.Height(); ++y) {
        if (std::memcmp(a.PixelAt(0, y), b.PixelAt(0, y), size_t(rowBytes)) != 0) return false;
    }
    return true;
}

// Decodes the block at the start of the file, calling again while a progressive pass is shown.
kvResult DecodeAll(CDib& image, CFile& file, int depth, int code, const RGBQUAD* palette = nullptr,
                   int count = 0) {
    kvResult r;
    do {
        // The stream is not rewound between calls, so each goes on where the last one left it. Any
        // result but kProgressivePass ends the loop, kMoreData included; callers must seek to the
        // block beforehand.
        r = image.DecodeBlock(file, depth, code, palette, count, 0);
    } while (r == kProgressivePass);
    return r;
}

// Copies the whole file whatever its current position, so the copy stays valid when the file is
// read or written later.
std::vector<uint8_t> Bytes(const CMemFile& f) { return {f.Data(), f.Data() + f.GetLength()}; }

// The format codes the tables use, by codec and by the kind whose key enciphers the block.
enum FormatCode : int {
    kCodeWithoutCodec = 50,  // below 100: a codec type with neither encoder nor decoder
    kUnknownCode = 150,      // no codec type at all
    kPlainDib = 101,
    kDibKind1 = 139,
    kDibKind2 = 140,
    kSealedDibKind1 = 156,
    kSealedDibKind3 = 153,
    kPlainJpeg = 107,
    kJpegKind3 = 143,
    kJpegKind4 = 131,
    kPlainProgressiveJpeg = 119,
    kProgressiveJpegKind3 = 141,
    kProgressiveJpegKind6 = 148,
};

// One row of the round-trip tables. The tests check codec against CodecTypeOf(code), and keyed
// decides both whether PlainBlock deciphers and how many bytes may follow the decoded data.
struct CodecCase {
    int code;
    int bits;  // of the image written
    int codec;
    bool keyed;
};
// The plain DIB appears at all three depths, so the colour table and the 16-bit layout are checked
// apart from any cipher.
const CodecCase kLosslessCases[] = {
    {kPlainDib, 24, kCodecDib, false},
    {kPlainDib, 8, kCodecDib, false},
    {kPlainDib, 16, kCodecDib, false},
    {kDibKind1, 24, kCodecDib, true},
    {kDibKind2, 8, kCodecDib, true},
    {kSealedDibKind1, 24, kCodecSealedDib, true},
    {kSealedDibKind3, 16, kCodecSealedDib, true},
};
// All rows are 24-bit, because the JPEG encoders turn down 8-bit and 16-bit pictures, as
// RefusesWhatNoCodecCanDo checks.
const CodecCase kJpegCases[] = {
    {kPlainJpeg, 24, kCodecJpegBaseline, false},
    {kJpegKind3, 24, kCodecJpegBaseline, true},
    {kJpegKind4, 24, kCodecJpegBaseline, true},
    {kPlainProgressiveJpeg, 24, kCodecJpegProgressive, false},
    {kProgressiveJpegKind3, 24, kCodecJpegProgressive, true},
    {kProgressiveJpegKind6, 24, kCodecJpegProgressive, true},
};

// Where the block files for the outside check go (the CTest entry after this program reads them).
std::string BlockDir() {
    // ExeDir has to end in a separator, since the folder name is appended directly.
    std::string dir = kuvo::testing::ExeDir() + "blocks";
    // The result is ignored because the call also fails when the folder is left from an earlier
    // run. If it could not be made at all, SaveFile reports the path it fails to open.
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir + "\\";
}

void SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Binary mode matters: text mode on Windows would write each 0x0A byte as two bytes and spoil
    // the block.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Our decoded 24-bit picture as a binary PPM, top row first.
void SavePpm(const std::string& path, const CDib& image) {
    // The pixels must start right after the newline that follows 255. For 37 x 29 the head is 13
    // bytes and the whole file 13 + 3219 = 3232.
    std::string head =
        "P6\n" + std::to_string(image.Width()) + " " + std::to_string(image.Height()) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    // A PPM starts with the top row and stores red first, while the image counts rows from the
    // bottom and stores blue first. Both orders are therefore turned round here.
    for (int y = image.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.Width(); ++x) {
            const uint8_t* p = image.PixelAt(x, y);
            bytes.insert(bytes.end(), {p[2], p[1], p[0]});
        }
    }
    SaveFile(path, bytes);
}

// The block as the outside readers see it: deciphered when keyed (sealed DIB and JPEG blocks from
// their first byte, a keyed DIB block only from its pixel rows), without the cipher padding.
std::vector<uint8_t> PlainBlock(const CodecCase& c, std::vector<uint8_t> plain) {
    // The vector is taken by value, so deciphering in place leaves the caller's block as it was
    // written.
    if (!c.keyed) return plain;
    size_t from = 0;
    // Bytes 10 to 13 of a BMP file give the offset of its pixels, 14 + 40 = 54 when there is no
    // colour table. The headers of a keyed DIB are in the clear, so this can be read before
    // deciphering; starting at 0 would garble them.
    if (c.codec == kCodecDib) std::memcpy(&from, &plain[10], 4);
    BlockKey key = KeyOfKind(KindOf(c.code));
    BlockCipher(key.low, key.high).DecipherBuffer(plain.data() + from, plain.size() - from);
    if (c.codec == kCodecSealedDib) {
        // The file size at offset 2 can only be read once the sealed block is deciphered. Cutting
        // to it drops the padding, and the test before resize keeps a wrong size from growing the
        // buffer. Keyed JPEG blocks are returned at full length.
        uint32_t fileSize;
        std::memcpy(&fileSize, &plain[2], 4);
        EXPECT_LE(fileSize, plain.size());
        if (fileSize <= plain.size()) plain.resize(fileSize);
    }
    return plain;
}

// The depth is part of the name because one code can occur at several depths: code 101 gives
// block101_8, block101_16 and block101_24. The caller adds the extension.
std::string BlockName(const std::string& dir, const CodecCase& c) {
    return dir + "block" + std::to_string(c.code) + "_" + std::to_string(c.bits);
}

TEST(BlockCodecs, LosslessCodecsGiveTheSamePixelsBack) {
    const std::string dir = BlockDir();
    for (const CodecCase& c : kLosslessCases) {
        SCOPED_TRACE("format code " + std::to_string(c.code) + ", " + std::to_string(c.bits) + " bits");
        EXPECT_EQ(CodecTypeOf(c.code), c.codec);
        // At 24 bits, 37 pixels take 111 bytes, which needs padding to reach a DIB's four-byte row
        // boundary, while 64 pixels take 192 and need none.
        for (int width : {37, 64}) {
            CDib image(true), back(true);
            Paint(image, width, 29, c.bits);
            CMemFile file;
            ASSERT_EQ(image.EncodeBlock(file, 2, c.code, 90, nullptr, 0), 1);
            // Taken before decoding, so that the size checks and the saved file use exactly what
            // the encoder wrote.
            const std::vector<uint8_t> block = Bytes(file);
            if (c.codec == kCodecSealedDib) {
                EXPECT_EQ(block.size() % 8, 0u);
            }
            // Writing leaves the position at the end of the block, so without this the decoder
            // would find nothing to read.
            file.SeekToBegin();
            // Depth 32 does not widen a stored DIB: the row comparison below needs 8-bit and
            // 16-bit blocks to come back at their own depth.
            ASSERT_EQ(DecodeAll(back, file, 32, c.code), kOk);
            ASSERT_FALSE(back.IsEmpty());
            EXPECT_EQ(back.Width(), width);
            // A keyed DIB of rows that do not fill cipher blocks gets one zero row more, so that
            // the last pair of rows does.
            const bool padded = c.keyed && c.codec == kCodecDib && (image.Stride() % 8) != 0;
            EXPECT_EQ(back.Height(), padded ? 30 : 29);
            if (padded) {
                std::vector<uint8_t> zero(size_t(back.Stride()), 0);
                EXPECT_EQ(0, std::memcmp(back.PixelAt(0, 29), zero.data(), zero.size()));
            }
            // Whole strides are compared, row padding included. ASSERT stops at the first
            // differing row instead of reporting up to 29 of them.
            for (int y = 0; y < 29; ++y) {
                ASSERT_EQ(0, std::memcmp(image.PixelAt(0, y), back.PixelAt(0, y), size_t(image.Stride())));
            }
            // A sealed keyed block ends in at most 7 bytes of cipher padding.
            EXPECT_LE(block.size() - file.GetPosition(), c.codec == kCodecSealedDib ? 7u : 0u);
            if (c.bits == 8) {
                // 256 entries of four bytes each make 1024.
                EXPECT_EQ(0, std::memcmp(image.ColourTable(), back.ColourTable(), 1024));
            }
            // 24-bit DIB files for the outside readers.
            if (width == 37 && c.bits == 24) {
                // The .bmp holds the encoder's block and the .ppm our decoding of it, under one
                // base name, so an outside reader's result can be set against ours.
                SaveFile(BlockName(dir, c) + ".bmp", PlainBlock(c, block));
                SavePpm(BlockName(dir, c) + ".ppm", back);
            }
        }
    }
}

TEST(BlockCodecs, JpegCodecsGiveACloseImageAndEndAtTheirMarker) {
    const std::string dir = BlockDir();
    for (const CodecCase& c : kJpegCases) {
        SCOPED_TRACE("format code " + std::to_string(c.code));
        EXPECT_EQ(CodecTypeOf(c.code), c.codec);
        for (int width : {37, 64}) {
            CDib image(true), back(true);
            Paint(image, width, 29, c.bits);
            CMemFile file;
            ASSERT_EQ(image.EncodeBlock(file, 2, c.code, 90, nullptr, 0), 1);
            const std::vector<uint8_t> block = Bytes(file);
            if (c.keyed) {
                EXPECT_EQ(block.size() % 8, 0u);
            }
            file.SeekToBegin();
            ASSERT_EQ(DecodeAll(back, file, 32, c.code), kOk);
            ASSERT_FALSE(back.IsEmpty());
            EXPECT_EQ(back.Width(), width);
            EXPECT_EQ(back.Height(), 29);
            EXPECT_EQ(back.BytesPerPixel(), 3);
            // JPEG loses detail, so closeness is measured here where the lossless test compares
            // bytes. Psnr relies on the size and depth checks just above.
            EXPECT_GT(Psnr(image, back), 30.0);
            // The stream stands right after the end marker (inside the padding when keyed).
            size_t end = size_t(file.GetPosition());
            ASSERT_GE(end, 2u);
            // The difference is unsigned, so a position beyond the block would wrap to a huge
            // number and fail as well. An unkeyed block must be used up to its last byte.
            EXPECT_LE(block.size() - end, c.keyed ? 7u : 0u);
            // JPEG streams for the outside readers, with the pixels we decoded.
            if (width == 37) {
                SaveFile(BlockName(dir, c) + ".jpg", PlainBlock(c, block));
                SavePpm(BlockName(dir, c) + ".ppm", back);
            }
        }
    }
}

// Decodes each block twice, once from a complete file and once from a file that grows by a byte
// before every call, and expects equal pixels. The growing case depends on the image object
// keeping its decoding state between calls.
TEST(BlockCodecs, FeedingOneByteAtATimeGivesTheSameImage) {
    for (int code : {kPlainDib, kDibKind1, kSealedDibKind1, kPlainJpeg, kJpegKind3, kPlainProgressiveJpeg,
                     kProgressiveJpegKind6}) {
        SCOPED_TRACE("format code " + std::to_string(code));
        CDib image(true), whole(true), grown(true);
        Paint(image, 40, 21, 24);
        CMemFile file;
        ASSERT_EQ(image.EncodeBlock(file, 2, code, 75, nullptr, 0), 1);
        std::vector<uint8_t> block = Bytes(file);
        // These bytes make sure that the decoder finds the end of the block by itself and not by
        // the end of the file. In the growing run they also allow up to 16 more calls after the
        // block's last byte.
        block.insert(block.end(), 16, 0xEE);  // whatever follows the block in the file
        // The encoder left the position at the end, so this appends, and the file then equals the
        // vector.
        file.Write(block.data() + block.size() - 16, 16);
        file.SeekToBegin();
        ASSERT_EQ(DecodeAll(whole, file, 32, code), kOk);

        CMemFile growing;
        kvResult r = kMoreData;
        size_t fed = 0;
        int passes = 0;
        while (fed < block.size()) {
            // Reading and writing share one position. It is saved, the byte is appended at the
            // end, and the position is put back so that the decoder continues where it stopped.
            uint64_t keep = growing.GetPosition();
            growing.Seek(0, CFile::end);
            growing.Write(&block[fed++], 1);
            growing.Seek(int64_t(keep), CFile::begin);
            r = grown.DecodeBlock(growing, 32, code, nullptr, 0, 0);
            if (r == kOk) break;
            // Until the picture is complete, only these two codes are acceptable; any other means
            // that a short read was taken for damage.
            ASSERT_TRUE(r == kMoreData || r == kProgressivePass) << std::hex << r << " after " << fed;
            passes += r == kProgressivePass;
        }
        ASSERT_EQ(r, kOk);
        EXPECT_TRUE(SamePixels(whole, grown));
        if (CodecTypeOf(code) == kCodecJpegProgressive) {
            EXPECT_GT(passes, 0);  // intermediate pictures were shown while the scans arrived
        }
    }
}

TEST(BlockCodecs, RefusesWhatNoCodecCanDo) {
    CDib image24(true), image8(true), image16(true), out(true);
    Paint(image24, 16, 16, 24);
    Paint(image8, 16, 16, 8);
    Paint(image16, 16, 16, 16);
    CMemFile none;
    EXPECT_EQ(image24.EncodeBlock(none, 2, kCodeWithoutCodec, 90, nullptr, 0), 0);
    EXPECT_EQ(image24.EncodeBlock(none, 2, kUnknownCode, 90, nullptr, 0), 0);
    EXPECT_EQ(image8.EncodeBlock(none, 2, kPlainJpeg, 90, nullptr, 0), 0);
    EXPECT_EQ(image16.EncodeBlock(none, 2, kPlainProgressiveJpeg, 90, nullptr, 0), 0);
    // A refused encode must leave the file untouched, not with part of a block in it.
    EXPECT_EQ(none.GetLength(), 0u);

    CMemFile some;
    some.Write("0123456789abcdef", 16);
    some.SeekToBegin();
    // The two codes fail differently: a known type without a decoder gives kWinFail, a code with
    // no type at all gives kUnsupportedVersion.
    EXPECT_EQ(out.DecodeBlock(some, 32, kCodeWithoutCodec, nullptr, 0, 0), kWinFail);
    EXPECT_EQ(out.DecodeBlock(some, 32, kUnknownCode, nullptr, 0, 0), kUnsupportedVersion);
    out.EndDecode();

    CMemFile jpeg;
    ASSERT_EQ(image24.EncodeBlock(jpeg, 2, kPlainJpeg, 90, nullptr, 0), 1);
    jpeg.SeekToBegin();
    // Depth 24 is refused for a JPEG block, although decoding at 32 yields three bytes per pixel.
    // The other tests use 32, 16 and 8.
    EXPECT_EQ(out.DecodeBlock(jpeg, 24, kPlainJpeg, nullptr, 0, 0), kWinNotImplemented);

    // Stored DIBs of 32 or 4 bits per pixel, and one whose size fields ask for gigabytes.
    CMemFile dib;
    ASSERT_EQ(image24.EncodeBlock(dib, 2, kPlainDib, 0, nullptr, 0), 1);
    std::vector<uint8_t> bytes = Bytes(dib);
    // Offsets are the 14-byte file header plus the place in the info header. Unchecked, the height
    // case would ask for 0x40000000 rows of 48 bytes, which wraps to 0 in 32 bits and would look
    // harmless; the colour count would ask for 1 GiB.
    struct {
        const char* what;
        int offset;
        int32_t value;
    } damage[] = {
        {"32 bits", 14 + 14, 32},
        {"4 bits", 14 + 14, 4},
        {"huge width", 14 + 4, 0x7FFFFFFF},
        {"huge height", 14 + 8, 0x40000000},
        {"colour count", 14 + 32, 0x10000000},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> b = bytes;
        // The bit count at offset 28 is only two bytes wide. Writing four would also overwrite
        // half of the compression field, and the refusal could then have another cause.
        if (d.offset == 28) {
            uint16_t v = uint16_t(d.value);
            std::memcpy(&b[size_t(d.offset)], &v, 2);
        } else {
            std::memcpy(&b[size_t(d.offset)], &d.value, 4);
        }
        CMemFile f;
        f.Write(b.data(), unsigned(b.size()));
        f.SeekToBegin();
        // A new image for each case, so that IsEmpty cannot be affected by the case before.
        CDib x(true);
        EXPECT_EQ(x.DecodeBlock(f, 32, kPlainDib, nullptr, 0, 0), kWinFail) << d.what;
        EXPECT_TRUE(x.IsEmpty()) << d.what;
    }
}

// Decodes one progressive stream four times: at 32, 16 and 8 bits, and at 8 bits with a given
// palette. Each run needs the file rewound first.
TEST(BlockCodecs, JpegDepthsAndPalettes) {
    CDib image(true);
    Paint(image, 48, 32, 24);
    CMemFile file;
    ASSERT_EQ(image.EncodeBlock(file, 2, kPlainProgressiveJpeg, 95, nullptr, 0), 1);

    CDib deep(true), high(true), eight(true), mapped(true);
    file.SeekToBegin();
    ASSERT_EQ(DecodeAll(deep, file, 32, kPlainProgressiveJpeg), kOk);
    file.SeekToBegin();
    ASSERT_EQ(DecodeAll(high, file, 16, kPlainProgressiveJpeg), kOk);
    EXPECT_EQ(high.BytesPerPixel(), 2);
    // 16-bit pixels stay within one dither step of the true-colour ones.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            uint16_t p = *reinterpret_cast<const uint16_t*>(high.PixelAt(x, y));
            const uint8_t* q = deep.PixelAt(x, y);
            // Blue sits in bits 0 to 4 and red in bits 10 to 14. Shifting left by 3 turns 31 into
            // 248, so 255 is already 7 off before dithering; the limit of 24 equals three five-bit
            // steps.
            EXPECT_LE(std::abs(int((p & 31) << 3) - q[0]), 24);
            EXPECT_LE(std::abs(int((p >> 10 & 31) << 3) - q[2]), 24);
            EXPECT_EQ(p & 0x8000, 0);
        }
    }
    file.SeekToBegin();
    ASSERT_EQ(DecodeAll(eight, file, 8, kPlainProgressiveJpeg), kOk);
    EXPECT_EQ(eight.BytesPerPixel(), 1);
    EXPECT_EQ(eight.ColourCount(), 256);
    int nonBlack = 0;
    for (int i = 0; i < 256; ++i) {
        // Adds one for each entry with some red or green; an entry of blue alone counts as black.
        nonBlack += (eight.ColourTable()[i].rgbRed | eight.ColourTable()[i].rgbGreen) != 0;
    }
    EXPECT_GT(nonBlack, 16);  // the library's chosen colours are in the table

    // A palette of 256 distinct colours, with three bits of the index for blue, three for green
    // and two for red. Index 0xB5 gives blue 0xA0, green 0xA0, red 0x40.
    std::vector<RGBQUAD> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = RGBQUAD{BYTE(i & 0xE0), BYTE((i << 3) & 0xE0), BYTE((i << 6) & 0xC0), 0};
    file.SeekToBegin();
    ASSERT_EQ(DecodeAll(mapped, file, 8, kPlainProgressiveJpeg, palette.data(), 256), kOk);
    // The given table must come back unchanged and in order, since the pixels are indices into it.
    EXPECT_EQ(0, std::memcmp(mapped.ColourTable(), palette.data(), 1024));
}

TEST(TileTable, PositionsFlagsAndRefusals) {
    TileTable t;
    ASSERT_EQ(t.Build(3, 2), 1);
    // Column first, then row: with three columns, (2, 1) is index 1 * 3 + 2 = 5, which is read
    // back below both ways.
    t.SetPosition(2, 1, 5000);
    t.SetPosition(3, 0, 1);  // outside: ignored
    CMemFile file;
    ASSERT_EQ(t.Write(file), 1);
    // Two four-byte dimensions and six four-byte positions, 32 bytes in all.
    EXPECT_EQ(file.GetLength(), 8u + 6 * 4);
    file.SeekToBegin();
    TileTable back;
    ASSERT_EQ(back.Read(file), kOk);
    EXPECT_EQ(back.Rows(), 2);
    EXPECT_EQ(back.Columns(), 3);
    EXPECT_EQ(back.Position(2, 1), 5000);
    EXPECT_EQ(back.Position(5), 5000);
    EXPECT_EQ(back.Position(6), -1);
    // Positions are returned relative to the base, so 5000 becomes 4000.
    back.SetBase(1000);
    EXPECT_EQ(back.Position(5), 4000);
    EXPECT_EQ(back.AllLoaded(), 0);
    for (int i = 0; i < 6; ++i) back.MarkLoaded(i);
    EXPECT_EQ(back.AllLoaded(), 1);

    // A corrupt count is refused without allocating for it.
    CMemFile bad;
    // The product is 2^32, which wraps to 0 in 32-bit arithmetic, so a check on the wrapped
    // product would let it through.
    uint32_t dims[2] = {0x10000, 0x10000};
    bad.Write(dims, 8);
    bad.SeekToBegin();
    EXPECT_EQ(back.Read(bad), kIOError);
    // The failed read must also drop the six tiles loaded before.
    EXPECT_EQ(back.Count(), 0);
}

TEST(CDib, GeometryAndConversions) {
    CDib a(true);
    BITMAPINFOHEADER h{};
    h.biWidth = 100;
    h.biHeight = 50;
    h.biBitCount = 24;
    ASSERT_TRUE(a.Create(h, nullptr, nullptr, false));
    // Points go to the nearest pixel, so -0.4 still belongs to column 0, while -0.5 lies just
    // outside and gives null.
    EXPECT_EQ(a.PixelAtPoint(-0.4, 0), a.PixelAt(0, 0));
    EXPECT_EQ(a.PixelAtPoint(-0.5, 0), nullptr);
    // The origin is the centre between the first and last pixel, (100 - 1) / 2 = 49.5, and Resize
    // has to move it along.
    EXPECT_EQ(a.GetOrigin().x, 49.5);
    ASSERT_TRUE(a.Resize(200, 100));
    EXPECT_EQ(a.GetOrigin().x, 99.5);
    EXPECT_EQ(a.GetOrigin().y, 49.5);

    BITMAPINFOHEADER four{};
    four.biWidth = 8;
    four.biHeight = 8;
    four.biBitCount = 4;
    EXPECT_FALSE(a.Create(four, nullptr, nullptr, false));
    BITMAPINFOHEADER down{};
    down.biWidth = 4;
    // A negative height marks a top-down DIB. Height() gives the row count without the sign, while
    // the header keeps it.
    down.biHeight = -10;
    down.biBitCount = 8;
    CDib b(true);
    ASSERT_TRUE(b.Create(down, nullptr, nullptr, false));
    EXPECT_EQ(b.Height(), 10);
    EXPECT_EQ(b.Header()->biHeight, -10);

    CDib c(true), d(true);
    EXPECT_FALSE(b.ConvertTo(c, 8, nullptr, 0));
    Paint(c, 4, 4, 16);
    ASSERT_TRUE(c.ConvertTo(d, 16, nullptr, 0));
    EXPECT_TRUE(SamePixels(c, d));
    *reinterpret_cast<uint16_t*>(c.PixelAt(0, 0)) = 0x7FFF;
    // 0x7FFF has all three five-bit channels at 31, and 31 * 8 = 248. Widening only shifts, so
    // full white does not reach 255.
    ASSERT_TRUE(c.ConvertTo(d, 32, nullptr, 0));
    EXPECT_EQ(d.PixelAt(0, 0)[0], 248);
    EXPECT_EQ(d.PixelAt(0, 0)[1], 248);
    EXPECT_EQ(d.PixelAt(0, 0)[2], 248);

    // A keyed blit whose key matches every source pixel leaves the destination alone.
    CDib src(true), dst(true);
    Paint(dst, 8, 8, 24);
    CDib before(true);
    before.CopyFrom(dst);
    BITMAPINFOHEADER s{};
    s.biWidth = 4;
    s.biHeight = 4;
    s.biBitCount = 24;
    ASSERT_TRUE(src.Create(s, nullptr, nullptr, false));  // all zero
    const uint8_t key[3] = {0, 0, 0};
    EXPECT_EQ(dst.BlitKeyed(src, 2, 2, key), 1);
    EXPECT_TRUE(SamePixels(dst, before));
    // Only a 2 x 2 corner of the 4 x 4 source lies inside, so the blit must clip and still report
    // success. Blue at (7, 7) was painted as 255, so a 0 there shows that the corner was written.
    EXPECT_EQ(dst.Blit(src, 6, 6), 1);
    EXPECT_EQ(dst.PixelAt(7, 7)[0], 0);
}

}  // namespace
}  // namespace kuvo

namespace kuvo {
namespace {

TEST(CDib, ColourReductionThroughTheJpegQuantiser) {
    CDib image(true), reduced(true), mapped(true);
    Paint(image, 40, 30, 24);
    std::vector<RGBQUAD> chosen(256);
    ASSERT_EQ(ComputePalette(image, chosen.data(), 256), kOk);
    // Without a palette the conversion chooses its own colours; the later call with a palette must
    // use that table unchanged.
    ASSERT_TRUE(image.ConvertTo(reduced, 8, nullptr, 0));
    EXPECT_EQ(reduced.BytesPerPixel(), 1);
    // Every pixel's palette colour stays near the original.
    double err = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const RGBQUAD& q = reduced.ColourTable()[*reduced.PixelAt(x, y)];
            const uint8_t* p = image.PixelAt(x, y);
            // Sums the distance in all three channels. Over 40 * 30 * 3 = 3600 samples, an average
            // below 12 means a total below 43200.
            err += std::abs(q.rgbBlue - p[0]) + std::abs(q.rgbGreen - p[1]) + std::abs(q.rgbRed - p[2]);
        }
    }
    EXPECT_LT(err / (40 * 30 * 3), 12.0);
    ASSERT_TRUE(image.ConvertTo(mapped, 8, chosen.data(), 256));
    EXPECT_EQ(0, std::memcmp(mapped.ColourTable(), chosen.data(), 1024));
    CDib eight(true), none(true);
    Paint(eight, 4, 4, 8);
    // An 8-bit picture and one that was never created are both refused with the same code.
    EXPECT_EQ(ComputePalette(eight, chosen.data(), 256), kWinUnexpected);
    EXPECT_EQ(ComputePalette(none, chosen.data(), 256), kWinUnexpected);
}

}  // namespace
}  // namespace kuvo
