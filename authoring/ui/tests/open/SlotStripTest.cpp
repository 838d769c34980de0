#include <gtest/gtest.h>
#include <windows.h>
// The common controls' declarations need the types above.
#include <commctrl.h>

#include "../UiTestSupport.h"
#include "Bmp24.h"
#include "OpenRoadTesting.h"
#include "TestSupport.h"
#include "ui/SourceSlotStrip.h"

namespace kuvo {
namespace {

using testing::TestWorkspace;

// A scene type record of n slots labelled "Slot 1", "Slot 2", ... without placeholder images.
struct Layout {
    explicit Layout(uint32_t n) : labels(n) {
        for (uint32_t i = 0; i < n; ++i) labels[i].Assign("Slot " + std::to_string(i + 1));
        record.type = FourCC("test");
        record.name = EmptySafeArrayString();
        record.name.Assign(std::string("Test Slots"));
        record.slotCount = n;
        record.slotLabels = labels.data();
    }
    ~Layout() {
        for (SafeArrayString& s : labels) s.Clear();
        record.name.Clear();
    }
    std::vector<SafeArrayString> labels;
    FileTypeInfo record{};
};

struct Strip {
    Strip() : strip(TestWorkspace()) {
        EXPECT_TRUE(strip.Create(RECT{0, 0, 682, 138}, CWnd::FromHandle(testing::TestHost())));
    }
    ~Strip() { strip.DestroyWindow(); }
    CSourceSlotStrip strip;
};

TEST(SlotStrip, ScrollBarCoversTheSlotsBeyondSix) {
    const struct {
        uint32_t slots;
        bool enabled;
        int last;
    } cases[] = {{1, false, 0}, {6, false, 0}, {7, true, 1}, {9, true, 3}};
    Strip s;
    for (const auto& c : cases) {
        Layout layout(c.slots);
        s.strip.SetLayout(layout.record, false);
        HWND bar = GetDlgItem(s.strip.m_hWnd, CSourceSlotStrip::kScrollBarId);
        int low = -1, high = -1;
        GetScrollRange(bar, SB_CTL, &low, &high);
        EXPECT_EQ(IsWindowEnabled(bar) != FALSE, c.enabled) << c.slots;
        EXPECT_EQ(high, c.last) << c.slots;
        EXPECT_EQ(s.strip.GetSlotCount(), int(c.slots));
        EXPECT_EQ(s.strip.GetSelectedSlot(), 0);
    }
    // Seven slots: a line or a page right ends at 1, "left" goes back to 0.
    Layout seven(7);
    s.strip.SetLayout(seven.record, false);
    const struct {
        int code;
        int position;
    } moves[] = {{SB_LINERIGHT, 1}, {SB_LINERIGHT, 1}, {SB_LEFT, 0}, {SB_PAGERIGHT, 1},
                 {SB_LINELEFT, 0},  {SB_ENDSCROLL, 0}, {SB_RIGHT, 1}};
    for (const auto& m : moves) {
        SendMessageA(s.strip.m_hWnd, WM_HSCROLL, MAKEWPARAM(m.code, 0),
                     LPARAM(GetDlgItem(s.strip.m_hWnd, CSourceSlotStrip::kScrollBarId)));
        EXPECT_EQ(s.strip.GetScrollPosition(), m.position) << m.code;
    }
    // Scrolled by one, the first visible cell is slot 1 at the first cell's place.
    EXPECT_EQ(s.strip.GetCellRect(1).left, CSourceSlotStrip::kGap);
}

TEST(SlotStrip, PlacingFilesMovesTheSelectionOnAndRoundTheEnd) {
    testing::ScratchDir dir("strip_place");
    testing::WriteFiles(dir.Path(), {"front.jpg", "back.jpg", "notes.xyz"});
    Strip s;
    Layout layout(2);
    s.strip.SetLayout(layout.record, false);
    // Into the last slot: the selection wraps to slot 0.
    EXPECT_GE(s.strip.SetSlotFile(dir.File("back.jpg"), 1), 0);
    EXPECT_EQ(s.strip.GetSelectedSlot(), 0);
    EXPECT_FALSE(s.strip.AllSlotsFilled());
    EXPECT_GE(s.strip.SetSlotFile(dir.File("front.jpg"), -1), 0);
    EXPECT_EQ(s.strip.GetSelectedSlot(), 1);
    EXPECT_TRUE(s.strip.AllSlotsFilled());
    EXPECT_EQ(s.strip.GetSlotFileName(0), dir.File("front.jpg"));
    EXPECT_EQ(s.strip.GetSlotFileName(1), dir.File("back.jpg"));
    EXPECT_EQ(s.strip.GetDisplayName(0), "front.jpg");

    // A file no loader takes leaves its slot empty, and the selection still moves on.
    EXPECT_LT(s.strip.SetSlotFile(dir.File("notes.xyz"), 1), 0);
    EXPECT_EQ(s.strip.GetSlotFileName(1), "");
    EXPECT_EQ(s.strip.GetSlotLoader(1), nullptr);
    EXPECT_FALSE(s.strip.AllSlotsFilled());
    EXPECT_EQ(s.strip.GetSelectedSlot(), 0);

    // Out of range: nothing.
    EXPECT_EQ(s.strip.GetSlotFileName(2), "");
    EXPECT_EQ(s.strip.GetSlotLoader(-1), nullptr);
    EXPECT_LT(s.strip.SetSlotFile(dir.File("front.jpg"), 5), 0);

    // A path longer than a local path can be is refused whole, not cut to a name that exists.
    const std::string longPath = dir.Path() + "\\" + std::string(260, 'x') + ".jpg";
    EXPECT_EQ(s.strip.SetSlotFile(longPath, 1), kInvalidArg);
    EXPECT_EQ(s.strip.GetSlotFileName(1), "");

    // A click on slot 1's cell selects it.
    const RECT hit = s.strip.GetHitRect(1);
    SendMessageA(s.strip.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(hit.left + 3, hit.top + 3));
    EXPECT_EQ(s.strip.GetSelectedSlot(), 1);
}

TEST(SlotStrip, LongNamesShowTheirEndsAndTheWholeNameAsTooltip) {
    testing::ScratchDir dir("strip_names");
    const std::string longName = "Panorama_of_the_market_square_at_dusk.jpg";
    ASSERT_EQ(longName.size(), 41u);
    const std::string fortyName = longName.substr(1);  // 40 characters
    testing::WriteFiles(dir.Path(), {fortyName, "a.jpg"});
    Strip s;
    Layout layout(2);
    s.strip.SetLayout(layout.record, false);
    ASSERT_GE(s.strip.SetSlotFile(dir.File(fortyName), 0), 0);
    ASSERT_GE(s.strip.SetSlotFile(dir.File("a.jpg"), 1), 0);
    const String shown = s.strip.GetDisplayName(0);
    const size_t dots = shown.find("...");
    ASSERT_NE(dots, std::string::npos) << shown;
    EXPECT_LT(shown.size(), fortyName.size());
    EXPECT_EQ(fortyName.compare(0, dots, shown.substr(0, dots)), 0) << shown;
    const String tail = shown.substr(dots + 3);
    EXPECT_EQ(fortyName.compare(fortyName.size() - tail.size(), tail.size(), tail), 0) << shown;
    EXPECT_FALSE(tail.empty());
    EXPECT_EQ(s.strip.GetDisplayName(1), "a.jpg");

    // The tooltip control itself holds the whole name for the first cell and nothing for the
    // second.
    HWND tips = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM out) {
            char name[64] = {};
            GetClassNameA(w, name, sizeof name);
            if (lstrcmpiA(name, TOOLTIPS_CLASSA) == 0) {
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tips));
    ASSERT_NE(tips, nullptr);
    auto toolText = [&](int id) {
        char text[256] = {};
        TOOLINFOA tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = s.strip.m_hWnd;
        tool.uId = UINT_PTR(id);
        tool.lpszText = text;
        SendMessageA(tips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
        return std::string(text);
    };
    EXPECT_EQ(toolText(1), fortyName);
    EXPECT_EQ(toolText(2), "");
}

TEST(SlotStrip, KeepingFilesCarriesTheFirstSlotsOver) {
    testing::ScratchDir dir("strip_keep");
    testing::WriteFiles(dir.Path(), {"1.jpg", "2.jpg", "3.jpg"});
    Strip s;
    Layout three(3), two(2);
    s.strip.SetLayout(three.record, false);
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        ASSERT_GE(s.strip.SetSlotFile(dir.File(name), -1), 0);
    kvIImageLoader* first = s.strip.GetSlotLoader(0);
    ASSERT_NE(first, nullptr);
    s.strip.SetLayout(two.record, true);
    EXPECT_EQ(s.strip.GetSlotCount(), 2);
    EXPECT_EQ(s.strip.GetSlotFileName(0), dir.File("1.jpg"));
    EXPECT_EQ(s.strip.GetSlotFileName(1), dir.File("2.jpg"));
    kvIImageLoader* kept = s.strip.GetSlotLoader(0);
    EXPECT_EQ(kept, first);  // the same loader object, not a new one
    kept->Release();
    first->Release();
    EXPECT_TRUE(s.strip.AllSlotsFilled());
    s.strip.SetLayout(three.record, false);
    EXPECT_EQ(s.strip.GetSlotFileName(0), "");
    s.strip.ResetSlots(false);
    EXPECT_FALSE(s.strip.AllSlotsFilled());
}

}  // namespace
}  // namespace kuvo

