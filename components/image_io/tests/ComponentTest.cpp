// The native formats as a client sees them: kvo_image_io found in the FileKit by the file
// manager, images and attributes exported and imported through every variant, undecoded image
// data pumped between an importer and an exporter, and the factory's class table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "object/Unknown.h"
#include "plugin/NativeClasses.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "runtime/PropertyNode.h"
#include "runtime/testing/FileManagerTest.h"

namespace kuvo {
namespace {

using testing::ScratchDir;

uint32_t Code(const char* s) {
    // The first character goes into the top byte, so "kvae" gives 0x6B766165. Going through
    // uint8_t keeps a negative char from spreading its sign over the higher bytes. The string must
    // have at least four characters.
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

class NativeFormats : public testing::FileManagerTest {
protected:
    kvIExporter* Exporter(const char* type) {
        kvIExporter* e = nullptr;
        // EXPECT is used because gtest's ASSERT macros need a function that returns void. A failed
        // lookup is therefore reported here while the caller carries on with the returned pointer.
        // The caller also has to release the object.
        EXPECT_EQ(manager_->GetExporter(Code(type), &e), kOk) << type;
        return e;
    }
    kvIImporter* Importer(const char* type) {
        kvIImporter* i = nullptr;
        EXPECT_EQ(manager_->GetImporter(Code(type), &i), kOk) << type;
        return i;
    }
};

// A 'BGRA' panorama of two hemispheres (w x 2w).
kvIImage* Panorama(int w) {
    auto* pixmap = new BufferPixmap(w, 2 * w, FourCC("BGRA"));
    // No channel wraps or clips: with w = 128 the first reaches 127 * 255 / 128 = 253 at the right
    // edge, the second 255 * 127 / 128 = 253 in the last row, and the third stays between 38 and
    // 218. The second channel runs on across both hemispheres, so swapped hemispheres would show
    // in a comparison.
    for (int y = 0; y < 2 * w; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = pixmap->GetPixelAddress(x, y);
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 127 / w);
            p[2] = uint8_t(128 + 90 * std::sin(x * 0.15) * std::cos(y * 0.1));
            p[3] = 0xFF;
        }
    }
    // The caller gets the image with a reference to release.
    return new ImageObject(pixmap, true);
}

// PSNR over the image circles of both hemispheres (JPEG exports fill what lies outside them).
double Psnr(kvIImage* a, kvIImage* b, bool* sameSize) {
    int32_t wa = 0, ha = 0, wb = 0, hb = 0;
    a->GetWidth(&wa);
    a->GetHeight(&ha);
    b->GetWidth(&wb);
    b->GetHeight(&hb);
    *sameSize = wa == wb && ha == hb;
    // Images of different size cannot be compared pixel by pixel; 0 then fails every limit used in
    // these tests, and sameSize tells the reason.
    if (!*sameSize) return 0;
    // The casts are unchecked, so both arguments must really be ImageObject instances.
    auto* pa = static_cast<ImageObject*>(a)->GetPixmap();
    auto* pb = static_cast<ImageObject*>(b)->GetPixmap();
    // For a width of 128 the circle has its centre at 63.5 and a radius of 61, a little inside the
    // hemisphere's edge.
    double sum = 0, n = 0, c = wa / 2 - 0.5, r = wa / 2 - 3;
    for (int y = 0; y < ha; ++y)
        for (int x = 0; x < wa; ++x) {
            // The remainder folds the lower hemisphere onto the upper one: with a width of 128,
            // row 200 is measured as row 72.
            double dy = (y % wa) - c, dx = x - c;
            if (dx * dx + dy * dy > r * r) continue;
            // Only the three colour channels count; a difference in the fourth byte goes
            // unnoticed.
            for (int k = 0; k < 3; ++k) {
                double d = double(pa->GetPixelAddress(x, y)[k]) - pb->GetPixelAddress(x, y)[k];
                sum += d * d;
                n += 1;
            }
        }
    // Equal pixels would mean a division by zero, so they score a fixed 99. A mean squared error
    // of 65 gives about 30 dB. At width 128 some 70000 samples are compared, and a single one off
    // by one step already lowers the result to about 96.6, so a limit of 99 demands exact
    // equality.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255 / (sum / n));
}

std::string Text(kvIIOPlugin* p, const char* key) {
    kvIProperty* node = nullptr;
    // A marker in place of the text lets the comparison in the test fail with a readable message
    // instead of reading through a null node.
    if (p->GetAttribute(Code(key), &node) != kOk) return "<missing>";
    uint64_t size = 0;
    node->GetDataSize(&size);
    std::string s(size_t(size), '\0');
    node->GetData(&s[0]);
    node->Release();
    // Going through c_str() cuts the result at the first NUL, so a terminator counted in the data
    // size does not make the comparison with a literal fail.
    return s.c_str();
}

float Float(kvIIOPlugin* p, const char* key) {
    kvIProperty* node = nullptr;
    // -999 lies far from any value the tests expect, so a missing attribute fails their tolerance
    // check.
    if (p->GetAttribute(Code(key), &node) != kOk) return -999;
    float f = 0;
    // The data size is not asked for first, so this helper is only for attributes that hold no
    // more than four bytes.
    node->GetData(&f);
    node->Release();
    return f;
}

void SetAttributes(kvIExporter* e) {
    kvIProperty* name = PropertyNodeString(FourCC("bnam"), "Harbour at dusk");
    kvIProperty* fov = PropertyNodeFloat32(FourCC("hfov"), 1.5707964f);
    // The folders and the mixed case are both part of the test: the name is expected back as
    // "waves.wav".
    kvIProperty* sound = PropertyNodeString(FourCC("fsdm"), "C:\\Users\\someone\\Sounds\\Waves.WAV");
    kvIProperty* extra = PropertyNodeUInt32(FourCC("ownr"), 4242);
    for (kvIProperty* n : {name, fov, sound, extra}) {
        // Each node is stored under the key it carries itself, so the codes are written only once,
        // above.
        uint32_t key = 0;
        n->GetKey(&key);
        ASSERT_EQ(e->SetAttribute(key, n), kOk);
        // The test gives up its reference before the file is written, so the export depends on the
        // exporter holding on to what it was given.
        n->Release();
    }
}

TEST_F(NativeFormats, EveryVariantRoundTripsThroughTheFileManager) {
    struct Case {
        const char* exporter;
        const char* importer;
        int cmpl;
        double minPsnr;
    };
    // A cmpl of -1 leaves the property unset, so the exporter's default applies. The lossless
    // cases ask for 99, which only equal pixels reach; the JPEG case accepts a mean squared error
    // of up to about 65.
    const Case cases[] = {
        {"kvae", "kvai", -1, 99},  // archive: sealed DIB
        {"kvpe", "kvpi", -1, 99},  // editable
        {"kvoe", "kvoi", -1, 99},  // distributable at quality 100: sealed DIB
        {"kvoe", "kvoi", 80, 30},  // distributable JPEG in the 16-bit section
    };
    ScratchDir dir("roundtrip");
    kvIImage* source = Panorama(128);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exporter) + " cmpl " + std::to_string(c.cmpl));
        // The cmpl value is part of the name because two cases share the kvoe exporter: they write
        // pano_kvoe-1.kvo and pano_kvoe80.kvo.
        std::string path = dir.File(std::string("pano_") + c.exporter + std::to_string(c.cmpl) + ".kvo");
        kvIExporter* e = Exporter(c.exporter);
        ASSERT_NE(e, nullptr);
        SetAttributes(e);
        if (c.cmpl >= 0) {
            uint8_t v = uint8_t(c.cmpl);
            // The property is passed as a raw byte with its size, so the int of the table has to
            // be narrowed first.
            ASSERT_EQ(e->SetProperty(FourCC("cmpl"), &v, 1), kOk);
        }
        ASSERT_EQ(e->WriteImage(source), kOk);
        ASSERT_EQ(e->ExportFile(path.c_str()), kOk);
        e->Release();

        kvIImporter* i = Importer(c.importer);
        ASSERT_NE(i, nullptr);
        ASSERT_EQ(i->OpenFile(path.c_str(), false), kOk);
        kvIImage* back = nullptr;
        ASSERT_EQ(i->GetImage(0, &back), kOk);
        ASSERT_NE(back, nullptr);
        bool sameSize = false;
        // Psnr fills sameSize, so the call has to come before the check of that flag.
        double psnr = Psnr(source, back, &sameSize);
        EXPECT_TRUE(sameSize);
        EXPECT_GE(psnr, c.minPsnr);
        back->Release();
        EXPECT_EQ(Text(i, "bnam"), "Harbour at dusk");
        EXPECT_NEAR(Float(i, "hfov"), 1.5707964f, 1e-5);
        // Only the sound file's name travels, not the folders of the machine it came from.
        EXPECT_EQ(Text(i, "fsdm"), "waves.wav");
        kvIProperty* extra = nullptr;
        ASSERT_EQ(i->GetAttribute(FourCC("ownr"), &extra), kOk) << "extension records come back";
        uint32_t v = 0;
        extra->GetData(&v);
        EXPECT_EQ(v, 4242u);
        extra->Release();
        kvIImage* preview = nullptr;
        EXPECT_EQ(i->GetPreview(&preview), kOk);
        // Success is required of GetPreview, but a null preview is tolerated here.
        if (preview) preview->Release();
        i->Close();
        i->Release();
    }
    source->Release();
}

