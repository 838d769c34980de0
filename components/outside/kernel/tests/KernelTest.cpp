// The kernel library loaded by name as the previews load it, drawing into a real window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basic/event/Event.h"
#include "basic/graphic/BufferPixmap.h"
#include "render/BubbleDewarp.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageObject.h"
#include "runtime/KernelInterface.h"

using namespace kuvo;

namespace {

class Recorder : public kvIEventListener, public virtual Unknown {
public:
    Recorder() {
        kvIEventListener* self = this;
        RegisterInterface(IID_kvIUnknown, self);
        RegisterInterface(IID_kvIEventListener, self);
    }
    KUVO_UNKNOWN_ENTRIES
    struct Seen {
        uint32_t type, code, key;
    };
    std::vector<Seen> seen;
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override {
        Seen s{0, 0, 0};
        event->GetType(&s.type);
        event->GetCode(&s.code);
        void* data = nullptr;
        if (event->QueryInterface(IID_kvIKernelDataEvent, &data) >= 0 && data) {
            static_cast<kvIKernelDataEvent*>(data)->GetKey(&s.key);
            static_cast<kvIUnknown*>(data)->Release();
        }
        void* host = nullptr;
        if (s.type == kKernelHostEventType) {
            EXPECT_GE(event->QueryInterface(IID_kvIKernelHostEvent, &host), 0);
            if (host) static_cast<kvIUnknown*>(host)->Release();
        }
        seen.push_back(s);
        return 0;
    }
};

// A BGRA image in bottom-up rows whose pixels tell their position.
ImageObject* Pattern(int w, int h) {
    auto* pixmap = new BufferPixmap(w, h, FourCC("BGRA"));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t value = 0xFF000000u | (static_cast<uint32_t>(x * 3) << 16) |
                                   (static_cast<uint32_t>(y * 4) << 8) |
                                   static_cast<uint32_t>((x + y) & 0xFF);
            std::memcpy(pixmap->GetPixelAddress(x, y), &value, 4);
        }
    return new ImageObject(pixmap, true);
}

