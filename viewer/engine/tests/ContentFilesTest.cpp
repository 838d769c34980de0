// Every kind of file the suite's writers make, read by the staged reader whole and fed in pieces
// of 1 to 100 bytes to the threaded loader: the same image each way, the records the writer put
// in, and the mended faults of the staged load (the skipped block of version 6, a load after the
// end, pictures read as content, layouts refused).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "ContentKit.h"
#include "TestSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "bubble/Dib.h"
#include "engine/ContentLoader.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"

namespace kuvo::viewer {
namespace {

// Mean squared error in decibels between the decoded 24-bit image and the picture written.
double Psnr(const CDib& decoded, const kuvo::CDib& picture) {
    // Another size or pixel format scores 0, below the minimum of every 24-bit case, and keeps the
    // loops below from reading past a row.
    if (decoded.GetWidth() != picture.Width() || decoded.GetHeight() != picture.Height() ||
        decoded.GetBytesPerPixel() != 3) {
        return 0;
    }
    double sum = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        const uint8_t* a = decoded.GetPixelAddress(0, y);
        const uint8_t* b = picture.PixelAt(0, y);
        // Runs over the colour bytes only, three for each pixel; the padding at the end of a row
        // is left out.
        for (int x = 0; x < picture.Width() * 3; ++x) sum += (double(a[x]) - b[x]) * (double(a[x]) - b[x]);
    }
    // Identical images would divide by zero and get 99 instead. In an image of 80 by 160, a single
    // byte off by one already scores about 94, so a minimum of 99 asks for equality there, while
    // 30 allows a mean squared error of about 65.
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255 / (sum / (picture.Width() * picture.Height() * 3.0)));
}

// One content to write, the depth to ask for when reading it, and what must come out. minPsnr is
// looked at only when bytesPerPixel is 3, so the palette and 16-bit cases carry 0.
struct FileCase {
    kit::ContentSpec spec;
    int depth;
    int bytesPerPixel;  // of the image read
    double minPsnr;     // for 24-bit images; 99 lossless
};

std::vector<FileCase> Cases() {
    // Sets only what tells the cases apart. Size, records and the rest keep the defaults of
    // ContentSpec, which is why one set of expected records serves all cases.
    auto spec = [](const char* name, int version, int depths, int coding, int segment = 0) {
        kit::ContentSpec s;
        s.name = name;
        s.version = version;
        s.depths = depths;
        s.coding = coding;
        s.segment = segment;
        return s;
    };
    kit::ContentSpec stacked = spec("stacked baseline keyed", 6, 16, 143);
    stacked.width = 80;
    stacked.height = 160;
    kit::ContentSpec flat = spec("flat", 5, 32, 101);
    flat.projection = 1;
    // The depths in a spec are the blocks written, combined as bits; the number after the spec is
    // the depth asked for. A DIB block keeps its stored pixel size, so a 16-bit one gives 2 bytes,
    // while a JPEG from the 16-bit block read at depth 32 gives 3.
    return {
        {spec("sealed DIB, 32-bit block only", 6, 32, 153), 32, 3, 99},
        {spec("sealed DIB, version 5", 5, 32, 153), 32, 3, 99},
        {spec("plain DIB, three blocks, palette", 6, 8 | 16 | 32, 101), 8, 1, 0},
        {spec("plain DIB, three blocks, true colour", 6, 8 | 16 | 32, 101), 16, 2, 0},
        {spec("keyed plain DIB", 6, 16, 139), 16, 2, 0},
        {spec("baseline JPEG, palette", 6, 8 | 16, 103), 8, 1, 0},
        {spec("baseline JPEG", 6, 8 | 16, 103), 32, 3, 30},
        {spec("progressive JPEG", 6, 16, 119), 32, 3, 30},
        {spec("progressive keyed JPEG", 6, 8 | 16, 144), 32, 3, 30},
        {spec("baseline keyed JPEG, version 5", 5, 8 | 16, 147), 32, 3, 30},
        {spec("tiled progressive JPEG", 6, 16, 119, 0x44), 32, 3, 30},
        {spec("tiled plain DIB (sizes from the tiles)", 6, 32, 101, 3), 32, 3, 99},
        {spec("tiled keyed JPEG, version 5", 5, 16, 141, 0x55), 32, 3, 30},
        {spec("tiled sealed DIB", 6, 32, 153, 0x45), 32, 3, 99},
        {stacked, 32, 3, 30},
        {flat, 32, 3, 99},
    };
}

