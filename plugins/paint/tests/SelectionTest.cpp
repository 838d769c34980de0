// The rectangular selection: rubber-band rectangles on the host's mask, and copy and paste
// through the system clipboard with the bitmaps it holds checked before they are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "DibFile.h"
#include "PaintHost.h"
#include "TestSupport.h"
#include "base/interfaces/ChangeCodes.h"
#include "rect_select/ClipboardDib.h"
#include "rect_select/RectangularSelectionTool.h"

namespace {

using namespace kuvo;
using kuvo::testing::PaintHost;
using kuvo::testing::ViewEvents;

struct Selection {
    Selection(int32_t w = 640, int32_t h = 480)
        : host(new PaintHost(w, h)), tool(new RectangularSelectionTool) {
        tool->SetWorkspace(host.Get());
        EXPECT_EQ(tool->Activate(), kOk);
        events = std::make_unique<ViewEvents>(static_cast<kvIPaintTool*>(tool.Get()));
    }
    ~Selection() { tool->Deactivate(); }
    void Drag(Point from, Point to, uint32_t modifiers = 0) {
        events->Mouse(kMouseDown, from.x, from.y, kButtonPrimary | modifiers);
        events->Mouse(kMouseDrag, to.x, to.y, kButtonPrimary | modifiers);
        events->Mouse(kMouseUp, to.x, to.y, modifiers);
    }
    uint8_t* At(int32_t x, int32_t y) { return host->Pixels().GetPixelAddress(x, y); }
    ComPtr<PaintHost> host;
    ComPtr<RectangularSelectionTool> tool;
    std::unique_ptr<ViewEvents> events;
};

TEST(RectSelect, RectanglesAndModes) {
    struct Case {
        Point from, to;
        uint32_t modifiers;
        bool mask;
        char call;  // 'R', 'C' or 0 for none
        RectRecord rect;
        uint32_t mode;
    };
    const Case cases[] = {
        {{10, 10}, {20, 15}, 0, false, 'R', {10, 10, 20, 15}, 0},
        {{20, 15}, {10, 10}, 0, false, 'R', {11, 11, 21, 16}, 0},
        {{600, 10}, {700, 20}, 0, false, 'R', {600, 10, 639, 20}, 0},
        {{10, 10}, {20, 15}, kButtonShift, true, 'R', {10, 10, 20, 15}, 1},
        {{10, 10}, {20, 15}, kButtonAlt, true, 'R', {10, 10, 20, 15}, 2},
        {{10, 10}, {20, 15}, kButtonAlt | kButtonShift, true, 'R', {10, 10, 20, 15}, 2},
        {{10, 10}, {20, 15}, kButtonShift, false, 0, {}, 0},
        {{10, 10}, {20, 15}, kButtonAlt, false, 0, {}, 0},
        {{30, 30}, {30, 30}, 0, false, 'C', {}, 0},
        {{30, 30}, {30, 30}, kButtonCtrl, false, 'R', {30, 30, 30, 30}, 0},
    };
    for (const Case& c : cases) {
        Selection s;
        if (c.mask) s.host->MakeMask();
        s.Drag(c.from, c.to, c.modifiers);
        const std::string label = std::to_string(c.from.x) + "," + std::to_string(c.modifiers);
        if (!c.call) {
            EXPECT_TRUE(s.host->maskCalls.empty()) << label;
            continue;
        }
        ASSERT_EQ(s.host->maskCalls.size(), 1u) << label;
        const auto& call = s.host->maskCalls[0];
        EXPECT_EQ(call.what, c.call) << label;
        if (c.call == 'R') {
            EXPECT_EQ(Rect(call.rect), Rect(c.rect)) << label;
            EXPECT_EQ(call.mode, c.mode) << label;
        }
    }
}

TEST(RectSelect, SecondaryButtonAndSelectAll) {
    Selection s;
    s.events->Mouse(kMouseDown, 10, 10, kButtonSecondary);
    s.events->Mouse(kMouseDrag, 20, 20, kButtonSecondary);
    s.events->Mouse(kMouseUp, 20, 20);
    EXPECT_TRUE(s.host->maskCalls.empty());
    EXPECT_TRUE(s.events->Key(kKeyDown, 'A', kModifierCtrl));
    ASSERT_EQ(s.host->maskCalls.size(), 1u);
    EXPECT_EQ(Rect(s.host->maskCalls[0].rect), Rect(0, 0, 639, 479));
    // The rubber band is drawn inverted and gone again after the button-up.
    s.events->Mouse(kMouseDown, 10, 10, kButtonPrimary);
    s.events->Mouse(kMouseDrag, 20, 20, kButtonPrimary);
    EXPECT_EQ(s.At(10, 15)[0], 255);
    s.events->Mouse(kMouseUp, 20, 20);
    EXPECT_EQ(s.At(10, 15)[0], 0);
}

// A DIB block: header fields, then the colour table and the pixel bytes.
std::vector<uint8_t> Dib(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colours,
                         const std::vector<uint8_t>& rest, uint16_t planes = 1) {
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = planes;
    header.biBitCount = bits;
    header.biCompression = compression;
    header.biClrUsed = colours;
    // Sized once and filled in place: growing a 40-byte vector by insert sets off a false
    // -Warray-bounds in GCC 12's inlined copy.
    std::vector<uint8_t> block(40 + rest.size());
    std::memcpy(block.data(), &header, 40);
    std::copy(rest.begin(), rest.end(), block.begin() + 40);
    return block;
}

TEST(ClipboardDib, RefusedHeaders) {
    const std::vector<uint8_t> pixels(64, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases = {
        {"short", std::vector<uint8_t>(39, 0)},
        {"planes", Dib(2, 2, 32, BI_RGB, 0, pixels, 2)},
        {"bit count", Dib(2, 2, 7, BI_RGB, 0, pixels)},
        {"run-length", Dib(2, 2, 8, BI_RLE8, 0, std::vector<uint8_t>(1024 + 64, 0))},
        {"bit fields at 24 bits", Dib(2, 2, 24, BI_BITFIELDS, 0, pixels)},
        {"jpeg", Dib(2, 2, 0, BI_JPEG, 0, pixels)},
        {"width 0", Dib(0, 2, 32, BI_RGB, 0, pixels)},
        {"negative width", Dib(-2, 2, 32, BI_RGB, 0, pixels)},
        {"height 0", Dib(2, 0, 32, BI_RGB, 0, pixels)},
        {"colours past the bit count", Dib(2, 2, 4, BI_RGB, 17, std::vector<uint8_t>(17 * 4 + 8, 0))},
        {"pixels past the block", Dib(5, 4, 32, BI_RGB, 0, pixels)},
        {"table past the block", Dib(1, 1, 8, BI_RGB, 0, std::vector<uint8_t>(100, 0))},
        {"size that wraps", Dib(0x40000000, 0x40000000, 32, BI_RGB, 0, pixels)},
        {"table that wraps", Dib(1, 1, 32, BI_RGB, 0xFFFFFFFFu, pixels)},
        {"masks of zero", Dib(2, 2, 16, BI_BITFIELDS, 0, std::vector<uint8_t>(12 + 8, 0))},
    };
    for (const Case& c : cases) {
        BufferPixmap out;
        EXPECT_FALSE(DecodeDib(c.block.data(), c.block.size(), &out)) << c.what;
        EXPECT_EQ(out.GetWidth(), 0) << c.what;
    }
}

TEST(ClipboardDib, SixteenBitPixels) {
    // Two pixels: pure red and pure green, once as 5-5-5 without masks, once as 5-6-5 fields.
    const std::vector<uint8_t> rgb555 = {0x00, 0x7C, 0xE0, 0x03};
    std::vector<uint8_t> fields = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 0x00, 0xF8, 0xE0, 0x07};
    BufferPixmap out;
    ASSERT_TRUE(DecodeDib(Dib(2, 1, 16, BI_RGB, 0, rgb555).data(), 44, &out));
    EXPECT_EQ(out.GetPixelAddress(0, 0)[2], 255);
    EXPECT_EQ(out.GetPixelAddress(0, 0)[1], 0);
    EXPECT_EQ(out.GetPixelAddress(1, 0)[1], 255);
    const std::vector<uint8_t> block = Dib(2, 1, 16, BI_BITFIELDS, 0, fields);
    ASSERT_TRUE(DecodeDib(block.data(), block.size(), &out));
    EXPECT_EQ(out.GetPixelAddress(0, 0)[2], 255);
    EXPECT_EQ(out.GetPixelAddress(1, 0)[1], 255);
    EXPECT_EQ(out.GetPixelAddress(1, 0)[2], 0);
}

// Puts a block on the clipboard as another program would.
void PutOnClipboard(const std::vector<uint8_t>& block) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size());
    std::memcpy(GlobalLock(memory), block.data(), block.size());
    GlobalUnlock(memory);
    ASSERT_NE(SetClipboardData(CF_DIB, memory), nullptr);
    CloseClipboard();
}

