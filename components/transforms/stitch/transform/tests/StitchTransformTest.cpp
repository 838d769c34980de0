// The stitch transform as a client uses it: loaded from its kit folder, created through its
// factory, run on two fisheye shots rendered from a known scene with known lens values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ImageTrf.h"
#include "KuvoStitchTransform.h"
#include "StitchResult.h"
#include "SyntheticScene.h"
#include "TestSupport.h"
#include "runtime/Managers.h"
#include "runtime/ObjectFactory.h"

namespace {

const uint32_t kBGRA = kuvo::FourCC("BGRA");

// An image object over memory; rows bottom-up unless asked otherwise, like most callers' images.
class TestImage : public kvIImage, public virtual kuvo::Unknown {
public:
    TestImage(const kuvo::StitchImage* from, bool topDown) : topDown_(topDown) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIImage*>(this));
        RegisterInterface(kuvo::IID_kvIImage, static_cast<kvIImage*>(this));
        if (from) {
            Create(from->Width(), from->Height(), kBGRA, nullptr, topDown);
            for (int y = 0; y < height_; ++y) std::memcpy(Row(y), from->Row(y), size_t(width_) * 4);
        }
    }
    KUVO_UNKNOWN_ENTRIES
    uint8_t* Row(int y) { return bits_.data() + size_t(topDown_ ? y : height_ - 1 - y) * width_ * 4; }
    void CopyTo(kuvo::StitchImage& out) {
        out.Create(width_, height_);
        for (int y = 0; y < height_; ++y) std::memcpy(out.Row(y), Row(y), size_t(width_) * 4);
    }
    kvResult STDMETHODCALLTYPE Create(int32_t w, int32_t h, uint32_t f, kvIPalette*, bool topDown) override {
        bits_.assign(size_t(w) * h * 4, 0);
        width_ = w;
        height_ = h;
        format_ = f;
        topDown_ = topDown;
        ++creates;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE Free() override {
        bits_.clear();
        width_ = height_ = 0;
        return kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetBits(uint8_t** b) override {
        *b = bits_.empty() ? nullptr : bits_.data();
        return bits_.empty() ? kuvo::kFail : kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetSize(kuvo::SizeRecord* s) override {
        s->width = width_;
        s->height = height_;
        return 0;
    }
    kvResult STDMETHODCALLTYPE GetWidth(int32_t* w) override {
        *w = width_;
        return 0;
    }
    kvResult STDMETHODCALLTYPE GetHeight(int32_t* h) override {
        *h = height_;
        return 0;
    }
    kvResult STDMETHODCALLTYPE GetBytesPerPixel(int32_t* b) override {
        *b = 4;
        return 0;
    }
    kvResult STDMETHODCALLTYPE GetFormat(uint32_t* f) override {
        *f = bits_.empty() ? 0 : format_;
        return 0;
    }
    kvResult STDMETHODCALLTYPE GetRowBytes(int32_t* r) override {
        *r = width_ * 4;
        return 0;
    }
    kvResult STDMETHODCALLTYPE IsTopDown(uint8_t* t) override {
        *t = topDown_;
        return 0;
    }
    kvResult STDMETHODCALLTYPE GetPalette(kvIPalette** p) override {
        *p = nullptr;
        return 0;
    }
    kvResult STDMETHODCALLTYPE Clone(kvIImage**) override { return kuvo::kNoInterface; }
    kvResult STDMETHODCALLTYPE CreateSubImage(kvIImage**, const kuvo::RectRecord*) override {
        return kuvo::kNoInterface;
    }
    int creates = 0;

private:
    std::vector<uint8_t> bits_;
    int32_t width_ = 0, height_ = 0;
    uint32_t format_ = 0;
    bool topDown_;
};

class Recorder : public kvITransformCallback, public virtual kuvo::Unknown {
public:
    explicit Recorder(int cancelAt = -1) : cancelAt_(cancelAt) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvITransformCallback*>(this));
        RegisterInterface(kuvo::IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
    }
    KUVO_UNKNOWN_ENTRIES
    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t cookie) override {
        seen.push_back(percent);
        lastCookie = cookie;
        return cancelAt_ >= 0 && int(seen.size()) > cancelAt_ ? 1 : 0;
    }
    std::vector<int> seen;
    int lastCookie = 0;

private:
    int cancelAt_;
};

