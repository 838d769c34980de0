// The movie layout: the view limits, the settings the exporter turns into movie values, tiles,
// the preview's track, and the reader's refusals. It also leaves a movie with its faces and
// expected values in layout\ for the outside checks (check_movie.py).
#include <gtest/gtest.h>

#include <cstdio>

#include "QTPanoClasses.h"
#include "QTPanoFixture.h"
#include "TestSupport.h"
#include "runtime/PropertyNode.h"

namespace kuvo {
namespace {

using namespace qtpanotest;

constexpr double kPi = 3.14159265358979323846;

// Holds a session for the length of each test, so the movie services stay started throughout. The
// scratch directory is named differently from the "layout" folder that the last test leaves
// behind.
class Layout : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(session_.Acquire(), qt::kNoErr); }
    static void SetFloat(kvIIOPlugin* p, uint32_t key, std::vector<float> v) {
        ComPtr<kvIProperty> node(PropertyNodeBinary(key, v.data(), uint32_t(v.size() * 4)));
        p->SetAttribute(key, node.Get());
    }
    qt::Session session_;
    testing::ScratchDir dir_{"layout_work"};
};

TEST_F(Layout, ViewLimits) {
    // Both lengths run between pixel centres: 255.5 from the cube's centre to a face 512 pixels
    // wide, and 159.5 for half of a frame 320 high. The default field comes to about 64 degrees;
    // the narrowest, with the distance doubled, to about 34.7.
    const double a = (512 - 1) * 0.5, half = (320 - 1) * 0.5;
    const float narrowFov = float(2 * std::atan(half / (2 * a)) * 180 / kPi);
    const float defaultFov = float(2 * std::atan(half / a) * 180 / kPi);
    // The nine numbers of a view are the pan, tilt and field limits, each as minimum then maximum,
    // followed by the initial pan, tilt and field.
    struct Case {
        const char* what;
        PanoramaView in, out;
        bool fullPan;
    } cases[] = {
        {"equal pan limits give a full turn",
         {10, 10, -90, 90, 5, 120, 0, 0, 72},
         {0, 360, -90, 90, 5, 120, 0, 0, 72},
         true},
        {"equal tilt limits give full tilt",
         {0, 90, 3, 3, 5, 120, 0, 0, 72},
         {0, 90, -90, 90, 5, 120, 0, 0, 72},
         false},
        {"a tilt range of 180 allows at most 170.1",
         {0, 360, -90, 90, 5, 175, 0, 0, 72},
         {0, 360, -90, 90, 5, 170.1f, 0, 0, 72},
         false},
        {"no maximum: the tilt range, at most 120",
         {0, 360, -30, 30, 5, 0, 0, 0, 50},
         {0, 360, -30, 30, 5, 60, 0, 0, 50},
         false},
        {"no minimum and no default: from the frame height",
         {0, 360, -90, 90, 0, 120, 0, 0, 0},
         {0, 360, -90, 90, narrowFov, 120, 0, 0, defaultFov},
         false},
        {"default held within the limits",
         {0, 360, -90, 90, 20, 50, 0, 0, 10},
         {0, 360, -90, 90, 20, 50, 0, 0, 20},
         false},
    };
    for (const Case& c : cases) {
        CubicMovieParams p;
        p.view = c.in;
        // Changes the settings in place. The 512 must match the face size used for the expected
        // fields above.
        LimitPanoramaView(p, 512);
        // Walks the view as nine floats in a row, so PanoramaView must keep minPan first and have
        // no other field between them.
        const float* got = &p.view.minPan;
        const float* want = &c.out.minPan;
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << c.what << ", value " << i;
        // Limits of 0 to 360 given outright leave the flag false; of these cases only the one with
        // equal pan limits sets it, although the resulting range is the same.
        EXPECT_EQ(p.fullPan, c.fullPan) << c.what;
    }
}

