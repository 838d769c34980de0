// Files the exporters write open again in our importers with the pixels they were given, and
// are left in out\ with a manifest for the outside check (check_exports.sh): ImageMagick reads
// the same pixels and sizes, and a JPEG's quantisation tables are cjpeg's at the quality 'cmpl'.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "FormatTestSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"

namespace {

using kuvo::ComPtr;
using kuvo::FourCC;
using namespace kuvo::testing;

// The manifest is emptied once before the first test of the fixture, and each test then appends
// its own lines through Note. A run of a single test therefore leaves a manifest that lists only
// that test's files.
class FormatExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This also fails when the folder is there from an earlier run, so the result is not
        // tested.
        CreateDirectoryA(OutputDir().c_str(), nullptr);
        // The temporary stream closes at the end of the statement and leaves an empty file for
        // Note to append to.
        std::ofstream(OutputDir() + "manifest.txt", std::ios::trunc);
    }
    // One line for the outside check.
    static void Note(const std::string& line) {
        // Opening and closing the file for each line keeps the lines already noted on disk when a
        // later assertion ends the test.
        std::ofstream(OutputDir() + "manifest.txt", std::ios::app) << line << "\n";
    }
    static Rgba Opaque(Rgba pixels) {
        // Alpha is the fourth byte of a pixel, so the loop visits bytes 3, 7, 11 and so on. The
        // pixels were passed by value, which leaves the caller's image as it was.
        for (size_t i = 3; i < pixels.bytes.size(); i += 4) pixels.bytes[i] = 255;
        return pixels;
    }
    static bool WritePpm(const std::string& path, const Rgba& pixels) {
        std::string head =
            "P6\n" + std::to_string(pixels.width) + " " + std::to_string(pixels.height) + "\n255\n";
        std::vector<uint8_t> bytes(head.begin(), head.end());
        // Three of every four bytes are copied, since a PPM has no alpha: a 97 x 61 image gives
        // 17751 bytes after the header.
        for (size_t i = 0; i < pixels.bytes.size(); i += 4)
            bytes.insert(bytes.end(), pixels.bytes.begin() + long(i), pixels.bytes.begin() + long(i) + 3);
        return WriteBytes(path, bytes);
    }
    // GoogleTest builds a new fixture object for each test, but they all borrow the one shared
    // manager, so no test releases it.
    kvIFileManager* files_ = SuiteFileManager();
};

TEST_F(FormatExport, LosslessFilesKeepTheirPixels) {
    ASSERT_TRUE(files_);
    Rgba translucent, palette;
    ASSERT_EQ(ImportFile(files_, InputDir() + "alpha.png", &translucent), kuvo::kOk);
    ASSERT_EQ(ImportFile(files_, InputDir() + "palette.gif", &palette), kuvo::kOk);
    struct Case {
        const char* file;
        // Refers to one of the two images above, which outlive the table.
        const Rgba& source;
        Rgba expected;  // what a reader must find: BMP and GIF keep no transparency
    } cases[] = {
        {"export.png", translucent, translucent},
        {"export.tif", translucent, translucent},
        {"export.bmp", translucent, Opaque(translucent)},
        {"export.gif", palette, palette},
        {"opaque.png", palette, palette},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = OutputDir() + c.file;
        ComPtr<kvIImage> image(NewImage(c.source));
        ASSERT_EQ(ExportFile(files_, path, image.Get()), kuvo::kOk);
        Rgba back;
        ASSERT_EQ(ImportFile(files_, path, &back), kuvo::kOk);
        // Comparing with exactly 0 checks the size too, because MaxDifference gives -1 for images
        // of different sizes.
        EXPECT_EQ(MaxDifference(back, c.expected), 0);
        // The expected pixels are written, not the ones read back, so the outside check does not
        // depend on our importers.
        ASSERT_TRUE(WriteRaw(path + ".rgba", c.expected));
        Note(std::string("pixels ") + c.file + " " + std::to_string(c.expected.width) + " " +
             std::to_string(c.expected.height));
    }
}

TEST_F(FormatExport, JpegQualityFollowsTheQualityByte) {
    ASSERT_TRUE(files_);
    Rgba photo;
    ASSERT_EQ(ImportFile(files_, InputDir() + "bmp24.bmp", &photo), kuvo::kOk);
    ASSERT_TRUE(WritePpm(OutputDir() + "source.ppm", photo));
    ComPtr<kvIImage> image(NewImage(photo));
    // The exporter plug-ins send trunc(level x 8.333333) for the levels 1 to 12; -1: no byte (75).
    size_t previous = 0;
    // By that formula the levels 1, 3, 10 and 12 give 8, 24, 83 and 99, while level 6 gives 49, so
    // 50 is a value of its own. The list must stay in rising order for the size comparison below.
    for (int quality : {8, 24, 50, 83, 99}) {
        SCOPED_TRACE(quality);
        const std::string name = "export_q" + std::to_string(quality) + ".jpg";
        ASSERT_EQ(ExportFile(files_, OutputDir() + name, image.Get(), quality), kuvo::kOk);
        const size_t size = ReadBytes(OutputDir() + name).size();
        // A strictly larger file at each step shows that the quality byte reaches the encoder; if
        // it were ignored, the sizes would be equal. With previous at 0, the first round only asks
        // for a file that is not empty.
        EXPECT_GT(size, previous);
        previous = size;
        Rgba back;
        ASSERT_EQ(ImportFile(files_, OutputDir() + name, &back), kuvo::kOk);
        // Only the width is compared, since JPEG does not give back the exact pixels.
        EXPECT_EQ(back.width, photo.width);
        Note("quality " + name + " " + std::to_string(quality));
    }
    // Without the last argument quality is -1, and ExportFile then sets no 'cmpl' property at all.
    ASSERT_EQ(ExportFile(files_, OutputDir() + "export_default.jpeg", image.Get()), kuvo::kOk);
    Note("quality export_default.jpeg 75");
    // Values above 100 are the best quality.
    ASSERT_EQ(ExportFile(files_, OutputDir() + "export_q255.jpg", image.Get(), 255), kuvo::kOk);
    // The byte sent was 255, but the manifest asks for the tables of quality 100.
    Note("quality export_q255.jpg 100");
}

