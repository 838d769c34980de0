// The dynamic-range mixer loaded from the program's mixer folder: its information record, the
// source list with the name it makes of the sources, the composed image (one 'drct' run, kept
// until unloaded, its sources held while it is composed), a cancel, and the preview fitted into
// the first source's preview.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "XformTesting.h"
#include "base/interfaces/ImageMixerInterface.h"
#include "base/testing/FakeWorkspace.h"
#include "basic/graphic/BufferPixmap.h"
#include "loaders/base/ImageSourceBase.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace {

using namespace kuvo;
using namespace kuvo::testing;

constexpr GUID CLSID_HdrCompositor =
    KUVO_GUID(0x2E4342A9, 0x856B, 0x42FA, 0xAA, 0xEF, 0x5D, 0x03, 0x64, 0x85, 0xE8, 0xDC);

// A source over given images, named as told, counting its full-image loads and unloads; a step
// of the test may run as its full image loads.
class Exposure : public ImageSourceBase<kvIImageSource> {
public:
    Exposure(const char* name, uint32_t kind, ComPtr<kvIImage> full, ComPtr<kvIImage> preview = {})
        : full_(std::move(full)), previewImage_(std::move(preview)) {
        sourceName_ = Path(name);
        kind_ = kind;
    }
    int loads = 0, unloads = 0;
    std::function<void()> onLoad;
    // The references held to it now.
    ULONG References() {
        AddRef();
        return Release();
    }

protected:
    bool AcceptsFile() override { return true; }
    kvResult LoadImage() override {
        ++loads;
        if (onLoad) onLoad();
        if (!full_) return kFail;
        image_ = full_;
        return kOk;
    }
    kvResult LoadProperties() override { return kOk; }
    kvResult LoadPreviewImage() override {
        if (!previewImage_) return kFail;
        preview_ = previewImage_;
        return kOk;
    }
    void OnUnload() override { ++unloads; }

private:
    ComPtr<kvIImage> full_, previewImage_;
};

class Mixer : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadOrFail(ProgramDir() + "\\Plugins\\Mixers\\dyn_range_mixer.dll");
        ASSERT_TRUE(module_);
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "kvoGetObjectFactory")));
        ASSERT_TRUE(entry && entry(&factory_) && factory_);
        mixer_ = New();
        ASSERT_TRUE(mixer_);
    }
    void TearDown() override {
        mixer_.Reset();
        if (factory_) factory_->Release();
        if (module_) FreeLibrary(module_);
    }
    ComPtr<kvIImageMixer> New() {
        ComPtr<kvIImageMixer> mixer;
        EXPECT_EQ(kOk, factory_->CreateInstance(CLSID_HdrCompositor, IID_kvIImageMixer, mixer.PutVoid()));
        if (mixer) mixer->SetWorkspace(host_.Get());
        return mixer;
    }
    std::string Name() {
        char name[kSourceNameSize] = {};
        mixer_->GetName(name);
        return name;
    }

    HMODULE module_ = nullptr;
    kvIObjectFactory* factory_ = nullptr;
    ComPtr<FakeWorkspace> host_{new FakeWorkspace};
    ComPtr<kvIImageMixer> mixer_;
};

TEST_F(Mixer, InformationRecordNeedsExactlyItsSize) {
    EXPECT_EQ(kNullPointer, mixer_->GetMixerInfo(nullptr));
    // The record's own size only (with 8-byte pointers it is larger than the 32 bytes of the
    // 32-bit build); one field more or less is refused.
    const uint32_t own = uint32_t(sizeof(MixerInfo));
    for (uint32_t size : {own - 4, own + 4, 32u}) {
        if (size == own) continue;
        MixerInfo info{};
        info.size = size;
        EXPECT_EQ(kInvalidArg, mixer_->GetMixerInfo(&info)) << size;
    }
    MixerInfo info{};
    info.size = own;
    info.name = EmptySafeArrayString();
    ASSERT_EQ(kOk, mixer_->GetMixerInfo(&info));
    EXPECT_EQ(info.name.Ansi(), "High Dynamic Range (HDR) Compositor");
    EXPECT_EQ(info.minimumSources, 2u);
    EXPECT_EQ(info.maximumSources, 6u);
    info.name.Clear();
}