// The image's memory rows as the renderers read them.
MemoryImage Rows(kvIImage* image) {
    int32_t w = 0, h = 0, rowBytes = 0;
    uint8_t* bits = nullptr;
    image->GetWidth(&w);
    image->GetHeight(&h);
    image->GetRowBytes(&rowBytes);
    image->GetBits(&bits);
    MemoryImage rows(w, h, 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(rows.PixelAt(0, y), bits + static_cast<size_t>(y) * rowBytes, w * 4u);
    rows.SetOrigin({w * 0.5 - 0.5, h * 0.5 - 0.5});
    return rows;
}

uint32_t PixelOf(kvIImage* image, int x, int yFromTop) {
    int32_t h = 0, rowBytes = 0;
    uint8_t* bits = nullptr;
    uint8_t topDown = 0;
    image->GetHeight(&h);
    image->GetRowBytes(&rowBytes);
    image->GetBits(&bits);
    image->IsTopDown(&topDown);
    const int row = topDown ? yFromTop : h - 1 - yFromTop;
    uint32_t v;
    std::memcpy(&v, bits + static_cast<size_t>(row) * rowBytes + x * 4, 4);
    return v;
}

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = LoadLibraryA("kvoKernel.dll");
        ASSERT_NE(library_, nullptr);
        auto get = reinterpret_cast<kvoGetHostFn>(GetProcAddress(library_, "kvoGetHost"));
        ASSERT_NE(get, nullptr);
        EXPECT_EQ(get(nullptr), static_cast<kvResult>(0x80000004));
        ASSERT_EQ(get(&host_), 0);
        window_ = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_EQ(host_->Attach(window_, 1), 0);
        kvIUnknown* object = nullptr;
        ASSERT_EQ(host_->GetObject(kKernelRendererObject, &object), 0);
        ASSERT_GE(object->QueryInterface(IID_kvIKernelRenderer, reinterpret_cast<void**>(&renderer_)), 0);
        object->Release();
        ASSERT_EQ(renderer_->GetProperties(&properties_), 0);
    }
    // The listener outlives the host, which holds a reference on it.
    Recorder* recorder_ = new Recorder;
    void TearDown() override {
        if (properties_) properties_->Release();
        if (renderer_) renderer_->Release();
        if (host_) host_->Release();
        recorder_->Release();
        DestroyWindow(window_);
        FreeLibrary(library_);
    }
    HMODULE library_ = nullptr;
    kvIKernelHost* host_ = nullptr;
    kvIKernelRenderer* renderer_ = nullptr;
    kvIKernelProperties* properties_ = nullptr;
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(KernelTest, DrawsAFlatImageAsTheRendererDrawsItAndSaysSo) {
    Recorder& listener = *recorder_;
    ASSERT_EQ(host_->AddListener(0, &listener, kKernelHostEventType, 1), 0);
    ImageObject* image = Pattern(80, 60);
    const ViewRecord view{0.1f, -0.05f, 0, 1.5f, 0};
    ASSERT_EQ(renderer_->Reset(), 0);
    ASSERT_EQ(renderer_->SetImageKind(FourCC("flat")), 0);
    ASSERT_EQ(renderer_->SetImage(0, image), 0);
    ASSERT_EQ(renderer_->SetView(&view), 0);
    EXPECT_EQ(host_->Redraw(), 0);
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0].type, kKernelHostEventType);
    EXPECT_EQ(listener.seen[0].code, 1u);

    // What the renderer itself draws of the same image and view.
    MemoryImage source = Rows(image);
    MemoryImage expected(64, 48, 4);
    CBubbleDewarp direct;
    direct.SetDestination(&expected);
    direct.SetFlatImage(&source);
    const ViewAngles angles{0.1f, -0.05f, 0, 1.5f};
    direct.SetView(1, &angles);
    ASSERT_EQ(direct.Render(), 0);

    kvIImage* shown = nullptr;
    ASSERT_EQ(host_->GetImage(&shown), 0);
    MemoryImage got = Rows(shown);
    ASSERT_EQ(got.Width(), 64);
    ASSERT_EQ(got.Height(), 48);
    int differing = 0;
    for (int y = 0; y < 48; ++y)
        differing += std::memcmp(got.PixelAt(0, y), expected.PixelAt(0, y), 64 * 4) != 0;
    EXPECT_EQ(differing, 0);
    shown->Release();

    // The window shows it: a copy of the window's pixels has the same colours.
    HDC windowDc = GetDC(window_);
    HDC memory = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, -48, 1, 32, BI_RGB, 0, 0, 0, 0, 0};  // rows from the top
    void* bits = nullptr;
    HBITMAP grab = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, grab);
    BitBlt(memory, 0, 0, 64, 48, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t a = static_cast<uint32_t*>(bits)[y * 64 + x] & 0xFFFFFF;
            uint32_t b;
            std::memcpy(&b, expected.PixelAt(x, y), 4);
            wrong += a != (b & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
    SelectObject(memory, old);
    DeleteObject(grab);
    DeleteDC(memory);
    ReleaseDC(window_, windowDc);
    image->Release();
}

TEST_F(KernelTest, DragAndKeysMoveTheViewAndTellTheWatchers) {
    Recorder& watcher = *recorder_;
    ASSERT_EQ(properties_->Watch(&watcher, kKernelViewKey), 0);
    ImageObject* image = Pattern(80, 60);
    renderer_->SetImageKind(FourCC("flat"));
    renderer_->SetImage(0, image);
    const ViewRecord start{0, 0, 0, 1.0f, 0};
    renderer_->SetView(&start);
    SendMessageA(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageA(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 14));
    SendMessageA(window_, WM_LBUTTONUP, 0, MAKELPARAM(30, 14));
    ViewRecord view;
    ASSERT_EQ(renderer_->GetView(&view), 0);
    EXPECT_NEAR(view.pan, -20 * 0.005f, 1e-6);
    EXPECT_NEAR(view.tilt, 4 * 0.005f, 1e-6);
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].type, kKernelDataEventType);
    EXPECT_EQ(watcher.seen[0].key, kKernelViewKey);

    SendMessageA(window_, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageA(window_, WM_KEYDOWN, VK_ADD, 0);
    renderer_->GetView(&view);
    EXPECT_NEAR(view.pan, -0.1f + 0.05f, 1e-6);
    EXPECT_NEAR(view.zoom, 1.25f, 1e-6);
    EXPECT_EQ(watcher.seen.size(), 3u);
    // The stored 'ptrz' value is the view.
    kvIUnknown* entry = nullptr;
    ASSERT_EQ(properties_->GetProperty(kKernelViewKey, &entry, 50), 0);
    ASSERT_NE(entry, nullptr);
    entry->Release();

    // Input off: nothing moves.
    renderer_->EnableInput(0);
    SendMessageA(window_, WM_KEYDOWN, VK_LEFT, 0);
    ViewRecord still;
    renderer_->GetView(&still);
    EXPECT_EQ(still.pan, view.pan);
    EXPECT_EQ(watcher.seen.size(), 3u);
    image->Release();
}