namespace kuvo {
namespace {

// The colour at the middle of slot 0's image place, as the strip paints itself.
COLORREF ImageMiddle(CSourceSlotStrip& strip) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 700, 140);
    HGDIOBJ old = SelectObject(dc, bitmap);
    strip.PaintTo(dc);
    const RECT r = strip.GetImageRect(0);
    const COLORREF c = GetPixel(dc, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return c;
}

TEST(SlotStrip, WithPreviewsOffNoImageIsRead) {
    testing::ScratchDir dir("strip_previews");
    const std::string shot = dir.File("red.bmp"), away = dir.File("away.bmp");
    std::vector<uint8_t> row(64 * 3);
    for (size_t i = 0; i < row.size(); i += 3) row[i + 2] = 255;
    ASSERT_TRUE(WriteBmp24(shot, 64, 64, 3, [&](int32_t) { return row.data(); }));
    Strip s;
    Layout layout(1);
    s.strip.SetLayout(layout.record, false);
    ASSERT_GE(s.strip.SetSlotFile(shot, 0), 0);
    const COLORREF white = RGB(255, 255, 255), red = RGB(255, 0, 0);
    // Painted with previews off, then the file goes: had the strip read it, the image would be
    // the loader's already and would show once previews are on.
    EXPECT_EQ(ImageMiddle(s.strip), white);
    ASSERT_TRUE(MoveFileA(shot.c_str(), away.c_str()));
    s.strip.SetShowPreviews(true);
    EXPECT_EQ(ImageMiddle(s.strip), white);
    // The same steps the other way round show that a read image stays.
    ASSERT_TRUE(MoveFileA(away.c_str(), shot.c_str()));
    EXPECT_EQ(ImageMiddle(s.strip), red);
    ASSERT_TRUE(MoveFileA(shot.c_str(), away.c_str()));
    EXPECT_EQ(ImageMiddle(s.strip), red);
}

}  // namespace
}  // namespace kuvo