TEST_F(Layout, ExporterSettingsBecomeMovieValues) {
    Faces faces(128);
    // The importer's FieldOfViewToZoom scales its narrowest field in the same way; for these 128
    // pixel faces it is about 66.2 degrees.
    const float narrowest = 13.0f * 652.0f / 128;
    // Angles go from radians to degrees with the sign turned: pmax 0.5 becomes a minimum pan of
    // -28.648, written as 331.352, and pmin -0.5 a maximum of 28.648. With that range across 0,
    // the initial pan of 0 is expected as 360. Zoom limits of 0.2 give the two ends of the zoom
    // scale, the narrowest field and 80 degrees.
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::vector<float>>> attributes;
        int cmpl;  // -1: not set
        // Compression of 0 to 100 maps to 0 to 1024, and an exporter without the setting gives the
        // same 512 as compression 50.
        int quality;
        PanoramaView view;
    } cases[] = {
        {"defaults", {}, -1, 512, PanoramaView()},
        {"compression 100", {}, 100, 1024, PanoramaView()},
        {"compression 50", {}, 50, 512, PanoramaView()},
        {"compression 0", {}, 0, 0, PanoramaView()},
        {"zoom limits below 0.5",
         {{FourCC("zmax"), {0.2f}}, {FourCC("zmin"), {0.2f}}},
         -1,
         512,
         {0, 360, -90, 90, narrowest, 80, 0, 0, 72}},
        {"a pan range across 0",
         {{FourCC("pmin"), {-0.5f}}, {FourCC("pmax"), {0.5f}}},
         -1,
         512,
         {331.352f, 28.648f, -90, 90, 5, 120, 360, 0, 72}},
        {"tilt limits of 0 mean full tilt",
         {{FourCC("tmin"), {0}}, {FourCC("tmax"), {0}}},
         -1,
         512,
         PanoramaView()},
        {"the system's lowest tilt is the movie's highest",
         {{FourCC("tmin"), {-0.5f}}, {FourCC("tmax"), {1.0f}}},
         -1,
         512,
         {0, 360, -57.296f, 28.648f, 5, 120, 0, 0, 72}},
        {"initial view",
         {{FourCC("invp"), {0.5f, -0.25f, 0, 0.5f, 0}}},
         -1,
         512,
         {0, 360, -90, 90, 5, 120, 331.352f, 14.324f, 80}},
    };
    for (const Case& c : cases) {
        // A new exporter for each case keeps the settings of one from reaching the next. It needs
        // the faces as well, because their width enters the conversion from zoom to field of view.
        ComPtr<QTPanoExporter> e(new QTPanoExporter());
        for (auto* f : faces.image) ASSERT_EQ(e->WriteImage(f), kOk);
        for (auto& a : c.attributes) SetFloat(e.Get(), a.first, a.second);
        if (c.cmpl >= 0) {
            uint8_t b = uint8_t(c.cmpl);
            e->SetProperty(FourCC("cmpl"), &b, 1);
        }
        CubicMovieParams p = e->MovieParams();
        EXPECT_EQ(p.quality, c.quality) << c.what;
        const float* got = &p.view.minPan;
        const float* want = &c.view.minPan;
        // The expected angles are rounded to three decimals, hence the wider tolerance than in
        // ViewLimits.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 2e-3) << c.what << ", value " << i;
    }
}

TEST_F(Layout, TiledFacesAndTheirRefusal) {
    Faces faces(64);
    CubicMovieParams p;
    // Neighbouring tiles share an edge pixel, so n tiles need 64 + n - 1 to divide by n: 65 does
    // not divide by 2, but 66 by 3 gives 22.
    p.tilesAcross = 2;
    qt::Status status = 0;
    EXPECT_FALSE(WriteCubicPanoramaMovie(dir_.File("two.mov"), faces.image, p, &status));
    EXPECT_EQ(status, qt::kParamErr) << "64 + 1 pixels do not make two tiles";

    // Three tiles across and down (22 pixels each, sharing their edges) read back as whole faces.
    p.tilesAcross = p.tilesDown = 3;
    std::string path = dir_.File("three.mov");
    ASSERT_TRUE(WriteCubicPanoramaMovie(path, faces.image, p, &status)) << status;
    qt::AtomContainer sample;
    ASSERT_TRUE(PanoramaSample(path, &sample));
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    sample.GetData(sample.FindChild(qt::AtomContainer::kRoot, qt::Type("cufa"), 1), &data, &size);
    // Six faces of 3 by 3 tiles make 54 entries of 32 bytes, 1728 in all.
    EXPECT_EQ(size, 6u * 9 * 32);
    Faces back;
    PanoramaView view;
    ASSERT_TRUE(ReadCubicPanoramaMovie(path, back.image, &view));
    // Above 30 dB the mean squared error is below about 65, which leaves room for compression
    // loss.
    for (int f = 0; f < 6; ++f) EXPECT_GT(Psnr(back.image[f], faces.image[f]), 30.0) << f;
}