TEST_F(KernelTest, LdevEventsAreCountedAndKeepTheView) {
    const ViewRecord start{0.3f, 0.1f, 0, 0.75f, 0};
    const ViewRecord moved{1.0f, 0.2f, 0, 2.0f, 0};
    renderer_->SetStartView(&start);
    renderer_->SetView(&moved);
    kvIEventListener* listener = nullptr;
    ASSERT_GE(renderer_->QueryInterface(IID_kvIEventListener, reinterpret_cast<void**>(&listener)), 0);
    auto* ldev = new LdevEvent(2, nullptr, 0);
    listener->HandleEvent(ldev);
    ldev->Release();
    listener->Release();
    ViewRecord view;
    renderer_->GetView(&view);
    EXPECT_EQ(view.pan, 1.0f);
    EXPECT_EQ(view.zoom, 2.0f);
    kvIUnknown* count = nullptr;
    properties_->GetProperty(FourCC("ldvc"), &count, 4);
    ASSERT_NE(count, nullptr);
    kvIProperty* entry = nullptr;
    ASSERT_GE(count->QueryInterface(IID_kvIKernelEntry, reinterpret_cast<void**>(&entry)), 0);
    uint64_t size = 0;
    uint32_t value = 0;
    entry->GetDataSize(&size);
    ASSERT_EQ(size, 4u);
    entry->GetData(&value);
    EXPECT_EQ(value, 1u);
    entry->Release();
    count->Release();
    // No 'scpx' before the first drawing; one after it.
    kvIUnknown* pixels = nullptr;
    properties_->GetProperty(kKernelPixelsKey, &pixels, 50);
    EXPECT_EQ(pixels, nullptr);
    host_->Redraw();
    properties_->GetProperty(kKernelPixelsKey, &pixels, 50);
    ASSERT_NE(pixels, nullptr);
    pixels->Release();
}

TEST_F(KernelTest, WithoutAnImageTheIdlePictureIsShownCentred) {
    Recorder& listener = *recorder_;
    host_->AddListener(0, &listener, kKernelHostEventType, 1);
    auto* red = new BufferPixmap(16, 8, FourCC("BGRA"));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t v = 0xFFFF0000u;
            std::memcpy(red->GetPixelAddress(x, y), &v, 4);
        }
    auto* idle = new ImageObject(red, true);
    ASSERT_EQ(host_->SetIdleImage(idle), 0);
    idle->Release();
    EXPECT_EQ(host_->Redraw(), 0);
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0].code, 0u) << "nothing of a scene drawn";
    kvIImage* shown = nullptr;
    ASSERT_EQ(host_->GetImage(&shown), 0);
    EXPECT_EQ(PixelOf(shown, 32, 24), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(shown, 24, 20), 0xFFFF0000u);  // (24, 20) is the picture's top-left pixel
    EXPECT_NE(PixelOf(shown, 23, 20), 0xFFFF0000u);
    EXPECT_NE(PixelOf(shown, 0, 0), 0xFFFF0000u);
    shown->Release();
}

TEST_F(KernelTest, FisheyeImagesAreDrawnThroughTheirCircle) {
    Recorder& listener = *recorder_;
    host_->AddListener(0, &listener, kKernelHostEventType, 1);
    ImageObject* image = Pattern(64, 64);
    renderer_->SetImageKind(FourCC("fhmi"));
    renderer_->SetImage(0, image);
    const Vector2Record centre{31.5f, 31.5f};
    EXPECT_EQ(renderer_->SetLensCircle(0, 0, 31, &centre, 0), static_cast<kvResult>(0x80000004));
    ASSERT_EQ(renderer_->SetLensCircle(0, 31, 31, &centre, 0), 0);
    const ViewRecord view{0, 0, 0, 1, 0};
    renderer_->SetView(&view);
    host_->Redraw();
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0].code, 1u);
    // A kind the kernel does not draw leaves only the background.
    renderer_->SetImageKind(FourCC("cfac"));
    host_->Redraw();
    EXPECT_EQ(listener.seen.back().code, 0u);
    image->Release();
}