// Checks the records that the writer's default spec puts into a content. A failed ASSERT leaves
// only this helper; the calling test goes on with its next line.
void ExpectRecords(const CContentReader& r) {
    ASSERT_EQ(r.GetHotSpots().GetCount(), 2);
    // The list holds untyped items, so the casts rely on this list containing nothing but hot
    // spots, in the order they were written.
    const auto* a = static_cast<const CHotSpot*>(r.GetHotSpots().GetNodeAt(0)->item);
    const auto* b = static_cast<const CHotSpot*>(r.GetHotSpots().GetNodeAt(1)->item);
    EXPECT_EQ(a->name, "room2.kvo;MAIN");
    EXPECT_EQ(a->recordVersion, 3);
    EXPECT_EQ(a->label, "The hall");
    EXPECT_EQ(a->HitTest(POINT{20, 14}), 1);
    EXPECT_EQ(a->HitTest(POINT{10, 8}), 0) << "outside the region's mask";
    EXPECT_EQ(b->name, "Shop;Front");
    EXPECT_EQ(b->type, 1);
    EXPECT_EQ(b->flags, 0x1000u | 0xA);
    EXPECT_EQ(b->recordVersion, 4);
    EXPECT_EQ(b->HitTest(POINT{4, 5}), 1);
    EXPECT_DOUBLE_EQ(b->view[0], 90.0);
    ASSERT_EQ(b->targets.GetCount(), 1);
    EXPECT_STREQ(static_cast<const CHotSpotTarget*>(b->targets.GetHead()->item)->text, "shelf");
    ASSERT_NE(r.GetMedia(0), nullptr);
    EXPECT_EQ(r.GetMedia(0)->name, "sea.wav");
    EXPECT_EQ(r.GetMedia(0)->type, 3);
    ASSERT_NE(r.GetMedia(1), nullptr);
    EXPECT_EQ(r.GetMedia(1)->name, "Voice.VOX") << "written with its case kept";
    EXPECT_DOUBLE_EQ(r.GetMedia(1)->position[0], 12.0);
    EXPECT_DOUBLE_EQ(r.GetMedia(1)->position[1], -3.0);
    EXPECT_EQ(r.GetMedia(2), nullptr);
}

