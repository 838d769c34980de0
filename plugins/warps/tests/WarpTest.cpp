// The flat and fisheye warps: what they declare, the parameters and slots they hand their
// transform, the real result of every run, and painted pixels carried back into flat, fisheye
// and two-hemisphere images exactly as the warp transforms run directly carry them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "LensWarpPlugin.h"
#include "PlanarWarpPlugin.h"
#include "TestSupport.h"
#include "XformTesting.h"
#include "base/LibrarySearch.h"
#include "base/ManagerLinks.h"
#include "base/testing/DirectTransforms.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

using namespace kuvo;
using namespace kuvo::testing;

namespace {

// A transform that records what it is given and answers as told.
class RecordingTransform : public kvITransform, public virtual Unknown {
public:
    RecordingTransform() { RegisterInterface(IID_kvIUnknown, static_cast<kvITransform*>(this)); }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE SetHost(kvIUnknown*) override { return kOk; }
    // RunTransform uses only SetParameter and Execute of the transform's own methods, so the
    // queries can simply fail.
    kvResult STDMETHODCALLTYPE GetInfo(TransformInfo*) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetParameterCount(int32_t*) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetParameterTag(uint32_t, uint32_t*) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetParameterSize(uint32_t, int32_t*) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetParameter(uint32_t, void*) override { return kFail; }
    kvResult STDMETHODCALLTYPE SetParameter(uint32_t tag, const void* data, int32_t size) override {
        // The bytes are copied because the data may not outlive the run: 'ufov' points at a local
        // of Run. A refused value is recorded as well, before the answer is chosen.
        parameters.push_back({tag, std::string(static_cast<const char*>(data), size_t(size))});
        return tag == refuse ? kInvalidArg : kOk;
    }
    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* in, int32_t inCount, ImageSlot*, int32_t outCount,
                                       kvITransformCallback*, int32_t) override {
        ++executions;
        // The slots are copied since the array lives on the stack of RunTransform. The image
        // pointers in them take no reference, so the test must keep the images alive while it
        // compares them.
        inputs.assign(in, in + inCount);
        outputCount = outCount;
        return executeAnswer;
    }
    std::vector<std::pair<uint32_t, std::string>> parameters;
    std::vector<ImageSlot> inputs;
    // Starts at -1 so that a passed count of 0 can be told from an Execute that never ran.
    int32_t outputCount = -1;
    int executions = 0;
    // Zero refuses nothing here, as it equals none of the tags the warps send.
    uint32_t refuse = 0;
    kvResult executeAnswer = kOk;
};

