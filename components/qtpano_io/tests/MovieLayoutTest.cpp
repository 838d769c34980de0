// The movie layout: the view limits, the settings the exporter turns into movie values, tiles,
// the preview's track, and the reader's refusals. It also leaves a movie with its faces and
// expected values in layout\ for the outside checks (check_movie.py).
#include <gtest/gtest.h>

#include <cstdio>

#include "QTPanoClasses.h"
#include "QTPanoFixture.h"
#include "TestSupport.h"
#include "plugin/PropertyNode.h"

namespace kuvo {
namespace {

using namespace qtpanotest;

constexpr double kPi = 3.14159265358979323846;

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
    const double a = (512 - 1) * 0.5, half = (320 - 1) * 0.5;
    const float narrowFov = float(2 * std::atan(half / (2 * a)) * 180 / kPi);
    const float defaultFov = float(2 * std::atan(half / a) * 180 / kPi);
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
        LimitPanoramaView(p, 512);
        const float* got = &p.view.minPan;
        const float* want = &c.out.minPan;
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << c.what << ", value " << i;
        EXPECT_EQ(p.fullPan, c.fullPan) << c.what;
    }
}

TEST_F(Layout, ExporterSettingsBecomeMovieValues) {
    Faces faces(128);
    const float narrowest = 13.0f * 652.0f / 128;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::vector<float>>> attributes;
        int cmpl;  // -1: not set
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
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 2e-3) << c.what << ", value " << i;
    }
}

TEST_F(Layout, TiledFacesAndTheirRefusal) {
    Faces faces(64);
    CubicMovieParams p;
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
    EXPECT_EQ(size, 6u * 9 * 32);
    Faces back;
    PanoramaView view;
    ASSERT_TRUE(ReadCubicPanoramaMovie(path, back.image, &view));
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
    for (at = FindAtom(noTref, "tref"); at != std::string::npos; at = FindAtom(noTref, "tref", at + 1))
        if (std::memcmp(&noTref[at + 20], "imgt\x80\x00", 6) == 0) break;
    ASSERT_NE(at, std::string::npos);
    std::memcpy(&noTref[at + 4], "xref", 4);
    std::string noTrefPath = dir_.File("notref.mov");
    WriteAll(noTrefPath, noTref);
    ComPtr<ImageObject> preview(new ImageObject(new BufferPixmap(), true));
    ASSERT_TRUE(ReadPanoramaPreview(noTrefPath, preview.Get()));
    int32_t w = 0;
    preview->GetWidth(&w);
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
    ASSERT_EQ(i->OpenFile(noViewPath.c_str(), false), kOk);
    int32_t count = 0;
    EXPECT_EQ(i->HasImage(&count), kFail);
    ComPtr<kvIImage> face;
    EXPECT_EQ(i->GetImage(0, face.Put()), kFail);
}

// The movie for the outside checks, its faces as PPM files and the values its atoms must hold.
TEST_F(Layout, LeavesAMovieForOutsideReaders) {
    std::string out = testing::ExeDir() + "layout";
    testing::RemoveTree(out);
    CreateDirectoryA(out.c_str(), nullptr);
    Faces faces(96);
    ComPtr<QTPanoExporter> e(new QTPanoExporter());
    for (auto* f : faces.image) ASSERT_EQ(e->WriteImage(f), kOk);
    uint8_t compression = 100;
    e->SetProperty(FourCC("cmpl"), &compression, 1);
    SetFloat(e.Get(), FourCC("invp"), {-0.4f, 0.1f, 0, 1.2f, 0});
    SetFloat(e.Get(), FourCC("tmin"), {float(-kPi / 2)});
    SetFloat(e.Get(), FourCC("tmax"), {float(kPi / 2)});
    ASSERT_EQ(e->ExportFile((out + "\\cube.mov").c_str()), kOk);

    for (int f = 0; f < 6; ++f) {
        ImagePixmap p(faces.image[f]);
        std::string ppm = "P6\n96 96\n255\n";
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                const uint8_t* px = p.GetPixelAddress(x, y);
                ppm += char(px[2]);
                ppm += char(px[1]);
                ppm += char(px[0]);
            }
        WriteAll(out + "\\face" + std::to_string(f) + ".ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
    }
    CubicMovieParams p = e->MovieParams();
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
