// The QuickTime panorama components as clients see them: kvo_qtpano_io found in the FileKit by
// the file manager, faces and view settings exported and imported again, the exporter's and
// importer's refusals, and the use the cube-face exporter plug-in and the QuickTime panorama
// loader make of them.
#include <gtest/gtest.h>

#include "QTPanoClasses.h"
#include "QTPanoFixture.h"
#include "TestSupport.h"
#include "basic/stream/input/MemoryInputStream.h"
#include "runtime/Managers.h"
#include "runtime/PropertyNode.h"
#include "runtime/StreamAdapter.h"
#include "runtime/testing/FileManagerTest.h"

namespace kuvo {
namespace {

using namespace qtpanotest;
using testing::ScratchDir;

// Tests drive the two components only through their interfaces and compare result codes, file
// bytes, attributes or decoded pixels with what went in. An exporter collects six faces, a
// compression and view attributes and writes the movie when told to export; an importer is opened
// on that movie and asked for the faces and attributes again. Each painted face differs from the
// next, so a PSNR threshold checks both picture quality and place. Movies go to the fixture's
// scratch folder, except where a stream with a byte limit takes the output to provoke write
// errors.
constexpr double kPi = 3.14159265358979323846;

class QTPano : public testing::FileManagerTest {
protected:
    // The exporter is chosen by the file name's extension. A failed lookup is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value, so callers must be
    // ready for a null pointer.
    ComPtr<kvIExporter> Exporter() {
        ComPtr<kvIExporter> e;
        EXPECT_EQ(manager_->GetExporterForFile("pano.mov", e.Put()), kOk);
        return e;
    }
    // Asked for by type code rather than by path, so the importer comes back unopened and a test
    // can look at its state before OpenFile.
    ComPtr<kvIImporter> Importer() {
        ComPtr<kvIImporter> i;
        EXPECT_EQ(manager_->GetImporter(FourCC("movi"), i.Put()), kOk);
        return i;
    }
    // The array reference accepts just four-character keys with their terminator. A failed ASSERT
    // leaves this helper but not the test that called it.
    static void SetFloats(kvIIOPlugin* plugin, const char (&key)[5], std::vector<float> values) {
        ComPtr<kvIProperty> node(PropertyNodeBinary(FourCC(key), values.data(), uint32_t(values.size() * 4)));
        ASSERT_EQ(plugin->SetAttribute(FourCC(key), node.Get()), kOk);
    }
    // A missing attribute gives an empty vector, which callers catch by checking the count before
    // they index. The size is in bytes: 20 bytes make 5 floats.
    static std::vector<float> GetFloats(kvIIOPlugin* plugin, const char (&key)[5]) {
        ComPtr<kvIProperty> node;
        if (plugin->GetAttribute(FourCC(key), node.Put()) != kOk) return {};
        uint64_t size = 0;
        node->GetDataSize(&size);
        std::vector<float> out(size_t(size / 4));
        node->GetData(out.data());
        return out;
    }
    // Faces go in by array order, so index f of the movie is later compared with faces.image[f].
    static void WriteFaces(kvIExporter* e, Faces& faces) {
        for (auto* face : faces.image) ASSERT_EQ(e->WriteImage(face), kOk);
    }

    ScratchDir dir_{"qtpano"};
};

TEST_F(QTPano, LibraryOffersBothClasses) {
    HMODULE lib = testing::LoadOrFail(testing::FileKitDir() + "\\kvo_qtpano_io.dll");
    ASSERT_NE(lib, nullptr);
    // The cast must match the exported function's signature and calling convention exactly, as
    // GetProcAddress gives no type to check against.
    auto get =
        reinterpret_cast<kvResult(__cdecl*)(kvIObjectFactory**)>(GetProcAddress(lib, "kvoGetObjectFactory"));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get(nullptr), kNullPointer);
    kvIObjectFactory* factory = nullptr;
    // Success of this entry point is the plain value 1, while the factory's own methods are
    // checked against kOk.
    ASSERT_EQ(get(&factory), 1);
    const ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(factory->GetClassTable(&table, &count), kOk);
    ASSERT_EQ(count, 2u);
    // The order of the table is part of the check: importer first, exporter second.
    EXPECT_TRUE(SameGuid(table[0].classId, CLSID_QTPanoImporter));
    EXPECT_TRUE(SameGuid(table[1].classId, CLSID_QTPanoExporter));
    EXPECT_FLOAT_EQ(table[0].version, 1.102f);
    EXPECT_FLOAT_EQ(table[1].version, 1.102f);
    void* out = nullptr;
    // Three different refusals: no place for the result, a known class without the wanted
    // interface, and an identifier that is in the table as no class.
    EXPECT_EQ(factory->CreateInstance(CLSID_QTPanoExporter, IID_kvIExporter, nullptr), kNullPointer);
    EXPECT_EQ(factory->CreateInstance(CLSID_QTPanoExporter, IID_kvIImporter, &out), kNoInterface);
    EXPECT_EQ(factory->CreateInstance(IID_kvIImporter, IID_kvIUnknown, &out), kClassNotFound);
    // The factory is held by a raw pointer, so its reference must be given back by hand, and
    // before the library is freed.
    factory->Release();