// Logs the requested transform types and hands out the same transform every time, so the records
// of a second run add to those of the first unless a test clears them.
class RecordingManager : public kvIBuildManager, public virtual Unknown {
public:
    RecordingManager() { RegisterInterface(IID_kvIUnknown, static_cast<kvIBuildManager*>(this)); }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager**) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetTransformCount(uint32_t* count) override {
        *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetTransformType(uint32_t, uint32_t*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE CreateTransform(uint32_t type, kvITransform** out) override {
        types.push_back(type);
        *out = nullptr;
        // With handOut false and createAnswer still kOk, this reports success with a null
        // transform, the case RunTransform has to turn into kFail itself.
        if (createAnswer != kOk || !handOut) return createAnswer;
        *out = transform.Get();
        // This reference belongs to the caller. The manager keeps its own, so a test can still
        // read the records after the run has released the transform.
        transform->AddRef();
        return kOk;
    }
    std::vector<uint32_t> types;
    kvResult createAnswer = kOk;
    bool handOut = true;
    ComPtr<RecordingTransform> transform{new RecordingTransform};
};

// A warp whose runs take their build manager from the test (none when null) or, with
// useLink, from the build manager link.
template <class W>
class TestWarp : public W {
public:
    ComPtr<RecordingManager> manager{new RecordingManager};
    bool useLink = false;
    int released = 0;

protected:
    void AcquireBuildManager(kvIBuildManager** out) override {
        // The qualified call goes straight to the warp's own implementation; an unqualified one
        // would come back into this override.
        if (useLink) return W::AcquireBuildManager(out);
        *out = manager.Get();
        // The reference taken here is the one ReleaseBuildManager drops. After a manager.Reset()
        // the result is null, and the run then ends without calling ReleaseBuildManager.
        if (*out) (*out)->AddRef();
    }
    void ReleaseBuildManager(kvIBuildManager* m) override {
        if (useLink) return W::ReleaseBuildManager(m);
        // Counts only the test's own managers; runs through the link return above and leave the
        // count alone.
        ++released;
        m->Release();
    }
};

ComPtr<kvIImage> Picture(int32_t w, int32_t h, uint32_t seed) {
    return NewImage(w, h, TestPicture(w, h, seed));
}

// Marks a rectangle with 1 and leaves 0 elsewhere. x1 and y1 are exclusive: Mask(32, 24, 0, 0, 8,
// 8) marks columns 0 to 7 and rows 0 to 7, 64 pixels in all.
ComPtr<kvIImage> Mask(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ComPtr<kvIImage> mask(new ImageObject(new BufferPixmap(), true));
    EXPECT_EQ(kOk, mask->Create(w, h, kFormat8, nullptr, true));
    ImagePixmap view(mask.Get());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *view.GetPixelAddress(x, y) = (x >= x0 && x < x1 && y >= y0 && y < y1);
    return mask;
}

// The two records differ, so handing the reference view over as the view point, or the other way
// round, would fail the byte comparison.
constexpr ViewRecord kView = {0.3f, -0.2f, 0.1f, 1.5f, 7};
constexpr ViewRecord kReference = {1.0f, 0.25f, 0.0f, 1.0f, 0};

template <class W>
void Prepare(W* warp, kvIImage* source, uint32_t kind, kvIImage* target, kvIImage* mask) {
    // A failing ASSERT returns from Prepare only, not from the test that called it, so the test
    // goes on with whatever was set until then.
    ASSERT_EQ(kOk, warp->SetSource(source, kind));
    ASSERT_EQ(kOk, warp->SetTarget(target));
    ASSERT_EQ(kOk, warp->SetMask(mask));
    ASSERT_EQ(kOk, warp->SetViewPoint(&kView));
    ASSERT_EQ(kOk, warp->SetReferenceView(&kReference));
}

}  // namespace

TEST(Warps, DeclareTheirSourceKinds) {
    ComPtr<PlanarWarpPlugin> flat(new PlanarWarpPlugin);
    ComPtr<LensWarpPlugin> lens(new LensWarpPlugin);
    struct Case {
        kvIWarp* warp;
        std::vector<uint32_t> kinds;
        const char* name;
    } cases[] = {{flat.Get(), {FourCC("flat")}, "Flat Warp"},
                 {lens.Get(), {FourCC("vsph"), FourCC("fhmi")}, "Fisheye Warp"}};
    for (const Case& c : cases) {
        // Preset to a value that matches neither list, so a call that returns kOk without writing
        // the count fails the size check below.
        uint32_t count = 99;
        ASSERT_EQ(kOk, c.warp->GetInputTypeCount(&count));
        ASSERT_EQ(c.kinds.size(), count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t kind = 0;
            EXPECT_EQ(kOk, c.warp->GetInputType(i, &kind));
            EXPECT_EQ(c.kinds[i], kind);
        }
        uint32_t untouched = 42;
        // An index equal to the count is the first one out of range: 1 for the flat warp, 2 for
        // the fisheye warp. The output must keep its 42.
        EXPECT_EQ(kInvalidArg, c.warp->GetInputType(count, &untouched));
        EXPECT_EQ(42u, untouched);
        // Index 0 is valid for both warps, so the range check passes and the null pointer is what
        // gets refused.
        EXPECT_EQ(kNullPointer, c.warp->GetInputType(0, nullptr));
        EXPECT_EQ(kNullPointer, c.warp->GetInputTypeCount(nullptr));
        EXPECT_EQ(kNullPointer, c.warp->SetViewPoint(nullptr));
        PluginInfo info{};
        info.size = sizeof info;
        info.name = EmptySafeArrayString();
        ASSERT_EQ(kOk, c.warp->GetInfo(&info));
        EXPECT_EQ(c.name, info.name.Ansi());
        // These are the four version numbers 1, 0, 0, 2 given to SetInfo. The count is explicit
        // because the bytes contain zeros, where a string comparison would stop.
        EXPECT_EQ(0, std::memcmp(info.version, "\x01\x00\x00\x02", 4));
        info.name.Clear();
        void* kindInterface = nullptr;
        ASSERT_EQ(kOk, c.warp->QueryInterface(IID_kvIWarp, &kindInterface));
        EXPECT_EQ(static_cast<void*>(c.warp), kindInterface);
        // Gives back the reference that QueryInterface added; the ComPtr above still holds its
        // own.
        c.warp->Release();
    }
}

