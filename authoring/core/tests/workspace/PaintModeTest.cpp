// Paint mode: the brush tip and preview, the selection mask, activation of a paint tool and the
// commit of a painting period through a warp as one "Paint Tool" change of the scene.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "TestScene.h"
#include "base/interfaces/ChangeCodes.h"
#include "core/Brush.h"
#include "core/Workspace.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

// While guardArrays is set, the blocks new[] makes (a pixmap's pixels among them) lie between
// guard bytes, which GuardsIntact compares afterwards: a write just outside a picture shows there.
// Every other block is the ordinary one.
namespace {
constexpr size_t kGuardBytes = 1024;
constexpr uint8_t kGuardByte = 0xA5;
std::atomic<bool> guardArrays{false};
std::atomic<int> guardedCount{0};
std::mutex guardedLock;
struct GuardedBlock {
    uint8_t* raw;  // the guard in front, the block, the guard behind
    size_t size;
};
GuardedBlock guardedBlocks[32];

// True when p lies in a guarded block whose guards hold their bytes still.
bool GuardsIntact(const void* p) {
    std::lock_guard<std::mutex> lock(guardedLock);
    for (const GuardedBlock& g : guardedBlocks) {
        if (!g.raw) continue;
        const uint8_t* block = g.raw + kGuardBytes;
        if (p < block || p >= block + g.size) continue;
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (g.raw[i] != kGuardByte || block[g.size + i] != kGuardByte) return false;
        return true;
    }
    return false;
}
}  // namespace

void* operator new[](size_t size) {
    if (guardArrays) {
        std::lock_guard<std::mutex> lock(guardedLock);
        for (GuardedBlock& g : guardedBlocks) {
            if (g.raw) continue;
            auto* raw = static_cast<uint8_t*>(std::malloc(size + 2 * kGuardBytes));
            if (!raw) throw std::bad_alloc();
            std::memset(raw, kGuardByte, kGuardBytes);
            std::memset(raw + kGuardBytes + size, kGuardByte, kGuardBytes);
            g = GuardedBlock{raw, size};
            ++guardedCount;
            return raw + kGuardBytes;
        }
    }
    return ::operator new(size);
}

void operator delete[](void* p) noexcept {
    if (p && guardedCount > 0) {
        std::lock_guard<std::mutex> lock(guardedLock);
        for (GuardedBlock& g : guardedBlocks)
            if (g.raw && g.raw + kGuardBytes == p) {
                std::free(g.raw);
                g = GuardedBlock{nullptr, 0};
                --guardedCount;
                return;
            }
    }
    ::operator delete(p);
}

void operator delete[](void* p, size_t) noexcept { operator delete[](p); }