std::vector<uint8_t> TakeFromClipboard() {
    std::vector<uint8_t> block;
    if (!OpenClipboard(nullptr)) return block;
    if (HANDLE memory = GetClipboardData(CF_DIB)) {
        const auto* p = static_cast<const uint8_t*>(GlobalLock(memory));
        block.assign(p, p + GlobalSize(memory));
        GlobalUnlock(memory);
    }
    CloseClipboard();
    return block;
}

TEST(Clipboard, CopyWritesTheSelectedPixelsWithTheKeyColourAround) {
    Selection s(64, 48);
    Pixmap& p = s.host->Pixels();
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            uint8_t* q = p.GetPixelAddress(x, y);
            q[0] = uint8_t(x * 4), q[1] = uint8_t(y * 5), q[2] = 200, q[3] = 255;
        }
    uint8_t* green = p.GetPixelAddress(11, 11);
    green[0] = 0, green[1] = 255, green[2] = 0;
    // An L: the rectangle (10, 10, 20, 15) less its top-right corner (15..19, 10..11).
    s.host->MakeMask();
    s.host->Select(Rect(10, 12, 20, 15));
    s.host->Select(Rect(10, 10, 15, 12));
    EXPECT_TRUE(s.events->Key(kKeyDown, 'C', kModifierCtrl));
    const std::vector<uint8_t> block = TakeFromClipboard();
    ASSERT_GE(block.size(), 40u);
    BITMAPINFOHEADER header;
    std::memcpy(&header, block.data(), 40);
    EXPECT_EQ(header.biWidth, 10);
    EXPECT_EQ(header.biHeight, 5);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
    EXPECT_EQ(header.biSizeImage, 200u);
    ASSERT_EQ(block.size(), 240u);
    // With a file header in front, for the outside check that follows this program.
    kuvo::testing::WriteDibFile(kuvo::testing::ExeDir() + "copied.bmp", block.data(), 40, block.data() + 40,
                                block.size() - 40);

    BufferPixmap copied;
    ASSERT_TRUE(DecodeDib(block.data(), block.size(), &copied));
    EXPECT_EQ(copied.GetPixelAddress(0, 0)[0], 40);  // (10, 10)
    EXPECT_EQ(copied.GetPixelAddress(0, 0)[1], 50);
    EXPECT_EQ(copied.GetPixelAddress(1, 1)[1], 254);  // the selected pure green pixel
    EXPECT_EQ(copied.GetPixelAddress(7, 0)[1], 255);  // the unselected corner: the key colour
    EXPECT_EQ(copied.GetPixelAddress(7, 0)[2], 0);

    // Without a mask, copy leaves the clipboard as it was.
    PutOnClipboard(Dib(1, 1, 24, BI_RGB, 0, {1, 2, 3, 0}));
    s.host->mask.Reset();
    s.events->Key(kKeyDown, 'C', kModifierCtrl);
    EXPECT_EQ(TakeFromClipboard().size(), 44u);
}