TEST_F(Layout, ReaderFindsItsWayOrRefuses) {
    Faces faces(64);
    CubicMovieParams p;
    p.view.pan = 370;
    std::string path = dir_.File("pan370.mov");
    ASSERT_TRUE(WriteCubicPanoramaMovie(path, faces.image, p));
    {
        ComPtr<QTPanoImporter> i(new QTPanoImporter());
        ASSERT_EQ(i->OpenFile(path.c_str(), true), kOk);
        ComPtr<kvIProperty> node;
        ASSERT_EQ(i->GetAttribute(FourCC("invp"), node.Put()), kOk);
        float invp[5];
        node->GetData(invp);
        EXPECT_NEAR(invp[0], -(10 * kPi / 180), 1e-6) << "370 degrees is 10";
    }
    const std::vector<uint8_t> good = ReadAll(path);

    // Without the panorama sample's reference entry, the preview comes from the main track.
    std::vector<uint8_t> noTref = good;
    size_t at = 0;
    // The same four letters also name the ordinary track reference atoms. Data in an atom
    // container starts after a 20 byte header, so looking for the image reference at that offset
    // picks the entry inside the panorama sample.
    for (at = FindAtom(noTref, "tref"); at != std::string::npos; at = FindAtom(noTref, "tref", at + 1))
        if (std::memcmp(&noTref[at + 20], "imgt\x80\x00", 6) == 0) break;
    ASSERT_NE(at, std::string::npos);
    // Renaming the atom keeps its length, so the sizes and offsets elsewhere in the file stay
    // right and just the lookup by type fails.
    std::memcpy(&noTref[at + 4], "xref", 4);
    std::string noTrefPath = dir_.File("notref.mov");
    WriteAll(noTrefPath, noTref);
    ComPtr<ImageObject> preview(new ImageObject(new BufferPixmap(), true));
    ASSERT_TRUE(ReadPanoramaPreview(noTrefPath, preview.Get()));
    int32_t w = 0;
    preview->GetWidth(&w);
    // 64 is the full face width, which shows that the picture came from the main track; the
    // untouched movie below gives the reduced size instead.
    EXPECT_EQ(w, 64);
    ASSERT_TRUE(ReadPanoramaPreview(path, preview.Get()));
    preview->GetWidth(&w);
    EXPECT_EQ(w, kReducedFaceSize);

    // Without a view atom the movie is refused.
    std::vector<uint8_t> noView = good;
    size_t cuvw = FindAtom(noView, "cuvw");
    ASSERT_NE(cuvw, std::string::npos);
    std::memcpy(&noView[cuvw + 4], "cuvx", 4);
    std::string noViewPath = dir_.File("noview.mov");
    WriteAll(noViewPath, noView);
    ComPtr<QTPanoImporter> i(new QTPanoImporter());
    // Opening without parsing succeeds even for this movie, so the refusal has to come from the
    // calls that parse.
    ASSERT_EQ(i->OpenFile(noViewPath.c_str(), false), kOk);
    int32_t count = 0;
    EXPECT_EQ(i->HasImage(&count), kFail);
    ComPtr<kvIImage> face;
    // The failed parse kept no faces, so this call reads the movie again and must fail in the same
    // way.
    EXPECT_EQ(i->GetImage(0, face.Put()), kFail);
}

// Movie services older than 4.0 count as none: both components refuse.
TEST(QTPanoWithoutServices, ComponentsRefuse) {
    testing::ScratchDir dir("no_services");
    Faces faces(32);
    std::string path = dir.File("good.mov");
    {
        // The good movie needs working services, and the scope ends the session before the version
        // is changed. The check below makes sure that no other session keeps the services started.
        qt::Session session;
        ASSERT_EQ(session.Acquire(), qt::kNoErr);
        ASSERT_TRUE(WriteCubicPanoramaMovie(path, faces.image, CubicMovieParams()));
    }
    ASSERT_FALSE(qt::IsStarted());
    // The version is in binary coded decimal, so this reads as 3.5.
    qt::SetReportedVersion(0x03050000);
    ComPtr<QTPanoExporter> e(new QTPanoExporter());
    for (auto* f : faces.image) ASSERT_EQ(e->WriteImage(f), kOk);
    EXPECT_EQ(e->ExportFile(dir.File("out.mov").c_str()), kFail);
    ComPtr<QTPanoImporter> i(new QTPanoImporter());
    // The parse inside fails, yet the importer stays open; the last check depends on that.
    EXPECT_EQ(i->OpenFile(path.c_str(), true), kFail);
    // Takes back the reported version, which would otherwise carry over to later tests in the same
    // process. GetImage then parses afresh on the same importer and succeeds.
    qt::SetReportedVersion(0);
    ComPtr<kvIImage> face;
    EXPECT_EQ(i->GetImage(0, face.Put()), kOk) << "the services are there again";
}