namespace {

using namespace kuvo;
using kuvo::testing::TestScene;

const uint8_t kGrey[4] = {200, 200, 200, 255};

TEST(Brush, TipWeights) {
    struct Case {
        uint32_t d, hardness;
        int i, j;
        float expected;
    };
    // Centre pixels, the hard core's rim, a soft ring and the corners outside the circle.
    auto soft10 = [](int i, int j) {
        const float dy = 5.0f - (i + 0.5f), dx = 5.0f - (j + 0.5f);
        const float d = std::sqrt(dx * dx + dy * dy);
        return d > 5.0f ? 0.0f : ((5.0f - d) / 5.0f) * ((5.0f - d) / 5.0f);
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1.0f},    {1, 100, 0, 0, 0.0625f},  // ((0.5 - 0) / (0.5 + 1.5)) squared
        {10, 100, 4, 4, 1.0f}, {10, 100, 2, 4, 1.0f},       {10, 100, 0, 0, 0.0f},
        {10, 100, 9, 9, 0.0f}, {10, 0, 4, 4, soft10(4, 4)}, {10, 0, 1, 5, soft10(1, 5)},
        {10, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        ComPtr<Brush> brush(new Brush(kGrey, c.d, c.hardness, Size(0, 0)));
        float* weights = nullptr;
        int32_t* values = nullptr;
        ASSERT_EQ(brush->GetTipWeights(&weights), kOk);
        ASSERT_EQ(brush->GetTipValues(&values), kOk);
        const float w = weights[c.i * c.d + c.j];
        EXPECT_NEAR(w, c.expected, 1e-5) << c.d << "/" << c.hardness << " at " << c.i << "," << c.j;
        EXPECT_EQ(values[c.i * c.d + c.j], int32_t(w * 65536.0f));
    }
    ComPtr<Brush> one(new Brush(kGrey, 1, 0, Size(0, 0)));
    int32_t* values = nullptr;
    one->GetTipValues(&values);
    EXPECT_EQ(values[0], 65536);
    // Pixels at distance 3 or less from the centre of a hard 10 are full; beyond, they fall.
    ComPtr<Brush> hard(new Brush(kGrey, 10, 100, Size(0, 0)));
    float* w = nullptr;
    hard->GetTipWeights(&w);
    EXPECT_LT(w[1 * 10 + 4], 1.0f);  // distance 3.54
    EXPECT_GT(w[1 * 10 + 4], 0.0f);
}

TEST(Brush, NoTipUntilADiameterAndRebuiltOnChange) {
    ComPtr<Brush> brush(new Brush(kGrey, 0, 50, Size(0, 0)));
    float* w = nullptr;
    EXPECT_EQ(brush->GetTipWeights(&w), kFail);
    EXPECT_EQ(brush->GetTipWeights(nullptr), kNullPointer);
    EXPECT_FALSE(brush->BuildTip());
    brush->SetDiameter(10);
    ASSERT_EQ(brush->GetTipWeights(&w), kOk);
    const float before = w[1 * 10 + 4];
    brush->SetHardness(0);
    ASSERT_EQ(brush->GetTipWeights(&w), kOk);
    EXPECT_NE(w[1 * 10 + 4], before);
    brush->SetDiameter(0);  // the tip stays
    uint32_t d = 0;
    brush->GetDiameter(&d);
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(brush->GetTipWeights(&w), kOk);
}

bool SameBlock(const Pixmap& a, int ax, int ay, const Pixmap& b, int bx, int by, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::memcmp(a.GetPixelAddress(ax + x, ay + y), b.GetPixelAddress(bx + x, by + y), 4) != 0)
                return false;
    return true;
}

TEST(Brush, PreviewOfALargeBrushWritesItsDiameter) {
    ComPtr<Brush> brush(new Brush(kGrey, 60, 100, Size(40, 40)));
    const BufferPixmap& preview = brush->GetPreview();
    ASSERT_EQ(preview.GetWidth(), 40);
    const BufferPixmap& digits = brush->GetDigits();
    // "60": the 0 at x 20, the 6 at x 13, both at y 28.
    EXPECT_TRUE(SameBlock(preview, 20, 28, digits, 0, 0, 6, 10));
    EXPECT_TRUE(SameBlock(preview, 13, 28, digits, 42, 0, 6, 10));
    // The reduced tip (24 pixels) is centred at (20, 14): full weight there, the background
    // beyond its rim, and the last column and row cleared.
    const uint8_t* centre = preview.GetPixelAddress(20, 14);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(preview.GetPixelAddress(3, 14)[0], 200);
    EXPECT_EQ(preview.GetPixelAddress(39, 5)[3], 0);
    EXPECT_EQ(preview.GetPixelAddress(5, 39)[3], 0);
}

TEST(Brush, TinyPreviewsStayInside) {
    // Below 2 x 16 the limits of the reduced drawing go negative; nothing may be written
    // outside the picture (the heap checker of the runtime would not always see it, so the
    // guard bytes around the picture's pixels are compared too).
    for (int32_t w : {1, 2, 5, 40})
        for (int32_t h : {1, 2, 15, 16}) {
            guardArrays = true;
            ComPtr<Brush> brush(new Brush(kGrey, 60, 0, Size(w, h)));
            guardArrays = false;
            const BufferPixmap& preview = brush->GetPreview();
            EXPECT_EQ(preview.GetWidth(), w);
            EXPECT_EQ(preview.GetHeight(), h);
            EXPECT_TRUE(GuardsIntact(preview.GetPixelAddress(0, 0))) << w << " x " << h;
        }
}