TEST(ContentFiles, EveryWrittenKindLoadsWholeAndStreamedAlike) {
    CContentReader whole(1, 1);
    CContentLoader streamed(1, 1);
    // Goes up by one with each case, from 7 to 22 for the 16 cases. It varies the pieces from case
    // to case, and its parity picks the eight cases fed in lockstep, while a failing case can
    // still be repeated exactly.
    uint32_t seed = 7;
    for (const FileCase& c : Cases()) {
        SCOPED_TRACE(c.spec.name);
        const std::vector<uint8_t> bytes = kit::WriteContent(c.spec);
        ASSERT_FALSE(bytes.empty());
        // Needed because the reader serves all cases: a load after a finished one returns kOk
        // without reading, and the previous case's image would be checked again. The loader is
        // freed at the end of each turn for the next case.
        whole.Free();
        ASSERT_EQ(kit::LoadWhole(whole, bytes, c.depth, 0), kOk);
        ASSERT_FALSE(whole.IsEmpty());
        EXPECT_EQ(whole.IsLoadComplete(), 1);
        EXPECT_EQ(whole.GetLoadState(), 0);
        EXPECT_EQ(whole.IsImagePending(), 0);
        EXPECT_EQ(whole.GetBytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(whole.GetWidth(), c.spec.width);
        EXPECT_EQ(whole.GetHeight(), c.spec.height);
        EXPECT_EQ(whole.IsLoadingTiles(), 0);
        ExpectRecords(whole);
        kuvo::CDib picture(true);
        // Paints the source picture again from the spec, so the decoded image is measured against
        // what was written and not against another decode.
        kit::PictureOf(c.spec, picture);
        if (c.bytesPerPixel == 3) {
            EXPECT_GE(Psnr(whole, picture), c.minPsnr);
        }
        const uint64_t expected = kit::Signature(whole);

        // Half of the kinds in lockstep: every piece is looked at before the next one comes.
        const kit::Download d = kit::FeedLoader(streamed, bytes, c.depth, 0, seed, 100, true, seed % 2 == 0);
        ++seed;
        EXPECT_EQ(d.exitCode, kOk);
        EXPECT_FALSE(d.stopped);
        // With pieces of at most 100 bytes, 10050 bytes need at least 101 appends, more than the
        // 100 of the division. Data handed over in one go would fail here.
        EXPECT_GT(d.appends, int(bytes.size() / 100));
        EXPECT_EQ(kit::Signature(streamed), expected) << "the same image fed in pieces";
        ExpectRecords(streamed);
        EXPECT_EQ(d.stream->IsTotalKnown(), 1);
        EXPECT_GE(d.stream->GetReserved(), bytes.size()) << "reserved once the header was there";
        streamed.Free();
    }
}

TEST(ContentFiles, OneByteAtATimeOnOneThread) {
    // Every stage is interrupted at every byte and resumed.
    for (int coding : {119, 153}) {
        kit::ContentSpec spec;
        spec.coding = coding;
        spec.depths = 16;
        spec.width = 64;
        spec.height = 48;
        const std::vector<uint8_t> bytes = kit::WriteContent(spec);
        CContentReader whole(1, 1), grown(1, 1);
        ASSERT_EQ(kit::LoadWhole(whole, bytes, 32, 0), kOk);
        CMemFile growing;
        kvResult r = kMoreData;
        int visibleBeforeEnd = 0;
        // Load has to answer kMoreData up to the last byte, even while passes of a progressive
        // block are being decoded. Unlike in the block test, a kProgressivePass would stop this
        // loop and fail the check for kOk.
        for (size_t i = 0; i < bytes.size() && r == kMoreData; ++i) {
            // The next Load goes on from where the last one stopped, so the read position has to
            // survive the append.
            const uint64_t keep = growing.GetPosition();
            growing.Seek(0, CFile::end);
            growing.Write(&bytes[i], 1);
            growing.Seek(int64_t(keep), CFile::begin);
            r = grown.Load(growing, 32, 0);
            // Counts only calls that still want data, already hold an image and stand in state 5.
            // An image seen in another state does not prove that it was shown early.
            if (r == kMoreData && !grown.IsEmpty() && grown.GetLoadState() == 5) ++visibleBeforeEnd;
        }
        EXPECT_EQ(r, kOk) << coding;
        EXPECT_EQ(kit::Signature(grown), kit::Signature(whole)) << coding;
        EXPECT_GT(visibleBeforeEnd, 0) << "the image shows while its block is still arriving";
    }
}

TEST(ContentFiles, Version6WithASkippedBlock) {
    kit::ContentSpec spec;
    spec.coding = 119;  // key class 0: the position check applies
    spec.depths = 16;
    const std::vector<uint8_t> plain = kit::WriteContent(spec);
    // The same content with 100 more bytes to pass over. If the reader left them out of its sum,
    // the position it expects at the images would be off by 100 and the load could not end with
    // kOk.
    const std::vector<uint8_t> bytes = kit::WithSkippedBlock(plain, 100);
    CContentReader reader(1, 1), reference(1, 1);
    ASSERT_EQ(kit::LoadWhole(reference, plain, 32, 0), kOk);
    ASSERT_EQ(kit::LoadWhole(reader, bytes, 32, 0), kOk) << "the skipped block counts before the images";
    EXPECT_EQ(kit::Signature(reader), kit::Signature(reference));
    ExpectRecords(reader);
}

TEST(ContentFiles, ALoadAfterTheEndKeepsTheImage) {
    kit::ContentSpec spec;
    // The two versions end differently: version 5 has its records behind the image, version 6
    // ahead of it. Both endings must leave the reader marked as complete.
    for (int version : {5, 6}) {
        spec.version = version;
        std::vector<uint8_t> bytes = kit::WriteContent(spec);
        CContentReader reader(1, 1);
        std::vector<uint8_t> copy(bytes);
        copy.insert(copy.end(), 3000, 0x11);  // a block pushed after the end
        CMemFile file(copy.data(), unsigned(copy.size()));
        ASSERT_EQ(reader.Load(file, 32, 0), kOk);
        const uint64_t image = kit::Signature(reader);
        // Taken after the first load, which has to stop ahead of the 3000 extra bytes. A second
        // load that began afresh would take those bytes for a header and move the position.
        const uint64_t position = file.GetPosition();
        EXPECT_EQ(reader.Load(file, 32, 0), kOk) << version;
        EXPECT_FALSE(reader.IsEmpty());
        EXPECT_EQ(kit::Signature(reader), image);
        EXPECT_EQ(file.GetPosition(), position) << "nothing read";
        ExpectRecords(reader);
        reader.Free();
        EXPECT_EQ(reader.IsLoadComplete(), 0) << "only Free makes the reader read again";
    }
}

TEST(ContentFiles, RefusalsAndFailures) {
    kit::ContentSpec spec;
    spec.coding = 119;
    spec.depths = 8 | 16;
    const std::vector<uint8_t> good = kit::WriteContent(spec);
    ContentHeader h;
    // Only the base part of ContentHeader has the layout of the file, so the copy goes there and
    // nowhere else in the object.
    std::memcpy(static_cast<BubbleHeaderFields*>(&h), good.data(), kContentHeaderSize);
    const size_t palette = h.headerLength;
    // Each damage works on its own copy of the good content. The expected result holds for reader
    // and loader alike, but imageKept is about the reader alone: the loader must end up empty in
    // every case.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int depth;
        kvResult expected;
        bool imageKept;
    };
    // Damage to the header is followed by a new checksum, so that the load fails for the reason
    // under test and not over the checksum. The palette lies behind the header, so zeroing it
    // needs no such repair.
    const Case cases[] = {
        {"no image blocks",
         [](std::vector<uint8_t>& b) {
             std::memset(&b[28], 0, 12);
             kit::FixChecksum(b);
         },
         32, kWinUnexpected, false},
        {"palette of zeros", [&](std::vector<uint8_t>& b) { std::memset(&b[palette], 0, 1024); }, 32,
         kIOError, false},
        {"palette above 256 entries",
         [](std::vector<uint8_t>& b) {
             // The upper byte of a little-endian count: 256 is stored as 00 01, and a 2 in this
             // place makes it 0x0200.
             b[21] = 2;  // 512 entries
             kit::FixChecksum(b);
         },
         32, kWinFail, false},
        {"image block one byte longer than its JPEG data",
         [](std::vector<uint8_t>& b) {
             // The true-colour block grows by a byte inserted behind it: the decoder ends a byte
             // short of where the header says the block ends.
             ContentHeader x;
             std::memcpy(static_cast<BubbleHeaderFields*>(&x), b.data(), kContentHeaderSize);
             // The end of the 16-bit block. The third media block and the auxiliary block are not
             // in the sum, so it holds only while both are empty.
             const size_t end = x.headerLength + 4 * x.paletteCount + x.thumbnailSize + x.hotSpotSize +
                                x.media1Size + x.media2Size + x.image8Size + x.image16Size;
             // The insertion uses the end worked out from the old size, so the size is raised only
             // afterwards. Whatever follows the block moves along by one byte, which keeps the
             // other sizes true.
             b.insert(b.begin() + std::ptrdiff_t(end), 0);
             ++x.image16Size;
             std::memcpy(b.data(), x.Bytes(), kContentHeaderSize);
             kit::FixChecksum(b);
         },
         32, kLayoutRefused, true},
        {"hot-spot count beyond its block",
         [](std::vector<uint8_t>& b) {
             // The header now claims 200 hot spots, while the block still holds the two written.
             b[372] = 200;
             kit::FixChecksum(b);
         },
         32, kWinFail, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        CContentReader reader(1, 1);
        EXPECT_EQ(kit::LoadWhole(reader, bytes, c.depth, 0), c.expected);
        // With the refused layout the image is there already, since the mismatch shows only once
        // its block has been decoded. The other faults stop the load before there is an image.
        EXPECT_EQ(reader.IsEmpty(), c.imageKept ? 0 : 1);
        CContentLoader loader(1, 1);
        const kit::Download d = kit::FeedLoader(loader, bytes, c.depth, 0, 3, 100, false);
        EXPECT_EQ(d.exitCode, c.expected);
        // Refused means the layout alone; the other failures are told by the exit code.
        EXPECT_EQ(loader.IsRefused(), c.expected == kLayoutRefused ? 1 : 0);
        EXPECT_EQ(loader.IsEmpty(), 1) << "a refused content counts as not loaded";
    }
}

TEST(ContentFiles, DepthChoosesTheBlock) {
    kit::ContentSpec spec;
    spec.coding = 101;
    spec.depths = 8 | 16 | 32;
    const std::vector<uint8_t> bytes = kit::WriteContent(spec);
    // The depth asked for and the bytes per pixel expected. Only 8 takes the palette block; 32
    // still gives 2 bytes, as the 16-bit block goes before the 32-bit one when both exist, and the
    // odd depth 2 is served the same way.
    const std::pair<int, int> depths[] = {{8, 1}, {16, 2}, {32, 2}, {2, 2}};
    for (const auto& d : depths) {
        CContentReader reader(1, 1);
        ASSERT_EQ(kit::LoadWhole(reader, bytes, d.first, 0), kOk) << d.first;
        EXPECT_EQ(reader.GetBytesPerPixel(), d.second) << d.first;
    }
    spec.depths = 8 | 32;  // no 16-bit block: the 32-bit one serves true colour
    CContentReader reader(1, 1);
    ASSERT_EQ(kit::LoadWhole(reader, kit::WriteContent(spec), 32, 0), kOk);
    EXPECT_EQ(reader.GetBytesPerPixel(), 3);
}

TEST(ContentFiles, Version5RecordsArriveAfterTheImage) {
    kit::ContentSpec spec;
    spec.version = 5;
    spec.coding = 119;
    spec.depths = 16;
    std::vector<uint8_t> bytes = kit::WriteContent(spec);
    CContentReader reader(1, 1);
    // Version 5 has its records last, so taking 300 bytes off the end cuts them and leaves the
    // image block whole. Smaller default records could let the cut reach into the image.
    std::vector<uint8_t> part(bytes.begin(), bytes.end() - 300);  // the records are cut
    CMemFile file(part.data(), unsigned(part.size()));
    // Missing records are a wait and not a failure, and the finished image can be used meanwhile.
    EXPECT_EQ(reader.Load(file, 32, 0), kMoreData);
    EXPECT_FALSE(reader.IsEmpty());
    EXPECT_EQ(reader.IsImagePending(), 0);
    // The image block is read in state 5, so 7 or more shows that the reader has moved on to what
    // follows it.
    EXPECT_GE(reader.GetLoadState(), 7);
}

TEST(ContentFiles, PicturesReadAsContent) {
    // A plain JPEG picture with bytes after its end marker, read with the picture preset, and the
    // same picture streamed with an unknown length.
    kuvo::CDib picture(true);
    kit::PaintPicture(picture, 90, 60);
    CMemFile jpeg;
    BubbleEncoder encoder(kCodecJpegProgressive, 0);
    ASSERT_EQ(encoder.Encode(jpeg, picture.PackedDib(), 85), 1);
    std::vector<uint8_t> bytes(jpeg.Data(), jpeg.Data() + jpeg.GetLength());
    bytes.insert(bytes.end(), {0, 0, 0x13, 0x37});

    CContentReader file(1, 1);
    // The length includes the four bytes behind the end marker. In a content, an image block
    // longer than its JPEG data is refused; in a picture such bytes must be accepted.
    file.PresetPicture(uint32_t(bytes.size()));
    EXPECT_EQ(kit::LoadWhole(file, bytes, 32, 0), kOk);
    ASSERT_EQ(file.GetWidth(), 90);
    EXPECT_EQ(file.GetContentHeader().projection, 1);
    EXPECT_GT(Psnr(file, picture), 30);

    CContentLoader stream(1, 1);
    CLockedMemFile download;
    // The largest 32-bit value stands for a length not known. The preset comes before the worker
    // is started, as a bare JPEG has no content header for the worker to read.
    stream.PresetPicture(0xFFFFFFFFu);
    stream.StartWorker(&download, 32, 1);
    for (size_t i = 0; i < bytes.size(); i += 50) {
        download.Append(bytes.data() + i, unsigned(std::min<size_t>(50, bytes.size() - i)));
    }
    // No end of data is signalled, so the worker has to finish by itself at the end of the JPEG.
    // The wait is bounded: after 5000 sleeps the exit code still says running and the next check
    // fails, where an open wait would hang the test run.
    for (int i = 0; i < 5000 && stream.WorkerExitCode() == kWorkerRunning; ++i) Sleep(1);
    EXPECT_EQ(stream.WorkerExitCode(), kOk) << "a streamed picture is not refused";
    EXPECT_EQ(kit::Signature(stream), kit::Signature(file));
}

TEST(ContentFiles, TheExporterComponentsFilesLoad) {
    // The distributable exporter as a client uses it: lossless (a sealed DIB in the 32-bit block
    // only) and JPEG (keyed, in the 16-bit block).
    HMODULE module = testing::LoadOrFail(testing::CommonKuvoDir() + "\\kvo_file_manager.dll");
    ASSERT_NE(module, nullptr);
    auto get = reinterpret_cast<kvoGetFileManagerFn>(GetProcAddress(module, "kvoGetFileManager"));
    kvIFileManager* manager = nullptr;
    ASSERT_EQ(get(&manager), 1);
    testing::ScratchDir dir("exporter_files");
    // -1 leaves the compression property unset, which gives the lossless file; 80 is handed over
    // as the JPEG quality.
    for (int quality : {-1, 80}) {
        SCOPED_TRACE(quality);
        kvIExporter* e = nullptr;
        ASSERT_EQ(manager->GetExporter(FourCC("kvoe"), &e), kOk);
        auto* pixmap = new BufferPixmap(64, 128, FourCC("BGRA"));
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t* p = pixmap->GetPixelAddress(x, y);
                // Bytes in the order blue, green, red, alpha. x * 4 reaches 252 and y * 2 reaches
                // 254, so neither ramp wraps within the picture, and alpha is opaque throughout.
                p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 2), p[2] = uint8_t(x ^ y), p[3] = 0xFF;
            }
        kvIImage* image = new ImageObject(pixmap, true);
        ASSERT_EQ(e->WriteImage(image), kOk);
        if (quality > 0) {
            // The property is a 4-byte little-endian integer, so a quality below 256 fits in the
            // first byte.
            const uint8_t percent[4] = {uint8_t(quality), 0, 0, 0};
            e->SetProperty(FourCC("cmpl"), percent, 4);
        }
        const std::string path = dir.File("out.kvo");
        ASSERT_EQ(e->ExportFile(path.c_str()), kOk);
        e->Release();
        image->Release();
        CContentReader reader(1, 1);
        ASSERT_EQ(reader.LoadFile(path.c_str(), 32, 0), kOk);
        EXPECT_EQ(reader.GetWidth(), 64);
        EXPECT_EQ(reader.GetHeight(), 128);
        EXPECT_EQ(reader.GetContentHeader().stacked, 1);
        // Both sides are truth values: without a quality the 16-bit block must be absent, and with
        // 80 it must be there.
        EXPECT_EQ(reader.GetContentHeader().image16Size == 0, quality < 0);
    }
    // The manager's code lives in the module, so it is released before the library is unloaded;
    // the other way round, the call would jump into unmapped memory.
    manager->Release();
    FreeLibrary(module);
}

}  // namespace
}  // namespace kuvo::viewer