// A cylindrical panorama movie as QuickTime VR keeps one: its image in frames (turned a quarter
// to the left unless the horizontal flag is set), its view in 'pdat', no cube atoms.
std::string MakeCylinder(const testing::ScratchDir& dir, bool horizontal) {
    const int W = 256, H = 64;
    // Gives the colour of the upright cylinder at a point, in blue, green, red, alpha order. Red
    // and green swing between 28 and 228 and so never clip, while blue rises from 0 at the top to
    // 255 at the bottom.
    auto pano = [&](int x, int y, uint8_t* p) {
        const double a = 2 * kPi * (x + 0.5) / W;
        p[2] = uint8_t(128 + 100 * std::cos(a));
        p[1] = uint8_t(128 + 100 * std::sin(a));
        p[0] = uint8_t(y * 255 / (H - 1));
        p[3] = 0xFF;
    };
    const int sw = horizontal ? W : H, sh = horizontal ? H : W;
    std::vector<uint8_t> stored(size_t(sw) * sh * 4);
    for (int ys = 0; ys < sh; ++ys)
        for (int xs = 0; xs < sw; ++xs) {
            uint8_t* p = &stored[(size_t(ys) * sw + xs) * 4];
            // In the turned image the top row holds the cylinder's last column, 255, and the left
            // column holds its top row.
            if (horizontal)
                pano(xs, ys, p);
            else
                pano(W - 1 - ys, xs, p);
        }
    std::unique_ptr<qt::PixelWorld> world;
    // EXPECT is used all through this function because the ASSERT macros need a function that
    // returns void.
    EXPECT_EQ(
        qt::PixelWorld::NewOver(qt::kPixelFormatBGRA, qt::Rect{0, 0, sw, sh}, stored.data(), sw * 4, &world),
        0);
    // Two frames either way: 128 by 64 side by side, or 64 by 128 one above the other when turned.
    const int across = horizontal ? 2 : 1, down = horizontal ? 1 : 2, fw = sw / across, fh = sh / down;

    std::string path = dir.File(horizontal ? "cylinder.mov" : "rotated.mov");
    qt::FileSpec temp, dest;
    qt::PathToFileSpec(path + ".MV~", &temp);
    qt::PathToFileSpec(path, &dest);
    std::unique_ptr<qt::Movie> movie;
    EXPECT_EQ(qt::Movie::CreateMovieFile(temp, qt::Type("TVOD"), -2, 0x90000000, &movie), 0);
    movie->SetTimeScale(kTimeScale);
    qt::Track *vr = nullptr, *panoTrack = nullptr, *image = nullptr;
    qt::Media *vm = nullptr, *pm = nullptr, *im = nullptr;
    movie->NewTrack(480 << 16, 320 << 16, 0x100, &vr);
    vr->NewMedia(qt::Type("qtvr"), kTimeScale, &vm);
    movie->NewTrack(480 << 16, 320 << 16, 0, &panoTrack);
    panoTrack->NewMedia(qt::Type("pano"), kTimeScale, &pm);
    movie->NewTrack(fw << 16, fh << 16, 0, &image);
    image->NewMedia(qt::Type("vide"), kTimeScale, &im);
    im->BeginEdits();
    // Frames go in row by row at 3600 units each, so the two fill 7200, the same length as the
    // node and panorama samples below.
    for (int r = 0; r < down; ++r)
        for (int c = 0; c < across; ++c) {
            qt::SampleDescription d;
            std::vector<uint8_t> data;
            EXPECT_EQ(qt::CompressImage(*world, qt::Rect{c * fw, r * fh, c * fw + fw, r * fh + fh}, 900,
                                        qt::kJpegCodec, 24, &d, &data),
                      0);
            im->AddSample(data.data(), uint32_t(data.size()), 3600, d);
        }
    im->EndEdits();
    image->InsertMedia(0, 0, im->GetDuration(), 0x10000);
    int32_t index = 0;
    // The reader follows these links from the VR track to the panorama track and on to the image
    // track.
    vr->AddReference(panoTrack, qt::Type("pano"), &index);
    panoTrack->AddReference(image, qt::Type("imgt"), &index);

    std::vector<uint8_t> pdat;
    // The fields are built by hand, high byte first, as QuickTime stores them; f32 sends the bits
    // of the float the same way.
    auto u16 = [&](uint32_t v) {
        pdat.push_back(uint8_t(v >> 8));
        pdat.push_back(uint8_t(v));
    };
    auto u32 = [&](uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    };
    auto f32 = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    // Version 2.0, then the image track as reference 1 and no hot spot track.
    u16(2), u16(0), u32(1), u32(0);
    // Pan 0 to 360, tilt -38 to 38 and field 30 to 75, with the view starting at pan 90, tilt 5
    // and field 60. The import test checks its attributes against these numbers.
    for (float f : {0.0f, 360.0f, -38.0f, 38.0f, 30.0f, 75.0f, 90.0f, 5.0f, 60.0f}) f32(f);
    // Sizes and frame counts describe the image as stored, so width and height are swapped for the
    // turned one.
    u32(uint32_t(sw)), u32(uint32_t(sh)), u16(uint32_t(across)), u16(uint32_t(down)), u32(0), u32(0);
    u16(uint32_t(across)), u16(uint32_t(down)), u32(horizontal ? 1 : 0), u32(qt::Type("cyli")), u32(0);
    qt::AtomContainer container;
    container.InsertChild(qt::AtomContainer::kRoot, qt::Type("pdat"), 1, 0, uint32_t(pdat.size()),
                          pdat.data());
    std::vector<uint8_t> sample = container.Bytes(), node = NodeInfoContainer();
    qt::SampleDescription vrDescription(16, 0);
    std::vector<uint8_t> vrWorld = VRWorldContainer(CubicMovieParams());
    // The VR world container follows the 16 byte head of the description, and the type goes in at
    // offset 4.
    vrDescription.insert(vrDescription.end(), vrWorld.begin(), vrWorld.end());
    std::memcpy(&vrDescription[4], "qtvr", 4);
    vm->BeginEdits();
    vm->AddSample(node.data(), uint32_t(node.size()), 7200, vrDescription);
    vm->EndEdits();
    vr->InsertMedia(0, 0, 7200, 0x10000);
    pm->BeginEdits();
    pm->AddSample(sample.data(), uint32_t(sample.size()), 7200, qt::SampleDescription(16, 0));
    pm->EndEdits();
    panoTrack->InsertMedia(0, 0, 7200, 0x10000);
    std::unique_ptr<qt::Movie> flat;
    EXPECT_EQ(movie->Flatten(0x49, dest, qt::Type("TVOD"), -1, 0x90000000, &flat), 0);
    // The temporary movie must be closed before its file can be deleted. The flattened one closes
    // when the function returns, ahead of the caller opening the path.
    movie->CloseFile();
    movie.reset();
    qt::DeleteFileSpec(temp);
    return path;
}