// A black 'BGRA' image.
kvIImage* BlackImage(int32_t w, int32_t h) {
    auto* pixmap = new BufferPixmap(w, h, kFormatBGRA);
    for (int32_t y = 0; y < h; ++y) std::memset(pixmap->GetPixelAddress(0, y), 0, size_t(w) * 4);
    return new ImageObject(pixmap, true);
}

// The workspace with a warp of the test's own and a view of a test image.
class RecordingWarp : public PluginObject<kvIWarp> {
public:
    RecordingWarp() { RegisterKind(IID_kvIWarp); }
    kvResult STDMETHODCALLTYPE GetInputTypeCount(uint32_t* c) override { return *c = 1, kOk; }
    kvResult STDMETHODCALLTYPE GetInputType(uint32_t, uint32_t* k) override {
        return *k = FourCC("flat"), kOk;
    }
    kvResult STDMETHODCALLTYPE SetSource(kvIImage* i, uint32_t kind) override {
        source = ComPtr<kvIImage>::Share(i);
        sourceKind = kind;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetTarget(kvIImage* i) override {
        return target = ComPtr<kvIImage>::Share(i), kOk;
    }
    kvResult STDMETHODCALLTYPE SetMask(kvIImage* i) override {
        return mask = ComPtr<kvIImage>::Share(i), kOk;
    }
    kvResult STDMETHODCALLTYPE SetViewPoint(const ViewRecord*) override { return kOk; }
    kvResult STDMETHODCALLTYPE SetReferenceView(const ViewRecord*) override { return kOk; }
    // Copies the masked pixels of the target into the source, as the flat warp does; answers a
    // failure before any pixel, anything else after them.
    kvResult STDMETHODCALLTYPE Run() override {
        ++runs;
        if (answer < 0) return answer;
        FCWPixmap s(source.Get()), t(target.Get()), m(mask.Get());
        for (int y = 0; y < m.GetHeight(); ++y)
            for (int x = 0; x < m.GetWidth(); ++x)
                if (*m.GetPixelAddress(x, y)) {
                    std::memcpy(s.GetPixelAddress(x, y), t.GetPixelAddress(x, y), 4);
                    ++carried;
                }
        return answer;
    }
    ComPtr<kvIImage> source, target, mask;
    uint32_t sourceKind = 0;
    kvResult answer = kOk;
    int runs = 0, carried = 0;
};

class PaintScene : public TestScene {
public:
    PaintScene() : TestScene(FourCC("flat"), "Flat", {{FourCC("flim"), "Flat Image"}}) {
        image.Reset(BlackImage(8, 6));
    }
    kvResult STDMETHODCALLTYPE GetCurrentKind(uint32_t* out) override { return *out = kind, kOk; }
    kvResult STDMETHODCALLTYPE GetKindImage(uint32_t, kvIImage** out) override {
        *out = image.Get();
        image->AddRef();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE BeginChange(uint32_t code, uint32_t) override {
        changes.push_back(code);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE EndChange(uint32_t, uint32_t, uint32_t commit) override {
        changes.push_back(commit);
        return kOk;
    }
    ComPtr<kvIImage> image;
    uint32_t kind = FourCC("flat");
    std::vector<uint32_t> changes;
};

class PaintWorkspace : public Workspace {
public:
    bool HasPaintWarp(uint32_t kind) override { return withWarp && kind == FourCC("flat"); }
    kvIWarp* CreatePaintWarp(uint32_t kind) override {
        if (!HasPaintWarp(kind)) return nullptr;
        warp->AddRef();
        return warp.Get();
    }
    bool withWarp = true;
    ComPtr<RecordingWarp> warp{new RecordingWarp};
};

// A tool that paints one pixel of the displayed image on activation.
class DotTool : public PluginObject<kvIPaintTool> {
public:
    DotTool() { RegisterKind(IID_kvIPaintTool); }
    kvResult STDMETHODCALLTYPE GetToolInfo(ToolInfo*) override { return kOk; }
    kvResult STDMETHODCALLTYPE EditOptions(HWND) override { return kSeekUnsupported; }
    kvResult STDMETHODCALLTYPE Activate() override {
        ++activations;
        if (paint) {
            ComPtr<kvIImage> shown;
            workspace_->GetDisplayedImage(shown.Put());
            FCWPixmap view(shown.Get());
            view.GetPixelAddress(3, 2)[1] = 99;
        }
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Deactivate() override { return ++deactivations, kOk; }
    int activations = 0, deactivations = 0;
    bool paint = true;
};

class Paint : public ::testing::Test {
protected:
    void SetUp() override {
        // Strokes keep their pixels in files: the folder an earlier test's workspace set (and
        // removed) will not do.
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        SetUndoFolder(URL(temp));
        ws.Reset(new PaintWorkspace);
        shown.Reset(BlackImage(8, 6));
        ws->SetShownImage(shown.Get(), nullptr, ViewRectRecord{});
        scene.Reset(new PaintScene);
        tool.Reset(new DotTool);
        tool->SetWorkspace(ws.Get());
    }
    void TearDown() override {
        ws->Shutdown();
        tool.Reset();
        ws.Reset();
    }
    int SelectedCount() {
        ComPtr<kvIImage> mask;
        ws->GetSelectionMask(mask.Put());
        if (!mask) return -1;
        FCWPixmap m(mask.Get());
        int n = 0;
        for (int y = 0; y < m.GetHeight(); ++y)
            for (int x = 0; x < m.GetWidth(); ++x) n += *m.GetPixelAddress(x, y) != 0;
        return n;
    }
    ComPtr<PaintWorkspace> ws;
    ComPtr<kvIImage> shown;
    ComPtr<PaintScene> scene;
    ComPtr<DotTool> tool;
};

TEST_F(Paint, ActivationNeedsASceneAndAWarp) {
    EXPECT_EQ(ws->ActivatePaintTool(tool.Get()), kFail);  // no scene: the commit would have no target
    EXPECT_FALSE(ws->IsPaintMode());
    ws->withWarp = false;
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    EXPECT_EQ(ws->ActivatePaintTool(tool.Get()), kFail);
    EXPECT_EQ(tool->activations, 0);
    ws->withWarp = true;
    EXPECT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    EXPECT_TRUE(ws->IsPaintMode());
    EXPECT_EQ(tool->activations, 1);
    ws->DeactivatePaintTool();
    // The stitched view needs a warp for the scene's current kind, a source image one for 'flat'.
    scene->kind = FourCC("vsph");
    EXPECT_EQ(ws->ActivatePaintTool(tool.Get()), kFail);
    ws->SetCurrentScene(scene.Get(), kChangeSourceImage, 0);
    EXPECT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    // This scene has no source image 0: nothing is handed to a warp, the group stays empty.
    ws->EndPaintSession();
    EXPECT_EQ(ws->warp->runs, 1);  // the first period's only
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 2u);
    EXPECT_EQ(ws->SceneUndo().GetTopUndo()->GetDescription(), "Paint Tool");
}

TEST_F(Paint, SessionEndsAsOnePaintToolGroupCarriedIntoTheScene) {
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    // The tool paints the private canvas, not the image the view was given.
    EXPECT_EQ(FCWPixmap(shown.Get()).GetPixelAddress(3, 2)[1], 0);
    ws->EndPaintSession();
    EXPECT_FALSE(ws->IsPaintMode());
    EXPECT_EQ(tool->deactivations, 1);
    EXPECT_EQ(ws->warp->runs, 1);
    EXPECT_EQ(ws->warp->carried, 1);
    EXPECT_EQ(ws->warp->sourceKind, FourCC("flat"));
    EXPECT_EQ(FCWPixmap(scene->image.Get()).GetPixelAddress(3, 2)[1], 99);
    EXPECT_EQ(scene->changes, (std::vector<uint32_t>{kChangeKindImage, 1}));
    ASSERT_EQ(ws->SceneUndo().GetUndoCount(), 1u);
    UndoCommand* top = ws->SceneUndo().GetTopUndo();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetDescription(), "Paint Tool");
    EXPECT_EQ(ws->PaintUndo().GetUndoCount(), 0u);
    // The mask is gone with the period.
    EXPECT_EQ(SelectedCount(), -1);
}

TEST_F(Paint, EachStrokeIsOneStepOfThePaintUndo) {
    tool->paint = false;
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    EXPECT_EQ(ws->GetUndoStack(), &ws->SceneUndo());
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    // While painting the Edit menu's Undo and Redo work on the strokes.
    ASSERT_EQ(ws->GetUndoStack(), &ws->PaintUndo());
    ComPtr<kvIImage> canvas;
    ws->GetDisplayedImage(canvas.Put());
    auto pixel = [&canvas] { return FCWPixmap(canvas.Get()).GetPixelAddress(1, 1)[0]; };
    for (uint8_t value : {uint8_t(50), uint8_t(70)}) {
        ws->BeginChange(nullptr, kChangeDisplayed, 0);
        FCWPixmap(canvas.Get()).GetPixelAddress(1, 1)[0] = value;
        ws->EndChange(nullptr, kChangeDisplayed, 0, 1);
    }
    ASSERT_EQ(ws->PaintUndo().GetUndoCount(), 2u);
    UndoStack* strokes = ws->GetUndoStack();
    ASSERT_TRUE(ws->PaintUndo().GetTopUndo()->IsExecutable());
    strokes->Undo();
    EXPECT_EQ(pixel(), 50);
    strokes->Undo();
    EXPECT_EQ(pixel(), 0);
    strokes->Undo();  // nothing left
    EXPECT_EQ(pixel(), 0);
    strokes->Redo();
    EXPECT_EQ(pixel(), 50);
    strokes->Redo();
    EXPECT_EQ(pixel(), 70);
    strokes->Undo();
    EXPECT_EQ(pixel(), 50);
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 0u) << "strokes stay off the scene stack";
    canvas.Reset();
    ws->EndPaintSession();
    EXPECT_EQ(ws->GetUndoStack(), &ws->SceneUndo());
    EXPECT_EQ(ws->PaintUndo().GetUndoCount(), 0u);
    EXPECT_EQ(ws->PaintUndo().GetRedoCount(), 0u);
    EXPECT_EQ(ws->warp->carried, 1);
    EXPECT_EQ(FCWPixmap(scene->image.Get()).GetPixelAddress(1, 1)[0], 50) << "the state after the undo";
    ASSERT_NE(ws->SceneUndo().GetTopUndo(), nullptr);
    EXPECT_EQ(ws->SceneUndo().GetTopUndo()->GetDescription(), "Paint Tool");
}

TEST_F(Paint, AFailedWarpKeepsTheSession) {
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);  // paints (3, 2)
    ws->warp->answer = kNotAvailable;
    EXPECT_EQ(ws->EndPaintSession(), kNotAvailable);
    EXPECT_EQ(scene->changes, (std::vector<uint32_t>{kChangeKindImage, 0})) << "the change is not committed";
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 0u) << "no Paint Tool step for a change that did not happen";
    EXPECT_NE(ws->GetErrorText().find("Failed to paint"), String::npos) << ws->GetErrorText();
    // The session goes on with what was painted: the tool is active again, the canvas keeps the
    // pixel and the start copy stays, so a second end carries it.
    EXPECT_TRUE(ws->IsPaintMode());
    EXPECT_EQ(tool->activations, 2);
    ComPtr<kvIImage> canvas;
    ws->GetDisplayedImage(canvas.Put());
    EXPECT_EQ(FCWPixmap(canvas.Get()).GetPixelAddress(3, 2)[1], 99);
    canvas.Reset();
    ws->DeactivatePaintTool();
    EXPECT_EQ(ws->GetActivePaintTool(), tool.Get()) << "not released while the painting is unsaved";
    ws->warp->answer = kOk;
    EXPECT_EQ(ws->EndPaintSession(), kOk);
    EXPECT_FALSE(ws->IsPaintMode());
    EXPECT_EQ(ws->warp->carried, 1);
    EXPECT_EQ(FCWPixmap(scene->image.Get()).GetPixelAddress(3, 2)[1], 99);
    ASSERT_EQ(ws->SceneUndo().GetUndoCount(), 1u);
    EXPECT_EQ(ws->SceneUndo().GetTopUndo()->GetDescription(), "Paint Tool");
}