TEST_F(FormatExport, TiffTakesEveryImageAsAPage) {
    ASSERT_TRUE(files_);
    Rgba photo, small;
    ASSERT_EQ(ImportFile(files_, InputDir() + "alpha.png", &photo), kuvo::kOk);
    ASSERT_EQ(ImportFile(files_, InputDir() + "offset_frame.gif", &small), kuvo::kOk);
    ComPtr<kvIExporter> exporter;
    const std::string path = OutputDir() + "pages.tif";
    ASSERT_EQ(files_->GetExporterForFile(path.c_str(), exporter.Put()), kuvo::kOk);
    ComPtr<kvIImage> first(NewImage(photo)), second(NewImage(small));
    // The exporter collects the images in the order of these calls, and ExportFile then writes
    // them all to one file.
    ASSERT_EQ(exporter->WriteImage(first.Get()), kuvo::kOk);
    ASSERT_EQ(exporter->WriteImage(second.Get()), kuvo::kOk);
    ASSERT_EQ(exporter->ExportFile(path.c_str()), kuvo::kOk);
    Note("pages pages.tif 97x61 97x61");

    ComPtr<kvIImporter> importer;
    ASSERT_EQ(files_->OpenImporter(path.c_str(), 0, importer.Put()), kuvo::kOk);
    int32_t count = 0;
    ASSERT_EQ(importer->HasImage(&count), kuvo::kOk);
    EXPECT_EQ(count, 2);
    ComPtr<kvIImage> page;
    // Indexes start at 0, so this is the second image given. Comparing it with small would show
    // pages that were swapped or a first page written twice.
    ASSERT_EQ(importer->GetImage(1, page.Put()), kuvo::kOk);
    EXPECT_EQ(MaxDifference(ImageRgba(page.Get()), small), 0);
}

TEST_F(FormatExport, ImagesOfOtherFormatsAreConverted) {
    ASSERT_TRUE(files_);
    // A 24-bit image (blue, green, red bytes) of a known pattern.
    auto* pixmap = new kuvo::BufferPixmap(33, 17, kuvo::kFormat24BG, false);
    Rgba expected;
    expected.width = 33;
    expected.height = 17;
    for (int y = 0; y < 17; ++y) {
        // The pixmap is asked where each row starts, so the test relies on neither the row order
        // nor any padding after the 99 bytes of a row.
        uint8_t* p = pixmap->GetPixelAddress(0, y);
        for (int x = 0; x < 33; ++x) {
            // Each channel has its own formula, so swapped channels or swapped axes change the
            // pixels. The corner x = 32, y = 16 gives red 224, green 208 and blue 48, and no value
            // in the pattern goes past 255.
            const uint8_t rgb[3] = {uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y)};
            p[3 * x] = rgb[2];
            p[3 * x + 1] = rgb[1];
            p[3 * x + 2] = rgb[0];
            // The source has no alpha, so a reader must find every pixel opaque.
            expected.bytes.insert(expected.bytes.end(), {rgb[0], rgb[1], rgb[2], 255});
        }
    }
    ComPtr<kvIImage> image(new kuvo::ImageObject(pixmap, true));
    for (const char* name : {"from24.png", "from24.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ExportFile(files_, OutputDir() + name, image.Get()), kuvo::kOk);
        Rgba back;
        ASSERT_EQ(ImportFile(files_, OutputDir() + name, &back), kuvo::kOk);
        EXPECT_EQ(MaxDifference(back, expected), 0);
    }
}

// An output stream that keeps what it is given.
class MemoryOutput : public kvIOutputStream, public kuvo::Unknown {
public:
    // The class has two bases, and the cast decides that the address of the stream base is the one
    // registered for the identity interface.
    MemoryOutput() { RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIOutputStream*>(this)); }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetPosition(int64_t* p) override {
        *p = int64_t(bytes.size());
        return kuvo::kOk;
    }
    // Bytes are only ever appended and Seek is refused, so the position is always the size.
    kvResult STDMETHODCALLTYPE GetSize(int64_t* s) override { return GetPosition(s); }
    kvResult STDMETHODCALLTYPE Seek(int64_t, uint32_t) override { return kuvo::kSeekUnsupported; }
    kvResult STDMETHODCALLTYPE GetURL(char* buffer) override {
        buffer[0] = 0;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE Write(const void* data, uint32_t count, uint32_t* written) override {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(data),
                     static_cast<const uint8_t*>(data) + count);
        *written = count;
        return kuvo::kOk;
    }
    std::vector<uint8_t> bytes;
};

