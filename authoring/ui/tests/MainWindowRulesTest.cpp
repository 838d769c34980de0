// The main window's rules that need no frame: what a drop offers, where plug-in commands go,
// which update addresses may be offered, the settings' colour packing, the thumbnails' layout and
// the notification sink between the task thread and the frame.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "ui/FrameSink.h"
#include "ui/ImagePixmap.h"
#include "ui/MainFrame.h"
#include "ui/SceneView.h"

namespace kuvo {
namespace {

DropCategory Category(const char* name, std::vector<String> extensions, std::vector<uint32_t> slots) {
    DropCategory c;
    c.name = name;
    c.extensions = std::move(extensions);
    for (size_t i = 0; i < slots.size(); ++i)
        c.types.push_back({String("type ") + std::to_string(i).c_str(), slots[i]});
    return c;
}

std::vector<String> Files(std::initializer_list<const char*> names) {
    std::vector<String> files;
    for (const char* n : names) files.push_back(n);
    return files;
}

TEST(DropRules, ChoicesByCategoryAndSlots) {
    const DropCategory fisheye = Category("Fisheye", {"jpg", "bmp"}, {1, 2, 3});
    const DropCategory flat = Category("Flat", {"JPG"}, {1});
    const DropCategory movie = Category("Movie", {"mov"}, {1});
    const struct {
        std::vector<String> files;
        std::vector<UINT> values;
    } cases[] = {
        // Two shots fit one and two hemispheres and the flat type (extensions without case).
        {Files({"C:\\a.JPG", "C:\\b.jpg"}), {256, 257, 768}},
        {Files({"C:\\a.bmp"}), {256}},
        {Files({"C:\\a.bmp", "C:\\b.bmp", "C:\\c.bmp"}), {256, 257, 258}},
        {Files({"C:\\a.mov"}), {1024}},
        {Files({"C:\\a.txt", "C:\\noext"}), {}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto choices =
            DropChoices({fisheye, Category("Empty", {"jpg"}, {}), flat, movie}, cases[i].files);
        std::vector<UINT> values;
        for (const auto& c : choices) values.push_back(c.value);
        EXPECT_EQ(values, cases[i].values) << "case " << i;
    }
    // A category of one type is one item "Drop images as " + the type's name.
    const auto single = DropChoices({movie}, Files({"x.mov"}));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].text, "Drop images as type 0");
    EXPECT_EQ(single[0].submenu, -1);
}

TEST(DropRules, TwentyFiveFittingTypesShowTwentyAndMore) {
    const DropCategory many = Category("Many", {"jpg"}, std::vector<uint32_t>(25, 1));
    const auto choices = DropChoices({many}, Files({"a.jpg"}));
    ASSERT_EQ(choices.size(), 21u);
    EXPECT_EQ(choices[19].value, 256u + 19);
    EXPECT_EQ(choices[20].text, "More...");
    EXPECT_EQ(choices[20].value, 256u + 255);
    // Exactly twenty: no "More...".
    EXPECT_EQ(
        DropChoices({Category("Twenty", {"jpg"}, std::vector<uint32_t>(20, 1))}, Files({"a.jpg"})).size(),
        20u);
}

TEST(DropRules, ExtensionsCountOncePerOccurrenceAndFilesAreFiltered) {
    // "jpg" twice in the category's lists counts a file twice.
    const DropCategory twice = Category("Twice", {"jpg", "JPG"}, {2});
    EXPECT_TRUE(CanDropAs(twice, 2, Files({"one.jpg"})));
    EXPECT_FALSE(CanDropAs(Category("Once", {"jpg"}, {2}), 2, Files({"one.jpg"})));
    EXPECT_EQ(FilterDroppedFiles(twice, Files({"a.jpg", "b.png", "c.Jpg", "d"})), Files({"a.jpg", "c.Jpg"}));
}

TEST(DropRules, PathsSortWithoutCaseKeepingTheDropOrderOfEquals) {
    std::vector<String> paths;
    for (const char* p : {"C:\\d.jpg", "C:\\B.jpg", "C:\\a.jpg", "C:\\b.JPG", "C:\\c.jpg"})
        InsertSortedPath(paths, p);
    EXPECT_EQ(paths, Files({"C:\\a.jpg", "C:\\B.jpg", "C:\\b.JPG", "C:\\c.jpg", "C:\\d.jpg"}));
}

std::string Item(HMENU menu, int position) {
    char text[128] = {};
    GetMenuStringA(menu, UINT(position), text, sizeof text, MF_BYPOSITION);
    return text;
}

TEST(PluginMenus, ItemsGoIntoTheSubmenuOfTheirGroup) {
    HMENU menu = CreatePopupMenu();
    AddPluginMenuItem(menu, "Levels...", "Levels", 34000);
    AddPluginMenuItem(menu, "Sharpen...", "Sharpen Blur", 34001);
    AddPluginMenuItem(menu, "Blur...", "Sharpen Blur", 34002);
    AddPluginMenuItem(menu, "Other...", "sharpen blur", 34003);
    AddPluginMenuItem(menu, "Plain", "", 34004);
    ASSERT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_EQ(Item(menu, 0), "Levels");
    EXPECT_EQ(Item(menu, 1), "Sharpen Blur");
    // Groups compare with case: a third submenu.
    EXPECT_EQ(Item(menu, 2), "sharpen blur");
    EXPECT_EQ(GetMenuItemID(menu, 3), 34004u);
    HMENU shared = GetSubMenu(menu, 1);
    ASSERT_EQ(GetMenuItemCount(shared), 2);
    EXPECT_EQ(GetMenuItemID(shared, 0), 34001u);
    EXPECT_EQ(GetMenuItemID(shared, 1), 34002u);
    DestroyMenu(menu);
}

TEST(UpdateAddress, OnlyWebAddressesThatNameNoProgramAreOffered) {
    const struct {
        const char* address;
        bool offered;
    } cases[] = {
        {"http://127.0.0.1/download/", true},
        {"https://example.org/get?version=3", true},
        {"http://example.org/Setup.exe", false},
        {"http://example.org/setup.EXE?x=1", false},
        {"http://example.org/run.bat#top", false},
        {"file:///C:/windows/system32/calc.exe", false},
        {"file://server/share/page.html", false},
        {"\\\\server\\share\\update.html", false},
        {"C:\\update.html", false},
        {"http://example.org/a b", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOfferableDownloadUrl(c.address), c.offered) << c.address;
}

TEST(SettingsColours, PackRedHighBlueLow) {
    EXPECT_EQ(PackColor(ColorValue{0x12, 0x34, 0x56}), 0x00123456u);
    EXPECT_EQ(PackColor(ColorValue{0x1FF, 0, 0x100}), 0x00FF0000u);
    const ColorValue back = UnpackColor(0xFFABCDEFu);
    EXPECT_EQ(back.red, 0xAB);
    EXPECT_EQ(back.green, 0xCD);
    EXPECT_EQ(back.blue, 0xEF);
}

TEST(Thumbnails, LayoutByFitAndCount) {
    const struct {
        int clientW, clientH, treeH, imageW, imageH;
        uint32_t sources;
        int visible, width, height;
        bool bar;
    } cases[] = {
        // One source fills the available height (the width would allow more).
        {200, 400, 300, 100, 100, 1, 1, 186, 90, false},
        // Twelve equal sources in a narrow view: as many as fit at half their fitted width.
        {150, 400, 300, 100, 100, 12, 2, 64, 74, true},
        {600, 400, 300, 100, 100, 12, 11, 46, 74, true},
        // Two wide sources: one at a time.
        {200, 400, 300, 400, 100, 2, 1, 186, 74, true},
        // No source, or no room: nothing to lay out, and no division by zero.
        {200, 400, 300, 100, 100, 0, 0, 0, 0, false},
        {200, 300, 300, 100, 100, 3, 0, 0, 0, false},
        {200, 400, 300, 0, 0, 3, 0, 0, 0, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        const ThumbnailLayout l =
            LayOutThumbnails(c.clientW, c.clientH, c.treeH, c.imageW, c.imageH, c.sources, 16);
        EXPECT_EQ(l.visible, c.visible) << "case " << i;
        EXPECT_EQ(l.width, c.width) << "case " << i;
        EXPECT_EQ(l.height, c.height) << "case " << i;
        EXPECT_EQ(l.scrollBar, c.bar) << "case " << i;
    }
}

// A window whose posted failures the test answers.
struct FailureWindow {
    HWND window = CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 1, 1, testing::TestHost(), nullptr,
                                  nullptr, nullptr);
    ~FailureWindow() { DestroyWindow(window); }
    bool Posted() {
        MSG msg;
        return PeekMessageA(&msg, window, FrameSink::kFailureMessage, FrameSink::kFailureMessage,
                            PM_REMOVE) != 0;
    }
};

// Plug-in icons come in any 32-bit order (the copyright plug-in's is 'ARGB'); the converter
// leaves 32-bit pairs alone, so their channels are moved here.
TEST(PixelCopy, ThirtyTwoBitOrdersSwapTheirChannels) {
    const struct {
        PixelFormat from, to;
        uint8_t in[4], out[4];
    } cases[] = {
        {kFormatARGB, kFormatBGRA, {0xA0, 0x11, 0x22, 0x33}, {0x33, 0x22, 0x11, 0xA0}},
        {kFormatBGRA, kFormatARGB, {0x33, 0x22, 0x11, 0xA0}, {0xA0, 0x11, 0x22, 0x33}},
        {kFormatRGBA, kFormatBGRA, {0x11, 0x22, 0x33, 0xA0}, {0x33, 0x22, 0x11, 0xA0}},
        {kFormatABGR, kFormatARGB, {0xA0, 0x33, 0x22, 0x11}, {0xA0, 0x11, 0x22, 0x33}},
        {kFormatBGRA, kFormatBGRA, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        BufferPixmap source(3, 2, c.from, true), target(3, 2, c.to, false);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) memcpy(source.GetPixelAddress(x, y), c.in, 4);
        ConvertPixels(source, target);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(0, memcmp(target.GetPixelAddress(x, y), c.out, 4)) << x << "," << y;
    }
    // Other pairs are the converter's: 24-bit blue, green, red to 'BGRA', and through 'BGRA' to
    // and from the other 32-bit orders (a splash bitmap read into its 'ARGB' pixmap).
    BufferPixmap rgb(1, 1, kFormat24BG, true), bgra(1, 1, kFormatBGRA, true);
    const uint8_t bytes[3] = {0x33, 0x22, 0x11};
    memcpy(rgb.GetPixelAddress(0, 0), bytes, 3);
    ConvertPixels(rgb, bgra);
    EXPECT_EQ(0, memcmp(bgra.GetPixelAddress(0, 0), bytes, 3));
    BufferPixmap argb(1, 1, kFormatARGB, false), back(1, 1, kFormat24BG, false);
    ConvertPixels(rgb, argb);
    const uint8_t argbBytes[3] = {0x11, 0x22, 0x33};
    EXPECT_EQ(0, memcmp(argb.GetPixelAddress(0, 0) + 1, argbBytes, 3));
    ConvertPixels(argb, back);
    EXPECT_EQ(0, memcmp(back.GetPixelAddress(0, 0), bytes, 3));
}

TEST(FrameSinkTest, AFailureWaitsForItsBoxOnTheUserInterfaceThread) {
    FrameSink sink;
    FailureWindow frame;
    sink.Connect(frame.window, nullptr);
    std::atomic<bool> returned{false};
    std::thread task([&] {
        const String text("Failed to stitch");
        sink.OnTaskFinished(-1, &text);
        returned = true;
    });
    while (!frame.Posted()) Sleep(1);
    String shown;
    ASSERT_TRUE(sink.TakeFailure(shown));
    EXPECT_EQ(shown, "Failed to stitch");
    Sleep(50);
    EXPECT_FALSE(returned);
    sink.FailureShown();
    task.join();
    EXPECT_TRUE(returned);
    // Success and cancellation show nothing.
    sink.OnTaskFinished(0, nullptr);
    sink.OnTaskFinished(1, nullptr);
    EXPECT_FALSE(frame.Posted());
    EXPECT_FALSE(sink.TakeFailure(shown));
}

TEST(FrameSinkTest, LettingGoReleasesAWaitingTaskAndLaterReportsFindNobody) {
    FrameSink sink;
    FailureWindow frame;
    sink.Connect(frame.window, nullptr);
    std::thread task([&] {
        const String text("Failed");
        sink.OnTaskFinished(-5, &text);
    });
    while (!frame.Posted()) Sleep(1);
    // The frame closes without showing the box: the task goes on.
    sink.Disconnect();
    task.join();
    String shown;
    EXPECT_FALSE(sink.TakeFailure(shown));
    EXPECT_TRUE(sink.OnProgress("Stitching Scene 1", 50));
    sink.OnTaskFinished(-1, nullptr);
    EXPECT_FALSE(frame.Posted());
}

}  // namespace
}  // namespace kuvo