TEST_F(KernelTest, ASphereIsDrawnInAWindowOfAnyWidth) {
    Recorder& listener = *recorder_;
    host_->AddListener(0, &listener, kKernelHostEventType, 1);
    ImageObject* image = Pattern(64, 128);
    renderer_->SetImageKind(FourCC("vsph"));
    renderer_->SetImage(0, image);
    const ViewRecord view{0.3f, 0.1f, 0, 1, 0};
    renderer_->SetView(&view);
    ASSERT_EQ(host_->Redraw(), 0);
    ASSERT_EQ(listener.seen.back().code, 1u);
    kvIImage* shown = nullptr;
    ASSERT_EQ(host_->GetImage(&shown), 0);
    const MemoryImage full = Rows(shown);
    shown->Release();
    // A width that is not a multiple of four shows the middle columns of the next wider one.
    for (int width : {63, 62, 61}) {
        SetWindowPos(window_, nullptr, 0, 0, width, 48, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_EQ(host_->Redraw(), 0);
        EXPECT_EQ(listener.seen.back().code, 1u) << width;
        ASSERT_EQ(host_->GetImage(&shown), 0);
        const MemoryImage got = Rows(shown);
        shown->Release();
        ASSERT_EQ(got.Width(), width);
        const int left = (64 - width) / 2;
        int differing = 0;
        for (int y = 0; y < 48; ++y)
            differing +=
                std::memcmp(got.PixelAt(0, y), full.PixelAt(left, y), static_cast<size_t>(width) * 4) != 0;
        EXPECT_EQ(differing, 0) << width;
    }
    image->Release();
}

// A paint that erases draws the image anew (a filter changes its preview pixels in place and
// asks for such a paint); a plain paint shows the last drawing, and each new drawing says so.
TEST_F(KernelTest, AnErasingPaintDrawsTheChangedPixels) {
    Recorder& listener = *recorder_;
    host_->AddListener(0, &listener, kKernelHostEventType, 1);
    auto* pixmap = new BufferPixmap(64, 48, FourCC("BGRA"));
    auto fill = [&](uint32_t v) {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) std::memcpy(pixmap->GetPixelAddress(x, y), &v, 4);
    };
    fill(0xFFFF0000u);
    auto* image = new ImageObject(pixmap, true);
    renderer_->SetImageKind(FourCC("flat"));
    renderer_->SetImage(0, image);
    const ViewRecord view{0, 0, 0, 1.0f, 0};
    renderer_->SetView(&view);
    ASSERT_EQ(host_->Redraw(), 0);
    const size_t drawings = listener.seen.size();
    auto centre = [&] {
        kvIImage* shown = nullptr;
        host_->GetImage(&shown);
        const uint32_t v = shown ? PixelOf(shown, 32, 24) : 0;
        if (shown) shown->Release();
        return v;
    };
    EXPECT_EQ(centre(), 0xFFFF0000u);
    fill(0xFF0000FFu);
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
    EXPECT_EQ(centre(), 0xFFFF0000u) << "a paint without erasing shows the last drawing";
    EXPECT_EQ(listener.seen.size(), drawings);
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
    EXPECT_EQ(centre(), 0xFF0000FFu);
    EXPECT_EQ(listener.seen.size(), drawings + 1);
    image->Release();
}

namespace {

// An image whose pixels the kernel asks for while the test looks on: its first GetBits waits a
// while on the thread that draws, so that another thread can try to change the renderer meanwhile.
class SlowImage : public ImageObject {
public:
    explicit SlowImage(Pixmap* pixmap) : ImageObject(pixmap, true) {}
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> changedMeanwhile{false};
    std::atomic<bool>* changed = nullptr;
    ~SlowImage() override { CloseHandle(entered); }
    kvResult STDMETHODCALLTYPE GetBits(uint8_t** bits) override {
        if (WaitForSingleObject(entered, 0) != WAIT_OBJECT_0) {
            SetEvent(entered);
            Sleep(300);
            changedMeanwhile = changed && changed->load();
        }
        return ImageObject::GetBits(bits);
    }
};

// An image that claims to be far larger than any memory: copying its rows fails for want of it.
class ClaimsTooMuch : public ImageObject {
public:
    ClaimsTooMuch() : ImageObject(new BufferPixmap(4, 4, FourCC("BGRA")), true) {}
    kvResult STDMETHODCALLTYPE GetWidth(int32_t* w) override { return *w = 1 << 24, 0; }
    kvResult STDMETHODCALLTYPE GetHeight(int32_t* h) override { return *h = 1 << 24, 0; }
    kvResult STDMETHODCALLTYPE GetRowBytes(int32_t* r) override { return *r = 1 << 26, 0; }
    kvResult STDMETHODCALLTYPE IsTopDown(uint8_t* t) override { return *t = 1, 0; }
};

}  // namespace