TEST_F(Layout, CylindricalMoviesImportAsCubes) {
    ComPtr<QTPanoImporter> flat(new QTPanoImporter()), turned(new QTPanoImporter());
    ASSERT_EQ(flat->OpenFile(MakeCylinder(dir_, true).c_str(), true), kOk);
    ASSERT_EQ(turned->OpenFile(MakeCylinder(dir_, false).c_str(), true), kOk);
    // Face centres look at pan 0, -90, 180 and 90: columns 0, W/4, W/2 and 3W/4 of the cylinder,
    // whose red and green run around it as a cosine and a sine; up and down lie beyond its
    // 38 degrees and stay black.
    const int expected[6][3] = {{128, 128, 228}, {128, 228, 128}, {128, 128, 28},
                                {128, 28, 128},  {0, 0, 0},       {0, 0, 0}};
    // Expected colours are in blue, green, red order. Face 0 looks at column 0, where the cosine
    // is 1, so red is 228 and green 128; blue is 128 halfway down. The tolerance of 12 covers JPEG
    // loss and resampling.
    for (int f = 0; f < 6; ++f) {
        ComPtr<kvIImage> a, b;
        ASSERT_EQ(flat->GetImage(f, a.Put()), kOk);
        ASSERT_EQ(turned->GetImage(f, b.Put()), kOk);
        ImagePixmap p(a.Get());
        EXPECT_EQ(p.GetWidth(), 81) << "W / pi";
        const uint8_t* centre = p.GetPixelAddress(p.GetWidth() / 2, p.GetHeight() / 2);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(centre[c], expected[f][c], 12) << "face " << f << " channel " << c;
        EXPECT_GT(Psnr(a.Get(), b.Get()), 30.0) << "face " << f << " the same from the turned image";
    }
    ComPtr<kvIProperty> node;
    ASSERT_EQ(flat->GetAttribute(FourCC("invp"), node.Put()), kOk);
    float invp[5];
    node->GetData(invp);
    EXPECT_NEAR(invp[0], -kPi / 2, 1e-5);
    EXPECT_NEAR(invp[1], -(5 * kPi / 180), 1e-5);
    // The lowest tilt in the system's units comes from the movie's highest, 38 degrees, and so is
    // about -0.663. This attribute is a single float, so just the first element of the array is
    // replaced.
    ASSERT_EQ(flat->GetAttribute(FourCC("tmin"), node.Put()), kOk);
    node->GetData(invp);
    EXPECT_NEAR(invp[0], -(38 * kPi / 180), 1e-5);
}

