// The paint-tool base, the brush stroke engine, the paint brush, the clone stamp and the colour
// picker, driven through the events of a view window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "PaintHost.h"
#include "base/PluginText.h"
#include "base/interfaces/ChangeCodes.h"
#include "clone_stamp/CloneStampTool.h"
#include "color_picker/ColorPickTool.h"
#include "paint_brush/ColorBrushTool.h"

namespace {

using namespace kuvo;
using kuvo::testing::PaintHost;
using kuvo::testing::ViewEvents;

// The paint brush, counting the pixels of one row that dabs offer to paint.
class CountingBrush : public ColorBrushTool {
public:
    const uint8_t* GetSourcePixel(int32_t x, int32_t y) override {
        if (y == row) ++calls;
        return ColorBrushTool::GetSourcePixel(x, y);
    }
    int32_t row = -1;
    int calls = 0;
};

template <class Tool>
struct Rig {
    Rig(int32_t w, int32_t h, PixelFormat format = kFormatBGRA)
        : host(new PaintHost(w, h, format)), tool(new Tool) {
        host->SetBrush(10, 100);
        tool->SetWorkspace(host.Get());
    }
    ~Rig() {
        if (tool->IsActive()) tool->Deactivate();
    }
    void Start() {
        ASSERT_EQ(tool->Activate(), kOk);
        events = std::make_unique<ViewEvents>(static_cast<kvIPaintTool*>(tool.Get()));
        events->Mouse(kMouseEnter, 0, 0);
    }
    uint8_t At(int32_t x, int32_t y, int k = 0) { return host->Pixels().GetPixelAddress(x, y)[k]; }

    ComPtr<PaintHost> host;
    ComPtr<Tool> tool;
    std::unique_ptr<ViewEvents> events;
};

TEST(PaintToolBase, ToolInfoRecord) {
    ComPtr<ColorBrushTool> brush(new ColorBrushTool);
    ComPtr<CloneStampTool> clone(new CloneStampTool);
    ToolInfo info{};
    info.size = sizeof(ToolInfo) - 1;
    EXPECT_EQ(brush->GetToolInfo(&info), kInvalidArg);
    EXPECT_EQ(info.name.length, 0u);
    EXPECT_EQ(brush->GetToolInfo(nullptr), kNullPointer);
    info.size = sizeof(ToolInfo);
    ASSERT_EQ(brush->GetToolInfo(&info), kOk);
    EXPECT_EQ(info.name.Ansi(), "Paint Brush");
    EXPECT_EQ(info.hasOptions, 0);
    // The same record again, now for a longer name.
    ASSERT_EQ(clone->GetToolInfo(&info), kOk);
    EXPECT_EQ(info.name.Ansi(), "Clone Stamp");
    EXPECT_EQ(info.hasOptions, 1);
    info.name.Clear();
    EXPECT_EQ(brush->EditOptions(nullptr), kSeekUnsupported);
}

TEST(PaintToolBase, ActivationNeedsADisplayedImageAndHappensOnce) {
    Rig<ColorBrushTool> rig(20, 20);
    rig.host->showNothing = true;
    EXPECT_GE(rig.tool->Activate(), 0);
    EXPECT_FALSE(rig.tool->IsActive());
    EXPECT_EQ(rig.tool->Deactivate(), kFail);
    rig.host->showNothing = false;
    const WNDPROC before = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(rig.host->window, GWLP_WNDPROC));
    ASSERT_EQ(rig.tool->Activate(), kOk);
    EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(rig.host->window, GWLP_WNDPROC)), before);
    EXPECT_EQ(rig.tool->Activate(), kFail);
    EXPECT_EQ(rig.tool->Deactivate(), kOk);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(rig.host->window, GWLP_WNDPROC)), before);
}