// The known rig: 640-pixel shots, 90-degree radius 280, centre a little off the middle.
const scene::Lens kLens{280.0, 318.0, 323.0, 40.0, 6.0, 188.0, 1.12};
const int kSize = 640;

struct Shots {
    kuvo::StitchImage first, second;
    Shots() {
        scene::RenderFisheye(kLens, kSize, true, first);
        scene::RenderFisheye(kLens, kSize, false, second);
    }
};
const Shots& TheShots() {
    static Shots shots;
    return shots;
}

class StitchTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = kuvo::testing::LoadOrFail(kuvo::testing::XformKitDir() + "\\kvo_stitch_xform.dll");
        ASSERT_NE(module_, nullptr);
        auto get = reinterpret_cast<kvResult (*)(kvIObjectFactory**)>(
            GetProcAddress(module_, "kvoGetObjectFactory"));
        ASSERT_NE(get, nullptr);
        ASSERT_NE(get(&factory_), 0);
        void* out = nullptr;
        ASSERT_EQ(factory_->CreateInstance(kuvo::CLSID_KuvoStitchTransform, kuvo::IID_kvITransform, &out), 0);
        transform_ = static_cast<kvITransform*>(out);
    }
    void TearDown() override {
        if (transform_) {
            EXPECT_EQ(transform_->Release(), 0u);
        }
        if (factory_) factory_->Release();
        if (module_) FreeLibrary(module_);
    }
    template <class T>
    void Set(const char (&tag)[5], const T& value) {
        ASSERT_EQ(transform_->SetParameter(kuvo::FourCC(tag), &value, int32_t(sizeof value)), 0) << tag;
    }
    template <class T>
    T Get(const char (&tag)[5]) {
        T value;
        std::memset(&value, 0xCD, sizeof value);
        EXPECT_EQ(transform_->GetParameter(kuvo::FourCC(tag), &value), 0) << tag;
        return value;
    }
    kvResult Stitch(kvIImage* a, kvIImage* b, kvIImage** out, Recorder* progress) {
        kuvo::ImageSlot in[2] = {{kuvo::FourCC("fhmi"), a}, {kuvo::FourCC("fhmi"), b}};
        kuvo::ImageSlot slot{kuvo::FourCC("vsph"), out ? *out : nullptr};
        kvResult r = transform_->Execute(in, 2, out ? &slot : nullptr, out ? 1 : 0, progress, 77);
        if (out) *out = slot.image;
        return r;
    }

    HMODULE module_ = nullptr;
    kvIObjectFactory* factory_ = nullptr;
    kvITransform* transform_ = nullptr;
};

TEST_F(StitchTransformTest, DescribesItselfAndItsParameters) {
    kuvo::TransformInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(transform_->GetInfo(&info), 0);
    EXPECT_EQ(info.type, kuvo::FourCC("stch"));
    // Two or three shots with no output or the sphere; three shots to the equirectangular image.
    EXPECT_EQ(info.configurationCount, 5);
    EXPECT_EQ(info.name.Ansi(), "Kuvo Stitch Transform");
    EXPECT_EQ(info.version.Ansi(), "1.2.0.0");
    info.name.Clear();
    info.version.Clear();
    const struct {
        const char* tag;
        int32_t size;
    } table[] = {{"frct", 16}, {"smth", 4}, {"stnf", 664}, {"circ", 12}, {"lnsc", 4}, {"blns", 1}};
    int32_t count = 0;
    ASSERT_EQ(transform_->GetParameterCount(&count), 0);
    ASSERT_EQ(count, 6);
    for (int i = 0; i < 6; ++i) {
        uint32_t tag = 0;
        int32_t size = 0;
        ASSERT_EQ(transform_->GetParameterTag(i, &tag), 0);
        char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        EXPECT_STREQ(name, table[i].tag) << i;
        ASSERT_EQ(transform_->GetParameterSize(tag, &size), 0);
        EXPECT_EQ(size, table[i].size) << table[i].tag;
    }
    EXPECT_EQ(Get<int32_t>("lnsc"), 188);
    EXPECT_EQ(Get<uint8_t>("blns"), 1);
}