// The movie for the outside checks, its faces as PPM files and the values its atoms must hold.
TEST_F(Layout, LeavesAMovieForOutsideReaders) {
    std::string out = testing::ExeDir() + "layout";
    // Clears what an earlier run left, so that the outside checks see files of this run alone.
    testing::RemoveTree(out);
    CreateDirectoryA(out.c_str(), nullptr);
    Faces faces(96);
    ComPtr<QTPanoExporter> e(new QTPanoExporter());
    for (auto* f : faces.image) ASSERT_EQ(e->WriteImage(f), kOk);
    uint8_t compression = 100;
    e->SetProperty(FourCC("cmpl"), &compression, 1);
    // In movie terms this is a pan of about 22.9 degrees and a tilt of about -5.7.
    SetFloat(e.Get(), FourCC("invp"), {-0.4f, 0.1f, 0, 1.2f, 0});
    SetFloat(e.Get(), FourCC("tmin"), {float(-kPi / 2)});
    SetFloat(e.Get(), FourCC("tmax"), {float(kPi / 2)});
    ASSERT_EQ(e->ExportFile((out + "\\cube.mov").c_str()), kOk);

    for (int f = 0; f < 6; ++f) {
        ImagePixmap p(faces.image[f]);
        // The string carries binary pixels after its header. It is copied by its iterators below,
        // so zero bytes do not cut it short.
        std::string ppm = "P6\n96 96\n255\n";
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                const uint8_t* px = p.GetPixelAddress(x, y);
                // Pixels are stored blue first and PPM wants red first, so the channels go out in
                // reverse and alpha is dropped.
                ppm += char(px[2]);
                ppm += char(px[1]);
                ppm += char(px[0]);
            }
        WriteAll(out + "\\face" + std::to_string(f) + ".ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
    }
    CubicMovieParams p = e->MovieParams();
    // The expected numbers are the settings after limiting for a 96 pixel face, not as MovieParams
    // returns them.
    LimitPanoramaView(p, 96);
    const PanoramaView& v = p.view;
    char json[1024];
    std::snprintf(json, sizeof json,
                  "{\"faceSize\": 96, \"quality\": %d, \"cuvw\": [%.6f, %.6f, %.6f, %.6f, %.6f, %.6f, %.6f, "
                  "%.6f, %.6f]}\n",
                  p.quality, v.minPan, v.maxPan, v.minTilt, v.maxTilt, v.minFieldOfView, v.maxFieldOfView,
                  v.pan, v.tilt, v.fieldOfView);
    WriteAll(out + "\\expect.json", std::vector<uint8_t>(json, json + std::strlen(json)));
}

}  // namespace
}  // namespace kuvo