// The scene preview renders on the task thread while the user-interface thread paints: a change of
// the renderer waits for a drawing in progress rather than pulling its image away under it.
TEST_F(KernelTest, ARendererChangeWaitsForTheDrawingInProgress) {
    auto* image = new SlowImage(new BufferPixmap(64, 48, FourCC("BGRA")));
    std::atomic<bool> changed{false};
    image->changed = &changed;
    renderer_->SetImageKind(FourCC("flat"));
    ASSERT_EQ(renderer_->SetImage(0, image), 0);
    std::thread task([&] {
        WaitForSingleObject(image->entered, 10000);
        renderer_->SetImage(0, nullptr);
        changed = true;
    });
    EXPECT_EQ(host_->Redraw(), 0);
    task.join();
    EXPECT_TRUE(changed);
    EXPECT_FALSE(image->changedMeanwhile) << "the image was taken away while it was drawn";
    image->Release();
}

// The host's listeners are called with no lock held: one that waits for the window's thread,
// which paints meanwhile, does not wait for good.
TEST_F(KernelTest, AListenerMayWaitForTheWindowsThread) {
    class Repainting : public Recorder {
    public:
        HWND window = nullptr;
        kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override {
            // Only the drawing on the other thread asks the window's thread to paint.
            if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            }
            return Recorder::HandleEvent(event);
        }
    };
    auto* listener = new Repainting;
    listener->window = window_;
    ASSERT_EQ(host_->AddListener(0, listener, kKernelHostEventType, 1), 0);
    auto* image = Pattern(64, 48);
    renderer_->SetImageKind(FourCC("flat"));
    renderer_->SetImage(0, image);
    // Threads that wait for each other would hang the run: give up loudly instead.
    HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([returned] {
        if (WaitForSingleObject(returned, 20000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "the drawing thread and the window's thread wait for each other\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    });
    std::atomic<int32_t> drawn{-1};
    std::atomic<bool> done{false};
    std::thread task([&] {
        drawn = host_->Redraw();
        done = true;
    });
    // This thread keeps answering (the paint the listener asks for) until the drawing is done.
    while (!done) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT | QS_SENDMESSAGE);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    task.join();
    SetEvent(returned);
    watchdog.join();
    CloseHandle(returned);
    EXPECT_EQ(drawn, 0);
    EXPECT_FALSE(listener->seen.empty());
    image->Release();
    listener->Release();
}

// Nothing thrown inside the kernel leaves it: running out of memory is answered as a result.
TEST_F(KernelTest, RunningOutOfMemoryIsAnsweredNotThrown) {
    auto* image = new ClaimsTooMuch;
    renderer_->SetImageKind(FourCC("flat"));
    renderer_->SetImage(0, image);
    kvResult r = 0;
    EXPECT_NO_THROW(r = host_->Redraw());
    EXPECT_EQ(r, static_cast<kvResult>(0x80000002));
    InvalidateRect(window_, nullptr, TRUE);
    EXPECT_NO_THROW(UpdateWindow(window_));  // the paint copes as well
    renderer_->SetImage(0, nullptr);
    image->Release();
}

namespace {

// Colours of the test sphere: the front hemisphere's sky blue left of ahead and cyan right of it,
// its ground green; the back hemisphere's sky red and its ground yellow (BGRA).
constexpr uint32_t kSky = 0xFF0000FFu, kSkyRight = 0xFF00FFFFu, kGround = 0xFF00FF00u;
constexpr uint32_t kBackSky = 0xFFFF0000u, kBackGround = 0xFFFFFF00u;

// Sky above the horizon, ground below it: a flat picture, one fisheye disc, or a sphere image of
// two squares (the upper square the front hemisphere, its disc's upper half above the horizon;
// the lower one the back hemisphere), in rows of either order.
ImageObject* SkyAndGround(uint32_t kind, bool topDown) {
    const int w = 64, h = kind == FourCC("vsph") ? 128 : 64;
    auto* pixmap = new BufferPixmap(w, h, FourCC("BGRA"), topDown);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool back = y >= w, sky = (y % w) < w / 2;
            const uint32_t v = back  ? (sky ? kBackSky : kBackGround)
                               : sky ? (x < w / 2 ? kSky : kSkyRight)
                                     : kGround;
            std::memcpy(pixmap->GetPixelAddress(x, y), &v, 4);
        }
    return new ImageObject(pixmap, true);
}

// The colour GDI reads back from a window's pixel, rows counted from the top.
uint32_t WindowPixel(HWND window, int w, int h, int x, int yFromTop) {
    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP grab = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, grab);
    BitBlt(memory, 0, 0, w, h, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    const uint32_t v = static_cast<uint32_t*>(bits)[yFromTop * w + x] | 0xFF000000u;
    SelectObject(memory, old);
    DeleteObject(grab);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    return v;
}

}  // namespace

// Looking ahead (pan 0, tilt 0) the sky is above and the ground below, what lies to the right on
// the right, in the frame handed out and in the window, whatever the image's kind and row order;
// turned round (pan 180 degrees) a sphere shows its back hemisphere, upright as well.
TEST_F(KernelTest, LookingAheadTheSkyIsAbove) {
    struct Case {
        uint32_t kind;
        bool topDown;
        float pan;
        uint32_t topLeft, topRight, bottom;
    };
    const uint32_t flat = FourCC("flat"), fhmi = FourCC("fhmi"), vsph = FourCC("vsph");
    const float back = 3.14159265f;
    const Case cases[] = {
        {flat, false, 0, kSky, kSkyRight, kGround},          {flat, true, 0, kSky, kSkyRight, kGround},
        {fhmi, false, 0, kSky, kSkyRight, kGround},          {fhmi, true, 0, kSky, kSkyRight, kGround},
        {vsph, false, 0, kSky, kSkyRight, kGround},          {vsph, true, 0, kSky, kSkyRight, kGround},
        {vsph, true, back, kBackSky, kBackSky, kBackGround},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        ImageObject* image = SkyAndGround(c.kind, c.topDown);
        ASSERT_EQ(renderer_->Reset(), 0);
        renderer_->SetImageKind(c.kind);
        renderer_->SetImage(0, image);
        if (c.kind != flat) {
            const Vector2Record centre{31.5f, 31.5f};
            renderer_->SetLensCircle(0, 31, 31, &centre, 0);
        }
        const ViewRecord view{c.pan, 0, 0, 1, 0};
        renderer_->SetView(&view);
        ASSERT_EQ(host_->Redraw(), 0);
        kvIImage* shown = nullptr;
        ASSERT_EQ(host_->GetImage(&shown), 0);
        const uint32_t got[3] = {PixelOf(shown, 20, 4), PixelOf(shown, 44, 4), PixelOf(shown, 32, 43)};
        shown->Release();
        EXPECT_EQ(got[0], c.topLeft);
        EXPECT_EQ(got[1], c.topRight);
        EXPECT_EQ(got[2], c.bottom);
        EXPECT_EQ(WindowPixel(window_, 64, 48, 20, 4), c.topLeft);
        EXPECT_EQ(WindowPixel(window_, 64, 48, 44, 4), c.topRight);
        EXPECT_EQ(WindowPixel(window_, 64, 48, 32, 43), c.bottom);
        renderer_->SetImage(0, nullptr);
        image->Release();
    }
    // The idle picture, centred, the right way up as well.
    ImageObject* idle = SkyAndGround(FourCC("flat"), false);
    ASSERT_EQ(host_->SetIdleImage(idle), 0);
    idle->Release();
    renderer_->Clear();
    ASSERT_EQ(host_->Redraw(), 0);
    kvIImage* shown = nullptr;
    ASSERT_EQ(host_->GetImage(&shown), 0);
    EXPECT_EQ(PixelOf(shown, 20, 1), kSky);
    EXPECT_EQ(PixelOf(shown, 44, 1), kSkyRight);
    EXPECT_EQ(PixelOf(shown, 32, 46), kGround);
    shown->Release();
    EXPECT_EQ(WindowPixel(window_, 64, 48, 20, 1), kSky);
    EXPECT_EQ(WindowPixel(window_, 64, 48, 32, 46), kGround);
}
