// The scene preview with this system's kernel library beside the program, drawing real scenes
// (the scene base of the scene-type plug-ins) into a real window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/PluginBase.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "basic/graphic/BufferPixmap.h"
#include "core/ScenePreview.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageObject.h"
#include "scene_types/testing/OneImageScene.h"

using namespace kuvo;

namespace {

using Scene = kuvo::testing::OneImageScene;
using Source = kuvo::testing::OneImageSource;

ImageObject* Solid(int w, int h, uint32_t pixel) {
    auto* pixmap = new BufferPixmap(w, h, FourCC("BGRA"));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memcpy(pixmap->GetPixelAddress(x, y), &pixel, 4);
    return new ImageObject(pixmap, true);
}

uint32_t Centre(kvIImage* image) {
    int32_t w = 0, h = 0, rowBytes = 0;
    uint8_t* bits = nullptr;
    image->GetWidth(&w);
    image->GetHeight(&h);
    image->GetRowBytes(&rowBytes);
    image->GetBits(&bits);
    uint32_t v;
    std::memcpy(&v, bits + static_cast<size_t>(h / 2) * rowBytes + (w / 2) * 4, 4);
    return v;
}

uint32_t LdevCount(kvIKernelRenderer* renderer) {
    kvIKernelProperties* store = nullptr;
    renderer->GetProperties(&store);
    kvIUnknown* entry = nullptr;
    store->GetProperty(FourCC("ldvc"), &entry, 4);
    store->Release();
    uint32_t count = 0;
    kvIProperty* node = nullptr;
    if (entry && entry->QueryInterface(IID_kvIKernelEntry, reinterpret_cast<void**>(&node)) >= 0 && node) {
        node->GetData(&count);
        node->Release();
    }
    if (entry) entry->Release();
    return count;
}

class ScenePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE | SS_NOTIFY, 0, 0, 64, 48, nullptr,
                                  nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        preview_->Release();
        DestroyWindow(window_);
    }
    ScenePreview* preview_ = new ScenePreview;
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(ScenePreviewTest, NothingWithoutAWindow) {
    auto* scene = new Scene;
    EXPECT_EQ(preview_->Render(scene, FourCC("proj"), 0), 0);
    EXPECT_EQ(preview_->Renderer(), nullptr) << "no kernel loaded";
    scene->Release();
}

TEST_F(ScenePreviewTest, ShowsTheScenesImageAndResetsOnlyForANewScene) {
    auto* scene = new Scene;
    ImageObject* image = Solid(80, 60, 0xFF00FF00);
    ASSERT_EQ(scene->SetKindImage(FourCC("flat"), image), 0);
    ASSERT_EQ(scene->SetCurrentKind(FourCC("flat")), 0);
    preview_->SetWindow(window_);
    EXPECT_EQ(preview_->Render(scene, FourCC("proj"), 0), 0);
    ASSERT_NE(preview_->Renderer(), nullptr) << "the kernel library beside the program";
    EXPECT_EQ(LdevCount(preview_->Renderer()), 1u);
    preview_->Render(scene, FourCC("proj"), 0);
    EXPECT_EQ(LdevCount(preview_->Renderer()), 1u) << "same scene and view: no new 'ldev'";
    kvIImage* shown = nullptr;
    preview_->GetDisplayedImage(&shown);
    ASSERT_NE(shown, nullptr) << "the kernel's 'hoev' hands over what it drew";
    EXPECT_EQ(Centre(shown), 0xFF00FF00u);
    shown->Release();

    // The user's drag becomes the scene's view.
    SendMessageA(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageA(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 10));
    SendMessageA(window_, WM_LBUTTONUP, 0, MAKELPARAM(30, 10));
    ViewRecord view{};
    scene->GetView(&view);
    ViewRecord kernelView{};
    preview_->Renderer()->GetView(&kernelView);
    EXPECT_EQ(view.pan, kernelView.pan);
    EXPECT_NE(view.pan, 0.0f);
    image->Release();
    scene->Release();
}

TEST_F(ScenePreviewTest, UndrawableKindsAndNoSceneShowTheIdlePicture) {
    ImageObject* idle = Solid(16, 16, 0xFFFF0000);
    preview_->SetIdleImage(idle);
    idle->Release();
    preview_->SetWindow(window_);
    auto* scene = new Scene;
    ImageObject* cube = Solid(60, 10, 0xFF0000FF);
    scene->SetKindImage(FourCC("cfac"), cube);
    scene->SetCurrentKind(FourCC("cfac"));
    preview_->Render(scene, FourCC("proj"), 0);
    kvIImage* shown = nullptr;
    preview_->GetDisplayedImage(&shown);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Centre(shown), 0xFFFF0000u) << "a cube-face scene is not drawn";
    shown->Release();
    preview_->Render(nullptr, FourCC("proj"), 0);
    preview_->GetDisplayedImage(&shown);
    EXPECT_EQ(Centre(shown), 0xFFFF0000u);
    shown->Release();
    EXPECT_EQ(preview_->Render(scene, FourCC("wxyz"), 0), 0) << "an unknown view kind draws nothing";
    cube->Release();
    scene->Release();
}

