// The bubble document: files written in each form and read back, part by part and from a
// growing stream, and damaged files refused with their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bubble/Document.h"

namespace kuvo {
namespace {

// Writes small synthetic panoramas with CBubGold::Save into a CMemFile and, in all tests but the
// stacked one, reads them back with Load into another document to compare pixels, header fields
// and attached records. Paint makes the picture and Fill builds a document around it; SamePixels
// judges the lossless codings, Psnr the JPEG ones. Writing and loading move the same file
// position, so a test rewinds after saving or restores the position after appending. The last test
// also leaves .jpg and .ppm pairs on disk for a decoder outside the program.
void Paint(CDib& image, int width, int height) {
    BITMAPINFOHEADER h{};
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    ASSERT_TRUE(image.Create(h, nullptr, nullptr, false));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.PixelAt(x, y);
            // Both ramps wrap at 256: x = 86 gives 258, stored as 2. The sine channel stays
            // between 28 and 228 and never wraps.
            p[0] = uint8_t(x * 3);
            p[1] = uint8_t(y * 2);
            p[2] = uint8_t(128 + 100 * std::sin(x * 0.1 + y * 0.05));
        }
    }
}

// Compares row by row through PixelAt, so padding between rows is left out. Sizes are checked
// first, which keeps the row reads inside both images.
bool SamePixels(const CDib& a, const CDib& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BytesPerPixel() != b.BytesPerPixel())
        return false;
    for (int y = 0; y < a.Height(); ++y) {
        if (std::memcmp(a.PixelAt(0, y), b.PixelAt(0, y), size_t(a.Width() * a.BytesPerPixel())) != 0)
            return false;
    }
    return true;
}

double Psnr(const CDib& a, const CDib& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width() * 3; ++x) {
            double d = double(a.PixelAt(0, y)[x]) - b.PixelAt(0, y)[x];
            sum += d * d;
        }
    // Equal images have no error to divide by and get 99. Otherwise the mean squared error is set
    // against the peak of 255: a mean of 65.025 gives 65025 / 65.025 = 1000, or 30 dB, the limit
    // the JPEG cases must beat.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255 / (sum / (a.Width() * a.Height() * 3)));
}

// A document with everything a file can hold.
void Fill(CBubGold& doc, const CDib& image, uint16_t signature, int segment = 0) {
    doc.SetImage(image, nullptr);
    BubbleHeader& h = doc.Header();
    h.signature = signature;
    h.segmentCode = uint8_t(segment);
    std::strcpy(h.name, "Harbour");
    h.horizontalFov = 90;
    h.startView[0] = 30.0f;
    auto spot = std::make_unique<HotSpot>();
    spot->kind = 2;
    // Load gives this name back as "door;NEXT": the text after the semicolon returns in capitals,
    // the text before it unchanged.
    spot->name = "door;next";
    spot->region1 = {4, 4, 8, 6};
    spot->SetFormat(2);
    spot->StoreFormat(3);
    doc.HotSpots().push_back(std::move(spot));
    doc.Media(0).reset(new MediaItem);
    doc.Media(0)->type = 3;
    doc.Media(0)->name = "sea.wav";
    doc.Tags().AddChild(new TagData(FourCC("ownr"), uint32_t(77)));
}

std::vector<uint8_t> Bytes(const CMemFile& f) { return {f.Data(), f.Data() + f.GetLength()}; }

struct SaveCase {
    const char* what;
    uint16_t signature;
    int version;
    int depths, coding, quality, segment;
    // Chooses the check: exact pixels when true, more than 30 dB when false. The gold JPEG case is
    // false even at quality 100, since JPEG rounding still alters pixels.
    bool lossless;
};