// As the auto stitchers get it: by its type from the build manager, which finds the library in
// its kit folder.
TEST(StitchThroughBuildManager, CreatedByType) {
    HMODULE manager = kuvo::testing::LoadOrFail(kuvo::testing::CommonKuvoDir() + "\\kvo_build_manager.dll");
    ASSERT_NE(manager, nullptr);
    auto get = reinterpret_cast<kvoGetBuildManagerFn>(GetProcAddress(manager, "kvoGetBuildManager"));
    ASSERT_NE(get, nullptr);
    kvIBuildManager* builds = nullptr;
    ASSERT_NE(get(&builds), 0);  // non-zero means success
    ASSERT_NE(builds, nullptr);
    kvITransform* stitch = nullptr;
    ASSERT_EQ(builds->CreateTransform(kuvo::FourCC("stch"), &stitch), 0);
    ASSERT_NE(stitch, nullptr);
    kuvo::TransformInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(stitch->GetInfo(&info), 0);
    EXPECT_EQ(info.type, kuvo::FourCC("stch"));
    EXPECT_EQ(info.name.Ansi(), "Kuvo Stitch Transform");
    info.name.Clear();
    info.version.Clear();
    stitch->Release();
    builds->Release();
    FreeLibrary(manager);
}

// The projection itself, with the true lens: the sphere drawn from the two shots matches the
// sphere drawn straight from the scene.
TEST(TwoHemisphereRemap, TrueLensReproducesTheScene) {
    scene::Lens lens = kLens;
    lens.gain = 1.0;
    kuvo::StitchImage first, second;
    scene::RenderFisheye(lens, kSize, true, first);
    scene::RenderFisheye(lens, kSize, false, second);
    const int W = 560;
    kuvo::StitchImage work1(W, 2 * W, 255), work2(W, 2 * W, 255), out(W, 2 * W), truth;
    kuvo::ImageTrf_2HCFin remap;
    const double geometry[3] = {W / 2 - 1.0, W / 2 - 0.5, W / 2 - 0.5};
    const double values[5] = {lens.radius, lens.centreX, lens.centreY, lens.roll, lens.pan};
    remap.SetOutputGeometry(3, geometry);
    remap.SetBlendWidth(5);
    remap.SetParameters(5, values);
    remap.clamp = remap.adaptive = true;
    remap.gridSpacing = 1;
    remap.SetImages(&first, &work1);
    remap.SetHemisphere(1);
    ASSERT_EQ(remap.Run(), 0);
    remap.SetImages(&second, &work2);
    remap.SetHemisphere(0);
    ASSERT_EQ(remap.Run(), 0);
    remap.Merge(work1, work2, out);
    kuvo::ApplyCircleMask(out);
    scene::RenderSphere(W, truth);
    kuvo::ApplyCircleMask(truth);
    EXPECT_GT(scene::DiscPsnr(out, truth, 3), 30.0);
}