TEST(Warps, HandTheirTransformParametersInOrderAndSize) {
    ComPtr<kvIImage> source = Picture(64, 64, 1), target = Picture(32, 24, 2),
                     mask = Mask(32, 24, 0, 0, 8, 8);
    kvIImage* maskPointer = mask.Get();
    // The last string holds the bytes of the pointer variable, not of the mask image, because
    // 'trmk' carries the pointer as its value.
    const std::string view = Bytes(kView), reference = Bytes(kReference), pointer = Bytes(maskPointer);
    ComPtr<TestWarp<PlanarWarpPlugin>> flat(new TestWarp<PlanarWarpPlugin>);
    ComPtr<TestWarp<LensWarpPlugin>> lens(new TestWarp<LensWarpPlugin>);
    Prepare(flat.Get(), source.Get(), FourCC("flat"), target.Get(), mask.Get());
    Prepare(lens.Get(), source.Get(), FourCC("fhmi"), target.Get(), mask.Get());
    ASSERT_EQ(kOk, flat->Run());
    ASSERT_EQ(kOk, lens->Run());

    using P = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ(std::vector<uint32_t>{FourCC("fltw")}, flat->manager->types);
    // Comparing whole vectors checks tags, order, sizes and bytes at once. Prepare also set a
    // reference view on the flat warp, so this shows that the flat warp does not pass it on.
    EXPECT_EQ((P{{FourCC("vwpt"), view}, {FourCC("trmk"), pointer}}), flat->manager->transform->parameters);
    EXPECT_EQ(std::vector<uint32_t>{FourCC("fshw")}, lens->manager->types);
    EXPECT_EQ((P{{FourCC("vwpt"), view},
                 {FourCC("ufov"), std::string("\x01", 1)},
                 {FourCC("rfvp"), reference},
                 {FourCC("trmk"), pointer}}),
              lens->manager->transform->parameters);
    for (RecordingTransform* t : {flat->manager->transform.Get(), lens->manager->transform.Get()}) {
        // Must be an ASSERT: the lines below index both slots, which would be out of bounds if
        // Execute had not been reached.
        ASSERT_EQ(2u, t->inputs.size());
        EXPECT_EQ(source.Get(), t->inputs[0].image);
        EXPECT_EQ(target.Get(), t->inputs[1].image);
        EXPECT_EQ(FourCC("flat"), t->inputs[1].kind);
        EXPECT_EQ(0, t->outputCount);
    }
    EXPECT_EQ(FourCC("flat"), flat->manager->transform->inputs[0].kind);
    EXPECT_EQ(FourCC("fhmi"), lens->manager->transform->inputs[0].kind);
    // One run, one manager given back.
    EXPECT_EQ(1, flat->released);

    // Dropped images reach the transform as null slots and a zero mask pointer; a second run
    // executes again.
    ASSERT_EQ(kOk, flat->SetSource(nullptr, FourCC("flat")));
    ASSERT_EQ(kOk, flat->SetMask(nullptr));
    // Cleared so that back() below can only come from the second run. The execution counter is not
    // reset, which is why 2 is expected.
    flat->manager->transform->parameters.clear();
    ASSERT_EQ(kOk, flat->Run());
    EXPECT_EQ(2, flat->manager->transform->executions);
    EXPECT_EQ(nullptr, flat->manager->transform->inputs[0].image);
    EXPECT_EQ(Bytes(static_cast<kvIImage*>(nullptr)), flat->manager->transform->parameters.back().second);
}