namespace kuvo {
namespace {

TEST(SlotStrip, DamagedFilesShowThePlaceholder) {
    testing::ScratchDir dir("strip_damaged");
    // The start of a baseline JPEG (start of image, JFIF header, half a quantisation table).
    const std::string truncated(
        "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xDB\x00\x43\x00"
        "\x08\x06\x06\x07\x06\x05\x08\x07\x07\x07\x09\x09\x08\x0A\x0C\x14",
        42);
    testing::WriteFiles(dir.Path(), {"empty.jpg", "empty.bmp"});
    testing::WriteFiles(dir.Path(), {"truncated.jpg"}, truncated);
    testing::WriteFiles(dir.Path(), {"truncated.bmp"}, std::string("BM\x36\x00\x00\x00", 6));
    std::vector<std::string> files = {"empty.jpg", "empty.bmp", "truncated.jpg", "truncated.bmp"};
    const std::string hostile = testing::SourceDir() + "\\components\\image_io\\tests\\hostile";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((hostile + "\\*.kv*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        CopyFileA((hostile + "\\" + found.cFileName).c_str(), dir.File(found.cFileName).c_str(), FALSE);
        files.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    Strip s;
    Layout layout(1);
    s.strip.SetLayout(layout.record, false);
    s.strip.SetShowPreviews(true);
    for (size_t i = 0; i < files.size(); ++i) {
        // Placed (a loader is made from the name alone), then painted. Of the hostile panoramas
        // some give part of a picture, which may show; none may take the program down.
        EXPECT_GE(s.strip.SetSlotFile(dir.File(files[i]), 0), 0) << files[i];
        const COLORREF middle = ImageMiddle(s.strip);
        if (i < 4) {
            EXPECT_EQ(middle, RGB(255, 255, 255)) << files[i];
        }
        EXPECT_EQ(s.strip.GetSlotFileName(0), dir.File(files[i]));
    }
}

}  // namespace
}  // namespace kuvo
