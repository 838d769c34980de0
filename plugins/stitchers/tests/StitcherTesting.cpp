/*
 * Builds the fixtures the stitcher tests share and measures their results. A test writes a
 * DefaultsFile before it stitches, makes scenes with MakeScene, and checks refused runs with
 * ExpectUntouched. BuildManager supplies transforms for reference runs; FlatView uses one to turn
 * a sphere into pixels that Psnr can compare.
 */
#include "StitcherTesting.h"

#include "basic/simple/TagData.h"
#include "basic/stream/output/FileOutputStream.h"

namespace kuvo::testing {

DefaultsFile::DefaultsFile(const std::string& path,
                           const std::vector<std::pair<uint32_t, std::string>>& settings)
    : path_(path) {
    TagDocument document(MakeTag("KVRT"));
    for (const auto& s : settings)
        document.AddChild(new TagData(s.first, s.second.data(), uint64_t(s.second.size())));
    FileOutputStream stream{URL(String(path))};
    EXPECT_TRUE(document.Write(&stream)) << path;
}

BuildManager::BuildManager() {
    module_ = LoadOrFail(CommonKuvoDir() + "\\kvo_build_manager.dll");
    if (!module_) return;
    auto entry = reinterpret_cast<kvoGetBuildManagerFn>(GetProcAddress(module_, "kvoGetBuildManager"));
    if (entry) entry(&manager_);
    EXPECT_NE(manager_, nullptr);
}
BuildManager::~BuildManager() {
    // The manager's code lives in the library, so it is released before the library is unloaded.
    // Transforms from Create must be gone by then too.
    if (manager_) manager_->Release();
    if (module_) FreeLibrary(module_);
}
ComPtr<kvITransform> BuildManager::Create(const char (&type)[5]) const {
    ComPtr<kvITransform> t;
    if (manager_) {
        EXPECT_EQ(kOk, manager_->CreateTransform(FourCC(type), t.Put())) << type;
    }
    return t;
}

ComPtr<TestScene> MakeScene(uint32_t type, const std::vector<kvIImage*>& images, uint32_t kind,
                            const char* name, kvIWorkspace* host) {
    ComPtr<TestScene> scene(new TestScene(type, uint32_t(images.size())));
    scene->SetWorkspace(host);
    SafeArrayString text = EmptySafeArrayString();
    text.Assign(std::string(name));
    // SetName clears the string it is given, so text is not cleared here.
    scene->SetName(text);
    for (uint32_t i = 0; i < images.size(); ++i) {
        ComPtr<TestSource> source(new TestSource(images[i], kind));
        scene->SetSourceImage(i, source.Get());
    }
    return scene;
}

void ExpectUntouched(TestScene* scene) {
    // The start value makes the first check fail if the getter writes nothing; modified starts at
    // 1 for the same reason.
    uint32_t n = 99;
    scene->GetKindCount(&n);
    EXPECT_EQ(0u, n);
    scene->GetSettingCount(&n);
    EXPECT_EQ(0u, n);
    scene->GetMetaDataCount(&n);
    EXPECT_EQ(0u, n);
    ViewRecord view{};
    scene->GetView(&view);
    EXPECT_EQ(0, std::memcmp(&view, &kSceneObjectView, sizeof view));
    uint8_t modified = 1;
    scene->GetModified(&modified);
    EXPECT_EQ(0, modified);
}

std::vector<uint8_t> FlatView(const BuildManager& manager, kvIImage* sphere, float pan, float tilt, int w,
                              int h) {
    ComPtr<kvITransform> dewarp = manager.Create("fshd");
    if (!dewarp) return {};
    const float k = 3.14159265f / 180.0f;
    const float view[5] = {pan * k, tilt * k, 0.0f, 1.0f, 0.0f};
    EXPECT_EQ(kOk, dewarp->SetParameter(FourCC("vwpt"), view, 20));
    const uint8_t noFov = 0;
    EXPECT_EQ(kOk, dewarp->SetParameter(FourCC("ufov"), &noFov, 1));
    ComPtr<kvIImage> flat = NewImage(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0));
    ImageSlot in{FourCC("vsph"), sphere};
    ImageSlot out{FourCC("flat"), flat.Get()};
    // The transform draws into the image supplied in the slot, so the result is read from flat.
    EXPECT_EQ(kOk, dewarp->Execute(&in, 1, &out, 1, nullptr, 0));
    return PixelsOf(flat.Get());
}

// Colour bytes that all differ by 1 give a mean square of 1 and about 48.1 dB. Identical images
// answer 99 to avoid dividing by zero; empty or unequal sizes answer 0.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;  // alpha
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

ComPtr<kvIImage> ImageFromRows(const std::vector<uint8_t>& bgra, int w, int h) {
    return NewImage(w, h, bgra);
}

}  // namespace kuvo::testing