TEST(StrokeEngine, DabValues) {
    struct Case {
        int32_t opacity;
        uint8_t expected;
    };
    // A hard brush's centre has full weight: white over black.
    for (const Case& c : {Case{100, 255}, Case{50, 127}, Case{0, 0}}) {
        Rig<ColorBrushTool> rig(40, 40);
        rig.host->opacity = c.opacity;
        rig.Start();
        rig.events->Mouse(kMouseDown, 20, 20, kButtonPrimary);
        rig.events->Mouse(kMouseUp, 20, 20);
        rig.tool->Deactivate();  // the outline goes before the pixels are read
        EXPECT_EQ(rig.At(20, 20), c.expected) << c.opacity;
        EXPECT_EQ(rig.At(20, 20, 3), c.opacity == 0 ? 0 : c.expected);  // alpha blends alike
        EXPECT_EQ(rig.At(10, 20), 0);                                   // outside the tip
    }
}

TEST(StrokeEngine, DabsClipToTheImage) {
    Rig<ColorBrushTool> rig(40, 40);
    rig.Start();
    rig.events->Mouse(kMouseDown, 0, 0, kButtonPrimary);  // radius 5: columns and rows 0 to 4
    rig.events->Mouse(kMouseUp, 0, 0);
    rig.tool->Dab(Point(-10, 5));
    rig.tool->Deactivate();
    EXPECT_EQ(rig.tool->GetLastDab(), Point(-10, 5));
    EXPECT_EQ(rig.At(0, 0), 255);
    EXPECT_GT(rig.At(4, 0), 0);  // the tip's soft edge
    EXPECT_GT(rig.At(0, 4), 0);
    EXPECT_EQ(rig.At(5, 0), 0);  // a dab is 2r wide: columns p.x - r to p.x + r - 1
    EXPECT_EQ(rig.At(0, 5), 0);
}

TEST(StrokeEngine, SpacingIsATenthOfTheDiameter) {
    Rig<CountingBrush> rig(60, 60);
    rig.tool->row = 20;
    rig.Start();
    rig.events->Mouse(kMouseDown, 20, 20, kButtonPrimary);
    const int first = rig.tool->calls;  // one dab: 10 pixels of the row
    EXPECT_EQ(first, 10);
    rig.events->Mouse(kMouseDrag, 30, 20, kButtonPrimary);
    EXPECT_EQ((rig.tool->calls - first) / 10, 10);
    rig.events->Mouse(kMouseUp, 30, 20);

    // Diameter 20: two 1-pixel moves; the first travels 1 (below 2), the second dabs once.
    rig.host->SetBrush(20, 100);
    rig.events->Mouse(kMouseLeave, 0, 0);
    rig.events->Mouse(kMouseEnter, 0, 0);
    rig.events->Mouse(kMouseDown, 20, 20, kButtonPrimary);
    const int before = rig.tool->calls;
    rig.events->Mouse(kMouseDrag, 21, 20, kButtonPrimary);
    EXPECT_EQ(rig.tool->calls, before);
    rig.events->Mouse(kMouseDrag, 22, 20, kButtonPrimary);
    EXPECT_EQ(rig.tool->calls - before, 20);
}

TEST(StrokeEngine, ShiftLocksTheAxisAndDrawsStraightLines) {
    Rig<ColorBrushTool> rig(80, 80);
    rig.Start();
    rig.events->Mouse(kMouseDown, 20, 20, kButtonPrimary);
    rig.events->Mouse(kMouseDrag, 25, 25, kButtonPrimary | kButtonShift);  // a tie locks vertically
    EXPECT_EQ(rig.tool->GetAxisLock(), 2);
    EXPECT_EQ(rig.tool->GetLastDab(), Point(20, 25));
    rig.events->Mouse(kMouseDrag, 40, 27, kButtonPrimary | kButtonShift);
    EXPECT_EQ(rig.tool->GetLastDab(), Point(20, 27));
    rig.events->Mouse(kMouseDrag, 40, 30, kButtonPrimary);  // Shift released: unlocked
    EXPECT_EQ(rig.tool->GetAxisLock(), 0);
    EXPECT_EQ(rig.tool->GetLastDab(), Point(40, 30));
    rig.events->Mouse(kMouseUp, 40, 30);
    EXPECT_EQ(rig.tool->GetAxisLock(), 0);
    // Shift-click: a straight line from the last dab.
    rig.events->Mouse(kMouseDown, 60, 30, kButtonPrimary | kButtonShift);
    rig.events->Mouse(kMouseUp, 60, 30);
    rig.tool->Deactivate();
    EXPECT_EQ(rig.At(50, 30), 255);
}