std::string FileBytes(const std::string& path) {
    // Binary mode keeps line-end bytes as they are on Windows. A file that cannot be opened reads
    // as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the caller goes on. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The finished file takes the place of an existing one only when it is whole: one that cannot be
// replaced, or whose temporary file cannot be made, keeps its bytes, and no temporary file stays.
TEST_F(NativeFormats, AnExportReplacesTheFileOnlyWhenItIsWhole) {
    ScratchDir dir("replace");
    kvIImage* source = Panorama(64);
    const std::string old = "the panorama of yesterday";
    // Each case blocks a different step: the read-only flag the replacement of the old file, a
    // folder named like the temporary file the writing of the new one.
    const struct {
        const char* what;
        bool readOnly;
        bool partIsFolder;
        bool replaced;
    } cases[] = {
        {"a writable file", false, false, true},
        {"a read-only file", true, false, false},
        {"no place for the temporary file", false, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir.File("pano" + std::to_string(n++) + ".kvo");
        WriteBytes(path, old);
        if (c.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        // The temporary file is expected next to the target, under its name with ".part" added; a
        // folder there makes it impossible to create a file of that name.
        if (c.partIsFolder) CreateDirectoryA((path + ".part").c_str(), nullptr);
        kvIExporter* e = Exporter("kvoe");
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->WriteImage(source), kOk);
        const kvResult r = e->ExportFile(path.c_str());
        // The result is kept and judged later, so that the files are inspected after the exporter
        // has gone.
        e->Release();
        const std::string bytes = FileBytes(path);
        if (c.replaced) {
            EXPECT_EQ(r, kOk) << c.what;
            // A finished file starts with "sb" while the old text starts with "th", so two bytes
            // are enough to tell which one is there.
            EXPECT_EQ(bytes.substr(0, 2), "sb") << c.what;
        } else {
            EXPECT_TRUE(Failed(r)) << c.what;
            // Comparing inside EXPECT_TRUE keeps a whole binary file out of the failure message,
            // which gives the size instead.
            EXPECT_TRUE(bytes == old) << c.what << ": " << bytes.size() << " bytes, not the old ones";
        }
        if (c.partIsFolder) {
            // In this case the test made the .part entry itself, so its presence proves nothing
            // and it is only cleared away.
            RemoveDirectoryA((path + ".part").c_str());
        } else {
            EXPECT_EQ(GetFileAttributesA((path + ".part").c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
        }
        // Windows refuses to delete a read-only file, so the flag has to go before the scratch
        // folder can be emptied.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    source->Release();
}

TEST_F(NativeFormats, UndecodedImageDataIsPumpedBetweenFiles) {
    ScratchDir dir("raw");
    kvIImage* source = Panorama(96);
    const std::string first = dir.File("first.kva"), second = dir.File("second.kva");
    kvIExporter* e = Exporter("kvae");
    ASSERT_EQ(e->WriteImage(source), kOk);
    ASSERT_EQ(e->ExportFile(first.c_str()), kOk);
    e->Release();

    kvIImporter* i = Importer("kvai");
    ASSERT_EQ(i->OpenFile(first.c_str(), true), kOk);
    kvIExporter* copy = Exporter("kvae");
    // The copy exporter never sees a decoded image: attributes and image data both come from the
    // open importer, which must stay open until they have been handed over.
    ASSERT_EQ(manager_->CopyAttributes(i, copy), kOk);
    ASSERT_EQ(manager_->CopyImageData(i, copy), kOk);
    ASSERT_EQ(copy->ExportFile(second.c_str()), kOk);
    copy->Release();
    // An archive's data is not of a kind a distributable file takes.
    kvIExporter* dist = Exporter("kvoe");
    uint8_t byte = 0;
    // One byte is enough, because the refusal is expected for the kind code and not for the
    // content.
    EXPECT_EQ(dist->WriteRawData(&byte, 1, FourCC("kva2")), kKindMismatch);
    dist->Release();
    i->Release();

    kvIImporter* again = Importer("kvai");
    ASSERT_EQ(again->OpenFile(second.c_str(), true), kOk);
    kvIImage* back = nullptr;
    ASSERT_EQ(again->GetImage(0, &back), kOk);
    bool sameSize = false;
    // Comparing with 99.0 exactly is sound because Psnr returns that literal for equal pixels. The
    // second file must therefore match the source after an export and a raw copy.
    EXPECT_EQ(Psnr(source, back, &sameSize), 99.0);
    EXPECT_TRUE(sameSize);
    back->Release();
    again->Release();
    source->Release();
}

TEST_F(NativeFormats, DistributableDataKeepsItsSectionWhenCopied) {
    ScratchDir dir("rawdist");
    kvIImage* source = Panorama(64);
    const std::string first = dir.File("first.kvo"), second = dir.File("second.kvo");
    kvIExporter* e = Exporter("kvoe");
    ASSERT_EQ(e->WriteImage(source), kOk);
    ASSERT_EQ(e->ExportFile(first.c_str()), kOk);  // quality 100: the true-colour section only
    e->Release();
    kvIImporter* i = Importer("kvoi");
    ASSERT_EQ(i->OpenFile(first.c_str(), true), kOk);
    void* data = nullptr;
    uint32_t size = 0, kind = 0;
    ASSERT_EQ(i->GetRawDataInfo(0, &data, &size, &kind), kOk);
    // The kind code goes along with the bytes: WriteRawData takes one as well, and an exporter
    // refuses a kind its file cannot hold.
    EXPECT_EQ(kind, FourCC("kvob"));
    kvIExporter* copy = Exporter("kvoe");
    ASSERT_EQ(manager_->CopyAttributes(i, copy), kOk);
    ASSERT_EQ(manager_->CopyImageData(i, copy), kOk);
    ASSERT_EQ(copy->ExportFile(second.c_str()), kOk);
    copy->Release();
    i->Release();
    kvIImporter* again = Importer("kvoi");
    ASSERT_EQ(again->OpenFile(second.c_str(), true), kOk);
    kvIImage* back = nullptr;
    ASSERT_EQ(again->GetImage(0, &back), kOk);
    bool sameSize = false;
    EXPECT_EQ(Psnr(source, back, &sameSize), 99.0);
    EXPECT_TRUE(sameSize);
    // The copying exporter was given no image to measure, so this value can only stem from the
    // first file. For the width of 64 it is half the width less one.
    EXPECT_NEAR(Float(again, "irad"), 31.0f, 1e-4);  // the radius travels with the copied data
    back->Release();
    again->Release();
    source->Release();
}

TEST_F(NativeFormats, HotSpotRecordsComeBackAsTheyWent) {
    ScratchDir dir("spots");
    kvIImage* source = Panorama(64);
    const std::string path = dir.File("spots.kva");
    HotspotRecord rec[2];
    // The records travel as raw bytes, so padding and unset fields are cleared to give the file
    // defined content.
    std::memset(rec, 0, sizeof(rec));
    for (int i = 0; i < 2; ++i) {
        rec[i].recordSize = sizeof(HotspotRecord);
        // The two records differ in kind so that the survivor can be told: 17 is expected back as
        // 12, while the record of kind 3 is dropped for its format.
        rec[i].kind = i == 0 ? 17 : 3;
        std::strcpy(rec[i].name, "Gate;North");
        std::strcpy(rec[i].text, "see the harbour");
        rec[i].view[3] = 1.0f;
        // region 2 (top, left, bottom, right), region 1 (top, left, right, bottom), extra values
        const int32_t settings[10] = {5, 6, 9, 12, 1, 2, 30, 20, 7, 8};
        // The block is copied bytewise into the record, and the check after the import compares it
        // bytewise too, so all ten values must keep their order.
        std::memcpy(rec[i].settings, settings, sizeof(settings));
        rec[i].year = 2024;
        rec[i].month = 5;
        rec[i].day = 17;
    }
    rec[1].format = 5;  // not a format a file can hold: skipped
    kvIExporter* e = Exporter("kvae");
    kvIProperty* spts = PropertyNodeBinary(FourCC("spts"), rec, sizeof(rec));
    // The count covers both records handed over, including the one that will be skipped.
    kvIProperty* nhsp = PropertyNodeUInt32(FourCC("nhsp"), 2);
    ASSERT_EQ(e->SetAttribute(FourCC("spts"), spts), kOk);
    ASSERT_EQ(e->SetAttribute(FourCC("nhsp"), nhsp), kOk);
    spts->Release();
    nhsp->Release();
    ASSERT_EQ(e->WriteImage(source), kOk);
    ASSERT_EQ(e->ExportFile(path.c_str()), kOk);
    e->Release();
    kvIImporter* i = Importer("kvai");
    ASSERT_EQ(i->OpenFile(path.c_str(), true), kOk);
    kvIProperty* back = nullptr;
    ASSERT_EQ(i->GetAttribute(FourCC("spts"), &back), kOk);
    uint64_t size = 0;
    back->GetDataSize(&size);
    // One record's size shows that the second was left out. It must be asserted before GetData,
    // which would otherwise write past the single record below.
    ASSERT_EQ(size, sizeof(HotspotRecord));
    HotspotRecord got;
    back->GetData(&got);
    back->Release();
    EXPECT_EQ(got.kind, 12u);  // an old kind, upgraded
    // The record went in with all flags clear, so this bit was set on the way through the file.
    EXPECT_EQ(got.flags, 0x20000u);
    // The name is split at the semicolon: the part before it comes back in lower case, the part
    // after it in upper case.
    EXPECT_STREQ(got.name, "gate;NORTH");
    EXPECT_STREQ(got.text, "see the harbour");
    EXPECT_EQ(0, std::memcmp(got.settings, rec[0].settings, sizeof(got.settings)));
    // Format 0 went in and 4 comes back, so this field is not expected to survive unchanged.
    EXPECT_EQ(got.format, 4u);
    EXPECT_EQ(got.year, 2024u);
    EXPECT_EQ(got.day, 17u);
    i->Release();
    source->Release();
}

TEST_F(NativeFormats, HotSpotRegionsComeFromTheViewWindow) {
    ScratchDir dir("spot_windows");
    kvIImage* source = Panorama(128);
    const std::string path = dir.File("windows.kva");
    // No regions in the records: the window each was drawn in, looking the same way at two zooms.
    HotspotRecord rec[2];
    std::memset(rec, 0, sizeof(rec));
    for (int i = 0; i < 2; ++i) {
        rec[i].recordSize = sizeof(HotspotRecord);
        rec[i].kind = 3;
        std::strcpy(rec[i].name, "door");
        rec[i].view[0] = 20.0f;
        rec[i].view[1] = -10.0f;
        // Only the zoom differs between the two records; direction and window are the same, so any
        // difference in the results comes from it.
        rec[i].view[3] = i == 0 ? 1.0f : 2.0f;
        // The window spans 64 units one way (100 to 164) and 48 the other (50 to 98).
        const int32_t window[4] = {100, 50, 164, 98};
        std::memcpy(rec[i].window, window, sizeof(window));
    }
    kvIExporter* e = Exporter("kvae");
    kvIProperty* spts = PropertyNodeBinary(FourCC("spts"), rec, sizeof(rec));
    kvIProperty* nhsp = PropertyNodeUInt32(FourCC("nhsp"), 2);
    ASSERT_EQ(e->SetAttribute(FourCC("spts"), spts), kOk);
    ASSERT_EQ(e->SetAttribute(FourCC("nhsp"), nhsp), kOk);
    spts->Release();
    nhsp->Release();
    ASSERT_EQ(e->WriteImage(source), kOk);
    ASSERT_EQ(e->ExportFile(path.c_str()), kOk);
    e->Release();
    kvIImporter* i = Importer("kvai");
    ASSERT_EQ(i->OpenFile(path.c_str(), true), kOk);
    kvIProperty* back = nullptr;
    ASSERT_EQ(i->GetAttribute(FourCC("spts"), &back), kOk);
    uint64_t size = 0;
    back->GetDataSize(&size);
    // Both records must come back, and the size has to be right before GetData fills the array of
    // two.
    ASSERT_EQ(size, 2 * sizeof(HotspotRecord));
    HotspotRecord got[2];
    back->GetData(got);
    back->Release();
    i->Release();
    source->Release();
    // settings: region 2 top, left, bottom, right; region 1 top, left, right, bottom; centre x, y
    int32_t width[2];
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        int32_t s[10];
        std::memcpy(s, got[n].settings, sizeof(s));
        const int32_t top = s[0], left = s[1], bottom = s[2], right = s[3];
        EXPECT_LT(left, right);
        EXPECT_LT(top, bottom);
        EXPECT_GE(left, 0);
        // 128 is the width of the panorama, so the region must not run over its right edge.
        EXPECT_LE(right, 128);
        // The window shows nothing of the other hemisphere.
        for (int k = 4; k < 8; ++k) EXPECT_EQ(s[k], 0) << k;
        // The source pixel under the window's centre lies within what the window shows.
        EXPECT_GE(s[8], left);
        EXPECT_LE(s[8], right);
        EXPECT_GE(s[9], top);
        EXPECT_LE(s[9], bottom);
        // The widths are kept for the comparison of the two zooms after the loop.
        width[n] = right - left;
    }
    // Twice the zoom shows about half as much, around the same centre pixel.
    EXPECT_NEAR(double(width[1]) / width[0], 0.5, 0.15);
    // The centre does not depend on the zoom, so only a rounding step of one pixel is allowed.
    EXPECT_NEAR(int32_t(got[0].settings[8]), int32_t(got[1].settings[8]), 1);
    EXPECT_NEAR(int32_t(got[0].settings[9]), int32_t(got[1].settings[9]), 1);
}

TEST_F(NativeFormats, BubbleAndGbuImportersReadTheirFiles) {
    ScratchDir dir("bub_gbu");
    kvIImage* source = Panorama(64);
    const std::string dist = dir.File("a.kvo"), archive = dir.File("a.kva"), gbu = dir.File("a.gbu");
    for (const auto& out : {std::make_pair("kvoe", dist), std::make_pair("kvae", archive)}) {
        kvIExporter* e = Exporter(out.first);
        ASSERT_EQ(e->WriteImage(source), kOk);
        ASSERT_EQ(e->ExportFile(out.second.c_str()), kOk);
        e->Release();
    }
    // A gold file of plain DIB blocks, the form the GBU importer takes.
    CDib dib(true);
    BITMAPINFOHEADER bh{};
    bh.biWidth = 64;
    bh.biHeight = 128;
    // 24 bits give three bytes a pixel, matching the three channels filled below; the size is that
    // of a 64-wide panorama with two hemispheres.
    bh.biBitCount = 24;
    ASSERT_TRUE(dib.Create(bh, nullptr, nullptr, false));
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 3; ++k) dib.PixelAt(x, y)[k] = uint8_t(x * 4 + y * (k + 1));
    // The expected picture comes from the same bitmap that goes into the file. Psnr casts it, so
    // it has to be an ImageObject.
    kvIImage* gbuSource = ImageFromDib(dib, {});
    {
        CBubGold doc;
        // The image is set first, then the signature, and both must be in place before SaveFile
        // writes them.
        doc.SetImage(dib, nullptr);
        doc.Header().signature = kGoldSignature;
        // The document goes out of scope right after saving, so nothing of it is left when the
        // importer opens the file.
        ASSERT_EQ(doc.SaveFile(gbu.c_str(), 32, 101, 100), 1);
    }
    const struct {
        const char* importer;
        std::string path;
        kvIImage* expected;
        bool accepted;
    } cases[] = {
        {"bubi", dist, source, true},
        {"gbui", gbu, gbuSource, true},
        {"gbui", archive, nullptr, false},  // sealed archive blocks are not the GBU form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.importer) + " " + c.path);
        kvIImporter* i = Importer(c.importer);
        ASSERT_NE(i, nullptr);
        // Opening succeeds even for the file that will be refused; the verdict comes only when the
        // image is asked for.
        ASSERT_EQ(i->OpenFile(c.path.c_str(), false), kOk);
        kvIImage* back = nullptr;
        if (!c.accepted) {
            EXPECT_EQ(i->GetImage(0, &back), kFail);
            i->Release();
            continue;
        }
        ASSERT_EQ(i->GetImage(0, &back), kOk);
        bool sameSize = false;
        EXPECT_GE(Psnr(c.expected, back, &sameSize), 99);
        EXPECT_TRUE(sameSize);
        back->Release();
        i->Release();
    }
    gbuSource->Release();
    source->Release();
}

TEST_F(NativeFormats, FailedExportLeavesTheDestinationAlone) {
    ScratchDir dir("failed");
    const std::string path = dir.File("keep.kvo");
    {
        // The inner scope closes the stream, so the bytes are on file before the export is tried.
        std::ofstream f(path, std::ios::binary);
        f << "precious";
    }
    kvIExporter* e = Exporter("kvoe");
    // No WriteImage came before, so the exporter has to fail without touching the path it was
    // given.
    EXPECT_EQ(e->ExportFile(path.c_str()), kFail);  // nothing to save
    e->Release();
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function instead of a string.
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "precious");
}

TEST_F(NativeFormats, ImporterRefusesDamagedFilesAndOtherVariants) {
    ScratchDir dir("damaged");
    kvIImage* source = Panorama(64);
    const std::string path = dir.File("a.kvo");
    kvIExporter* e = Exporter("kvoe");
    ASSERT_EQ(e->WriteImage(source), kOk);
    ASSERT_EQ(e->ExportFile(path.c_str()), kOk);
    e->Release();
    source->Release();

    // An archive importer does not take a distributable file.
    kvIImporter* archive = Importer("kvai");
    // As with the damaged file below, opening reports success and the wrong variant is noticed in
    // GetImage.
    ASSERT_EQ(archive->OpenFile(path.c_str(), false), kOk);
    kvIImage* img = nullptr;
    EXPECT_EQ(archive->GetImage(0, &img), kFail);
    archive->Release();

    std::string bytes;
    {
        std::ifstream f(path, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Flips a single bit at offset 100. The length and the first bytes stay as they were, so the
    // importer cannot refuse the file by those alone.
    bytes[100] ^= 0x20;
    const std::string bad = dir.File("bad.kvo");
    {
        std::ofstream f(bad, std::ios::binary);
        f << bytes;
    }
    kvIImporter* dist = Importer("kvoi");
    ASSERT_EQ(dist->OpenFile(bad.c_str(), false), kOk);
    EXPECT_EQ(dist->GetImage(0, &img), kFail);
    int32_t count = 0;
    // The damage must block the attributes as well, not just the picture.
    EXPECT_EQ(dist->GetAttributeCount(&count), kFail);
    dist->Release();
}

TEST(NativeFactory, ClassTableAndCreation) {
    HMODULE lib = testing::LoadOrFail(testing::FileKitDir() + "\\kvo_image_io.dll");
    ASSERT_NE(lib, nullptr);
    using GetFactory = kvResult (*)(kvIObjectFactory**);
    // The factory is reached through the exported function by name, with no import library, so a
    // renamed export is caught by the null check.
    auto get = reinterpret_cast<GetFactory>(GetProcAddress(lib, "kvoGetObjectFactory"));
    ASSERT_NE(get, nullptr);
    kvIObjectFactory* factory = nullptr;
    ASSERT_EQ(get(&factory), 1);
    const ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(factory->GetClassTable(&table, &count), kOk);
    // The count must be asserted before entry 7, the last one, is read. Checking both ends also
    // pins the order of the table.
    ASSERT_EQ(count, 8u);
    EXPECT_TRUE(IsEqualGUID(table[0].classId, CLSID_ArchiveKuvoExporter));
    EXPECT_TRUE(IsEqualGUID(table[7].classId, CLSID_BubImporter));
    uint32_t bits;
    // The version is compared by its four raw bytes, so it has to match to the last bit, with no
    // rounding tolerance.
    std::memcpy(&bits, &table[0].version, 4);
    EXPECT_EQ(bits, 0x3F8D0E56u);
    std::memcpy(&bits, &table[2].version, 4);
    EXPECT_EQ(bits, 0x3F804189u);

    void* object = nullptr;
    // An interface id is passed as the class id, which no class answers to. The next call names a
    // real class with an interface it lacks, and the two failures must be told apart.
    EXPECT_EQ(factory->CreateInstance(IID_kvIImporter, IID_kvIImporter, &object), kClassNotFound);
    EXPECT_EQ(factory->CreateInstance(CLSID_BubImporter, IID_kvIExporter, &object), kNoInterface);
    ASSERT_EQ(factory->CreateInstance(CLSID_DistKuvoImporter, IID_kvIImporter, &object), kOk);
    auto* importer = static_cast<kvIImporter*>(object);
    // A count of 2 shows that CreateInstance handed over exactly one reference. Release then
    // brings it back to 1, and the final Release has to reach 0.
    EXPECT_EQ(importer->AddRef(), 2u);
    importer->Release();
    IOPluginInfo info{};
    // Both strings get a valid empty value before the call, and the test clears them afterwards,
    // as the caller owns them.
    info.name = EmptySafeArrayString();
    info.version = EmptySafeArrayString();
    ASSERT_EQ(importer->GetInfo(&info), kOk);
    EXPECT_EQ(info.type, FourCC("kvoi"));
    EXPECT_EQ(info.name.Ansi(), "Distributable Kuvo Image Importer");
    info.name.Clear();
    info.version.Clear();
    EXPECT_EQ(importer->Release(), 0u);
    // The factory's code lives in the library, so it must be released before FreeLibrary; a later
    // call would jump into unloaded memory.
    factory->Release();
    FreeLibrary(lib);
}

}  // namespace
}  // namespace kuvo