TEST(BubbleDocument, SavesAndLoadsEveryForm) {
    const SaveCase cases[] = {
        {"distributable sealed DIB", kBubbleSignature, 6, 32, 153, 100, 0, true},
        {"distributable v5 order", kBubbleSignature, 5, 32, 153, 100, 0, true},
        {"distributable JPEG 16-bit section", kBubbleSignature, 6, 16, 144, 85, 0, false},
        {"distributable tiled", kBubbleSignature, 6, 32, 101, 100, 3, true},
        {"archive gold", kGoldSignature, 6, 32, 156, 100, 0, true},
        {"editable gold tiled", kGoldSignature, 6, 32, 157, 100, 3, true},
        {"gold JPEG", kGoldSignature, 6, 32, 143, 100, 0, false},
    };
    CDib image(true);
    Paint(image, 300, 200);
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        CBubGold doc;
        Fill(doc, image, c.signature, c.segment);
        doc.Header().version = uint8_t(c.version);
        CMemFile file;
        ASSERT_EQ(doc.Save(file, c.depths, c.coding, c.quality), 1);
        std::vector<uint8_t> bytes = Bytes(file);
        EXPECT_EQ(bytes[0] | bytes[1] << 8, c.signature);

        CBubGold back;
        file.SeekToBegin();
        ASSERT_EQ(back.Load(file, 32, 0, kPartAll), kOk);
        EXPECT_EQ(back.MainImage().Width(), 300);
        EXPECT_EQ(back.MainImage().Height(), 200);
        EXPECT_EQ(back.MainImage().BytesPerPixel(), 3);
        if (c.lossless) {
            EXPECT_TRUE(SamePixels(back.MainImage(), image));
        } else {
            EXPECT_GT(Psnr(back.MainImage(), image), 30.0);
        }
        EXPECT_STREQ(back.Header().name, "Harbour");
        EXPECT_EQ(back.Header().horizontalFov, 90);
        EXPECT_EQ(back.Header().startView[0], 30.0f);
        EXPECT_EQ(back.Header().radius, 98u);
        EXPECT_EQ(back.Palette().size(), 256u);
        ASSERT_EQ(back.HotSpots().size(), 1u);
        EXPECT_EQ(back.HotSpots()[0]->name, "door;NEXT");
        ASSERT_TRUE(back.Media(0));
        EXPECT_EQ(back.Media(0)->name, "sea.wav");
        EXPECT_EQ(back.Header().media1Size, 256u);
        TagData* owner = back.Tags().FindChild(FourCC("ownr"), 0);
        ASSERT_NE(owner, nullptr) << "extension records travel in every form";
        uint32_t v = 0;
        owner->GetUInt32(v);
        EXPECT_EQ(v, 77u);
        EXPECT_EQ(back.LoadState(), kLoadIdle);
    }
}

TEST(BubbleDocument, GrowingStreamGivesTheSameDocumentAsOneShot) {
    CDib image(true);
    Paint(image, 120, 90);
    // Whole and tiled: segment code 3 gives one 128 x 128 tile here, 0x16 2 x 45 tiles of 64 x 2
    // (which the gold form cannot hold: written whole).
    const std::pair<int, uint16_t> forms[] = {{0, kBubbleSignature},    {0, kGoldSignature},
                                              {3, kBubbleSignature},    {3, kGoldSignature},
                                              {0x16, kBubbleSignature}, {0x16, kGoldSignature}};
    for (const auto& form : forms) {
        const int segment = form.first;
        const uint16_t signature = form.second;
        SCOPED_TRACE(segment);
        CBubGold doc;
        Fill(doc, image, signature, segment);
        CMemFile file;
        ASSERT_EQ(doc.Save(file, 32, signature == kGoldSignature ? 156 : 153, 100), 1);
        std::vector<uint8_t> bytes = Bytes(file);

        CBubGold grown;
        CMemFile growing;
        kvResult r = kMoreData;
        size_t fed = 0;
        // 997 is prime, so the cuts drift across the file's fields instead of falling at round
        // offsets. A file of 2500 bytes would arrive as 997, 997 and 506.
        const size_t step = 997;
        while (fed < bytes.size()) {
            size_t n = std::min(step, bytes.size() - fed);
            // Appending moves the position that Load reads from. It is saved before the write and
            // restored after it, so Load goes on where it stopped; otherwise it would start at the
            // end of the new data.
            uint64_t keep = growing.GetPosition();
            growing.Seek(0, CFile::end);
            growing.Write(bytes.data() + fed, unsigned(n));
            growing.Seek(int64_t(keep), CFile::begin);
            fed += n;
            r = grown.Load(growing, 32, 0, kPartAll);
            ASSERT_TRUE(r == kOk || r == kMoreData) << std::hex << r;
            // kOk alone does not end the feeding: the load state must be idle and an image present
            // as well.
            if (r == kOk && grown.LoadState() == kLoadIdle && !grown.MainImage().IsEmpty()) break;
        }
        ASSERT_EQ(r, kOk);
        EXPECT_TRUE(SamePixels(grown.MainImage(), image)) << signature;
        EXPECT_EQ(grown.HotSpots().size(), 1u);
        ASSERT_TRUE(grown.Media(0));
    }
}

TEST(BubbleDocument, HeaderOnlyThenTheRest) {
    CDib image(true);
    Paint(image, 64, 64);
    CBubGold doc;
    Fill(doc, image, kBubbleSignature);
    CMemFile file;
    ASSERT_EQ(doc.Save(file, 32, 153, 100), 1);
    file.SeekToBegin();
    CBubGold back;
    ASSERT_EQ(back.Load(file, 32, 0, kPartHeader), kOk);
    // After the header the document waits at the palette. The second Load gets neither a rewind
    // nor a new object, because it continues from this state and the current file position.
    EXPECT_EQ(back.LoadState(), kLoadPalette);
    EXPECT_TRUE(back.MainImage().IsEmpty());
    ASSERT_EQ(back.Load(file, 32, 0, kPartAll), kOk);
    EXPECT_TRUE(SamePixels(back.MainImage(), image));
}

