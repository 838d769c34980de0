// Image blocks into packed DIBs: JPEG blocks at each output depth, passes of progressive data,
// byte-by-byte arrival, where the stream stands afterwards; the DIB's own geometry, copies and
// palettes. The decoded images, the deciphered blocks and the palettes used are left in the
// test's folder for the outside check (ImageMagick and djpeg).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "ContentKit.h"
#include "TestSupport.h"
#include "bubble/BlockCipher.h"
#include "bubble/BlockCodecs.h"
#include "engine/ContentReader.h"
#include "engine/Dib.h"
#include "engine/FormatCodes.h"

namespace kuvo::viewer {
namespace {

// Encodes one painted test picture into a single image block and returns its bytes. Key class 0
// leaves the block unkeyed. An encoder failure comes back as an empty vector and not as a test
// failure, so it shows only in what the caller checks next.
std::vector<uint8_t> Block(int codec, int keyClass, int width, int height, int quality = 85) {
    kuvo::CDib picture(true);
    kit::PaintPicture(picture, width, height, 3);
    CMemFile out;
    BubbleEncoder encoder(codec, keyClass);
    if (!encoder.Encode(out, picture.PackedDib(), quality)) return {};
    return std::vector<uint8_t>(out.Data(), out.Data() + out.GetLength());
}

// Decodes a whole block, counting the passes; the stream position afterwards in *end.
kvResult Decode(CDib& image, std::vector<uint8_t> bytes, int format, int depth, const RGBQUAD* palette,
                int count, int* passes = nullptr, uint64_t* end = nullptr) {
    CMemFile file(bytes.data(), unsigned(bytes.size()));
    kvResult r;
    int n = 0;
    do {
        // DecodeBlock takes the depth before the format, the reverse of this helper's own order.
        // The length passed is that of all the bytes given, so the block with ten trailing bytes
        // is announced ten bytes longer than its JPEG data.
        r = image.DecodeBlock(file, depth, format, palette, count, uint32_t(bytes.size()));
        // Only a finished pass leads to another call. kMoreData ends the loop like a failure does,
        // since no further bytes will come.
        if (r == kProgressivePass) ++n;
    } while (r == kProgressivePass);
    if (passes) *passes = n;
    if (end) *end = file.GetPosition();
    return r;
}

// RGBQUAD holds blue, green, red, and each sum is cut to a byte: entry 7 has blue 259, stored as
// 3, green 178 and red 55. As 37 is odd, the blue values of 256 entries all differ, so a shifted
// or shortened table cannot compare equal.
std::vector<RGBQUAD> Palette(int count) {
    std::vector<RGBQUAD> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        p[size_t(i)] = RGBQUAD{BYTE(i * 37), BYTE(255 - i * 11), BYTE(i * 5 + 20), 0};
    return p;
}

TEST(JpegBlocks, DepthsPassesAndThePositionAfterwards) {
    const std::vector<uint8_t> progressive = Block(kCodecJpegProgressive, 0, 96, 64);
    const std::vector<uint8_t> baseline = Block(kCodecJpegBaseline, 0, 96, 64);
    std::vector<uint8_t> trailing = baseline;
    trailing.insert(trailing.end(), 10, 0x42);

    CDib image;
    int passes = 0;
    uint64_t end = 0;
    ASSERT_EQ(Decode(image, progressive, 119, 32, nullptr, 0, &passes, &end), kOk);
    EXPECT_EQ(passes, 0) << "all there: the last scan is shown at once";
    EXPECT_EQ(image.GetBytesPerPixel(), 3);
    EXPECT_EQ(end, progressive.size());
    // The same image object is used again without being emptied: a decode that ended with kOk must
    // leave it ready to start on a new block.
    ASSERT_EQ(Decode(image, trailing, 103, 32, nullptr, 0, &passes, &end), kOk);
    EXPECT_EQ(passes, 0) << "baseline data is complete at once";
    EXPECT_EQ(end, baseline.size()) << "the stream stands just after the bytes the decoder used";

    ASSERT_EQ(Decode(image, baseline, 103, 16, nullptr, 0), kOk);
    ASSERT_EQ(image.GetBytesPerPixel(), 2);
    // One flag gathers all 96 by 64 pixels, so a wrong format is reported once and not 6144 times.
    bool topBitClear = true;
    for (int y = 0; y < image.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(image.GetPixelAddress(0, y));
        for (int x = 0; x < image.GetWidth(); ++x) topBitClear = topBitClear && !(row[x] & 0x8000);
    }
    EXPECT_TRUE(topBitClear) << "5-5-5 pixels";
    EXPECT_EQ(Decode(image, baseline, 103, 4, nullptr, 0), kWinNotImplemented);

    const std::vector<RGBQUAD> sixteen = Palette(16), full = Palette(256);
    ASSERT_EQ(Decode(image, baseline, 103, 8, sixteen.data(), 16), kOk);
    // A zero here stands for the full table of an 8-bit DIB, hence the 256 colours counted next
    // although 16 were given. Only those 16 are compared: 16 entries of 4 bytes make the 64 bytes.
    EXPECT_EQ(image.GetHeader()->biClrUsed, 0u);
    EXPECT_EQ(image.GetColourCount(), 256);
    EXPECT_EQ(std::memcmp(image.GetColours(), sixteen.data(), 64), 0);
    ASSERT_EQ(Decode(image, baseline, 103, 8, full.data(), 256), kOk);
    EXPECT_EQ(image.GetHeader()->biClrUsed, 256u);

    // The stream is empty, yet the answer is a refusal and not kMoreData: the format is judged
    // before any data is asked for. The temporary file lives until the end of the full expression,
    // long enough for the call.
    EXPECT_EQ(image.DecodeBlock(*std::make_unique<CMemFile>(), 32, 150, nullptr, 0, 0), kUnsupportedVersion);
    EXPECT_EQ(image.GetDecodeState(), 0) << "the decoder stays unconfigured";
    EXPECT_EQ(Decode(image, baseline, 50, 32, nullptr, 0), kWinFail) << "no codec of type 4";
}

TEST(JpegBlocks, ByteByByteGivesTheSameImage) {
    for (int keyClass : {0, 4}) {
        const std::vector<uint8_t> block = Block(kCodecJpegProgressive, keyClass, 64, 48);
        // The format has to match the key class the block was written with, as the decoder learns
        // from it alone whether to decipher.
        const int format = keyClass ? 144 : 119;
        CDib whole, grown;
        ASSERT_EQ(Decode(whole, block, format, 32, nullptr, 0), kOk);
        CMemFile growing;
        kvResult r = kMoreData;
        int passes = 0;
        for (size_t i = 0; i < block.size() && (r == kMoreData || r == kProgressivePass); ++i) {
            // Writing and reading share one file position. It is saved, the byte is appended at
            // the end, and the position is put back; otherwise the decoder would start behind the
            // new byte and find nothing.
            const uint64_t keep = growing.GetPosition();
            growing.Seek(0, CFile::end);
            growing.Write(&block[i], 1);
            growing.Seek(int64_t(keep), CFile::begin);
            // One byte can complete a pass while data already held is still undecoded, so the
            // decoder is called again without a new byte until it asks for more or ends.
            do {
                // The length is that of the whole block from the first call on, not of what has
                // arrived so far.
                r = grown.DecodeBlock(growing, 32, format, nullptr, 0, uint32_t(block.size()));
                if (r == kProgressivePass) {
                    ++passes;
                    EXPECT_FALSE(grown.IsEmpty()) << "a pass is shown";
                }
            } while (r == kProgressivePass);
        }
        EXPECT_EQ(r, kOk);
        EXPECT_GT(passes, 1) << "one partial image per scan that arrived before the last";
        EXPECT_EQ(kit::Signature(grown), kit::Signature(whole)) << keyClass;
    }
}

TEST(JpegBlocks, DecodedImagesForTheOutsideCheck) {
    const std::string dir = testing::ExeDir() + "dumps";
    // The call fails when the folder is left from an earlier run, which does no harm, so its
    // result is not looked at.
    CreateDirectoryA(dir.c_str(), nullptr);
    std::ofstream manifest(dir + "\\manifest.txt");
    const std::vector<RGBQUAD> palette = Palette(256);
    int written = 0;
    for (int keyClass : {0, 5}) {
        for (int codec : {kCodecJpegBaseline, kCodecJpegProgressive}) {
            std::vector<uint8_t> block = Block(codec, keyClass, 120, 80);
            const int format = keyClass ? (codec == kCodecJpegBaseline ? 123 : 127)
                                        : (codec == kCodecJpegBaseline ? 103 : 119);
            for (int depth : {8, 16, 32}) {
                CDib image;
                ASSERT_EQ(Decode(image, block, format, depth, depth == 8 ? palette.data() : nullptr,
                                 depth == 8 ? 256 : 0),
                          kOk);
                const std::string name = "jpeg" + std::to_string(format) + "-" + std::to_string(depth);
                ASSERT_TRUE(kit::WriteBmp(image, dir + "\\" + name + ".bmp"));
                // The block as a plain JPEG stream: deciphered in whole 8-byte blocks.
                std::vector<uint8_t> jpeg = block;
                if (keyClass) {
                    const BlockKey key = KeyOfKind(keyClass);
                    BlockCipher(key.low, key.high).DecipherBuffer(jpeg.data(), jpeg.size());
                }
                ASSERT_TRUE(kit::WriteFileBytes(dir + "\\" + name + ".jpg", jpeg.data(), jpeg.size()));
                if (depth == 8) {
                    // A binary PPM one row high: 13 bytes of header, then 256 triples in the order
                    // red, green, blue, the reverse of RGBQUAD, 781 bytes in all.
                    std::string ppm = "P6\n256 1\n255\n";
                    for (const RGBQUAD& q : palette)
                        ppm += {char(q.rgbRed), char(q.rgbGreen), char(q.rgbBlue)};
                    ASSERT_TRUE(
                        kit::WriteFileBytes(dir + "\\" + name + "-palette.ppm", ppm.data(), ppm.size()));
                }
                manifest << "jpeg" << depth << " " << name << "\n";
                ++written;
            }
        }
    }
    // Plain DIB blocks, as stored (the keyed one deciphered), and as the viewer decoded them.
    for (int format : {101, 139}) {
        std::vector<uint8_t> block = Block(kCodecDib, KeyClassOfFormat(format), 50, 30);
        CDib image;
        ASSERT_EQ(Decode(image, block, format, 32, nullptr, 0), kOk);
        const std::string name = "dib" + std::to_string(format);
        ASSERT_TRUE(kit::WriteBmp(image, dir + "\\" + name + ".bmp"));
        if (KeyClassOfFormat(format)) {
            const BlockKey key = KeyOfKind(KeyClassOfFormat(format));
            // The first 54 bytes, a file header of 14 and an info header of 40, are stored plain;
            // the cipher starts at the pixels.
            BlockCipher(key.low, key.high).DecipherBuffer(block.data() + 54, block.size() - 54);
        }
        ASSERT_TRUE(kit::WriteFileBytes(dir + "\\" + name + "-block.bmp", block.data(), block.size()));
        manifest << "dib " << name << "\n";
        ++written;
    }
    // A whole content read by the staged reader: its true-colour block as djpeg decodes it.
    kit::ContentSpec spec;
    spec.coding = 144;
    spec.depths = 16;
    const std::vector<uint8_t> content = kit::WriteContent(spec);
    CContentReader reader(1, 1);
    ASSERT_EQ(kit::LoadWhole(reader, content, 32, 0), kOk);
    ASSERT_TRUE(kit::WriteBmp(reader, dir + "\\content144.bmp"));
    const ContentHeader& h = reader.GetContentHeader();
    // Start of the 16-bit block: the sizes of everything stored ahead of it, with 4 bytes for each
    // palette entry. This sum suits a layout with the records before the images, which version 5
    // does not have.
    const size_t at = h.headerLength + 4 * h.paletteCount + h.thumbnailSize + h.hotSpotSize + h.media1Size +
                      h.media2Size + h.media3Size + h.auxSize + h.image8Size;
    std::vector<uint8_t> jpeg(content.begin() + std::ptrdiff_t(at),
                              content.begin() + std::ptrdiff_t(at + h.image16Size));
    const BlockKey key = KeyOfKind(KeyClassOfFormat(144));
    BlockCipher(key.low, key.high).DecipherBuffer(jpeg.data(), jpeg.size());
    ASSERT_TRUE(kit::WriteFileBytes(dir + "\\content144.jpg", jpeg.data(), jpeg.size()));
    manifest << "jpeg32 content144\n";
    // Two key classes, two codecs and three depths make 12 images, and the two DIB blocks make 14.
    // The whole content is not counted.
    EXPECT_EQ(written, 14);
}

TEST(Dib, GeometryCopiesAndPalettes) {
    BITMAPINFOHEADER h{};
    h.biWidth = 128;
    h.biHeight = 128;
    h.biBitCount = 8;
    CDib palette;
    ASSERT_EQ(palette.Create(h, nullptr, nullptr, 0), 1);
    EXPECT_EQ(palette.GetStride(), 128);
    EXPECT_EQ(palette.GetColourCount(), 256);
    // The header, the colour table and the pixels lie in one piece of memory: 40 bytes, then 256
    // entries of 4 bytes. biClrUsed was left at zero, which means the full table.
    EXPECT_EQ(palette.GetBits() - palette.GetPackedDib(), 40 + 1024);
    EXPECT_NE(palette.SetPalette(nullptr, 256), nullptr);
    EXPECT_NE(palette.GetPaletteObject(), nullptr);

    h.biWidth = 3;
    h.biHeight = 2;
    h.biBitCount = 24;
    CDib three;
    ASSERT_EQ(three.Create(h, nullptr, nullptr, 0), 1);
    // Three pixels of 3 bytes make 9, rounded up to a multiple of 4.
    EXPECT_EQ(three.GetStride(), 12);
    EXPECT_EQ(three.GetBytesPerPixel(), 3);
    // Coordinates go to the nearest pixel: -0.4 becomes column 0, while -0.6 becomes column -1,
    // outside the image, and gives null.
    EXPECT_EQ(three.GetPixelAddressD(-0.4, 0), three.GetBits());
    EXPECT_EQ(three.GetPixelAddressD(-0.6, 0), nullptr);
    EXPECT_EQ(three.SetPalette(nullptr, 0), nullptr) << "no colour table to take";
    EXPECT_EQ(three.CopyFrom(palette, POINT{0, 0}), 0) << "pixel sizes differ";

    h.biWidth = 100;
    h.biHeight = 50;
    CDib big, key;
    ASSERT_EQ(big.Create(h, nullptr, nullptr, 0), 1);
    h.biWidth = 20;
    h.biHeight = 20;
    ASSERT_EQ(key.Create(h, nullptr, nullptr, 0), 1);
    // A chequerboard: pixels with an even x + y get the key colour 1, the others 9.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) std::memset(key.GetPixelAddress(x, y), (x + y) % 2 ? 9 : 1, 3);
    const uint8_t one[3] = {1, 1, 1};
    // Pixel (x, y) of the target takes (x + 10, y + 10) of the source. So (0, 0) meets (10, 10),
    // an even sum and skipped; (1, 0) meets (11, 10), an odd sum and copied; (10, 0) would need
    // column 20, past the source's last column 19.
    ASSERT_EQ(big.CopyFromKeyed(key, POINT{-10, -10}, one), 1);
    EXPECT_EQ(big.GetPixelAddress(0, 0)[0], 0) << "key colour skipped";
    EXPECT_EQ(big.GetPixelAddress(1, 0)[0], 9);
    EXPECT_EQ(big.GetPixelAddress(10, 0)[0], 0) << "only the overlap";

    // The origin is scaled about pixel centres: (49.5 + 0.5) * 2 - 0.5 is 99.5, so the middle of
    // the image stays the middle. Plain doubling would give 99.
    big.SetOrigin(49.5, 24.5);
    ASSERT_EQ(big.Resize(200, 100), 1);
    CPointD o;
    big.GetOrigin(o);
    EXPECT_DOUBLE_EQ(o.x, 99.5);
    EXPECT_DOUBLE_EQ(o.y, 49.5);

    h.biBitCount = 12;
    // A refused Create also drops the image held before, here the resized one, so a caller cannot
    // go on with old pixels.
    EXPECT_EQ(big.Create(h, nullptr, nullptr, 0), 0);
    EXPECT_EQ(big.IsEmpty(), 1);
    h.biBitCount = 24;
    // 180000 bytes a row times 60000 rows is 10.8 billion, which a 32-bit size would wrap to a
    // much smaller number.
    h.biWidth = 60000;
    h.biHeight = 60000;
    EXPECT_EQ(big.Create(h, nullptr, nullptr, 0), 0) << "larger than any image the decoders make";
}

}  // namespace
}  // namespace kuvo::viewer