TEST(StrokeEngine, OneChangePerStrokeAndASecondButtonDownIsIgnored) {
    Rig<ColorBrushTool> rig(40, 40);
    rig.Start();
    rig.events->Mouse(kMouseDown, 10, 10, kButtonPrimary);
    rig.events->Mouse(kMouseDown, 12, 10, kButtonPrimary | kButtonSecondary);
    rig.events->Mouse(kMouseUp, 12, 10);
    rig.events->Mouse(kMouseDown, 20, 20, kButtonPrimary);
    rig.events->Mouse(kMouseLeave, 20, 20);  // leaving ends the stroke
    std::string seen;
    for (const auto& c : rig.host->changes) {
        EXPECT_EQ(c.code, kChangeDisplayed);
        seen += c.what;
    }
    EXPECT_EQ(seen, "BEBE");
}

TEST(StrokeEngine, TheMaskLimitsThePaint) {
    Rig<ColorBrushTool> rig(40, 40);
    rig.host->MakeMask();
    rig.host->Select(Rect(0, 0, 20, 40));
    rig.Start();
    rig.events->Stroke({Point(20, 20)});
    rig.tool->Deactivate();
    EXPECT_EQ(rig.At(19, 20), 255);
    EXPECT_EQ(rig.At(20, 20), 0);
    EXPECT_EQ(rig.At(22, 20), 0);
}

TEST(StrokeEngine, NoBrushNoPaint) {
    Rig<ColorBrushTool> rig(40, 40);
    rig.host->brush.Reset();
    rig.Start();
    EXPECT_FALSE(rig.events->Mouse(kMouseDown, 20, 20, kButtonPrimary));
    EXPECT_TRUE(rig.host->changes.empty());
}