TEST_F(Paint, AWarpRunThatDidNotCompleteIsNotCommitted) {
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    ws->warp->answer = kNotCompleted;  // after carrying the pixels
    EXPECT_EQ(ws->EndPaintSession(), kFail);
    EXPECT_EQ(ws->warp->runs, 1);
    EXPECT_EQ(scene->changes, (std::vector<uint32_t>{kChangeKindImage, 0}));
    // Nothing reached the scene: no empty step to undo, and the painting stays with the session.
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 0u);
    EXPECT_TRUE(ws->IsPaintMode());
    ws->warp->answer = kOk;
    EXPECT_EQ(ws->EndPaintSession(), kOk);
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 1u);
}

TEST_F(Paint, NothingChangedPushesNothing) {
    tool->paint = false;
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    ws->DeactivatePaintTool();
    EXPECT_EQ(ws->warp->runs, 0);
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 0u);
    EXPECT_EQ(ws->GetActivePaintTool(), nullptr);
}

TEST_F(Paint, ReactivationAfterTheShownImageChangedSizeStartsAFreshCanvas) {
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    tool->paint = false;
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    ComPtr<kvIImage> larger(BlackImage(20, 10));
    ws->SetShownImage(larger.Get(), nullptr, ViewRectRecord{});
    ASSERT_EQ(ws->ReactivatePaintTool(), kOk);
    const RectRecord all{0, 0, 100, 100};
    ws->MaskRectangle(&all, kMaskReplace);
    EXPECT_EQ(SelectedCount(), 200);
    ws->EndPaintSession();  // compares images of one size only
    EXPECT_EQ(ws->warp->runs, 0);
}