TEST(Clipboard, PasteFloatsBlendsMovesAndCommits) {
    Selection s(40, 30);
    // A 2 x 2 white picture with one key-colour pixel.
    BufferPixmap picture(2, 2, kFormatBGRA);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) std::memset(picture.GetPixelAddress(x, y), 255, 4);
    uint8_t* key = picture.GetPixelAddress(1, 1);
    key[0] = 0, key[1] = 255, key[2] = 0;
    ASSERT_TRUE(WriteClipboardDib(picture));
    s.events->Key(kKeyDown, 'V', kModifierCtrl);
    EXPECT_EQ(s.tool->GetFloatingRect(), Rect(0, 0, 2, 2));
    ASSERT_EQ(s.host->changes.size(), 1u);
    EXPECT_EQ(s.host->changes[0].what, 'B');
    ASSERT_EQ(s.host->maskCalls.size(), 1u);
    EXPECT_EQ(s.host->maskCalls[0].what, 'C');
    // White over black at opacity 100 blends to 254; the outline of a 2 x 2 rectangle covers
    // all four pixels, so they show inverted until the selection is committed.
    EXPECT_EQ(s.At(0, 0)[0], 255 - 254);
    // Moved by the arrow key and by a drag: the old place restored exactly.
    s.events->Key(kKeyDown, VK_RIGHT);
    EXPECT_EQ(s.tool->GetFloatingRect(), Rect(1, 0, 3, 2));
    EXPECT_EQ(s.At(0, 0)[0], 0);
    s.events->Mouse(kMouseDown, 1, 0, kButtonPrimary);
    s.events->Mouse(kMouseDrag, 6, 3, kButtonPrimary);
    s.events->Mouse(kMouseUp, 6, 3);
    EXPECT_EQ(s.tool->GetFloatingRect(), Rect(6, 3, 8, 5));
    EXPECT_EQ(s.At(1, 0)[0], 0);
    // A plain click elsewhere commits: one change, no outline left, the key pixel transparent.
    s.events->Mouse(kMouseDown, 30, 20, kButtonPrimary);
    s.events->Mouse(kMouseUp, 30, 20);
    EXPECT_TRUE(s.tool->GetFloatingRect().IsEmpty());
    ASSERT_EQ(s.host->changes.size(), 2u);
    EXPECT_EQ(s.host->changes[1].what, 'E');
    EXPECT_EQ(s.host->changes[1].code, kChangeDisplayed);
    EXPECT_EQ(s.At(6, 3)[0], 254);
    EXPECT_EQ(s.At(7, 4)[0], 0);

    // Dragged past the top-left corner and committed by deactivation: nothing inverted left.
    s.events->Key(kKeyDown, 'V', kModifierCtrl);
    s.events->Key(kKeyDown, VK_LEFT);
    s.tool->Deactivate();
    EXPECT_EQ(s.host->changes.back().what, 'E');
    EXPECT_EQ(s.At(0, 0)[0], 254);  // the picture's top-right pixel
    EXPECT_EQ(s.At(0, 1)[0], 0);    // its key-colour pixel
    EXPECT_EQ(s.At(1, 0)[0], 0);
    EXPECT_EQ(s.At(1, 1)[0], 0);
    ASSERT_EQ(s.tool->Activate(), kOk);
}

