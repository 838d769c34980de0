// Photographs written by outside tools open through the file manager's importer for their
// extension with the pixels the outside decoders give: exactly for the lossless formats, within
// kJpegTolerance of djpeg for JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "FormatTestSupport.h"

namespace {

using kuvo::ComPtr;
using kuvo::FourCC;
using namespace kuvo::testing;

// Both decoders are the same JPEG library with the same settings: the pixels agree exactly.
constexpr int kJpegTolerance = 0;
// djpeg gives CMYK files as inks; ImageMagick's colours for them differ from ours by rounding.
constexpr int kCmykTolerance = 1;

// A missing attribute reads as 0, so the helper suits only attributes whose expected value is not
// 0.
uint32_t U32Attribute(kvIImporter* importer, uint32_t key) {
    ComPtr<kvIProperty> node;
    uint32_t value = 0;
    if (importer->GetAttribute(key, node.Put()) == kuvo::kOk) node->GetData(&value);
    return value;
}

TEST(FormatImport, OutsidePhotosOpenWithTheirPixels) {
    kvIFileManager* files = SuiteFileManager();
    ASSERT_TRUE(files);
    struct Case {
        const char* file;
        const char* expected;  // the outside decoder's pixels
        int tolerance;
        uint32_t fileType;
    } cases[] = {
        {"baseline.jpg", "baseline.jpg.pnm", kJpegTolerance, FourCC("jpg ")},
        {"progressive.jpg", "progressive.jpg.pnm", kJpegTolerance, FourCC("jpg ")},
        {"full_chroma.jpg", "full_chroma.jpg.pnm", kJpegTolerance, FourCC("jpg ")},
        {"gray.jpg", "gray.jpg.pnm", kJpegTolerance, FourCC("jpg ")},
        {"cmyk.jpg", "cmyk.jpg.rgba", kCmykTolerance, FourCC("jpg ")},
        {"bmp24.bmp", "bmp24.bmp.rgba", 0, FourCC("bmp ")},
        {"bmp8.bmp", "bmp8.bmp.rgba", 0, FourCC("bmp ")},
        {"bmp8_rle.bmp", "bmp8_rle.bmp.rgba", 0, FourCC("bmp ")},
        {"rgb.tif", "rgb.tif.rgba", 0, FourCC("tif ")},
        {"lzw.tif", "lzw.tif.rgba", 0, FourCC("tif ")},
        {"alpha.png", "alpha.png.rgba", 0, FourCC("png ")},
        {"palette.gif", "palette.gif.rgba", 0, FourCC("gif ")},
        {"transparent.gif", "transparent.gif.rgba", 0, FourCC("gif ")},
        {"offset_frame.gif", "offset_frame.gif.rgba", 0, FourCC("gif ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = InputDir() + c.file;
        const std::string expectedPath = InputDir() + c.expected;
        // A .pnm file states its own size, while the raw .rgba files have none and are read as 97
        // x 61, the size of the test photograph.
        const Rgba expected = std::string(c.expected).find(".pnm") != std::string::npos
                                  ? ReadPnm(expectedPath)
                                  : ReadRaw(expectedPath, 97, 61);
        // A reference file that is missing or has the wrong length gives width 0 and stops the
        // test here, before it could look like a decoding error.
        ASSERT_EQ(expected.width, 97);

        ComPtr<kvIImporter> importer;
        ASSERT_EQ(files->OpenImporter(path.c_str(), 0, importer.Put()), kuvo::kOk);
        ASSERT_EQ(importer->ParseHeader(), kuvo::kOk);
        // The size and file type are asked for after ParseHeader and before any GetImage, so the
        // header alone must supply them.
        EXPECT_EQ(U32Attribute(importer.Get(), FourCC("imgw")), 97u);
        EXPECT_EQ(U32Attribute(importer.Get(), FourCC("imgh")), 61u);
        EXPECT_EQ(U32Attribute(importer.Get(), FourCC("ftyp")), c.fileType);
        int32_t count = 0;
        EXPECT_EQ(importer->HasImage(&count), kuvo::kOk);
        EXPECT_EQ(count, 1);

        ComPtr<kvIImage> image, again;
        ASSERT_EQ(importer->GetImage(0, image.Put()), kuvo::kOk);
        ASSERT_TRUE(image);
        uint32_t format = 0;
        image->GetFormat(&format);
        EXPECT_EQ(format, FourCC("BGRA"));
        const int difference = MaxDifference(ImageRgba(image.Get()), expected);
        // MaxDifference gives -1 for a size mismatch, which would pass the upper limit below; this
        // lower limit catches it.
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, c.tolerance);
        // The image is read once and handed out by reference.
        ASSERT_EQ(importer->GetImage(0, again.Put()), kuvo::kOk);
        EXPECT_EQ(image.Get(), again.Get());
        kvIImage* none = nullptr;
        // The file holds one image, so index 1 is the first one past the end.
        EXPECT_EQ(importer->GetImage(1, &none), kuvo::kInvalidArg);

        ComPtr<kvIImage> preview;
        ASSERT_EQ(importer->GetPreview(preview.Put()), kuvo::kOk);
        // A picture that fits the preview already is its own preview.
        EXPECT_EQ(MaxDifference(ImageRgba(preview.Get()), ImageRgba(image.Get())), 0);
        // The image and the preview are still referenced when the importer closes, and are
        // released only at the end of the round.
        EXPECT_EQ(importer->Close(), kuvo::kOk);
    }
}

TEST(FormatImport, OrientationIsReportedNotApplied) {
    kvIFileManager* files = SuiteFileManager();
    ASSERT_TRUE(files);
    ComPtr<kvIImporter> importer;
    ASSERT_EQ(files->OpenImporter((InputDir() + "orientation6.jpg").c_str(), 0, importer.Put()), kuvo::kOk);
    ComPtr<kvIProperty> node;
    // The attribute is asked for with no ParseHeader call before it, so the importer has to read
    // the header by itself.
    ASSERT_EQ(importer->GetAttribute(FourCC("ornt"), node.Put()), kuvo::kOk);
    uint32_t type = 0;
    uint16_t value = 0;
    node->GetType(&type);
    // The node holds a two-byte 'ui16', so it is read into a uint16_t and not through
    // U32Attribute, which passes a four-byte variable.
    node->GetData(&value);
    EXPECT_EQ(type, FourCC("ui16"));
    EXPECT_EQ(value, 6);
    ComPtr<kvIImage> image;
    ASSERT_EQ(importer->GetImage(0, image.Put()), kuvo::kOk);
    // Stored pixels, as djpeg gives them: 97 wide, not turned to stand upright.
    EXPECT_EQ(MaxDifference(ImageRgba(image.Get()), ReadPnm(InputDir() + "orientation6.jpg.pnm")), 0);
    // A file without the block has no such attribute.
    ComPtr<kvIImporter> plain;
    ASSERT_EQ(files->OpenImporter((InputDir() + "baseline.jpg").c_str(), 0, plain.Put()), kuvo::kOk);
    kvIProperty* missing = nullptr;
    // An attribute the file lacks is an error code and not a success with value 0, which lets a
    // caller tell the two apart.
    EXPECT_EQ(plain->GetAttribute(FourCC("ornt"), &missing), kuvo::kInvalidArg);
}

TEST(FormatImport, EveryExtensionSpellingFindsItsImporter) {
    kvIFileManager* files = SuiteFileManager();
    ASSERT_TRUE(files);
    ScratchDir scratch("names");
    struct Case {
        const char* source;
        const char* name;
    } cases[] = {
        {"baseline.jpg", "PHOTO.JPG"}, {"baseline.jpg", "photo.jpeg"}, {"baseline.jpg", "photo.JPE"},
        {"rgb.tif", "scan.tiff"},      {"rgb.tif", "scan.TIF"},        {"bmp24.bmp", "shot.Bmp"},
        {"alpha.png", "logo.PNG"},     {"palette.gif", "icon.GIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy keeps the contents and changes only the name, so the extension's spelling and
        // letter case are all that differ from a file known to open.
        const std::string path = scratch.File(c.name);
        ASSERT_TRUE(CopyFileA((InputDir() + c.source).c_str(), path.c_str(), FALSE));
        Rgba pixels;
        EXPECT_EQ(ImportFile(files, path, &pixels), kuvo::kOk);
        // pixels keeps its width of 0 if the import fails, so this also shows that an image was
        // really read.
        EXPECT_EQ(pixels.width, 97);
        // A "file:" address names the same file.
        EXPECT_EQ(ImportFile(files, "file:///" + path, nullptr), kuvo::kOk);
    }
}

// An importer opened on a stream reads the same pixels as one opened on the file, and reads
// nothing before it is asked.
class MemoryStream : public kvIInputStream, public kuvo::Unknown {
public:
    explicit MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIInputStream*>(this));
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetPosition(int64_t* p) override {
        *p = int64_t(at_);
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetSize(int64_t* s) override {
        *s = int64_t(data_.size());
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin) override {
        // Only origin 0 is supported, where the offset is the new position itself. It is not
        // checked against the size; Read deals with a position past the end.
        if (origin != 0) return kuvo::kSeekUnsupported;
        at_ = size_t(offset);
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetURL(char* buffer) override {
        buffer[0] = 0;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE Read(void* buffer, uint32_t count, uint32_t* read) override {
        // Every call counts, even one that returns no bytes, so a count of 0 means the stream was
        // never read.
        ++reads;
        // The position is capped at the size before the subtraction, which would otherwise wrap
        // around: at position 12 of a 10-byte stream 0 bytes are left, and at position 8 a request
        // for 4 gives 2.
        const size_t n = std::min<size_t>(count, data_.size() - std::min(at_, data_.size()));
        std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        *read = uint32_t(n);
        // A short read, even one of 0 bytes at the end, is still a success; the caller learns of
        // it from the count alone.
        return kuvo::kOk;
    }
    int reads = 0;

private:
    std::vector<uint8_t> data_;
    size_t at_ = 0;
};

TEST(FormatImport, StreamsAreReadOnDemand) {
    kvIFileManager* files = SuiteFileManager();
    ASSERT_TRUE(files);
    const std::pair<const char*, uint32_t> cases[] = {{"progressive.jpg", FourCC("jpgi")},
                                                      {"lzw.tif", FourCC("tifi")}};
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        ComPtr<kvIImporter> importer;
        // A stream has no extension to choose by, since GetURL gives an empty name, so the
        // importer is requested by its type code.
        ASSERT_EQ(files->GetImporter(type, importer.Put()), kuvo::kOk);
        ComPtr<MemoryStream> stream(new MemoryStream(ReadBytes(InputDir() + name)));
        ASSERT_EQ(importer->Open(stream.Get(), false), kuvo::kOk);
        // Open may only keep the stream; the first Read has to wait until something is asked of
        // the importer.
        EXPECT_EQ(stream->reads, 0);
        EXPECT_EQ(importer->Open(stream.Get(), false), kuvo::kFail);  // opened already
        ComPtr<kvIImage> image;
        // No ParseHeader comes first, so GetImage must read the header on its own. The refused
        // second Open must also have left the importer usable.
        ASSERT_EQ(importer->GetImage(0, image.Put()), kuvo::kOk);
        Rgba direct;
        ASSERT_EQ(ImportFile(files, InputDir() + name, &direct), kuvo::kOk);
        // The file is opened separately through its path, so equal pixels show that the source of
        // the bytes makes no difference.
        EXPECT_EQ(MaxDifference(ImageRgba(image.Get()), direct), 0);
    }
}

}  // namespace