TEST_F(ScenePreviewTest, ASourceImagesNavigationIsThatSlotsView) {
    auto* scene = new Scene;
    ASSERT_EQ(scene->SetSceneType(FourCC("one1")), 0);
    ImageObject* image = Solid(40, 30, 0xFF00FFFF);
    auto* source = new Source(image);
    ASSERT_EQ(scene->SetSourceImage(0, source), 0);
    preview_->SetWindow(window_);
    preview_->Render(scene, FourCC("simg"), 0);
    ASSERT_NE(preview_->Renderer(), nullptr);
    SendMessageA(window_, WM_KEYDOWN, VK_RIGHT, 0);
    ViewRecord sourceView{}, sceneView{};
    scene->GetSourceView(0, &sourceView);
    scene->GetView(&sceneView);
    EXPECT_NEAR(sourceView.pan, 0.05f, 1e-6) << "the slot's view follows the user";
    EXPECT_EQ(sceneView.pan, 0.0f) << "not the scene's own view";
    source->Release();
    image->Release();
    scene->Release();
}

// The kernel host, its property store and the paint-mode window keep references to the listeners
// they are given: a preview let go after drawing, or while painting, must still go, giving back
// its scene, the kernel and the window's procedure, time after time.
TEST_F(ScenePreviewTest, APreviewLetGoGivesBackItsSceneKernelAndWindow) {
    auto* scene = new Scene;
    ImageObject* image = Solid(80, 60, 0xFF00FF00);
    ASSERT_EQ(scene->SetKindImage(FourCC("flat"), image), 0);
    ASSERT_EQ(scene->SetCurrentKind(FourCC("flat")), 0);
    auto references = [scene] {
        scene->AddRef();
        return scene->Release();
    };
    const auto alone = references();
    const LONG_PTR procedure = GetWindowLongPtrA(window_, GWLP_WNDPROC);
    for (const bool painting : {false, true, false, true}) {
        auto* preview = new ScenePreview;
        preview->SetWindow(window_);
        preview->Render(scene, FourCC("proj"), 0);
        ASSERT_NE(preview->Renderer(), nullptr);
        ASSERT_GT(references(), alone);
        preview->SetPaintMode(1);
        ASSERT_TRUE(preview->IsPaintMode());
        if (!painting) preview->SetPaintMode(0);
        preview->Release();
        EXPECT_EQ(references(), alone) << painting;
        EXPECT_EQ(GetWindowLongPtrA(window_, GWLP_WNDPROC), procedure) << painting;
    }
    image->Release();
    scene->Release();
}

// Paint mode composes and draws only what the window asks to repaint: its parts, repainted one by
// one (the outline's flags carried in from the mask left of and above each), show what one repaint
// of the whole shows. The mask has a block, scattered pixels, and runs at the last column and row.
TEST_F(ScenePreviewTest, PaintModeRepaintsPartsAsTheWhole) {
    auto* pixmap = new BufferPixmap(64, 48, FourCC("BGRA"));
    BufferPixmap mask(64, 48, kFormat8);
    uint32_t seed = 12345;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t value = uint32_t(x * 4) | uint32_t(y * 5) << 8 | 0xFF000000u;
            std::memcpy(pixmap->GetPixelAddress(x, y), &value, 4);
            seed = seed * 1103515245u + 12345u;
            const bool block = x >= 10 && x < 30 && y >= 8 && y < 20;
            const bool scattered = (x >= 34 || y >= 24) && (seed >> 16) % 3 == 0;
            *mask.GetPixelAddress(x, y) = block || scattered || x == 63 || y == 47 ? 1 : 0;
        }
    ImageObject* image = new ImageObject(pixmap, true);
    std::vector<uint8_t> whole;
    for (const bool parts : {false, true}) {
        auto* preview = new ScenePreview;
        preview->SetWindow(window_);
        preview->SetMaskPixmap(&mask);
        preview->ShowImage(image);
        preview->SetPaintMode(1);
        ASSERT_TRUE(preview->IsPaintMode());
        if (parts) {
            ValidateRect(window_, nullptr);
            for (int y = 0; y < 48; y += 7)
                for (int x = 0; x < 64; x += 9) {
                    const RECT part{x, y, x + 9, y + 7};
                    InvalidateRect(window_, &part, FALSE);
                    UpdateWindow(window_);
                }
        } else {
            UpdateWindow(window_);
        }
        const Pixmap& shown = preview->BackBuffer();
        std::vector<uint8_t> pixels;
        for (int y = 0; y < 48; ++y)
            pixels.insert(pixels.end(), shown.GetPixelAddress(0, y), shown.GetPixelAddress(0, y) + 64 * 4);
        if (parts) {
            EXPECT_EQ(pixels, whole);
            // And the window shows the buffer, each part in its place.
            HDC dc = GetDC(window_);
            for (const POINT p : {POINT{10, 8}, POINT{20, 14}, POINT{40, 30}, POINT{62, 46}}) {
                const uint8_t* b = shown.GetPixelAddress(p.x, p.y);
                EXPECT_EQ(GetPixel(dc, p.x, p.y), RGB(b[2], b[1], b[0])) << p.x << "," << p.y;
            }
            ReleaseDC(window_, dc);
        } else {
            whole = pixels;
            // The block's corner is outlined, its inside is not.
            EXPECT_EQ(shown.GetPixelAddress(10, 8)[0], 255 - 40);
            EXPECT_EQ(shown.GetPixelAddress(20, 14)[0], 80);
        }
        preview->SetPaintMode(0);
        preview->Release();
    }
    image->Release();
}