// A new image shown while painting becomes the next canvas when the tool is activated again: what
// was painted on the one before goes into its scene first (and stays with it when that fails).
TEST_F(Paint, ANewShownImageCarriesTheStrokesOfTheOldCanvas) {
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);  // paints (3, 2)
    tool->paint = false;
    ComPtr<kvIImage> larger(BlackImage(20, 10));
    ws->SetShownImage(larger.Get(), nullptr, ViewRectRecord{});
    ws->warp->answer = kNotAvailable;
    EXPECT_EQ(ws->ReactivatePaintTool(), kNotAvailable);
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 0u);
    EXPECT_NE(ws->GetErrorText().find("Failed to paint"), String::npos) << ws->GetErrorText();
    ws->warp->answer = kOk;
    ASSERT_EQ(ws->ReactivatePaintTool(), kOk);
    EXPECT_EQ(ws->warp->runs, 2);
    EXPECT_EQ(ws->warp->carried, 1);
    EXPECT_EQ(FCWPixmap(scene->image.Get()).GetPixelAddress(3, 2)[1], 99);
    ASSERT_EQ(ws->SceneUndo().GetUndoCount(), 1u);
    EXPECT_EQ(ws->SceneUndo().GetTopUndo()->GetDescription(), "Paint Tool");
    EXPECT_TRUE(ws->IsPaintMode());
    EXPECT_EQ(ws->PaintUndo().GetUndoCount(), 0u);
    ws->EndPaintSession();  // nothing painted on the new canvas
    EXPECT_EQ(ws->warp->runs, 2);
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 1u);
}