TEST_F(StitchTransformTest, StitchesTwoHemispheresFromAKnownScene) {
    const Shots& shots = TheShots();
    kuvo::ComPtr<TestImage> a(new TestImage(&shots.first, false)), b(new TestImage(&shots.second, false));
    kuvo::ComPtr<Recorder> progress(new Recorder());
    kvIImage* out = nullptr;
    ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, progress.Get()), 0);
    ASSERT_NE(out, nullptr);
    kuvo::ComPtr<kvIImage> sphere(out);

    // Progress runs from 0 to 100 without going back, with the caller's cookie.
    ASSERT_FALSE(progress->seen.empty());
    EXPECT_EQ(progress->seen.front(), 0);
    EXPECT_EQ(progress->seen.back(), 100);
    for (size_t i = 1; i < progress->seen.size(); ++i)
        EXPECT_GE(progress->seen[i], progress->seen[i - 1]) << i;
    EXPECT_EQ(progress->lastCookie, 77);

    // The circle found, written back with y counted from the bottom.
    const double disc = kLens.radius * kLens.coverage / 180.0;
    auto circle = Get<kuvo::CircleSetting>("circ");
    EXPECT_NEAR(circle.x, kLens.centreX, 1.0);
    EXPECT_NEAR(kSize - circle.y, kLens.centreY, 1.0);
    // The finder answers the rim of the disc less its 5-pixel safety margin.
    EXPECT_NEAR(circle.r, disc - 5, 1.0);

    auto result = Get<kuvo::StitchResult>("stnf");
    EXPECT_EQ(result.exponent, 280.0);
    EXPECT_NEAR(result.radius, kLens.radius, 0.01 * kLens.radius);
    EXPECT_NEAR(result.centreX, kLens.centreX, 1.5);
    EXPECT_NEAR(result.centreY, kLens.centreY, 1.5);
    EXPECT_NEAR(result.rotation, kLens.roll, 5.0);  // milliradians
    EXPECT_NEAR(result.offset, kLens.pan, 1.5);     // 0.45 degrees
    printf("found: r %.2f c %.2f %.2f roll %.2f pan %.2f score %d\n", result.radius, result.centreX,
           result.centreY, result.rotation, result.offset, result.score);

    int32_t w = 0, h = 0;
    sphere->GetWidth(&w);
    sphere->GetHeight(&h);
    const int W = (int(std::floor(2 * result.radius)) + 3) & ~3;
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, 2 * W);
    kuvo::StitchImage got, truth;
    {
        uint8_t* bits = nullptr;
        uint8_t topDown = 0;
        sphere->GetBits(&bits);
        sphere->IsTopDown(&topDown);
        got.Create(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(got.Row(y), bits + size_t(topDown ? y : h - 1 - y) * w * 4, size_t(w) * 4);
    }
    scene::RenderSphere(W, truth);
    kuvo::ApplyCircleMask(truth);
    double psnr = scene::DiscPsnr(got, truth, 3);
    printf("sphere %dx%d PSNR %.2f dB\n", w, h, psnr);
    EXPECT_GT(psnr, 27.0);
}

// Mean of blue + green + red over columns [x0, x1) of the upper disc's middle rows.
double BandMean(const kuvo::StitchImage& image, int x0, int x1) {
    const int W = image.Width();
    double sum = 0;
    int n = 0;
    for (int y = W / 4; y < 3 * W / 4; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            sum += p[0] + p[1] + p[2];
            ++n;
        }
    return sum / n;
}

kuvo::StitchImage Pixels(kvIImage* image) {
    uint8_t* bits = nullptr;
    uint8_t topDown = 0;
    int32_t w = 0, h = 0;
    image->GetBits(&bits);
    image->IsTopDown(&topDown);
    image->GetWidth(&w);
    image->GetHeight(&h);
    kuvo::StitchImage out(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.Row(y), bits + size_t(topDown ? y : h - 1 - y) * w * 4, size_t(w) * 4);
    return out;
}

// The first shot is 12 % brighter. Across the seam of the upper disc (the reference shot left of
// the middle column, the first shot right of it) the step in brightness, less the scene's own,
// is what colour matching takes away.
TEST_F(StitchTransformTest, ColourMatchingRemovesTheExposureStep) {
    const Shots& shots = TheShots();
    kuvo::ComPtr<TestImage> a(new TestImage(&shots.first, true)), b(new TestImage(&shots.second, true));
    double steps[2];
    for (uint8_t match : {0, 1}) {
        Set("blns", match);
        Set("circ", kuvo::CircleSetting{0, 0, 0});
        kvIImage* out = nullptr;
        ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, nullptr), 0);
        kuvo::ComPtr<kvIImage> sphere(out);
        kuvo::StitchImage got = Pixels(out), truth;
        const int W = got.Width();
        scene::RenderSphere(W, truth);
        double step = (BandMean(got, W / 2 + 8, W / 2 + 24) - BandMean(got, W / 2 - 24, W / 2 - 8)) -
                      (BandMean(truth, W / 2 + 8, W / 2 + 24) - BandMean(truth, W / 2 - 24, W / 2 - 8));
        steps[match] = step;
    }
    printf("seam step without matching %.2f, with %.2f (sum of three channels)\n", steps[0], steps[1]);
    EXPECT_GT(steps[0], 20.0);
    EXPECT_LT(std::fabs(steps[1]), 0.3 * steps[0]);
}