// An image given while painting that cannot be frozen (none, or empty) ends paint mode: the
// window is handed back, and the preview going later leaves it alone.
TEST_F(ScenePreviewTest, PaintModeEndsWhenTheShownImageCannotBeFrozen) {
    const LONG_PTR procedure = GetWindowLongPtrA(window_, GWLP_WNDPROC);
    ImageObject* image = Solid(8, 6, 0xFF102030);
    ImageObject* empty = new ImageObject(new BufferPixmap(), true);
    for (kvIImage* next : {static_cast<kvIImage*>(nullptr), static_cast<kvIImage*>(empty)}) {
        auto* preview = new ScenePreview;
        preview->SetWindow(window_);
        preview->ShowImage(image);
        preview->SetPaintMode(1);
        ASSERT_TRUE(preview->IsPaintMode());
        preview->ShowImage(next);
        EXPECT_FALSE(preview->IsPaintMode());
        EXPECT_EQ(GetWindowLongPtrA(window_, GWLP_WNDPROC), procedure);
        preview->Release();
        ASSERT_TRUE(IsWindow(window_));
        EXPECT_EQ(GetWindowLongPtrA(window_, GWLP_WNDPROC), procedure);
    }
    empty->Release();
    image->Release();
}

// A stitched sphere (top-down rows as the stitcher hands them out, each disc's upper half the
// sky) looked at straight ahead shows the sky above the ground, as the exported panorama does.
TEST_F(ScenePreviewTest, AStitchedSphereIsShownUpright) {
    constexpr uint32_t kSky = 0xFF0000FFu, kGround = 0xFF00FF00u;
    auto* pixmap = new BufferPixmap(64, 128, FourCC("BGRA"), true);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x)
            std::memcpy(pixmap->GetPixelAddress(x, y), (y % 64) < 32 ? &kSky : &kGround, 4);
    auto* image = new ImageObject(pixmap, true);
    auto* scene = new Scene;
    ASSERT_EQ(scene->SetKindImage(FourCC("vsph"), image), 0);
    ASSERT_EQ(scene->SetCurrentKind(FourCC("vsph")), 0);
    const ViewRecord ahead{0, 0, 0, 1, 0};
    scene->SetView(ahead);
    preview_->SetWindow(window_);
    EXPECT_EQ(preview_->Render(scene, FourCC("proj"), 0), 0);
    kvIImage* shown = nullptr;
    preview_->GetDisplayedImage(&shown);
    ASSERT_NE(shown, nullptr);
    // Rows read from the top in the image's own order.
    auto row = [&](int yFromTop) {
        int32_t h = 0, rowBytes = 0;
        uint8_t* bits = nullptr;
        uint8_t topDown = 0;
        shown->GetHeight(&h);
        shown->GetRowBytes(&rowBytes);
        shown->GetBits(&bits);
        shown->IsTopDown(&topDown);
        uint32_t v;
        std::memcpy(&v, bits + static_cast<size_t>(topDown ? yFromTop : h - 1 - yFromTop) * rowBytes + 32 * 4,
                    4);
        return v;
    };
    EXPECT_EQ(row(3), kSky);
    EXPECT_EQ(row(44), kGround);
    shown->Release();
    image->Release();
    scene->Release();
}