    // The information records, through the file manager.
    struct {
        ComPtr<kvIIOPlugin> plugin;
        const char* name;
        uint32_t type;
    } rows[] = {{ComPtr<kvIIOPlugin>(Exporter().Detach()), "QT Pano Exporter", FourCC("move")},
                {ComPtr<kvIIOPlugin>(Importer().Detach()), "QT Pano Importer", FourCC("movi")}};
    for (auto& row : rows) {
        ASSERT_TRUE(row.plugin) << row.name;
        IOPluginInfo info{};
        // The record's size has to be in place before GetInfo is called.
        info.first = sizeof info;
        ASSERT_EQ(row.plugin->GetInfo(&info), kOk);
        EXPECT_STREQ(info.name.ansiText, row.name);
        EXPECT_STREQ(info.version.ansiText, "1.0.0.0");
        EXPECT_EQ(info.type, row.type);
        ASSERT_EQ(info.formatCount, 1u);
        EXPECT_EQ(info.formats[0], FourCC("ARGB"));
        info.name.Clear();
        info.version.Clear();
    }
    FreeLibrary(lib);
}

TEST_F(QTPano, FacesAndViewSurviveTheMovie) {
    Faces faces(128);
    auto e = Exporter();
    ASSERT_TRUE(e);
    WriteFaces(e.Get(), faces);
    uint8_t compression = 90;
    ASSERT_EQ(e->SetProperty(FourCC("cmpl"), &compression, 1), kOk);
    // System angles in radians; zooms within the range the movie can hold for 128-pixel faces.
    SetFloats(e.Get(), "invp", {0.3f, -0.2f, 0.0f, 1.5f, 0.0f});
    // Pan limits may return a full turn away: -2.0 can come back as about 4.283, which is -2.0 + 2
    // pi. They are therefore compared as directions below, while tilt and zoom are compared as
    // plain numbers.
    SetFloats(e.Get(), "pmin", {-2.0f});
    SetFloats(e.Get(), "pmax", {2.5f});
    SetFloats(e.Get(), "tmin", {-0.9f});
    SetFloats(e.Get(), "tmax", {0.8f});
    SetFloats(e.Get(), "zmin", {0.7f});
    SetFloats(e.Get(), "zmax", {2.5f});
    std::string path = dir_.File("round.mov");
    ASSERT_EQ(e->ExportFile(path.c_str()), kOk);

    auto i = Importer();
    ASSERT_EQ(i->OpenFile(path.c_str(), false), kOk);
    int32_t count = 0;
    ASSERT_EQ(i->HasImage(&count), kOk);
    EXPECT_EQ(count, 6);
    for (int f = 0; f < 6; ++f) {
        ComPtr<kvIImage> face;
        ASSERT_EQ(i->GetImage(f, face.Put()), kOk);
        uint32_t format = 0;
        face->GetFormat(&format);
        EXPECT_EQ(format, FourCC("ARGB"));
        // The faces are compressed with loss, so they cannot be compared byte for byte. By the
        // usual formula 33 dB allows a mean square error of about 33, or some 6 levels per
        // channel.
        EXPECT_GT(Psnr(face.Get(), faces.image[f]), 33.0) << "face " << f;
        if (f > 0) {
            // The neighbouring face must match badly; otherwise the check above could pass with
            // the faces in the wrong order.
            EXPECT_LT(Psnr(face.Get(), faces.image[f - 1]), 25.0) << "face " << f << " in its own place";
        }
    }
    // Pan angles come back as the same direction (the movie keeps pan from 0 to 360).
    auto sameAngle = [](double a, double b) { return std::fabs(std::remainder(a - b, 2 * kPi)) < 1e-4; };
    // The key is a char array and not a pointer, because GetFloats takes a reference to an array
    // of five characters.
    const struct {
        const char key[5];
        float value;
        bool angle;
    } expected[] = {{"pmin", -2.0f, true}, {"pmax", 2.5f, true},  {"tmin", -0.9f, false},
                    {"tmax", 0.8f, false}, {"zmin", 0.7f, false}, {"zmax", 2.5f, false}};
    for (const auto& x : expected) {
        auto v = GetFloats(i.Get(), x.key);
        ASSERT_EQ(v.size(), 1u) << x.key;
        if (x.angle)
            EXPECT_TRUE(sameAngle(v[0], x.value)) << x.key << " " << v[0];
        else
            EXPECT_NEAR(v[0], x.value, 1e-4) << x.key;
    }
    auto invp = GetFloats(i.Get(), "invp");
    ASSERT_EQ(invp.size(), 5u);
    // Of the five values only the first is compared as a direction, for the same reason as the pan
    // limits.
    EXPECT_TRUE(sameAngle(invp[0], 0.3)) << invp[0];
    EXPECT_NEAR(invp[1], -0.2, 1e-5);
    EXPECT_EQ(invp[2], 0.0f);
    EXPECT_NEAR(invp[3], 1.5, 1e-4);

    ComPtr<kvIImage> preview;
    ASSERT_EQ(i->GetPreview(preview.Put()), kOk);
    int32_t w = 0, h = 0;
    preview->GetWidth(&w);
    preview->GetHeight(&h);
    EXPECT_EQ(w, kReducedFaceSize);
    EXPECT_EQ(h, kReducedFaceSize);
    EXPECT_EQ(i->Close(), kOk);
    // Closing twice is an error and not a harmless repeat.
    EXPECT_EQ(i->Close(), kFail);
}

TEST_F(QTPano, ExporterRefusals) {
    auto e = Exporter();
    ASSERT_TRUE(e);
    Faces faces(32);
    ComPtr<kvIImage> rgb(MakeFace(32, 0, FourCC("24BG")));
    EXPECT_EQ(e->WriteImage(nullptr), kInvalidArg);
    EXPECT_EQ(e->WriteImage(rgb.Get()), kInvalidArg) << "not 32 bits";
    // The exporter takes whole images through WriteImage; the source, raw data and block routes
    // all answer with the same refusal.
    EXPECT_EQ(e->SetSource(faces.image[0]), kSeekUnsupported);
    EXPECT_EQ(e->WriteRawData("x", 1, 0), kSeekUnsupported);
    EXPECT_EQ(e->WriteImageBlock("x", 1, 0), kSeekUnsupported);

    // Fewer than six faces: refused, and a file already at the destination stays as it was.
    std::string path = dir_.File("kept.mov");
    // Known bytes make it visible if the exporter opens or truncates the destination before it has
    // counted its faces.
    WriteAll(path, {1, 2, 3});
    for (int f = 0; f < 5; ++f) ASSERT_EQ(e->WriteImage(faces.image[f]), kOk);
    EXPECT_EQ(e->ExportFile(path.c_str()), kFail);
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{1, 2, 3}));
    // Only five faces are held here, yet the answer is kInvalidArg and not kFail: the argument is
    // checked before the face count.
    EXPECT_EQ(e->Export(nullptr), kInvalidArg);
    ComPtr<kvIImage> bgra(MakeFace(32, 5, FourCC("BGRA")));
    EXPECT_EQ(e->WriteImage(bgra.Get()), kOk) << "'BGRA' holds the same bytes";
    EXPECT_EQ(e->WriteImage(faces.image[5]), kFail) << "a seventh face";
    // This succeeds only if the five earlier faces outlived the refused export and the seventh
    // face did not disturb the six.
    EXPECT_EQ(e->ExportFile(path.c_str()), kOk);
    EXPECT_GT(ReadAll(path).size(), 1000u);
    EXPECT_EQ(e->ExportFile(path.c_str()), kOk) << "the faces stay for another export";
}

