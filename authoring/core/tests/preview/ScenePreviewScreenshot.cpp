// The scene preview on the screen, for the screenshot check (screenshots.py): a flat scene drawn
// by the kernel into the preview window, against the same image and view drawn here with the
// renderer chain on the kernel's grey; then, without a scene, the idle picture centred on it.
//   scene_preview_screenshots.exe <handshake folder>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "ScreenshotHandshake.h"
#include "basic/graphic/BufferPixmap.h"
#include "core/ScenePreview.h"
#include "render/BubbleDewarp.h"
#include "runtime/ImageObject.h"
#include "scene_types/base/SceneTypeBase.h"

using namespace kuvo;
using namespace kuvo::screenshots;

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr uint32_t kGrey = 0x404040;  // the kernel's background

class Scene : public SceneTypeBase<> {
public:
    Scene() { SetCategory(FourCC("test"), "Test", 0); }
};

// Colours that change along both axes, so that a shifted or flipped picture shows.
ImageObject* Pattern(int w, int h) {
    auto* pixmap = new BufferPixmap(w, h, FourCC("BGRA"));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = 0xFF000000u | (uint32_t(x * 3) << 16) | (uint32_t(y * 4) << 8) |
                               ((x / 10 + y / 10) % 2 ? 0xC0u : 0x20u);
            std::memcpy(pixmap->GetPixelAddress(x, y), &v, 4);
        }
    return new ImageObject(pixmap, true);
}

// The picture of the image and view as the renderer chain draws it (top row first, as the kernel
// hands its frame to the screen), turned into a screen picture.
Picture Rendered(kvIImage* image, const ViewRecord& view) {
    int32_t w = 0, h = 0, rowBytes = 0;
    uint8_t* bits = nullptr;
    image->GetWidth(&w);
    image->GetHeight(&h);
    image->GetRowBytes(&rowBytes);
    image->GetBits(&bits);
    MemoryImage source(w, h, 4);
    for (int y = 0; y < h; ++y) std::memcpy(source.PixelAt(0, y), bits + size_t(y) * rowBytes, size_t(w) * 4);
    source.SetOrigin({w * 0.5 - 0.5, h * 0.5 - 0.5});
    MemoryImage frame(kWidth, kHeight, 4);
    const uint32_t grey = 0xFF000000u | kGrey;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) std::memcpy(frame.PixelAt(x, y), &grey, 4);
    CBubbleDewarp renderer;
    renderer.SetDestination(&frame);
    renderer.SetFlatImage(&source);
    const ViewAngles angles{view.pan, view.tilt, view.rotation, view.zoom};
    renderer.SetView(1, &angles);
    renderer.Render();
    Picture picture(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint32_t v;
            std::memcpy(&v, frame.PixelAt(x, y), 4);
            picture.pixels[size_t(y) * kWidth + x] = v & 0xFFFFFF;
        }
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scene_preview_screenshots <handshake folder>\n");
        return 2;
    }
    SetFolder(argv[1]);
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE | SS_NOTIFY, 200, 150, kWidth,
                                  kHeight, nullptr, nullptr, nullptr, nullptr);
    RECT screen{200, 150, 200 + kWidth, 150 + kHeight};
    auto* preview = new ScenePreview;
    preview->SetWindow(window);
    // A 20 x 20 idle picture, for the second screenshot.
    auto* idlePixmap = new BufferPixmap(20, 20, FourCC("BGRA"));
    const uint32_t red = 0xFFFF0000u;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) std::memcpy(idlePixmap->GetPixelAddress(x, y), &red, 4);
    auto* idle = new ImageObject(idlePixmap, true);
    preview->SetIdleImage(idle);
    idle->Release();

    auto* scene = new Scene;
    ImageObject* image = Pattern(80, 60);
    scene->SetKindImage(FourCC("flat"), image);
    scene->SetCurrentKind(FourCC("flat"));
    const ViewRecord view{0.1f, -0.05f, 0, 1.5f, 0};
    scene->SetView(view);
    int status = 0;
    if (preview->Render(scene, FourCC("proj"), 0) < 0 || !preview->Renderer() ||
        !Handshake("scene", window, screen, Rendered(image, view))) {
        std::fprintf(stderr, "the scene's screenshot did not happen\n");
        status = 1;
    }
    // No scene: the idle picture in the middle of the grey.
    Picture expected(kWidth, kHeight, kGrey);
    expected.Fill((kWidth - 20) / 2, (kHeight - 20) / 2, (kWidth - 20) / 2 + 20, (kHeight - 20) / 2 + 20,
                  0xFF0000);
    if (status == 0 &&
        (preview->Render(nullptr, FourCC("proj"), 0) < 0 || !Handshake("idle", window, screen, expected))) {
        std::fprintf(stderr, "the idle picture's screenshot did not happen\n");
        status = 1;
    }
    image->Release();
    scene->Release();
    preview->Release();
    DestroyWindow(window);
    return status;
}