TEST(Clipboard, PastesBitmapsOtherProgramsPut) {
    // 24 bits, width 3: rows of 12 bytes (9 of pixels), bottom row first.
    {
        Selection s(10, 10);
        std::vector<uint8_t> rows = {10, 20, 30, 11, 21, 31, 12, 22, 32, 0, 0, 0,
                                     40, 50, 60, 41, 51, 61, 42, 52, 62, 0, 0, 0};
        PutOnClipboard(Dib(3, 2, 24, BI_RGB, 0, rows));
        s.host->opacity = 100;
        s.events->Key(kKeyDown, 'V', kModifierCtrl);
        EXPECT_EQ(s.tool->GetFloatingRect(), Rect(0, 0, 3, 2));
        s.events->Key(kKeyDown, VK_DOWN);
        s.events->Key(kKeyDown, VK_DOWN);  // off the outline's rows... still inside: commit
        s.tool->Deactivate();
        EXPECT_EQ(s.At(1, 2)[0], uint8_t((41u * 65535u) >> 16));  // top row, middle pixel
        EXPECT_EQ(s.At(2, 3)[2], uint8_t((32u * 65535u) >> 16));
        ASSERT_EQ(s.tool->Activate(), kOk);
    }
    // 8 bits with 256 table entries in order.
    {
        Selection s(10, 10);
        std::vector<uint8_t> rest;
        for (int i = 0; i < 256; ++i)
            rest.insert(rest.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
        rest.insert(rest.end(), {7, 200, 0, 0});  // one row: pixels 7 and 200
        PutOnClipboard(Dib(2, 1, 8, BI_RGB, 256, rest));
        s.events->Key(kKeyDown, 'V', kModifierCtrl);
        EXPECT_EQ(s.tool->GetFloatingRect(), Rect(0, 0, 2, 1));
        s.tool->Deactivate();  // a 2 x 1 rectangle draws no outline
        EXPECT_EQ(s.At(0, 0)[0], uint8_t((7u * 65535u) >> 16));
        EXPECT_EQ(s.At(0, 0)[1], uint8_t((248u * 65535u) >> 16));
        EXPECT_EQ(s.At(1, 0)[2], uint8_t((100u * 65535u) >> 16));
        ASSERT_EQ(s.tool->Activate(), kOk);
    }
    // A damaged bitmap on the clipboard: nothing floats, nothing changes.
    {
        Selection s(10, 10);
        PutOnClipboard(Dib(100, 100, 32, BI_RGB, 0, {1, 2, 3, 4}));
        s.events->Key(kKeyDown, 'V', kModifierCtrl);
        EXPECT_TRUE(s.tool->GetFloatingRect().IsEmpty());
        EXPECT_TRUE(s.host->changes.empty());
    }
}

}  // namespace
