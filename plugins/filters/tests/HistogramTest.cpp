// The levels histogram: counting inside the fisheye circles, the logarithmic scale and its
// guards, handle positions, hits and drags, keys, and the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LevelsHistogram.h"
#include "basic/graphic/BufferPixmap.h"

using namespace kuvo;

namespace {

// A 'BGRA' pixmap of one colour (blue, green, red bytes b, g, r).
BufferPixmap Solid(int32_t w, int32_t h, uint8_t r, uint8_t g = 10, uint8_t b = 10) {
    BufferPixmap p(w, h, kFormatBGRA, true);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* px = p.GetPixelAddress(x, y);
            px[0] = b, px[1] = g, px[2] = r, px[3] = 255;
        }
    return p;
}

void SetRed(BufferPixmap& p, int32_t x, int32_t y, uint8_t r) { p.GetPixelAddress(x, y)[2] = r; }

struct Record : LevelsValues {
    int32_t black = 0, white = 255, outBlack = 0, outWhite = 255;
    float gamma = 1.0f;
    int32_t GetInputBlack() override { return black; }
    float GetGamma() override { return gamma; }
    int32_t GetInputWhite() override { return white; }
    int32_t GetOutputBlack() override { return outBlack; }
    int32_t GetOutputWhite() override { return outWhite; }
    void SetInputBlack(int32_t v) override { black = v; }
    void SetGamma(float v) override { gamma = v; }
    void SetInputWhite(int32_t v) override { white = v; }
    void SetOutputBlack(int32_t v) override { outBlack = v; }
    void SetOutputWhite(int32_t v) override { outWhite = v; }
};

constexpr RECT kClient = {0, 0, 269, 100};

}  // namespace

TEST(LevelsHistogram, CountsOnlyThePixelsInsideTheFisheyeCircles) {
    // Pixels just inside and just outside the circle of radius 127 about (127.5, 127.5), in each
    // half of a 256 x 512 preview; the lattice count of one circle is 50696.
    BufferPixmap sphere = Solid(256, 512, 100);
    const struct {
        int32_t x, y;
        uint8_t red;
        bool inside;
    } marks[] = {{0, 127, 1, false}, {1, 127, 2, true},     {255, 127, 3, false}, {254, 127, 4, true},
                 {127, 0, 5, false}, {127, 1, 6, true},     {0, 0, 7, false},     {0, 383, 8, false},
                 {1, 383, 9, true},  {127, 256, 11, false}, {127, 257, 12, true}, {255, 511, 13, false}};
    for (const auto& m : marks) SetRed(sphere, m.x, m.y, m.red);
    ChannelHistogram histogram;
    histogram.SetSource(&sphere);
    ASSERT_EQ(2u * 50696u, histogram.Count());
    for (const auto& m : marks)
        EXPECT_FLOAT_EQ(m.inside ? 1.0f / float(histogram.Count()) : 0.0f, histogram.Bin(0, m.red))
            << int(m.red);
    float sum = 0;
    for (int i = 0; i < 256; ++i) sum += histogram.Bin(0, i);
    EXPECT_NEAR(1.0f, sum, 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, histogram.Bin(1, 10));  // every counted green byte is 10

    BufferPixmap hemi = Solid(128, 128, 100);
    histogram.SetSource(&hemi);
    EXPECT_EQ(12492u, histogram.Count());

    // No counted pixel, or another format: every bin 0, no division.
    const BufferPixmap tiny = Solid(2, 2, 100), grey(64, 64, kFormat8);
    for (const Pixmap* empty : {static_cast<const Pixmap*>(&tiny), static_cast<const Pixmap*>(&grey),
                                static_cast<const Pixmap*>(nullptr)}) {
        histogram.SetSource(empty);
        EXPECT_EQ(0u, histogram.Count());
        for (int i = 0; i < 256; ++i) EXPECT_EQ(0.0f, histogram.Bin(0, i));
    }
}

