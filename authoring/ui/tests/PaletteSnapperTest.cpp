#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "mfc/Frame.h"
#include "ui/PaletteBars.h"
#include "ui/PaletteSnapper.h"

namespace kuvo {
namespace {

// Floating frames as the palettes have them: small top-level windows owned by the main window,
// each followed by a snapper, moved with real window messages. They are not shown: moves reach
// hidden windows alike, and a shown top-level window takes seconds to go without a window
// manager.
class SnapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The main window far from the frames that do not test it.
        main_ = Create(nullptr, 600, 500, 300, 200);
    }
    void TearDown() override {
        snappers_.clear();
        DestroyWindow(main_);
    }
    HWND Create(HWND owner, int x, int y, int width, int height) {
        return CreateWindowExA(WS_EX_TOOLWINDOW, "Static", "palette", WS_POPUP, x, y, width, height, owner,
                               nullptr, nullptr, nullptr);
    }
    // A palette frame with its snapper attached, as its bar's activation does.
    HWND Palette(int x, int y, int width = 100, int height = 100) {
        HWND frame = Create(main_, x, y, width, height);
        snappers_.push_back(std::make_unique<PaletteSnapper>());
        snappers_.back()->Attach(frame);
        return frame;
    }
    static RECT Place(HWND frame) {
        RECT r;
        GetWindowRect(frame, &r);
        return r;
    }
    static void MoveTo(HWND frame, int x, int y) {
        SetWindowPos(frame, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND main_ = nullptr;
    std::vector<std::unique_ptr<PaletteSnapper>> snappers_;
};

TEST_F(SnapFixture, ScreenEdgesSnapWithinFifteenPixels) {
    HWND frame = Palette(200, 200);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    const struct {
        int x, y;
        LONG left, top;
    } moves[] = {
        {14, 200, 0, 200},
        {15, 200, 15, 200},
        {-14, 200, 0, 200},
        {200, 10, 200, 0},
        {width - 100 - 14, 300, width - 100, 300},
        {300, height - 100 + 14, 300, height - 100},
    };
    for (const auto& m : moves) {
        MoveTo(frame, m.x, m.y);
        RECT r = Place(frame);
        EXPECT_EQ(r.left, m.left) << m.x << "," << m.y;
        EXPECT_EQ(r.top, m.top) << m.x << "," << m.y;
        EXPECT_EQ(r.right - r.left, 100);
        EXPECT_EQ(r.bottom - r.top, 100);
    }
}

TEST_F(SnapFixture, PalettesSnapToEachOtherAndToTheMainWindow) {
    HWND other = Palette(300, 300);
    HWND frame = Palette(100, 120);
    // Right edge 10 pixels short of the other's left edge, overlapping it vertically.
    MoveTo(frame, 190, 350);
    EXPECT_EQ(Place(frame).left, 200);
    EXPECT_EQ(Place(frame).top, 350);
    // Bottom edge 5 pixels above the main window's top edge: it comes to rest touching it.
    MoveTo(frame, 650, 500 - 100 - 5);
    EXPECT_EQ(Place(frame).top, 400);
    EXPECT_EQ(Place(frame).left, 650);
    // Not overlapping the other one vertically (with the margin): no snap to its side.
    MoveTo(frame, 190, 100);
    EXPECT_EQ(Place(frame).left, 190);
    const size_t before = PaletteSnapper::Frames().size();
    DestroyWindow(other);
    EXPECT_EQ(PaletteSnapper::Frames().size(), before - 1);
}

TEST_F(SnapFixture, ResizingKeepsThePlaceAndSnapsWithTheNewSize) {
    HWND other = Palette(300, 300);
    HWND frame = Palette(100, 350);
    MoveTo(frame, 150, 350);
    ASSERT_EQ(Place(frame).left, 150);
    // Wider on the right edge, then on the left edge: no move beyond the resize itself.
    SetWindowPos(frame, nullptr, 0, 0, 110, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Place(frame).left, 150);
    SetWindowPos(frame, nullptr, 140, 350, 120, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r = Place(frame);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 350);
    EXPECT_EQ(r.right - r.left, 120);
    // The next move puts it beside the other palette with its new width, not its old one.
    MoveTo(frame, 300 - 120 - 10, 350);
    EXPECT_EQ(Place(frame).left, 180);
    EXPECT_EQ(Place(frame).right, 300);
    DestroyWindow(other);
}

TEST_F(SnapFixture, FrameListHoldsEachFrameOnceLatestFirst) {
    const size_t before = PaletteSnapper::Frames().size();
    HWND a = Palette(100, 100);
    HWND b = Palette(300, 100);
    ASSERT_EQ(PaletteSnapper::Frames().size(), before + 2);
    EXPECT_EQ(PaletteSnapper::Frames()[0], b);
    snappers_[0]->Attach(a);
    EXPECT_EQ(PaletteSnapper::Frames().size(), before + 2);
    snappers_[0]->Detach();
    ASSERT_EQ(PaletteSnapper::Frames().size(), before + 1);
    snappers_[0]->Attach(a);
    EXPECT_EQ(PaletteSnapper::Frames()[0], a);
    DestroyWindow(a);
    DestroyWindow(b);
    EXPECT_EQ(PaletteSnapper::Frames().size(), before);
}

TEST(PaletteSnapper, SnapToOneRectangle) {
    const RECT previous = {0, 0, 50, 40}, other = {100, 100, 200, 200};
    const struct {
        RECT current;
        LONG left, top;
    } cases[] = {
        {{110, 140, 160, 180}, 100, 140},  // left near left
        {{40, 140, 90, 180}, 50, 140},     // right near left: beside it
        {{155, 140, 205, 180}, 150, 140},  // right near right
        {{210, 140, 260, 180}, 200, 140},  // left near right
        {{150, 110, 200, 150}, 150, 100},  // top near top
        {{150, 50, 200, 90}, 150, 60},     // bottom near top: above it
        {{150, 170, 200, 210}, 150, 160},  // bottom near bottom
        {{150, 210, 200, 250}, 150, 200},  // top near bottom
        {{40, 300, 90, 340}, 40, 300},     // too far below: no horizontal snap
        {{110, 110, 160, 150}, 100, 100},  // both
    };
    for (const auto& c : cases) {
        RECT current = c.current;
        PaletteSnapper::SnapTo(previous, other, current);
        EXPECT_EQ(current.left, c.left) << c.current.left << "," << c.current.top;
        EXPECT_EQ(current.top, c.top) << c.current.left << "," << c.current.top;
        EXPECT_EQ(current.right - current.left, 50);
        EXPECT_EQ(current.bottom - current.top, 40);
    }
}

// The palettes as the main frame has them: dialog bars and a toolbar floating in the class
// library's small frames, whose activation hands the frame to the snapper. One main frame with
// its palettes for the whole program: the small frames are shown top-level windows, which take
// seconds to go without a window manager.
struct FloatingPalettes {
    CFrameWnd* main = new CFrameWnd;
    CPaletteDialogBar brushes;
    CPaletteDialogBar colors;
    CPaletteToolBar tools;

    FloatingPalettes() {
        main->Create(nullptr, "Kuvo Scenewright", WS_OVERLAPPEDWINDOW, CRect(600, 500, 900, 700));
        main->EnableDocking(CBRS_ALIGN_ANY);
        // Any child template serves as a dialog bar's body here.
        brushes.Create(main, 104, WS_VISIBLE | CBRS_TOP, 0xE901);
        colors.Create(main, 104, WS_VISIBLE | CBRS_TOP, 0xE902);
        tools.Create(main, WS_CHILD | WS_VISIBLE | CBRS_TOP, 0xE903);
        const UINT buttons[] = {36000, 36001, 36002};
        tools.SetButtons(buttons, 3);
        main->FloatControlBar(&brushes, CPoint(100, 500));
        main->FloatControlBar(&colors, CPoint(300, 500));
        main->FloatControlBar(&tools, CPoint(100, 650));
    }
    static HWND FrameOf(CControlBar& bar) { return bar.GetParentFrame()->m_hWnd; }
};

FloatingPalettes& Palettes() {
    static FloatingPalettes* palettes = new FloatingPalettes;
    return *palettes;
}

// The system sends a bar WM_CHILDACTIVATE when it is activated in its frame (a click, a move).
void Activate(CControlBar& bar) {
    bar.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
}

TEST(FloatingPaletteBars, ActivationHandsTheFloatingFrameToTheSnapper) {
    FloatingPalettes& p = Palettes();
    for (CControlBar* bar : std::initializer_list<CControlBar*>{&p.brushes, &p.colors, &p.tools}) {
        ASSERT_TRUE(bar->IsFloating());
        Activate(*bar);
        EXPECT_EQ(PaletteSnapper::Frames()[0], FloatingPalettes::FrameOf(*bar));
    }
    EXPECT_EQ(p.brushes.Snapper().GetHandle(), FloatingPalettes::FrameOf(p.brushes));
    EXPECT_EQ(p.tools.Snapper().GetHandle(), FloatingPalettes::FrameOf(p.tools));
    // Activated again: still one entry a frame.
    const size_t count = PaletteSnapper::Frames().size();
    Activate(p.brushes);
    EXPECT_EQ(PaletteSnapper::Frames().size(), count);
}

TEST(FloatingPaletteBars, RealFramesSnap) {
    FloatingPalettes& p = Palettes();
    Activate(p.brushes);
    Activate(p.colors);
    Activate(p.tools);
    CWnd* brushes = p.brushes.GetParentFrame();
    CWnd* colors = p.colors.GetParentFrame();
    auto place = [](CWnd* frame) {
        RECT r;
        frame->GetWindowRect(&r);
        return r;
    };
    auto move = [](CWnd* frame, int x, int y) {
        frame->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    const RECT start = place(brushes);
    const LONG width = start.right - start.left, height = start.bottom - start.top;

    move(brushes, 14, 300);
    EXPECT_EQ(place(brushes).left, 0);
    move(brushes, 15, 300);
    EXPECT_EQ(place(brushes).left, 15);

    // Right edge 10 pixels short of the Color palette's left edge, beside it vertically.
    move(colors, 500, 300);
    move(brushes, 500 - width - 10, 300 + height / 4);
    EXPECT_EQ(place(brushes).right, 500);
    EXPECT_EQ(place(brushes).right - place(brushes).left, width);

    // A resize does not move the frame.
    move(brushes, 200, 100);
    brushes->SetWindowPos(nullptr, 0, 0, width + 30, height + 20, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(place(brushes).left, 200);
    EXPECT_EQ(place(brushes).top, 100);

    // Out of the way of the other tests' frames.
    p.brushes.Snapper().Detach();
    p.colors.Snapper().Detach();
    p.tools.Snapper().Detach();
}

}  // namespace
}  // namespace kuvo