TEST_F(StitchTransformTest, CancelAtAnyReportLeavesNothing) {
    const Shots& shots = TheShots();
    kuvo::ComPtr<TestImage> a(new TestImage(&shots.first, false)), b(new TestImage(&shots.second, false));
    Set("blns", uint8_t(0));
    kuvo::ComPtr<Recorder> counter(new Recorder());
    kvIImage* out = nullptr;
    ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, counter.Get()), 0);
    kuvo::ComPtr<kvIImage> first(out);
    const int reports = int(counter->seen.size());
    ASSERT_GT(reports, 5);
    const auto done = Get<kuvo::StitchResult>("stnf");
    const auto circle = Get<kuvo::CircleSetting>("circ");

    // From a fresh transform: nothing may be stored by a cancelled run.
    transform_->Release();
    void* fresh = nullptr;
    ASSERT_EQ(factory_->CreateInstance(kuvo::CLSID_KuvoStitchTransform, kuvo::IID_kvITransform, &fresh), 0);
    transform_ = static_cast<kvITransform*>(fresh);
    Set("blns", uint8_t(0));
    kuvo::StitchResult zero;
    std::memset(&zero, 0, sizeof zero);
    for (int at : {0, 1, reports / 2, reports - 1}) {
        kuvo::ComPtr<Recorder> cancel(new Recorder(at));
        kvIImage* none = nullptr;
        EXPECT_EQ(Stitch(a.Get(), b.Get(), &none, cancel.Get()), 1) << "cancel at report " << at;
        EXPECT_EQ(none, nullptr) << at;
        EXPECT_EQ(int(cancel->seen.size()), at + 1) << at;
        auto result = Get<kuvo::StitchResult>("stnf");
        EXPECT_EQ(std::memcmp(&result, &zero, sizeof zero), 0) << at;
        auto c = Get<kuvo::CircleSetting>("circ");
        EXPECT_EQ(c.r, 0) << at;
        // An output image the caller gave without pixels stays without them.
        if (at != 0 && at != reports - 1) continue;
        kuvo::ComPtr<TestImage> empty(new TestImage(nullptr, false));
        kuvo::ComPtr<Recorder> again(new Recorder(at));
        kvIImage* given = empty.Get();
        EXPECT_EQ(Stitch(a.Get(), b.Get(), &given, again.Get()), 1) << at;
        EXPECT_EQ(empty->creates, 0) << at;
    }
    // The same run without cancelling stores what the first did: results repeat.
    ASSERT_EQ(Stitch(a.Get(), b.Get(), nullptr, nullptr), 0);
    auto again = Get<kuvo::StitchResult>("stnf");
    EXPECT_EQ(std::memcmp(&again, &done, sizeof done), 0);
    EXPECT_EQ(Get<kuvo::CircleSetting>("circ").r, circle.r);
}

