// A painting session through the workspace as the program runs it: the scene preview drawing a
// real scene with this system's kernel library beside the program, the paint brush painting the
// preview's frozen image, the outline of the selection on top, and the real flat and fisheye
// warps carrying the strokes back into flat, fisheye and two-hemisphere images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "PaintHost.h"
#include "TestSupport.h"
#include "XformTesting.h"
#include "base/interfaces/ChangeCodes.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "base/testing/DirectTransforms.h"
#include "core/Brush.h"
#include "core/ScenePreview.h"
#include "core/Workspace.h"
#include "paint_brush/ColorBrushTool.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"
#include "scene_types/testing/OneImageScene.h"
#include "warps/LensWarp/LensWarpPlugin.h"
#include "warps/PlanarWarp/PlanarWarpPlugin.h"

namespace {

using namespace kuvo;
using kuvo::testing::ViewEvents;

using Scene = kuvo::testing::OneImageScene;
using Source = kuvo::testing::OneImageSource;

// A warp whose runs find no build manager: the real warp's failure.
template <class W>
class StrandedWarp : public W {
protected:
    // Only this lookup is replaced, so the rest of W runs as it is and the failure comes at the
    // point where the warp asks for its manager.
    void AcquireBuildManager(kvIBuildManager** out) override { *out = nullptr; }
};

// The workspace with the real warps linked in. When asked for a warp it first works out, from
// the painted canvas and the copy the test took when painting began, what the warp must write.
class SessionWorkspace : public Workspace {
public:
    // These are the image kinds that CreatePaintWarp can serve; it calls this first and returns
    // null for anything else, before any reference work is done.
    bool HasPaintWarp(uint32_t kind) override {
        return kind == FourCC("flat") || kind == FourCC("fhmi") || kind == FourCC("vsph");
    }
    // The expected bytes have to be worked out before the warp is handed back: the source image
    // still holds its unpainted pixels here, and the warp will write into it. Flat images get the
    // planar warp, the two fisheye kinds the lens warp.
    kvIWarp* CreatePaintWarp(uint32_t kind) override {
        if (!HasPaintWarp(kind)) return nullptr;
        // Both pointers must be set for a prediction. A test that leaves them null, such as the
        // one for the failing warp, still gets its warp but expected stays untouched.
        if (reference && scene) {
            ComPtr<kvIImage> canvas, source;
            GetDisplayedImage(canvas.Put());
            ViewRecord view{};
            uint32_t viewKind = 0, index = 0;
            ComPtr<kvISceneType> current;
            // The call is made for viewKind and index, which tell whether a source image or a kind
            // image is being painted; the scene pointer it returns is not used further.
            current.Reset(GetCurrentScene(&viewKind, &index));
            // A source image is seen through its own view, a kind image through the scene's view.
            // Taking the wrong one would put the expected strokes in another place.
            if (viewKind == kChangeSourceImage) {
                ComPtr<kvIImageSource> slot;
                scene->GetSourceImage(index, slot.Put());
                slot->GetImage(source.Put());
                scene->GetSourceView(index, &view);
            } else {
                scene->GetKindImage(kind, source.Put());
                scene->GetView(&view);
            }
            FCWPixmap now(canvas.Get());
            auto* changed = new BufferPixmap(now.GetWidth(), now.GetHeight(), kFormat8);
            // The mask gets 1 where any of a pixel's four bytes differs from the copy in before,
            // and 0 elsewhere. Because before is read at the canvas's coordinates, it must have
            // been taken from a canvas of the same size with four bytes per pixel.
            for (int32_t y = 0; y < now.GetHeight(); ++y)
                for (int32_t x = 0; x < now.GetWidth(); ++x)
                    *changed->GetPixelAddress(x, y) =
                        std::memcmp(now.GetPixelAddress(x, y), before.GetPixelAddress(x, y), 4) != 0;
            ComPtr<kvIImage> mask(new ImageObject(changed, true));
            // The scene has no reference view: the upright front.
            const ViewRecord front{0, 0, 0, 1.0f, 0};
            expected = reference->Warp(kind == FourCC("flat") ? FourCC("fltw") : FourCC("fshw"), source.Get(),
                                       kind, canvas.Get(), mask.Get(), view, front);
        }
        kvIWarp* warp;
        // This choice comes ahead of the kind, so a stranded workspace gives out the planar warp
        // even for fisheye kinds. The test that sets it paints a flat image.
        if (stranded)
            warp = new StrandedWarp<PlanarWarpPlugin>;
        else if (kind == FourCC("flat"))
            warp = new PlanarWarpPlugin;
        else
            warp = new LensWarpPlugin;
        return warp;
    }
    // Borrowed from the test, which sets it after activating the tool, together with scene and
    // before. It points to a local of the test body, so it must not be used once that body has
    // returned.
    kuvo::testing::DirectTransforms* reference = nullptr;
    kvISceneType* scene = nullptr;
    BufferPixmap before;
    std::vector<uint8_t> expected;
    bool stranded = false;
};

// Each test gets a visible window, a workspace attached to it, a brush, and the paint brush tool
// with red as the foreground colour. Tests add a scene, activate the tool, paint, and end the
// session; the pixels are then compared with copies taken earlier.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        SetUndoFolder(URL(temp));
        // A popup without a border has a client area of the full 64 x 48, so row 24, where Paint
        // drags, is the middle. The window must be visible for painting and for reading pixels
        // back from it. SS_NOTIFY lets a static control receive mouse input instead of passing it
        // through.
        window = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE | SS_NOTIFY, 0, 0, 64, 48, nullptr,
                                 nullptr, nullptr, nullptr);
        ws.Reset(new SessionWorkspace);
        const uint8_t grey[4] = {128, 128, 128, 255};
        // The grey given here is not what gets painted: the tests look for pure red, the
        // foreground colour set below.
        brush.Reset(new Brush(grey, 8, 100, Size(0, 0)));
        ws->SetBrush(brush.Get());
        ws->SetOpacity(100);
        const ColorValue red{255, 0, 0};
        ws->SetForegroundColor(&red);
        tool.Reset(new ColorBrushTool);
        tool->SetWorkspace(ws.Get());
        ws->AttachView(window);
    }
    void TearDown() override {
        // The test body has returned, and its DirectTransforms local with it, so the pointer is
        // cleared before Shutdown can lead to another use of it. After that the scenes let go of
        // the workspace before it is released, and the window goes last.
        ws->reference = nullptr;
        ws->Shutdown();
        for (auto& s : scenes) s->SetWorkspace(nullptr);
        scenes.clear();
        tool.Reset();
        ws.Reset();
        DestroyWindow(window);
    }
    // An open scene showing an image of the kind, made current in the 'proj' view.
    Scene* Show(uint32_t kind, int32_t w, int32_t h) {
        ComPtr<Scene> scene(new Scene);
        EXPECT_EQ(scene->SetSceneType(FourCC("one1")), kOk);
        scene->SetWorkspace(ws.Get());
        ComPtr<kvIImage> image = kuvo::testing::NewImage(w, h, kuvo::testing::TestPicture(w, h, 5));
        EXPECT_EQ(scene->SetKindImage(kind, image.Get()), kOk);
        EXPECT_EQ(scene->SetCurrentKind(kind), kOk);
        ws->AddScene(0, scene.Get());
        ws->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
        // This reference keeps the scene alive until TearDown, which is why a plain pointer can be
        // returned.
        scenes.push_back(scene);
        return scene.Get();
    }
    ComPtr<kvIImage> Displayed() {
        ComPtr<kvIImage> image;
        ws->GetDisplayedImage(image.Put());
        return image;
    }
    // The result is a copy, so it can be kept as the original and compared after the image has
    // been written. A kind without an image gives an empty vector.
    std::vector<uint8_t> KindPixels(kvISceneType* scene, uint32_t kind) {
        ComPtr<kvIImage> image;
        scene->GetKindImage(kind, image.Put());
        return image ? kuvo::testing::PixelsOf(image.Get()) : std::vector<uint8_t>{};
    }
    // A horizontal drag across the middle of the view.
    void Paint() {
        ViewEvents events(static_cast<kvIPaintTool*>(tool.Get()));
        // The pointer has to enter the view first, since that is when the brush tool takes its
        // brush.
        events.Mouse(kMouseEnter, 0, 0);
        // The middle point, (30, 24), is the pixel the tests read to see whether the paint has
        // arrived.
        events.Stroke({Point(14, 24), Point(30, 24), Point(46, 24)});
    }

    HWND window = nullptr;
    ComPtr<SessionWorkspace> ws;
    ComPtr<Brush> brush;
    ComPtr<ColorBrushTool> tool;
    std::vector<ComPtr<Scene>> scenes;
};