TEST(Warps, RunReturnsTheRealResult) {
    ComPtr<kvIImage> source = Picture(64, 64, 1), target = Picture(32, 24, 2);
    const std::vector<uint8_t> before = PixelsOf(source.Get());
    struct Case {
        const char* what;
        bool noManager;
        kvResult create;
        bool handOut;
        uint32_t refuse;
        kvResult execute;
        kvResult expected;
        int executions;
    } cases[] = {
        {"no build manager", true, kOk, true, 0, kOk, kFail, 0},
        {"no such transform", false, kNotAvailable, true, 0, kOk, kNotAvailable, 0},
        {"no transform handed out", false, kOk, false, 0, kOk, kFail, 0},
        {"mask refused", false, kOk, true, FourCC("trmk"), kOk, kInvalidArg, 0},
        {"view refused", false, kOk, true, FourCC("vwpt"), kOk, kInvalidArg, 0},
        {"failed execute", false, kOk, true, 0, kKindMismatch, kKindMismatch, 1},
        {"cancelled", false, kOk, true, 0, kNotCompleted, kNotCompleted, 1},
    };
    for (const Case& c : cases) {
        for (int lensWarp = 0; lensWarp < 2; ++lensWarp) {
            ComPtr<TestWarp<PlanarWarpPlugin>> flat(new TestWarp<PlanarWarpPlugin>);
            ComPtr<TestWarp<LensWarpPlugin>> lens(new TestWarp<LensWarpPlugin>);
            // Both warps are built in each pass but only the chosen one runs, so only its manager
            // is set up.
            RecordingManager* manager = lensWarp ? lens->manager.Get() : flat->manager.Get();
            manager->createAnswer = c.create;
            manager->handOut = c.handOut;
            manager->transform->refuse = c.refuse;
            manager->transform->executeAnswer = c.execute;
            // Reset gives up the reference to the manager, so the raw pointer is not used after
            // this point when noManager is set, and the execution count is skipped below.
            if (c.noManager) {
                flat->manager.Reset();
                lens->manager.Reset();
            }
            kvIWarp* warp = lensWarp ? static_cast<kvIWarp*>(lens.Get()) : flat.Get();
            warp->SetSource(source.Get(), lensWarp ? FourCC("vsph") : FourCC("flat"));
            // No mask or views are set here, so the parameters go out with a null mask pointer and
            // zeroed view records; the recording transform accepts them all the same.
            warp->SetTarget(target.Get());
            EXPECT_EQ(c.expected, warp->Run()) << c.what << (lensWarp ? " (fisheye)" : " (flat)");
            if (!c.noManager) {
                EXPECT_EQ(c.executions, manager->transform->executions) << c.what;
            }
        }
    }
    // The recording transform writes no pixels, so any difference would come from the warp itself.
    EXPECT_EQ(before, PixelsOf(source.Get()));
}

TEST(Warps, RunWithoutTheBuildManagerLibraryChangesNothing) {
    ComPtr<kvIImage> source = Picture(64, 64, 1), target = Picture(32, 24, 2);
    const std::vector<uint8_t> before = PixelsOf(source.Get());
    // Without search roots the link has nowhere to find the build manager library, so Run gets a
    // null manager and must answer kFail.
    BuildManagerLink::Link().SetSearchRoots({});
    ComPtr<TestWarp<PlanarWarpPlugin>> flat(new TestWarp<PlanarWarpPlugin>);
    flat->useLink = true;
    Prepare(flat.Get(), source.Get(), FourCC("flat"), target.Get(), nullptr);
    // An EXPECT rather than an ASSERT, so that a failure still reaches the next line. The search
    // roots have to be put back because later tests run their warps through the same link.
    EXPECT_EQ(kFail, flat->Run());
    BuildManagerLink::Link().SetSearchRoots(LibrarySearchRoots(PluginBase::Module()));
    EXPECT_EQ(before, PixelsOf(source.Get()));
}