TEST(BubbleDocument, DamagedFilesAreRefusedWithTheirCode) {
    CDib image(true);
    Paint(image, 64, 64);
    CBubGold doc;
    Fill(doc, image, kBubbleSignature);
    CMemFile file;
    ASSERT_EQ(doc.Save(file, 32, 153, 100), 1);
    const std::vector<uint8_t> good = Bytes(file);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        kvResult expected;
    };
    std::vector<Case> cases;
    // The first 300 bytes end inside the header. A cut file is not told apart from one still
    // arriving, so it gets the same kMoreData as the growing stream.
    cases.push_back({"header cut", {good.begin(), good.begin() + 300}, kMoreData});
    {
        auto b = good;
        b[50] ^= 1;
        cases.push_back({"bit flip in the header", b, kChecksumMismatch});
    }
    {
        auto b = good;
        // Byte 8 holds the version, and 7 is neither of the two written above, 5 and 6. The
        // checksum is not renewed after the change, so the version code has to win over any
        // mismatch.
        b[8] = 7;
        cases.push_back({"version", b, kUnsupportedVersion});
    }
    cases.push_back({"image cut", {good.begin(), good.end() - 100}, kMoreData});
    for (const auto& c : cases) {
        CMemFile f;
        f.Write(c.bytes.data(), unsigned(c.bytes.size()));
        f.SeekToBegin();
        CBubGold back;
        EXPECT_EQ(back.Load(f, 32, 0, kPartAll), c.expected) << c.what;
        // Holds for the cut image too: its header is whole, yet no partly read picture may show.
        EXPECT_TRUE(back.MainImage().IsEmpty()) << c.what;
    }
}

TEST(BubbleDocument, SetImageOfAStackedPanorama) {
    CDib image(true);
    Paint(image, 100, 200);
    CBubGold doc;
    doc.SetImage(image, nullptr);
    // The radius comes from the picture: half the shorter side less 2, here 100 / 2 - 2 = 48. The
    // 300 x 200 picture above gives 98 in the same way.
    EXPECT_EQ(doc.Header().radius, 48u);
    CMemFile file;
    ASSERT_EQ(doc.Save(file, kDepthAsStored, 101, 100), 1);
    EXPECT_EQ(doc.Header().stacked, 1);
    EXPECT_EQ(doc.Header().mirrored, 0xFF);
    EXPECT_EQ(doc.Header().image32Size != 0, true);
    EXPECT_EQ(doc.Header().image16Size, 0u);
}

}  // namespace
}  // namespace kuvo

#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "bubble/BlockCipher.h"

namespace kuvo {
namespace {

// The JPEG sections of written files, deciphered when keyed, with the pixels our reader gave: the
// outside check after this program decodes them with djpeg.
TEST(BubbleDocument, JpegSectionsOfWrittenFilesForTheOutsideCheck) {
    std::string dir = kuvo::testing::ExeDir() + "blocks";
    CreateDirectoryA(dir.c_str(), nullptr);
    CDib image(true);
    Paint(image, 160, 96);
    for (int code : {119, 144}) {
        CBubGold doc;
        doc.SetImage(image, nullptr);
        CMemFile file;
        ASSERT_EQ(doc.Save(file, 16, code, 80), 1);
        // Save has left the section's size in doc's own header; the block is found by counting
        // that many bytes back from the end.
        const uint32_t section = doc.Header().image16Size;
        ASSERT_GT(section, 0u);
        std::vector<uint8_t> bytes = Bytes(file);
        // Version 6 puts the images last; this file has only the 16-bit section.
        std::vector<uint8_t> block(bytes.end() - section, bytes.end());
        // Kind 0 marks a coding whose block is not enciphered, so it is used as it stands.
        if (KindOf(code) != 0) {
            BlockKey key = KeyOfKind(KindOf(code));
            BlockCipher(key.low, key.high).DecipherBuffer(block.data(), block.size());
        }
        file.SeekToBegin();
        CBubGold back;
        ASSERT_EQ(back.Load(file, 32, 0, kPartAll), kOk);
        const CDib& ours = back.MainImage();
        std::string name = dir + "\\file" + std::to_string(code);
        FILE* f = std::fopen((name + ".jpg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
        f = std::fopen((name + ".ppm").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "P6\n%d %d\n255\n", ours.Width(), ours.Height());
        // PPM lists rows from top to bottom while the DIB counts them from the bottom, so row 95
        // is written first and row 0 last.
        for (int y = ours.Height() - 1; y >= 0; --y) {
            for (int x = 0; x < ours.Width(); ++x) {
                const uint8_t* p = ours.PixelAt(x, y);
                // The DIB keeps blue first, PPM wants red first.
                const uint8_t rgb[3] = {p[2], p[1], p[0]};
                std::fwrite(rgb, 1, 3, f);
            }
        }
        std::fclose(f);
    }
}

}  // namespace
}  // namespace kuvo