TEST_F(Mixer, SourcesNameTheMixerAndTheFirstGivesTheKind) {
    EXPECT_EQ(kInvalidArg, mixer_->AddSource(nullptr));
    struct Case {
        const char* name;
        uint32_t kind;
        const char* mixerName;  // after this source
    } cases[] = {{"C:\\a\\x.jpg", FourCC("fhmi"), "x.jpg"},
                 {"C:/b/y.jpg", FourCC("flat"), "x.jpg+y.jpg"},
                 {"plain", FourCC("equi"), "x.jpg+y.jpg+plain"},
                 {"D:\\c/d\\w.tif", FourCC("flat"), "x.jpg+y.jpg+plain+w.tif"},
                 {"e/v.bmp", FourCC("flat"), "x.jpg+y.jpg+plain+w.tif+v.bmp"},
                 {"u.png", FourCC("flat"), "x.jpg+y.jpg+plain+w.tif+v.bmp+u.png"}};
    std::vector<ComPtr<Exposure>> sources;
    for (const Case& c : cases) {
        sources.push_back(ComPtr<Exposure>(new Exposure(c.name, c.kind, ComPtr<kvIImage>())));
        ASSERT_EQ(kOk, mixer_->AddSource(sources.back().Get())) << c.name;
        EXPECT_EQ(Name(), c.mixerName);
        uint32_t kind = 0;
        mixer_->GetImageKind(&kind);
        EXPECT_EQ(kind, FourCC("fhmi")) << "the first source's kind stays";
    }
    // A seventh is refused and the list stays at six.
    ComPtr<Exposure> seventh(new Exposure("t.jpg", FourCC("flat"), ComPtr<kvIImage>()));
    EXPECT_EQ(kFail, mixer_->AddSource(seventh.Get()));
    uint32_t count = 0;
    EXPECT_EQ(kNullPointer, mixer_->GetSourceCount(nullptr));
    ASSERT_EQ(kOk, mixer_->GetSourceCount(&count));
    EXPECT_EQ(count, 6u);
    ComPtr<kvIImageSource> got;
    EXPECT_EQ(kInvalidArg, mixer_->GetSource(6, got.Put()));
    EXPECT_EQ(kNullPointer, mixer_->GetSource(0, nullptr));
    ASSERT_EQ(kOk, mixer_->GetSource(2, got.Put()));
    EXPECT_EQ(got.Get(), static_cast<kvIImageSource*>(sources[2].Get()));

    // Cleared, the name starts afresh; the kind stays until a first source brings its own.
    ASSERT_EQ(kOk, mixer_->ClearSources());
    ASSERT_EQ(kOk, mixer_->GetSourceCount(&count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(kInvalidArg, mixer_->GetSource(0, got.Put()));
    ASSERT_EQ(kOk, mixer_->AddSource(seventh.Get()));
    EXPECT_EQ(Name(), "t.jpg");
}

TEST_F(Mixer, TheComposedImageIsOneDynamicRangeRunKeptUntilUnloaded) {
    const int W = 48, H = 32;
    ComPtr<kvIImage> image;
    EXPECT_EQ(kFail, mixer_->GetImage(image.Put())) << "no sources";

    const std::vector<uint8_t> picture = TestPicture(W, H, 7);
    struct Case {
        const char* what;
        std::vector<int> gains;  // percent of the picture's colours, one exposure each
        bool same;               // equal exposures give the picture back (up to rounding)
    } cases[] = {{"two equal", {100, 100}, true},
                 {"dark and bright", {40, 160}, false},
                 {"six", {30, 60, 90, 120, 150, 180}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<kvIImageMixer> mixer = New();
        std::vector<std::vector<uint8_t>> exposures;
        std::vector<ComPtr<Exposure>> sources;
        for (int gain : c.gains) {
            std::vector<uint8_t> e = picture;
            for (size_t i = 0; i < e.size(); ++i)
                if (i % 4 != 3) e[i] = uint8_t(std::min(255, e[i] * gain / 100));
            exposures.push_back(e);
            sources.push_back(ComPtr<Exposure>(new Exposure("e.bmp", FourCC("flat"), NewImage(W, H, e))));
            ASSERT_EQ(kOk, mixer->AddSource(sources.back().Get()));
        }
        ASSERT_EQ(kOk, mixer->GetImage(image.Put()));
        const std::vector<uint8_t> mixed = PixelsOf(image.Get());

        // What 'drct' makes of the same exposures, run here.
        std::vector<ComPtr<kvIImage>> inputs;
        std::vector<ImageSlot> slots;
        for (const auto& e : exposures) inputs.push_back(NewImage(W, H, e));
        for (auto& input : inputs) slots.push_back({FourCC("flat"), input.Get()});
        TransformLibrary library("kvo_dyn_range_xform.dll");
        ComPtr<kvITransform> drct = library.Create();
        ASSERT_TRUE(drct);
        ASSERT_EQ(kOk, drct->Execute(slots.data(), int32_t(slots.size()), nullptr, 0, nullptr, 0));
        EXPECT_EQ(mixed, PixelsOf(inputs[0].Get()));
        if (c.same) {
            int worst = 0;
            for (size_t i = 0; i < mixed.size(); ++i)
                if (i % 4 != 3) worst = std::max(worst, std::abs(int(mixed[i]) - int(picture[i])));
            EXPECT_LE(worst, 4);
        }
        // The sources were unloaded after the run; asking again composes nothing new.
        for (auto& s : sources) EXPECT_EQ(s->loads, 1);
        for (auto& s : sources) EXPECT_GE(s->unloads, 1);
        ComPtr<kvIImage> again;
        ASSERT_EQ(kOk, mixer->GetImage(again.Put()));
        EXPECT_EQ(again.Get(), image.Get());
        for (auto& s : sources) EXPECT_EQ(s->loads, 1);
        image.Reset();
    }
}

TEST_F(Mixer, ACancelCachesNothingAndUnloadsTheSources) {
    const int W = 32, H = 32;
    ComPtr<Exposure> a(new Exposure("a.bmp", FourCC("flat"), NewImage(W, H, TestPicture(W, H, 1)))),
        b(new Exposure("b.bmp", FourCC("flat"), NewImage(W, H, TestPicture(W, H, 2))));
    ASSERT_EQ(kOk, mixer_->AddSource(a.Get()));
    ASSERT_EQ(kOk, mixer_->AddSource(b.Get()));
    host_->answer = 1;
    ComPtr<kvIImage> image;
    EXPECT_EQ(kNotCompleted, mixer_->GetImage(image.Put()));
    EXPECT_FALSE(image);
    EXPECT_FALSE(host_->reports.empty()) << "the transform's progress reached the host";
    EXPECT_GE(a->unloads, 1);
    EXPECT_GE(b->unloads, 1);
    host_->answer = kOk;
    ASSERT_EQ(kOk, mixer_->GetImage(image.Put()));
    EXPECT_EQ(a->loads, 2) << "composed again after the cancel";
}

TEST_F(Mixer, SourcesClearedWhileTheImageIsComposedAreNotLetGoUntilTheMixerIsDone) {
    const int W = 32, H = 32;
    std::vector<ComPtr<Exposure>> sources;
    for (uint32_t k = 0; k < 3; ++k) {
        sources.push_back(ComPtr<Exposure>(
            new Exposure("e.bmp", FourCC("flat"), NewImage(W, H, TestPicture(W, H, k + 1)))));
        ASSERT_EQ(kOk, mixer_->AddSource(sources.back().Get()));
    }
    // As the first source loads, another thread clears the mixer's list; the first source waits
    // for the clear to let the others go, if it can while the mixer composes (a second at most).
    std::thread clearer;
    sources[0]->onLoad = [&] {
        clearer = std::thread([&] { mixer_->ClearSources(); });
        for (int i = 0; i < 100 && sources[2]->References() > 1; ++i) Sleep(10);
    };
    // The references each later source has when the mixer asks it for its image: the test's own
    // and, while the mixer still works with it, the mixer's.
    ULONG held[3] = {0, 0, 0};
    for (int k = 1; k < 3; ++k)
        sources[k]->onLoad = [&held, &sources, k] { held[k] = sources[k]->References(); };
    ComPtr<kvIImage> image;
    EXPECT_EQ(kOk, mixer_->GetImage(image.Put()));
    ASSERT_TRUE(clearer.joinable());
    clearer.join();
    EXPECT_GT(held[1], 1u);
    EXPECT_GT(held[2], 1u);
    // The clear took effect once the image was composed: the mixer holds none of them now.
    uint32_t count = 99;
    ASSERT_EQ(kOk, mixer_->GetSourceCount(&count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Name(), "");
    for (auto& source : sources) EXPECT_EQ(source->References(), 1u);
}

TEST_F(Mixer, ThePreviewFitsTheFirstSourcesPreviewWithTheImagesShape) {
    struct Case {
        int w, h;                // the composite
        int previewW, previewH;  // the first source's preview
        int wantW, wantH;
    } cases[] = {{1000, 500, 200, 200, 200, 100}, {64, 48, 160, 120, 160, 120}, {40, 80, 30, 30, 15, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ComPtr<kvIImageMixer> mixer = New();
        const std::vector<uint8_t> picture = TestPicture(c.w, c.h, 3);
        ComPtr<Exposure> a(
            new Exposure("a.bmp", FourCC("flat"), NewImage(c.w, c.h, picture),
                         NewImage(c.previewW, c.previewH, TestPicture(c.previewW, c.previewH, 4)))),
            b(new Exposure("b.bmp", FourCC("flat"), NewImage(c.w, c.h, picture)));
        ASSERT_EQ(kOk, mixer->AddSource(a.Get()));
        ASSERT_EQ(kOk, mixer->AddSource(b.Get()));
        ComPtr<kvIImage> preview;
        ASSERT_EQ(kOk, mixer->GetPreviewImage(preview.Put()));
        int32_t w = 0, h = 0;
        preview->GetWidth(&w);
        preview->GetHeight(&h);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
}

}  // namespace