// The user moves to another scene while painting (the tool is activated again for it, the canvas
// stays the frozen image of the first): the strokes belong to the scene they were painted on, and
// one closed meanwhile takes them nowhere. Never into the scene shown at the end.
TEST_F(Paint, StrokesStayWithTheScenePaintedOn) {
    for (const bool closed : {false, true}) {
        ws->AddScene(0, scene.Get());
        ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
        ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);  // paints (3, 2)
        ComPtr<PaintScene> other(new PaintScene);
        ws->AddScene(1, other.Get());
        if (closed) ws->CloseScenes(scene.Get());
        ws->SetCurrentScene(other.Get(), kChangeKindImage, 0);
        ASSERT_EQ(ws->ReactivatePaintTool(), kOk);
        EXPECT_EQ(ws->EndPaintSession(), kOk);
        EXPECT_EQ(FCWPixmap(other->image.Get()).GetPixelAddress(3, 2)[1], 0) << closed;
        EXPECT_TRUE(other->changes.empty()) << closed;
        EXPECT_EQ(FCWPixmap(scene->image.Get()).GetPixelAddress(3, 2)[1], closed ? 0 : 99) << closed;
        EXPECT_EQ(scene->changes.size(), closed ? 0u : 2u) << closed;
        // The open scene's step is on the undo stack; the closed one's would outlive it there.
        EXPECT_EQ(ws->SceneUndo().GetUndoCount(), closed ? 0u : 1u) << closed;
        ws->CloseScenes(nullptr);
        scene.Reset(new PaintScene);
    }
}

