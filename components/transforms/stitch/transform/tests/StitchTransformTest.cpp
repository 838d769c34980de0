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
    kvResult STDMETHODCALLTYPE Free() override { bits_.clear(); width_ = height_ = 0; return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE GetBits(uint8_t** b) override {
        *b = bits_.empty() ? nullptr : bits_.data();
        return bits_.empty() ? kuvo::kFail : kuvo::kOk;
    }
    kvResult STDMETHODCALLTYPE GetSize(kuvo::SizeRecord* s) override { s->width = width_; s->height = height_; return 0; }
    kvResult STDMETHODCALLTYPE GetWidth(int32_t* w) override { *w = width_; return 0; }
    kvResult STDMETHODCALLTYPE GetHeight(int32_t* h) override { *h = height_; return 0; }
    kvResult STDMETHODCALLTYPE GetBytesPerPixel(int32_t* b) override { *b = 4; return 0; }
    kvResult STDMETHODCALLTYPE GetFormat(uint32_t* f) override { *f = bits_.empty() ? 0 : format_; return 0; }
    kvResult STDMETHODCALLTYPE GetRowBytes(int32_t* r) override { *r = width_ * 4; return 0; }
    kvResult STDMETHODCALLTYPE IsTopDown(uint8_t* t) override { *t = topDown_; return 0; }
    kvResult STDMETHODCALLTYPE GetPalette(kvIPalette** p) override { *p = nullptr; return 0; }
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
        auto get = reinterpret_cast<kvResult (*)(kvIObjectFactory**)>(GetProcAddress(module_, "kvoGetObjectFactory"));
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
    EXPECT_EQ(info.configurationCount, 4);
    EXPECT_EQ(info.name.Ansi(), "Kuvo Stitch Transform");
    EXPECT_EQ(info.version.Ansi(), "1.2.0.0");
    info.name.Clear();
    info.version.Clear();
    const struct { const char* tag; int32_t size; } table[] = {
        {"frct", 16}, {"smth", 4}, {"stnf", 664}, {"circ", 12}, {"lnsc", 4}, {"blns", 1}};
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
    for (size_t i = 1; i < progress->seen.size(); ++i) EXPECT_GE(progress->seen[i], progress->seen[i - 1]) << i;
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

}  // namespace