uint32_t PixelAt(const Pixmap& p, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, p.GetPixelAddress(x, y), 4);
    return v;
}

// Follows one session from the kernel's frame to the frozen copy, the stroke, the selection
// outline and back to the kernel. The same arrow key is sent during and after the session: the pan
// must stay put the first time and change the second.
TEST_F(Session, ThePreviewFreezesTheViewForTheToolAndOutlinesTheSelection) {
    Scene* scene = Show(FourCC("flat"), 96, 64);
    ScenePreview* preview = ws->GetPreview();
    ASSERT_NE(preview->Host(), nullptr) << "the kernel library beside the program";
    ComPtr<kvIImage> drawn = Displayed();
    ASSERT_TRUE(drawn) << "the kernel's frame";
    const std::vector<uint8_t> frame = kuvo::testing::PixelsOf(drawn.Get());

    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    EXPECT_TRUE(preview->IsPaintMode());
    ComPtr<kvIImage> canvas = Displayed();
    ASSERT_TRUE(canvas);
    EXPECT_NE(canvas.Get(), drawn.Get()) << "a copy of its own";
    EXPECT_EQ(kuvo::testing::PixelsOf(canvas.Get()), frame);
    HWND view = nullptr;
    ViewRectRecord rect{};
    ws->GetViewInfo(&view, &rect);
    EXPECT_EQ(view, window);

    // The kernel has let go of the window: the arrow keys no longer turn the view.
    ViewRecord start{}, after{};
    scene->GetView(&start);
    // SendMessage returns after the window procedure has handled the key, so the view can be read
    // at once.
    SendMessageA(window, WM_KEYDOWN, VK_RIGHT, 0);
    scene->GetView(&after);
    EXPECT_EQ(after.pan, start.pan);

    // The tool's events paint the frozen image.
    Paint();
    ASSERT_EQ(ws->PaintUndo().GetUndoCount(), 1u);
    EXPECT_EQ(ws->PaintUndo().GetTopUndo()->GetDescription(), "Paint Brush") << "named by its tool";
    FCWPixmap painted(canvas.Get());
    const uint8_t* centre = painted.GetPixelAddress(30, 24);
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[0], 0);

    // The selection's outline: its left and right columns and top and bottom rows inverted.
    const RectRecord selected{10, 8, 30, 20};
    ASSERT_EQ(ws->MaskRectangle(&selected, kMaskReplace), kOk);
    // Handles the pending paint now instead of when messages are next pumped, so that the back
    // buffer and the window hold the outline before they are read.
    UpdateWindow(window);
    const Pixmap& shown = preview->BackBuffer();
    ASSERT_EQ(shown.GetWidth(), painted.GetWidth());
    // Flips blue, green and red and leaves the top byte, alpha, alone.
    const uint32_t kColour = 0x00FFFFFF;
    // The rectangle's right and bottom are exclusive: 10 to 30 covers columns 10 to 29, and 8 to
    // 20 covers rows 8 to 19. Hence (29, 14) and (20, 19) are edge pixels while (30, 14) and (20,
    // 20) lie outside. The probe at (11, 9), one step in from the corner, shows that the outline
    // is one pixel thick.
    struct Probe {
        int32_t x, y;
        bool edge;
    } probes[] = {{10, 14, true},  {29, 14, true}, {20, 8, true},   {20, 19, true},  {9, 14, false},
                  {30, 14, false}, {20, 7, false}, {20, 20, false}, {20, 14, false}, {11, 9, false}};
    for (const Probe& p : probes) {
        const uint32_t source = PixelAt(painted, p.x, p.y), out = PixelAt(shown, p.x, p.y);
        EXPECT_EQ(out, p.edge ? source ^ kColour : source) << p.x << "," << p.y;
    }
    // What the window shows is that buffer.
    HDC dc = GetDC(window);
    const COLORREF screen = GetPixel(dc, 10, 14);
    ReleaseDC(window, dc);
    const uint8_t* edge = shown.GetPixelAddress(10, 14);
    // The pixmap stores blue first, so the indices run backwards to build the red, green, blue
    // order of a COLORREF.
    EXPECT_EQ(screen, RGB(edge[2], edge[1], edge[0]));

    // Ending gives the window back to the kernel, which draws the scene with the painting in it.
    canvas.Reset();
    painted.Detach();
    ASSERT_EQ(ws->EndPaintSession(), kOk);
    EXPECT_FALSE(preview->IsPaintMode());
    EXPECT_EQ(preview->BackBuffer().GetWidth(), 0);
    SendMessageA(window, WM_KEYDOWN, VK_RIGHT, 0);
    scene->GetView(&after);
    EXPECT_NE(after.pan, start.pan) << "the kernel navigates again";
    ComPtr<kvIImage> redrawn = Displayed();
    ASSERT_TRUE(redrawn);
    // The first frame is still held by drawn, so a new image cannot have taken over its address
    // and a different pointer does mean a different image.
    EXPECT_NE(redrawn.Get(), drawn.Get());
}