TEST_F(FormatExport, FailedExportsLeaveTheDestinationAlone) {
    ASSERT_TRUE(files_);
    ScratchDir scratch("export");
    const std::string kept = scratch.File("kept.png");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    ASSERT_TRUE(WriteBytes(kept, old));
    ComPtr<kvIExporter> exporter;
    ASSERT_EQ(files_->GetExporterForFile(kept.c_str(), exporter.Put()), kuvo::kOk);
    // A null image and an empty one are refused with different codes, and neither counts as given:
    // the ExportFile call that follows still finds nothing to write.
    EXPECT_EQ(exporter->WriteImage(nullptr), kuvo::kNullPointer);
    ComPtr<kvIImage> empty(new kuvo::ImageObject(new kuvo::BufferPixmap(), true));
    EXPECT_EQ(exporter->WriteImage(empty.Get()), kuvo::kInvalidArg);
    // No image given: nothing is written.
    EXPECT_EQ(exporter->ExportFile(kept.c_str()), kuvo::kFail);
    // The three old bytes must still be there, so the exporter may not open and truncate the
    // destination before it knows it has an image.
    EXPECT_EQ(ReadBytes(kept), old);
    EXPECT_EQ(exporter->WriteRawData("x", 1, FourCC("kvj0")), kuvo::kNoInterface);

    Rgba photo;
    ASSERT_EQ(ImportFile(files_, InputDir() + "baseline.jpg", &photo), kuvo::kOk);
    ComPtr<kvIImage> image(NewImage(photo));
    EXPECT_EQ(ExportFile(files_, scratch.File("no\\such\\folder\\x.jpg"), image.Get()), kuvo::kIOError);
    // Written to a stream: the same bytes as to a file.
    ComPtr<kvIExporter> jpeg;
    ASSERT_EQ(files_->GetExporterForFile("x.jpg", jpeg.Put()), kuvo::kOk);
    ASSERT_EQ(jpeg->WriteImage(image.Get()), kuvo::kOk);
    // Held as MemoryOutput and not as the interface, so that the test can read bytes once the
    // export is done.
    ComPtr<MemoryOutput> stream(new MemoryOutput());
    ASSERT_EQ(jpeg->Export(stream.Get()), kuvo::kOk);
    // The same exporter writes a second time with no new WriteImage, so Export must not use up the
    // image it was given.
    ASSERT_EQ(jpeg->ExportFile(scratch.File("x.jpg").c_str()), kuvo::kOk);
    EXPECT_EQ(stream->bytes, ReadBytes(scratch.File("x.jpg")));
}

TEST_F(FormatExport, PreviewsFitTheirSquare) {
    ASSERT_TRUE(files_);
    // Larger pictures of the photograph, written by our exporters.
    Rgba photo;
    ASSERT_EQ(ImportFile(files_, InputDir() + "bmp24.bmp", &photo), kuvo::kOk);
    Rgba big;
    // The factors 6 and 3 differ, so the picture is 582 x 183 and its proportions are not those of
    // the 97 x 61 photograph.
    big.width = 97 * 6;
    big.height = 61 * 3;
    big.bytes.resize(size_t(big.width) * big.height * 4);
    // Each pixel is taken from the source at (x / 6, y / 3), rounded down. The last one, (581,
    // 182), comes from (96, 60), the last pixel of the photograph.
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            std::memcpy(&big.bytes[(size_t(y) * big.width + x) * 4],
                        &photo.bytes[(size_t(y / 3) * 97 + x / 6) * 4], 4);
    ComPtr<kvIImage> image(NewImage(big));
    ScratchDir scratch("preview");
    for (const char* name : {"big.jpg", "big.png"}) {
        SCOPED_TRACE(name);
        // The quality goes to both exporters, and ExportFile returns a failed SetProperty, so the
        // PNG exporter has to accept 'cmpl' as well.
        ASSERT_EQ(ExportFile(files_, scratch.File(name), image.Get(), 95), kuvo::kOk);
        ComPtr<kvIImporter> importer;
        ASSERT_EQ(files_->OpenImporter(scratch.File(name).c_str(), 0, importer.Put()), kuvo::kOk);
        ComPtr<kvIImage> preview;
        ASSERT_EQ(importer->GetPreview(preview.Put()), kuvo::kOk);
        int32_t w = 0, h = 0;
        preview->GetWidth(&w);
        preview->GetHeight(&h);
        // The longer side fills the square, and the height follows as 183 x 128 / 582 = 40.2,
        // which gives 40.
        EXPECT_EQ(w, 128);
        EXPECT_EQ(h, 40);  // 582 x 183 kept in proportion
    }
}

}  // namespace