// A hard brush whose tip is built again on request, as the real brush builds it on every change of
// diameter or hardness: new tables, the old ones gone. Here the old table stays, cleared to 0, so
// a tool still reading it paints nothing (instead of reading freed memory).
class RebuiltBrush : public kvIBrush, public virtual Unknown {
public:
    explicit RebuiltBrush(uint32_t d) : d_(d), tip_(size_t(d) * d, 65536) {
        RegisterInterface(IID_kvIUnknown, static_cast<kvIBrush*>(this));
        RegisterInterface(IID_kvIBrush, static_cast<kvIBrush*>(this));
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetDiameter(uint32_t* d) override { return *d = d_, kOk; }
    kvResult STDMETHODCALLTYPE GetHardness(uint32_t* h) override { return *h = 100, kOk; }
    kvResult STDMETHODCALLTYPE GetTipValues(int32_t** values) override { return *values = tip_.data(), kOk; }
    kvResult STDMETHODCALLTYPE GetTipWeights(float**) override { return kFail; }
    void Rebuild() {
        std::vector<int32_t> fresh(tip_);
        std::fill(tip_.begin(), tip_.end(), 0);
        retired_.push_back(std::move(tip_));
        tip_ = std::move(fresh);
    }

private:
    uint32_t d_;
    std::vector<int32_t> tip_;
    std::vector<std::vector<int32_t>> retired_;
};

TEST(StrokeEngine, ABrushRebuiltWhileThePointerIsInTheViewStillPaints) {
    Rig<ColorBrushTool> rig(40, 40);
    ComPtr<RebuiltBrush> brush(new RebuiltBrush(10));
    rig.host->brush = ComPtr<kvIBrush>::Share(brush.Get());
    rig.Start();  // the pointer enters: the brush is taken
    // The Brush Options dialog confirmed with the pointer over the view: the tip is built again.
    brush->Rebuild();
    rig.events->Stroke({Point(20, 20)});
    rig.tool->Deactivate();
    EXPECT_EQ(rig.At(20, 20), 255);
    EXPECT_EQ(rig.At(16, 20), 255);
}

TEST(StrokeEngine, OutlinesInvertAndRestore) {
    Rig<ColorBrushTool> rig(40, 40);
    rig.host->SetBrush(3, 100);
    rig.Start();
    rig.events->Mouse(kMouseMove, 20, 20);
    const Overlay* outline = rig.tool->FindOverlay(BrushToolBase::kBrushOutline);
    ASSERT_NE(outline, nullptr);
    // The ring plus the eight marks of a small brush.
    int marks = 0;
    for (const OverlayPoint& p : outline->points)
        marks += std::abs(p.offset.x) == 8 || std::abs(p.offset.y) == 8;
    EXPECT_EQ(marks, 8);
    EXPECT_EQ(rig.At(28, 20), 255);  // a mark, inverted over black
    // A pixel changed behind the outline is left as it is when the outline goes.
    rig.host->Pixels().GetPixelAddress(12, 20)[0] = 7;
    rig.events->Mouse(kMouseLeave, 20, 20);
    EXPECT_EQ(rig.At(28, 20), 0);
    EXPECT_EQ(rig.At(12, 20), 7);
}

// Each pixel tells where it is: blue x, green y.
void Gradient(PaintHost& host) {
    Pixmap& p = host.Pixels();
    for (int32_t y = 0; y < p.GetHeight(); ++y)
        for (int32_t x = 0; x < p.GetWidth(); ++x) {
            uint8_t* q = p.GetPixelAddress(x, y);
            q[0] = uint8_t(x), q[1] = uint8_t(y), q[2] = uint8_t(x >> 8), q[3] = 255;
        }
}
int32_t XOf(const uint8_t* q) { return q[0] | q[2] << 8; }

class CloneStamp : public ::testing::TestWithParam<uint8_t> {};

TEST_P(CloneStamp, OffsetsAlignedAndNot) {
    const uint8_t aligned = GetParam();
    Rig<CloneStampTool> rig(400, 200);
    Gradient(*rig.host.Get());
    ASSERT_TRUE(rig.tool->SaveDefaultSetting(CloneStampTool::kAlignedSetting, &aligned, 1, false));
    rig.Start();
    EXPECT_EQ(rig.tool->IsAligned(), aligned);
    rig.events->Mouse(kMouseDown, 100, 100, kButtonPrimary | kButtonAlt);
    rig.events->Mouse(kMouseUp, 100, 100, kButtonAlt);
    rig.events->Stroke({Point(200, 100), Point(210, 100)});
    rig.events->Stroke({Point(300, 150)});
    rig.tool->Deactivate();
    EXPECT_EQ(XOf(rig.host->Pixels().GetPixelAddress(205, 100)), 105);
    EXPECT_EQ(rig.host->Pixels().GetPixelAddress(205, 100)[1], 100);
    // The second stroke: from (200, 150) with the offset kept, from (100, 100) again without.
    EXPECT_EQ(XOf(rig.host->Pixels().GetPixelAddress(300, 150)), aligned ? 200 : 100);
    EXPECT_EQ(rig.host->Pixels().GetPixelAddress(300, 150)[1], aligned ? 150 : 100);
    DeleteFileA(rig.tool->DefaultsPath().GetText());
}

// Another button going down during a stroke (here 2 pixels on) neither takes a new snapshot (the
// stroke would copy what it has just painted) nor, unaligned, a new anchor: the stroke goes on
// copying from where it began.
TEST_P(CloneStamp, ASecondButtonDownKeepsTheStrokesSource) {
    const uint8_t aligned = GetParam();
    Rig<CloneStampTool> rig(200, 100);
    Gradient(*rig.host.Get());
    ASSERT_TRUE(rig.tool->SaveDefaultSetting(CloneStampTool::kAlignedSetting, &aligned, 1, false));
    rig.Start();
    rig.events->Mouse(kMouseDown, 95, 50, kButtonPrimary | kButtonAlt);
    rig.events->Mouse(kMouseUp, 95, 50, kButtonAlt);
    rig.events->Mouse(kMouseDown, 100, 50, kButtonPrimary);  // copies from x - 5
    rig.events->Mouse(kMouseDown, 102, 50, kButtonPrimary | kButtonSecondary);
    rig.events->Mouse(kMouseDrag, 110, 50, kButtonPrimary);
    rig.events->Mouse(kMouseUp, 110, 50);
    rig.tool->Deactivate();
    EXPECT_EQ(XOf(rig.host->Pixels().GetPixelAddress(108, 50)), 103) << int(aligned);
    EXPECT_EQ(rig.host->changes.size(), 2u) << int(aligned);
    DeleteFileA(rig.tool->DefaultsPath().GetText());
}

INSTANTIATE_TEST_SUITE_P(Aligned, CloneStamp, ::testing::Values(uint8_t(1), uint8_t(0)));

TEST(CloneStampEdges, WithoutASourceAndPartlyOutside) {
    Rig<CloneStampTool> rig(100, 100);
    Gradient(*rig.host.Get());
    rig.Start();
    // No source picked, aligned: the offset is 0 and nothing changes.
    rig.events->Stroke({Point(50, 50), Point(60, 50)});
    rig.tool->Deactivate();
    EXPECT_EQ(XOf(rig.host->Pixels().GetPixelAddress(55, 50)), 55);
    ASSERT_EQ(rig.tool->Activate(), kOk);
    // Source near the left edge: a stroke at x 10 would copy from x -5 and keeps those pixels.
    rig.events->Mouse(kMouseDown, 0, 50, kButtonPrimary | kButtonAlt);
    rig.events->Stroke({Point(5, 80)});
    rig.tool->Deactivate();
    EXPECT_EQ(XOf(rig.host->Pixels().GetPixelAddress(5, 80)), 0);
    EXPECT_EQ(rig.host->Pixels().GetPixelAddress(5, 80)[1], 50);
    EXPECT_EQ(XOf(rig.host->Pixels().GetPixelAddress(2, 80)), 2);  // its source lies outside
}

TEST(ColorPicker, PicksOnButtonDownOnly) {
    for (PixelFormat format : {kFormatBGRA, kFormat24BG}) {
        Rig<ColorPickTool> rig(20, 20, format);
        uint8_t* p = rig.host->Pixels().GetPixelAddress(5, 6);
        p[0] = 0, p[1] = 0, p[2] = 255;
        rig.Start();
        rig.events->Mouse(kMouseDown, 5, 6, kButtonPrimary);
        EXPECT_EQ(rig.host->foreground.red, 255);
        EXPECT_EQ(rig.host->foreground.green, 0);
        EXPECT_EQ(rig.host->foreground.blue, 0);
        rig.host->foreground = ColorValue{1, 2, 3};
        EXPECT_TRUE(rig.events->Mouse(kMouseDown, 5, 6, kButtonSecondary));
        EXPECT_EQ(rig.host->background.red, 255);
        EXPECT_EQ(rig.host->foreground.red, 1);
        rig.events->Mouse(kMouseDrag, 0, 0, kButtonPrimary);  // dragging picks nothing
        EXPECT_EQ(rig.host->foreground.red, 1);
    }
}

}  // namespace