// Each case goes through the same workspace with a new scene. Ending the session asks the
// workspace for a warp, which fills expected, and the real warp's output must then match it byte
// for byte.
TEST_F(Session, StrokesReachFlatFisheyeAndSphereImagesThroughTheRealWarps) {
    kuvo::testing::DirectTransforms reference;
    struct Case {
        const char* what;
        uint32_t kind;
        int32_t w, h;
    } cases[] = {
        {"flat image", FourCC("flat"), 96, 64},
        {"fisheye hemisphere", FourCC("fhmi"), 128, 128},
        {"two-hemisphere sphere", FourCC("vsph"), 128, 256},
    };
    for (const Case& c : cases) {
        Scene* scene = Show(c.kind, c.w, c.h);
        const std::vector<uint8_t> original = KindPixels(scene, c.kind);
        ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk) << c.what;
        // Has to come after activation, when the canvas exists, and before Paint; otherwise the
        // mask of changed pixels would be wrong or empty.
        ws->before.CopyFrom(FCWPixmap(Displayed().Get()));
        ws->reference = &reference;
        ws->scene = scene;
        Paint();
        ASSERT_EQ(ws->EndPaintSession(), kOk) << c.what;
        ws->reference = nullptr;
        const std::vector<uint8_t> got = KindPixels(scene, c.kind);
        ASSERT_FALSE(ws->expected.empty()) << c.what;
        EXPECT_EQ(got, ws->expected) << c.what << ": as the warp transform writes it";
        size_t changed = 0;
        // Counts bytes, not pixels. Without this check, a stroke that changed nothing could still
        // match an expected image that is equally unchanged.
        for (size_t i = 0; i < got.size(); ++i) changed += got[i] != original[i];
        EXPECT_GT(changed, 40u) << c.what << ": the painting did not arrive";
        ASSERT_NE(ws->SceneUndo().GetTopUndo(), nullptr);
        EXPECT_EQ(ws->SceneUndo().GetTopUndo()->GetDescription(), "Paint Tool");
        ws->SceneUndo().Undo();
        EXPECT_EQ(KindPixels(scene, c.kind), original) << c.what << ": one Undo takes the painting back";
        // Emptied so that the next case cannot pass its check on this case's result.
        ws->expected.clear();
    }
}