TEST_F(Paint, MaskRectangleAndPolygon) {
    ComPtr<kvIImage> wide(BlackImage(100, 50));
    ws->SetShownImage(wide.Get(), nullptr, ViewRectRecord{});
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    tool->paint = false;
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    EXPECT_EQ(SelectedCount(), -1);  // no mask image before the first selection

    const RectRecord corner{-10, -10, 5, 5};
    ASSERT_EQ(ws->MaskRectangle(&corner, kMaskReplace), kOk);
    EXPECT_EQ(SelectedCount(), 25);
    {
        ComPtr<kvIImage> mask;
        ws->GetSelectionMask(mask.Put());
        FCWPixmap m(mask.Get());
        EXPECT_EQ(*m.GetPixelAddress(4, 4), 1);
        EXPECT_EQ(*m.GetPixelAddress(5, 4), 0);
        EXPECT_EQ(*m.GetPixelAddress(4, 5), 0);
    }
    // Modes: add, subtract, an unknown mode adds, replace clears first; an inverted rectangle
    // selects nothing but still gives a mask image.
    const RectRecord band{0, 10, 100, 12};
    ws->MaskRectangle(&band, kMaskAdd);
    EXPECT_EQ(SelectedCount(), 225);
    ws->MaskRectangle(&band, kMaskSubtract);
    EXPECT_EQ(SelectedCount(), 25);
    ws->MaskRectangle(&band, 7);
    EXPECT_EQ(SelectedCount(), 225);
    const RectRecord inverted{20, 20, 10, 10};
    ws->MaskRectangle(&inverted, kMaskReplace);
    EXPECT_EQ(SelectedCount(), 0);

    const PointRecord two[2] = {{0, 0}, {10, 10}};
    EXPECT_EQ(ws->MaskPolygon(two, 2, kMaskReplace), kFail);
    EXPECT_EQ(ws->MaskPolygon(nullptr, 3, kMaskReplace), kNullPointer);
    const RectRecord all{0, 0, 100, 50};
    ws->MaskRectangle(&all, kMaskReplace);
    const PointRecord triangle[3] = {{10, 10}, {40, 10}, {10, 40}};
    ASSERT_EQ(ws->MaskPolygon(triangle, 3, kMaskSubtract), kOk);
    const int cleared = 5000 - SelectedCount();
    EXPECT_GT(cleared, 400);  // about half of 30 x 30
    EXPECT_LT(cleared, 500);
    ComPtr<kvIImage> mask;
    ws->GetSelectionMask(mask.Put());
    FCWPixmap m(mask.Get());
    EXPECT_EQ(*m.GetPixelAddress(15, 15), 0);
    EXPECT_EQ(*m.GetPixelAddress(35, 35), 1);
    EXPECT_EQ(*m.GetPixelAddress(60, 20), 1);
    ws->ClearSelectionMask();
    EXPECT_EQ(SelectedCount(), -1);
}

TEST_F(Paint, NothingShownIsNothingToPaintOn) {
    ws->SetShownImage(nullptr, nullptr, ViewRectRecord{});
    ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    EXPECT_EQ(ws->ActivatePaintTool(tool.Get()), kFail);
    EXPECT_FALSE(ws->IsPaintMode());
    EXPECT_EQ(tool->activations, 0);
    EXPECT_EQ(ws->GetUndoStack(), &ws->SceneUndo());
}

TEST(PaintIdle, MaskOperationsOutsidePaintingWorkOnAnEmptyMask) {
    ComPtr<Workspace> ws(new Workspace);
    const RectRecord r{0, 0, 5, 5};
    EXPECT_EQ(ws->MaskRectangle(&r, kMaskReplace), kOk);
    ComPtr<kvIImage> mask;
    ws->GetSelectionMask(mask.Put());
    EXPECT_TRUE(mask);
    EXPECT_EQ(ws->ClearSelectionMask(), kOk);
    ws->Shutdown();
}

}  // namespace