namespace kuvo::viewer {
namespace {

TEST(ContentFiles, ContentWithoutAPalette) {
    kit::ContentSpec spec;
    spec.coding = 119;
    spec.depths = 16;
    std::vector<uint8_t> bytes = kit::WriteContent(spec);
    ContentHeader h;
    std::memcpy(static_cast<BubbleHeaderFields*>(&h), bytes.data(), kContentHeaderSize);
    // The palette bytes go first, while the header copy still has their count. The count is then
    // set to zero and the header written back with a new checksum, so that sizes and data agree
    // again.
    bytes.erase(bytes.begin() + h.headerLength, bytes.begin() + h.headerLength + 4 * h.paletteCount);
    h.paletteCount = 0;
    std::memcpy(bytes.data(), h.Bytes(), kContentHeaderSize);
    kit::FixChecksum(bytes);
    CContentReader reader(1, 1);
    ASSERT_EQ(kit::LoadWhole(reader, bytes, 32, 0), kOk);
    EXPECT_EQ(reader.HasPalette(), 0) << "no palette in the content";
    EXPECT_EQ(reader.GetBytesPerPixel(), 3);
    // Depth 8 without a palette: the JPEG decoder chooses the colours of the palette image.
    CContentReader eight(1, 1);
    ASSERT_EQ(kit::LoadWhole(eight, bytes, 8, 0), kOk);
    EXPECT_EQ(eight.GetBytesPerPixel(), 1);
    EXPECT_NE(eight.GetPaletteObject(), nullptr);
}

}  // namespace
}  // namespace kuvo::viewer