// Here the image belongs to a source in slot 0, so the workspace takes the source branch when it
// predicts the result. The test keeps its own reference to the image and reads it directly, which
// shows that both the warp and Undo write into that same object.
TEST_F(Session, ASourceImageIsPaintedThroughTheFlatWarp) {
    kuvo::testing::DirectTransforms reference;
    ComPtr<Scene> scene(new Scene);
    ASSERT_EQ(scene->SetSceneType(FourCC("one1")), kOk);
    scene->SetWorkspace(ws.Get());
    ComPtr<kvIImage> image = kuvo::testing::NewImage(80, 60, kuvo::testing::TestPicture(80, 60, 9));
    ComPtr<Source> source(new Source(image.Get()));
    ASSERT_EQ(scene->SetSourceImage(0, source.Get()), kOk);
    ws->AddScene(0, scene.Get());
    ws->SetCurrentScene(scene.Get(), kChangeSourceImage, 0);
    scenes.push_back(scene);
    const std::vector<uint8_t> original = kuvo::testing::PixelsOf(image.Get());

    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    ws->before.CopyFrom(FCWPixmap(Displayed().Get()));
    ws->reference = &reference;
    ws->scene = scene.Get();
    Paint();
    ASSERT_EQ(ws->EndPaintSession(), kOk);
    const std::vector<uint8_t> got = kuvo::testing::PixelsOf(image.Get());
    ASSERT_FALSE(ws->expected.empty());
    EXPECT_EQ(got, ws->expected);
    EXPECT_NE(got, original);
    ASSERT_NE(ws->SceneUndo().GetTopUndo(), nullptr);
    ws->SceneUndo().Undo();
    EXPECT_EQ(kuvo::testing::PixelsOf(image.Get()), original);
}