TEST(LevelsHistogram, ColumnsFollowTheLogarithmicRangeAndStayFiniteWhenItIsFlat) {
    // A quarter of the counted pixels at red 50, the rest at red 200.
    BufferPixmap image = Solid(64, 64, 200);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) SetRed(image, x, y, 50);
    LevelsHistogram h;
    h.SetImage(&image);
    const float f50 = h.GetBinValue(1, 50), f200 = h.GetBinValue(1, 200);
    EXPECT_NEAR(1.0f, f50 + f200, 1e-5f);
    EXPECT_NEAR(0.25f, f50, 0.01f);
    EXPECT_FLOAT_EQ(std::log(f200 + 0.001f), h.RangeMax(1));
    EXPECT_FLOAT_EQ(std::log(0.001f), h.RangeMin(1));
    EXPECT_FLOAT_EQ(1.0f, h.ColumnFraction(1, 200));
    EXPECT_FLOAT_EQ(0.0f, h.ColumnFraction(1, 0));
    EXPECT_NEAR((std::log(f50 + 0.001f) - std::log(0.001f)) / (std::log(f200 + 0.001f) - std::log(0.001f)),
                h.ColumnFraction(1, 50), 1e-5f);
    // The composite averages the three components: green and blue are all at 10.
    h.SetChannel(0);
    EXPECT_NEAR((f200 + 0.0f + 0.0f) / 3.0f, h.GetBinValue(0, 200), 1e-6f);
    EXPECT_NEAR(2.0f / 3.0f, h.GetBinValue(0, 10), 1e-6f);

    // Nothing counted: max equals min; no column is drawn and nothing is not a number.
    const BufferPixmap tiny = Solid(2, 2, 100);
    h.SetImage(&tiny);
    EXPECT_EQ(h.RangeMax(2), h.RangeMin(2));
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) EXPECT_EQ(0.0f, h.ColumnFraction(c, i));

    // Every red level counted once (the 256 pixels inside the circle of a 20 x 20 image): max
    // equals min with pixels counted, and every column is full.
    BufferPixmap flat = Solid(20, 20, 0);
    int level = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            if ((x - 9.5f) * (x - 9.5f) + (y - 9.5f) * (y - 9.5f) <= 81.0f)
                SetRed(flat, x, y, uint8_t(level++));
    ASSERT_EQ(256, level);
    h.SetImage(&flat);
    EXPECT_EQ(h.RangeMax(1), h.RangeMin(1));
    std::vector<float> columns;
    for (int i = 0; i < 256; ++i) columns.push_back(h.ColumnFraction(1, i));
    EXPECT_EQ(std::vector<float>(256, 1.0f), columns);
}

TEST(LevelsHistogram, HandlePositionsAndRectangles) {
    Record r;
    LevelsHistogram h;
    h.SetValues(&r);
    struct Case {
        int32_t black, white;
        float gamma;
        int32_t gammaAt;
    } cases[] = {{0, 255, 1.0f, 128},
                 {10, 200, 1.0f, 105},
                 {0, 255, 2.0f, 64},
                 {0, 255, 9.99f, 0},
                 {0, 255, 0.1f, 238}};
    for (const Case& c : cases) {
        r.black = c.black, r.white = c.white, r.gamma = c.gamma;
        EXPECT_EQ(c.gammaAt, h.GetHandleValue(kGammaHandle)) << c.black << " " << c.white << " " << c.gamma;
    }
    r = Record{};
    r.outBlack = 0, r.outWhite = 255;
    const RECT black = h.GetHandleRect(kInputBlackHandle, kClient),
               white = h.GetHandleRect(kOutputWhiteHandle, kClient);
    EXPECT_EQ((std::vector<LONG>{0, 76, 10, 81}),
              (std::vector<LONG>{black.left, black.top, black.right, black.bottom}));
    EXPECT_EQ((std::vector<LONG>{257, 96, 267, 101}),
              (std::vector<LONG>{white.left, white.top, white.right, white.bottom}));
}