namespace {

// Bytes that differ between two images of one size.
size_t Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Counts bytes, not pixels: one pixel can add up to four. Images of different length are
    // compared up to the shorter one.
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

TEST(Warps, CarryPaintedPixelsBackIntoFlatFisheyeAndSphereImages) {
    DirectTransforms reference;
    struct Case {
        const char* what;
        bool lens;
        uint32_t kind;
        int32_t w, h;
    } cases[] = {
        {"flat image", false, FourCC("flat"), 96, 64},
        {"fisheye hemisphere", true, FourCC("fhmi"), 128, 128},
        {"two-hemisphere sphere", true, FourCC("vsph"), 128, 256},
    };
    for (const Case& c : cases) {
        // A new source for each case, since the warp writes its result into the source image in
        // place.
        ComPtr<kvIImage> source = Picture(c.w, c.h, 3);
        // The painted view: a bright stroke across the middle; the mask marks it alone.
        std::vector<uint8_t> painted = TestPicture(48, 32, 4);
        for (int y = 12; y < 20; ++y)
            for (int x = 4; x < 44; ++x) {
                // Four bytes a pixel in rows of 48: the first stroke pixel, x 4 and y 12, starts
                // at byte (12 * 48 + 4) * 4 = 2320.
                uint8_t* p = &painted[(size_t(y) * 48 + x) * 4];
                p[0] = 20, p[1] = 240, p[2] = 250, p[3] = 255;
            }
        // The mask uses the same bounds as the stroke loops, columns 4 to 43 and rows 12 to 19,
        // which makes 40 * 8 = 320 marked pixels.
        ComPtr<kvIImage> target = NewImage(48, 32, painted), mask = Mask(48, 32, 4, 12, 44, 20);
        const std::vector<uint8_t> before = PixelsOf(source.Get());
        // Worked out before Run, while the source still holds its original pixels; afterwards the
        // painting would be applied a second time.
        const std::vector<uint8_t> expected =
            reference.Warp(c.lens ? FourCC("fshw") : FourCC("fltw"), source.Get(), c.kind, target.Get(),
                           mask.Get(), kView, kReference);

        kvResult r;
        // The two warps are different template instances and useLink is a member of each, so the
        // branches cannot share one pointer of the interface type.
        if (c.lens) {
            ComPtr<TestWarp<LensWarpPlugin>> warp(new TestWarp<LensWarpPlugin>);
            // Makes the run take the real build manager, and with it the real transform, instead
            // of the recording ones.
            warp->useLink = true;
            Prepare(warp.Get(), source.Get(), c.kind, target.Get(), mask.Get());
            r = warp->Run();
        } else {
            ComPtr<TestWarp<PlanarWarpPlugin>> warp(new TestWarp<PlanarWarpPlugin>);
            warp->useLink = true;
            Prepare(warp.Get(), source.Get(), c.kind, target.Get(), mask.Get());
            r = warp->Run();
        }
        ASSERT_EQ(kOk, r) << c.what;
        const std::vector<uint8_t> got = PixelsOf(source.Get());
        // Guards the equality check below, which would also pass if both the reference and the
        // warp left the image untouched.
        EXPECT_GT(Differences(before, got), 50u) << c.what << ": the painting did not arrive";
        EXPECT_EQ(expected, got) << c.what;
    }
}

TEST(Warps, LibrariesOfferOneClassEach) {
    struct Case {
        const char* file;
        GUID classId;
    } cases[] = {{"PlanarWarp", CLSID_PlanarWarpPlugin}, {"LensWarp", CLSID_LensWarpPlugin}};
    for (const Case& c : cases) {
        HMODULE module = LoadOrFail(ProgramDir() + "\\Plugins\\Warps\\" + c.file + ".dll");
        ASSERT_TRUE(module);
        // GetProcAddress returns a generic function pointer, which has to be cast to the real
        // signature before the call.
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "kvoGetObjectFactory")));
        ASSERT_TRUE(entry);
        kvIObjectFactory* factory = nullptr;
        entry(&factory);
        ASSERT_TRUE(factory);
        kvIWarp* warp = nullptr;
        // Asking the factory by class id proves that the library registers the id its header
        // declares; the count check then shows that the constructor ran and filled in the source
        // kinds.
        ASSERT_EQ(kOk, factory->CreateInstance(c.classId, IID_kvIWarp, reinterpret_cast<void**>(&warp)));
        uint32_t count = 0;
        EXPECT_EQ(kOk, warp->GetInputTypeCount(&count));
        EXPECT_GT(count, 0u);
        // Both objects must be released before FreeLibrary, because the code of their Release
        // methods lives in the module being unloaded.
        warp->Release();
        factory->Release();
        FreeLibrary(module);
    }
}