// A failed end must leave everything in place: the scene's image, an empty scene undo list, paint
// mode, the red canvas and its stroke. The second call then succeeds without repainting, so the
// kept canvas is what reaches the image.
TEST_F(Session, AWarpThatFailsLosesNoPixels) {
    Scene* scene = Show(FourCC("flat"), 96, 64);
    const std::vector<uint8_t> original = KindPixels(scene, FourCC("flat"));
    ASSERT_EQ(ws->ActivatePaintTool(tool.Get()), kOk);
    Paint();
    // Fetches the displayed image anew on each call, so the check after the failure looks at what
    // is shown then and not at an earlier canvas.
    auto red = [this] {
        FCWPixmap canvas(Displayed().Get());
        const uint8_t* p = canvas.GetPixelAddress(30, 24);
        return p[2] == 255 && p[1] == 0 && p[0] == 0;
    };
    ASSERT_TRUE(red());
    ws->stranded = true;
    EXPECT_EQ(ws->EndPaintSession(), kFail) << "the warp found no build manager";
    EXPECT_EQ(KindPixels(scene, FourCC("flat")), original);
    EXPECT_EQ(ws->SceneUndo().GetUndoCount(), 0u);
    EXPECT_TRUE(ws->IsPaintMode());
    EXPECT_TRUE(ws->GetPreview()->IsPaintMode());
    EXPECT_TRUE(red()) << "the painting is still there";
    EXPECT_EQ(ws->PaintUndo().GetUndoCount(), 1u) << "and its strokes";
    ws->stranded = false;
    ASSERT_EQ(ws->EndPaintSession(), kOk);
    EXPECT_NE(KindPixels(scene, FourCC("flat")), original);
    EXPECT_FALSE(ws->GetPreview()->IsPaintMode());
}

}  // namespace