TEST_F(StitchTransformTest, BadInputGivesAClearCodeAndStoresNothing) {
    const Shots& shots = TheShots();
    kuvo::StitchImage small(600, 600), grey(kSize, kSize, 128);
    for (int y = 0; y < 600; ++y) std::memcpy(small.Row(y), shots.first.Row(y), 600 * 4);
    kuvo::StitchImage wrongOut(100, 200), flat(kSize, kSize), tiny(3, 3, 200);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) scene::SceneColour(x * 0.6, 300 + y * 0.9, flat.Pixel(x, y));
    struct Case {
        const char* what;
        const kuvo::StitchImage* first;
        const kuvo::StitchImage* second;
        kuvo::CircleSetting circle;
        kuvo::RectRecord rect;
        int32_t method;
        const kuvo::StitchImage* output;
        bool emptyInput;
        kvResult expected;
    };
    const kuvo::StitchImage* A = &shots.first;
    const kuvo::StitchImage* B = &shots.second;
    const Case cases[] = {
        {"shots of different sizes",
         A,
         &small,
         {0, 0, 0},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"flat picture, no fisheye circle",
         &flat,
         &flat,
         {0, 0, 0},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"uniform picture, no fisheye circle",
         &grey,
         &grey,
         {0, 0, 0},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"circle centre right of the image",
         A,
         B,
         {700, 320, 290},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"circle centre below the image",
         A,
         B,
         {320, 0, 290},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"negative radius", A, B, {320, 320, -4}, {0, 0, 0, 0}, 0, nullptr, false, kuvo::kInvalidArg},
        {"output not twice as high as wide",
         A,
         B,
         {0, 0, 0},
         {0, 0, 800, 1000},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"refinement without an earlier result",
         A,
         B,
         {0, 0, 0},
         {0, 0, 0, 0},
         1,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"control points without points",
         A,
         B,
         {0, 0, 0},
         {0, 0, 0, 0},
         4,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"output of the wrong size", A, B, {0, 0, 0}, {0, 0, 0, 0}, 0, &wrongOut, false, kuvo::kInvalidArg},
        {"tiny shots", &tiny, &tiny, {0, 0, 0}, {0, 0, 0, 0}, 0, nullptr, false, kuvo::kInvalidArg},
        {"tiny shots with a circle",
         &tiny,
         &tiny,
         {1, 2, 1},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"input without pixels", A, B, {0, 0, 0}, {0, 0, 0, 0}, 0, nullptr, true, kuvo::kFail},
    };
    kuvo::StitchResult zero;
    std::memset(&zero, 0, sizeof zero);
    for (const Case& c : cases) {
        Set("circ", c.circle);
        Set("frct", c.rect);
        Set("smth", c.method);
        kuvo::ComPtr<TestImage> a(new TestImage(c.emptyInput ? nullptr : c.first, false));
        kuvo::ComPtr<TestImage> b(new TestImage(c.second, false));
        kuvo::ComPtr<TestImage> given(c.output ? new TestImage(c.output, false) : nullptr);
        kvIImage* out = given.Get();
        EXPECT_EQ(Stitch(a.Get(), b.Get(), &out, nullptr), c.expected) << c.what;
        EXPECT_EQ(out, given.Get()) << c.what;
        auto result = Get<kuvo::StitchResult>("stnf");
        EXPECT_EQ(std::memcmp(&result, &zero, sizeof zero), 0) << c.what;
        auto circle = Get<kuvo::CircleSetting>("circ");
        EXPECT_EQ(std::memcmp(&circle, &c.circle, sizeof circle), 0) << c.what;
    }
    // Sizes the parameters refuse.
    int32_t three = 3;
    EXPECT_EQ(transform_->SetParameter(kuvo::FourCC("circ"), &three, 4), kuvo::kInvalidArg);
}

// Method 8 ends after the circle search: the record holds the found circle with its radius taken
// to 90 degrees; a given output rectangle sets the output size whatever the radius.
TEST_F(StitchTransformTest, CircleOnlyMethodAndGivenOutputSize) {
    const Shots& shots = TheShots();
    kuvo::ComPtr<TestImage> a(new TestImage(&shots.first, false)), b(new TestImage(&shots.second, false));
    Set("smth", int32_t(8));
    ASSERT_EQ(Stitch(a.Get(), b.Get(), nullptr, nullptr), 0);
    auto circle = Get<kuvo::CircleSetting>("circ");
    auto result = Get<kuvo::StitchResult>("stnf");
    EXPECT_NEAR(result.radius, circle.r * 180.0 / 188.0, 0.5);
    EXPECT_NEAR(result.centreX, circle.x, 0.5);
    EXPECT_NEAR(result.centreY, kSize - circle.y, 0.5);
    EXPECT_EQ(result.rotation, 0.0);
    EXPECT_EQ(result.offset, 0.0);

    // A refinement from that record, with the circle given, into an output of 400 x 800.
    Set("smth", int32_t(1));
    Set("frct", kuvo::RectRecord{0, 0, 400, 800});
    Set("blns", uint8_t(0));
    kvIImage* out = nullptr;
    ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, nullptr), 0);
    kuvo::ComPtr<kvIImage> sphere(out);
    int32_t w = 0, h = 0;
    out->GetWidth(&w);
    out->GetHeight(&h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 800);
    auto refined = Get<kuvo::StitchResult>("stnf");
    EXPECT_NEAR(refined.offset, kLens.pan, 1.5);
    EXPECT_NEAR(refined.rotation, kLens.roll, 5.0);
}

}  // namespace