TEST(LevelsHistogram, DragsStopAtTheirNeighbours) {
    struct Case {
        const char* what;
        int handle;
        int32_t dx;
        int32_t Record::*field;
        int32_t expected;
    } cases[] = {
        {"input black up to white - 1", kInputBlackHandle, 500, &Record::black, 199},
        {"input black down to 0", kInputBlackHandle, -500, &Record::black, 0},
        {"input white down to black + 1", kInputWhiteHandle, -500, &Record::white, 11},
        {"input white up to 255", kInputWhiteHandle, 500, &Record::white, 255},
        {"output black up to white - 1", kOutputBlackHandle, 1000, &Record::outBlack, 229},
        {"output white down to black + 1", kOutputWhiteHandle, -1000, &Record::outWhite, 21},
        {"output white by 3", kOutputWhiteHandle, -3, &Record::outWhite, 227},
    };
    for (const Case& c : cases) {
        Record r;
        r.black = 10, r.white = 200, r.outBlack = 20, r.outWhite = 230;
        LevelsHistogram h;
        h.SetValues(&r);
        const RECT at = h.GetHandleRect(c.handle, kClient);
        const int32_t x = (at.left + at.right) / 2, y = at.top + 2;
        h.OnMouseDown(x, y, LevelsHistogram::kLeftButton, kClient);
        ASSERT_EQ(c.handle, h.ActiveHandle()) << c.what;
        EXPECT_TRUE(h.OnMouseMove(x + c.dx, y + 40)) << c.what;
        EXPECT_EQ(c.expected, r.*(c.field)) << c.what;
    }
    // The gamma handle: the white end gives 0.1, the black end 9.99, back home 1.0 again.
    for (auto [dx, gamma] : {std::pair{1000, 0.1f}, {-1000, 9.99f}, {0, 1.0f}}) {
        Record r;
        LevelsHistogram h;
        h.SetValues(&r);
        const RECT at = h.GetHandleRect(kGammaHandle, kClient);
        h.OnMouseDown((at.left + at.right) / 2, at.top + 2, LevelsHistogram::kLeftButton, kClient);
        ASSERT_EQ(kGammaHandle, h.ActiveHandle());
        h.OnMouseMove((at.left + at.right) / 2 + dx, at.top);
        EXPECT_NEAR(gamma, r.gamma, dx == 0 ? 0.01f : 1e-6f) << dx;
    }
    // A record whose input white is not above its input black (typed meanwhile): the gamma drag
    // changes nothing.
    for (auto [black, white] : {std::pair{100, 100}, {150, 100}}) {
        Record r;
        LevelsHistogram h;
        h.SetValues(&r);
        const RECT at = h.GetHandleRect(kGammaHandle, kClient);
        h.OnMouseDown((at.left + at.right) / 2, at.top + 2, LevelsHistogram::kLeftButton, kClient);
        ASSERT_EQ(kGammaHandle, h.ActiveHandle());
        r.black = black, r.white = white;
        EXPECT_FALSE(h.OnMouseMove((at.left + at.right) / 2 + 20, at.top)) << black << " " << white;
        EXPECT_EQ(1.0f, r.gamma) << black << " " << white;
    }
}

TEST(LevelsHistogram, ClicksTakeTheHigherHandleAndDragsEndAsTold) {
    Record r;
    r.black = 100, r.white = 101;  // gamma sits on the black point, white one level higher
    LevelsHistogram h;
    h.SetValues(&r);
    const RECT at = h.GetHandleRect(kInputBlackHandle, kClient);
    h.OnMouseDown(at.left + 5, at.top + 1, 0, kClient);  // no left button
    EXPECT_EQ(-1, h.ActiveHandle());
    h.OnMouseDown(at.left + 5, at.top + 1, LevelsHistogram::kLeftButton, kClient);
    EXPECT_EQ(kInputWhiteHandle, h.ActiveHandle());
    h.OnMouseUp(uint32_t{0});  // another button: the drag goes on
    EXPECT_EQ(kInputWhiteHandle, h.ActiveHandle());
    h.OnMouseUp(LevelsHistogram::kLeftButton);
    EXPECT_EQ(-1, h.ActiveHandle());
    EXPECT_FALSE(h.OnMouseMove(300, 0));
    h.OnMouseDown(at.left + 5, at.top + 1, LevelsHistogram::kLeftButton, kClient);
    h.OnMouseLeave();
    EXPECT_EQ(-1, h.ActiveHandle());
    h.OnMouseDown(at.left + 5, 10, LevelsHistogram::kLeftButton, kClient);  // inside the histogram
    EXPECT_EQ(-1, h.ActiveHandle());

    for (uint32_t key : {uint32_t('0'), uint32_t('5'), uint32_t('9')})
        EXPECT_TRUE(LevelsHistogram::ConsumesKey(key));
    for (uint32_t key : {uint32_t('/'), uint32_t(':'), uint32_t('A'), uint32_t(0x25)})
        EXPECT_FALSE(LevelsHistogram::ConsumesKey(key));
}

TEST(LevelsHistogram, PaintsTheTallestColumnToTheTopAndTheRamp) {
    BufferPixmap image = Solid(64, 64, 200);
    Record r;
    LevelsHistogram h;
    h.SetImage(&image);
    h.SetValues(&r);
    h.SetChannel(1);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kClient.right, -kClient.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bitmap);
    HGDIOBJ old = SelectObject(dc, bitmap);
    h.Paint(dc, kClient);
    GdiFlush();
    auto at = [&](int x, int y) {
        return static_cast<const uint32_t*>(bits)[y * kClient.right + x] & 0xFFFFFF;
    };
    // Inner area starts at x 6; red 200 is the only counted level.
    EXPECT_EQ(0u, at(6 + 200, 1));
    EXPECT_EQ(0xFFFFFFu, at(6 + 199, 1));
    EXPECT_EQ(0xFFFFFFu, at(6 + 100, 70));
    // The ramp: level i in column 6 + i, between rows 86 and 93.
    EXPECT_EQ(0x808080u, at(6 + 128, 90));
    EXPECT_EQ(0xFAFAFAu, at(6 + 250, 90));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