// An output stream that takes what its limit allows and then fails or falls short.
class LimitedStream : public kvIOutputStream, public virtual Unknown {
public:
    // The casts pick the interface's own base pointer, which is what a client must receive for
    // either identifier.
    LimitedStream(uint32_t limit, bool fail) : limit_(limit), fail_(fail) {
        RegisterInterface(IID_kvIUnknown, static_cast<kvIOutputStream*>(this));
        RegisterInterface(IID_kvIOutputStream, static_cast<kvIOutputStream*>(this));
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetPosition(int64_t* p) override { return *p = taken, kOk; }
    kvResult STDMETHODCALLTYPE GetSize(int64_t* s) override { return *s = taken, kOk; }
    // Seeking is accepted but moves nothing, so the stream only appends and its position always
    // equals its size.
    kvResult STDMETHODCALLTYPE Seek(int64_t, uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetURL(char* b) override { return b[0] = 0, kOk; }
    kvResult STDMETHODCALLTYPE Write(const void*, uint32_t count, uint32_t* written) override {
        ++calls;
        // The inner minimum keeps the unsigned subtraction from wrapping once the limit is
        // reached. With a limit of 150000, 131072 bytes taken and 65536 offered, the room left is
        // 18928, so n is 18928.
        uint32_t n = std::min<uint32_t>(count, limit_ - std::min<uint32_t>(limit_, uint32_t(taken)));
        // A failing stream takes nothing of the block that does not fit, so the total stays at the
        // last complete write.
        if (n < count && fail_) return *written = 0, kIOError;
        // In the short case the result is still kOk, and only the written count tells the caller
        // that bytes were left over.
        taken += n;
        *written = n;
        return kOk;
    }
    int64_t taken = 0;
    // Failed attempts count too, which lets the test see whether the exporter went on after an
    // error.
    int calls = 0;

private:
    uint32_t limit_;
    bool fail_;
};

TEST_F(QTPano, FailedOrShortWritesAreReported) {
    auto e = Exporter();
    Faces faces(256);
    WriteFaces(e.Get(), faces);
    uint8_t compression = 100;
    ASSERT_EQ(e->SetProperty(FourCC("cmpl"), &compression, 1), kOk);
    // A run without a limit comes first, to prove that the export itself works and to measure the
    // movie.
    ComPtr<LimitedStream> all(new LimitedStream(UINT32_MAX, false));
    ASSERT_EQ(e->Export(all.Get()), kOk);
    ASSERT_GT(all->taken, 100000) << "the movie needs more than one block for this test";
    const struct {
        uint32_t limit;
        bool fail;
    } cases[] = {{0, true}, {150000, true}, {0, false}, {150000, false}};
    // A limit of 0 spoils the very first write, while 150000 lets some data through first. Short
    // writes must be reported as kIOError just like failing ones, although the stream itself
    // answers kOk.
    for (const auto& c : cases) {
        ComPtr<LimitedStream> s(new LimitedStream(c.limit, c.fail));
        EXPECT_EQ(e->Export(s.Get()), kIOError) << c.limit << (c.fail ? " failing" : " short");
        EXPECT_LE(s->calls, 2) << "the copy stops at the first bad write";
    }
}

TEST_F(QTPano, OneComponentsEndDoesNotStopTheOthersMovieServices) {
    Faces faces(32);
    auto e = Exporter();
    WriteFaces(e.Get(), faces);
    std::string path = dir_.File("shared.mov");
    ASSERT_EQ(e->ExportFile(path.c_str()), kOk);

    auto reader = Importer();
    ASSERT_EQ(reader->OpenFile(path.c_str(), true), kOk);  // starts the services for itself
    auto other = Exporter();
    WriteFaces(other.Get(), faces);
    ASSERT_EQ(other->ExportFile(dir_.File("other.mov").c_str()), kOk);
    // One exporter began before the reader and one after it; both end while the reader is open, so
    // neither order of start and end may shut down what the reader uses.
    other.Reset();
    e.Reset();
    ComPtr<kvIImage> preview;
    EXPECT_EQ(reader->GetPreview(preview.Put()), kOk) << "the reader still holds its start";
}

TEST_F(QTPano, ImporterStatesAndRefusals) {
    // Different face sizes make sure that faces left over from the first movie cannot pass for
    // those of the second.
    Faces first(32), second(48);
    std::string a = dir_.File("a.mov"), b = dir_.File("b.mov"), junk = dir_.File("junk.mov");
    {
        auto e = Exporter();
        WriteFaces(e.Get(), first);
        ASSERT_EQ(e->ExportFile(a.c_str()), kOk);
        auto e2 = Exporter();
        WriteFaces(e2.Get(), second);
        ASSERT_EQ(e2->ExportFile(b.c_str()), kOk);
    }
    WriteAll(junk, std::vector<uint8_t>(5000, 0x41));

    auto i = Importer();
    ComPtr<kvIImage> face;
    int32_t count = 0;
    // The null check comes before the state check, as nothing is open yet.
    EXPECT_EQ(i->GetImage(0, nullptr), kNullPointer);
    EXPECT_EQ(i->HasImage(&count), kFail) << "not open";
    // Opening succeeds on any readable bytes here; that they are no movie shows only when a face
    // or preview is asked for.
    ASSERT_EQ(i->OpenFile(junk.c_str(), false), kOk);
    EXPECT_EQ(i->GetImage(6, face.Put()), kInvalidArg) << "out of range before any parse";
    EXPECT_EQ(i->GetImage(-1, face.Put()), kInvalidArg);
    EXPECT_EQ(i->GetImage(0, face.Put()), kFail) << "not a movie";
    EXPECT_EQ(i->GetPreview(face.Put()), kFail);
    EXPECT_EQ(i->OpenFile(a.c_str(), false), kFail) << "still open";
    // Neither the failed parse nor the refused second open takes away the open state, so one Close
    // is enough to start afresh.
    ASSERT_EQ(i->Close(), kOk);

    // Reopened on another movie, the faces are the new movie's.
    ASSERT_EQ(i->OpenFile(a.c_str(), true), kOk);
    ASSERT_EQ(i->GetImage(2, face.Put()), kOk);
    EXPECT_GT(Psnr(face.Get(), first.image[2]), 30.0);
    ASSERT_EQ(i->Close(), kOk);
    ASSERT_EQ(i->OpenFile(b.c_str(), false), kOk);
    ASSERT_EQ(i->GetImage(2, face.Put()), kOk);
    EXPECT_GT(Psnr(face.Get(), second.image[2]), 30.0);
    // The null arguments do no harm because the call is refused whatever they are.
    EXPECT_EQ(i->GetRawDataInfo(0, nullptr, nullptr, nullptr), kSeekUnsupported);
    ASSERT_EQ(i->Close(), kOk);

    // From a stream that stands after a few other bytes: read from there, and left there.
    std::vector<uint8_t> bytes(7, 0xEE);
    std::vector<uint8_t> movie = ReadAll(a);
    bytes.insert(bytes.end(), movie.begin(), movie.end());
    ComPtr<InputStreamAdapter> stream(
        new InputStreamAdapter(new MemoryInputStream(bytes.data(), int64_t(bytes.size())), true));
    // Seven is the number of filler bytes, so the stream now stands on the movie's first byte.
    ASSERT_EQ(stream->Seek(7, 0), kOk);
    ASSERT_EQ(i->Open(stream.Get(), true), kOk);
    int64_t position = 0;
    stream->GetPosition(&position);
    // Open must put the position back after reading, since the stream still belongs to the caller.
    EXPECT_EQ(position, 7);
    ASSERT_EQ(i->GetImage(5, face.Put()), kOk);
    EXPECT_GT(Psnr(face.Get(), first.image[5]), 30.0);
    ComPtr<kvIImage> preview;
    EXPECT_EQ(i->GetPreview(preview.Put()), kOk) << "the stream is copied again for the preview";
    stream->GetPosition(&position);
    EXPECT_EQ(position, 7);
}

TEST_F(QTPano, ServesTheCubeFaceExporterAndTheLoader) {
    // The exporter plug-in cuts its 'cfcs' strip (six faces side by side, 'BGRA', rows from the
    // bottom) into sub-images and hands them over in the order 0, 3, 1, 2, 4, 5, with the
    // compression and the scene's metadata.
    const int F = 64;
    // The image object owns the pixmap. The raw pointer is used again in the comparison at the
    // end, so cfcs has to live until then.
    auto* strip = new BufferPixmap(6 * F, F, FourCC("BGRA"));
    for (int y = 0; y < F; ++y)
        for (int x = 0; x < 6 * F; ++x) PaintFace(strip->GetPixelAddress(x, y), x % F, y, F, x / F);
    ComPtr<ImageObject> cfcs(new ImageObject(strip, true));
    auto e = Exporter();
    // Position in this list becomes the movie's face index: strip face 3 is written second and is
    // index 1, strip face 1 is index 2 and strip face 2 is index 3.
    for (int face : {0, 3, 1, 2, 4, 5}) {
        // Face 3, for example, covers columns 192 up to but not including 256.
        RectRecord r{face * F, 0, (face + 1) * F, F};
        ComPtr<kvIImage> sub;
        // The sub-image goes out of scope at the end of each round, so the exporter must keep its
        // own hold on the pixels until ExportFile.
        ASSERT_EQ(cfcs->CreateSubImage(sub.Put(), &r), kOk);
        ASSERT_EQ(e->WriteImage(sub.Get()), kOk) << face;
    }
    // 10 x 8.333333 is 83.33333, which the cast cuts to 83.
    uint8_t compression = uint8_t(10 * 8.333333);
    ASSERT_EQ(e->SetProperty(FourCC("cmpl"), &compression, 1), kOk);
    ComPtr<kvIProperty> view(
        PropertyNodeBinary(FourCC("invp"), std::vector<float>{0.5f, 0, 0, 0.75f, 0}.data(), 20));
    ComPtr<kvIProperty> copy;
    ASSERT_EQ(view->Clone(copy.Put()), kOk);
    ASSERT_EQ(e->SetAttribute(FourCC("invp"), copy.Get()), kOk);
    std::string path = dir_.File("scene.mov");
    ASSERT_EQ(e->ExportFile(path.c_str()), kOk);

    // The loader joins the importer's faces 0, 2, 3, 1, 4, 5 into a strip: the same strip.
    ComPtr<kvIImporter> i;
    // Finds the importer by path and opens it in one call, so no OpenFile follows.
    ASSERT_EQ(manager_->OpenImporter(path.c_str(), 0, i.Put()), kOk);
    int32_t count = 0;
    ASSERT_EQ(i->HasImage(&count), kOk);
    ASSERT_EQ(count, 6);
    auto* joined = new BufferPixmap(6 * F, F, FourCC("ARGB"), true);
    int x = 0;
    // This undoes the writing order: indices 0, 2, 3, 1, 4, 5 hold strip faces 0, 1, 2, 3, 4, 5.
    for (int index : {0, 2, 3, 1, 4, 5}) {
        ComPtr<kvIImage> face;
        ASSERT_EQ(i->GetImage(index, face.Put()), kOk);
        // The view works on the face's own pixel memory and holds a reference to it, so nothing is
        // copied until CopyPixels.
        ImagePixmap p(face.Get());
        ASSERT_EQ(p.GetFormat(), FourCC("ARGB"));
        joined->CopyPixels(p, Point(x, 0));
        x += F;
    }
    // The strip was 'BGRA' and the faces come back 'ARGB': the same bytes either way.
    double sum = 0;
    // Rows are addressed by logical index, so the two pixmaps may store their rows in opposite
    // orders. The fourth byte, alpha, is left out.
    for (int y = 0; y < F; ++y)
        for (int px = 0; px < 6 * F; ++px)
            for (int c = 0; c < 3; ++c) {
                double d = double(joined->GetPixelAddress(px, y)[c]) - strip->GetPixelAddress(px, y)[c];
                sum += d * d;
            }
    delete joined;
    // The mean is taken over 6 x 64 x 64 x 3 = 73728 channel values; 30 dB means a mean square
    // error below about 65. Identical strips give infinity, which also passes.
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / (sum / (6.0 * F * F * 3))), 30.0);
    auto invp = GetFloats(i.Get(), "invp");
    ASSERT_EQ(invp.size(), 5u);
    // The remainder removes whole turns, so 0.5 and 0.5 + 2 pi both give a difference near 0.
    EXPECT_NEAR(std::remainder(invp[0] - 0.5, 2 * kPi), 0, 1e-4);
}

}  // namespace
}  // namespace kuvo
