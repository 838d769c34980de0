// The viewer's rules without windows, as tables: command lines, file types, the file trail,
// which hot spots stay, the information texts, the window's limits and first rectangle, and
// printing's file, rectangles and bottom-up copy.
#include <gtest/gtest.h>

#include <cstring>

#include "ViewerRules.h"

using namespace kuvo::standalone;

TEST(ViewerRules, CommandLines) {
    struct Row {
        const char* line;
        bool fullScreen;
        const char* file;
    } rows[] = {
        {"", false, ""},
        {"-f C:\\pano\\hall.kvo", true, "C:\\pano\\hall.kvo"},
        {"/fullscreen hall.kvo", true, "hall.kvo"},
        {"\"C:\\my panoramas\\the hall.kvo\" second.kvo", false, "C:\\my panoramas\\the hall.kvo"},
        {"-x hall.kvo -f", true, "hall.kvo"},
        {"-F hall.kvo", false, "hall.kvo"},  // only a lower-case f asks for full screen
        {"hall.kvo \"-f\"", true, "hall.kvo"},
    };
    for (const Row& r : rows) {
        const CommandLine c = ParseCommandLine(r.line);
        EXPECT_EQ(c.fullScreen, r.fullScreen) << r.line;
        EXPECT_EQ(c.file, r.file) << r.line;
    }
}

TEST(ViewerRules, FileTypes) {
    struct Row {
        const char* path;
        const char* message;  // null: opened
    } rows[] = {
        {"hall.kvo", nullptr},
        {"C:\\a\\HALL.KVO", nullptr},
        {"tour.kvs", nullptr},
        {"b.Bub", nullptr},
        {"x.aut", nullptr},
        {"photo.JPG", "Invalid file type."},
        {"hall", "Invalid file name."},
        {"hall.", "Invalid file type."},
        {"C:\\a.kvo\\hall", "Invalid file type."},
        {"hall.kvo.bak", "Invalid file type."},
    };
    for (const Row& r : rows) {
        const char* m = FileCheckMessage(CheckFileType(r.path));
        EXPECT_STREQ(m, r.message) << r.path;
    }
    EXPECT_EQ(LoadFailureMessage(KVO_E_REFUSED, "a.kvo"), "KUVO format no longer supported: a.kvo");
    EXPECT_EQ(LoadFailureMessage(KVO_E_FAILED, "a.kvo"), "Unsupported KUVO format: a.kvo");
    const std::string longPath(600, 'p');
    EXPECT_EQ(LoadFailureMessage(KVO_E_FAILED, longPath.c_str()), "Unsupported KUVO format: " + longPath);
}

TEST(ViewerRules, FileTrailFollowsLoadsAndMoves) {
    FileTrail t;
    t.SetLoaded("A");
    EXPECT_EQ(t.Loaded(), "A");
    EXPECT_EQ(t.Current(), "A");
    EXPECT_EQ(t.Previous(), "");
    t.MovedTo("B");  // a hot spot went on
    EXPECT_EQ(t.Current(), "B");
    EXPECT_EQ(t.Previous(), "A");
    t.SetLoaded("B");  // shown already: only the loaded file changes
    EXPECT_EQ(t.Loaded(), "B");
    EXPECT_EQ(t.Previous(), "A");
    t.SetLoaded("C");
    EXPECT_EQ(t.Current(), "C");
    EXPECT_EQ(t.Previous(), "B");
    // Copies are the trail's own: the caller's buffer may go.
    {
        std::string gone = "D";
        t.SetLoaded(gone);
        gone = "changed";
    }
    EXPECT_EQ(t.Current(), "D");
    EXPECT_EQ(t.Previous(), "C");
}

TEST(ViewerRules, HotSpotFates) {
    for (int kind : {9, 20, 24}) EXPECT_EQ(FateOf(kind), HotSpotFate::kKeep) << kind;
    for (int kind : {0, 8, 10, 23}) EXPECT_EQ(FateOf(kind), HotSpotFate::kRemove) << kind;
    for (int kind : {1, 2, 3, 7, 11, 25}) EXPECT_EQ(FateOf(kind), HotSpotFate::kKeepIfTargetExists) << kind;
    EXPECT_EQ(TargetFile("C:\\t\\room2.kvo;MAIN"), "C:\\t\\room2.kvo");
    EXPECT_EQ(TargetFile("C:\\t\\room2.kvo"), "C:\\t\\room2.kvo");
    EXPECT_EQ(TargetFile(nullptr), "");
}

TEST(ViewerRules, InformationTexts) {
    struct Row {
        int kind, protection, width, height;
        const char* keywords;
        const char* format;
        const char* prot;
        const char* size;
        const char* shownKeywords;
    } rows[] = {
        {0, 1, 2048, 1024, "field\r\nsky\r\nsun", "Spherical Image", "Yes", "2048 x 1024", "field; sky; sun"},
        {1, 0, 640, 0, "one", "Flat Image", "No", "Unknown", "one"},
        {2, 7, 0, 0, "", "Hemispherical Image", "Yes", "Unknown", ""},
        {3, 0, 10, 20, "a\r\n", "Mirrored Hemispherical Image", "No", "10 x 20", "a; "},
        {4, 0, 1, 1, "a\rb\nc", "", "No", "1 x 1", "a\rb\nc"},
        {-1, 0, 1, 1, "", "", "No", "1 x 1", ""},
    };
    for (const Row& r : rows) {
        kvoContentInfo info{};
        info.kind = r.kind;
        info.protection = r.protection;
        info.fullWidth = r.width;
        info.fullHeight = r.height;
        std::strcpy(info.name, "Hall");
        std::strcpy(info.keywords, r.keywords);
        const InfoTexts t = TextsOf(info);
        EXPECT_EQ(t.name, "Hall");
        EXPECT_EQ(t.format, r.format) << r.kind;
        EXPECT_EQ(t.protection, r.prot) << r.kind;
        EXPECT_EQ(t.size, r.size) << r.kind;
        EXPECT_EQ(t.keywords, r.shownKeywords) << r.kind;
    }
    // Fields that fill their whole record are cut at its end.
    kvoContentInfo full{};
    std::memset(full.name, 'n', sizeof full.name);
    std::memset(full.photographer, 'p', sizeof full.photographer);
    const InfoTexts t = TextsOf(full);
    EXPECT_EQ(t.name.size(), sizeof full.name);
    EXPECT_EQ(t.photographer.size(), sizeof full.photographer);
}

TEST(ViewerRules, WindowLimits) {
    struct Row {
        bool full, sse;
        int kind, fullWidth;
        SIZE desktop, maxTrack;
        POINT maxPosition;
        SIZE minTrack;
    } rows[] = {
        {false, true, 0, 2048, {1024, 768}, {1024, 768}, {0, 0}, {175, 175}},
        {false, true, 0, 2048, {1600, 1200}, {1280, 960}, {160, 120}, {175, 175}},
        {false, false, 0, 2048, {1600, 1200}, {640, 480}, {480, 360}, {175, 175}},
        {false, true, 0, 1024, {1600, 1200}, {640, 480}, {480, 360}, {175, 175}},
        {false, true, 1, 4096, {1600, 1200}, {640, 480}, {480, 360}, {175, 175}},
        {false, true, 0, 0, {1024, 768}, {640, 480}, {192, 144}, {175, 175}},  // nothing loaded
        {true, true, 0, 2048, {1024, 768}, {1024, 768}, {0, 0}, {1024, 768}},
    };
    for (const Row& r : rows) {
        const TrackLimits l = LimitsFor(r.full, r.desktop, r.sse, r.kind, r.fullWidth);
        const std::string at = std::to_string(&r - rows);
        EXPECT_EQ(l.maxTrack.cx, r.maxTrack.cx) << at;
        EXPECT_EQ(l.maxTrack.cy, r.maxTrack.cy) << at;
        EXPECT_EQ(l.maxSize.cx, r.maxTrack.cx) << at;
        EXPECT_EQ(l.maxSize.cy, r.maxTrack.cy) << at;
        EXPECT_EQ(l.maxPosition.x, r.maxPosition.x) << at;
        EXPECT_EQ(l.maxPosition.y, r.maxPosition.y) << at;
        EXPECT_EQ(l.minTrack.cx, r.minTrack.cx) << at;
        EXPECT_EQ(l.minTrack.cy, r.minTrack.cy) << at;
    }
    // This machine's processor (x86-64) always has the streaming extensions.
    EXPECT_TRUE(ProcessorHasStreamingExtensions());
}

TEST(ViewerRules, FirstFrameRectangle) {
    const SIZE desktop{1024, 768};
    struct Row {
        int w, h, left, top;
        RECT expected;
    } rows[] = {
        {320, 320, 100, 50, {100, 50, 420, 370}},
        {320, 320, 352, 224, {352, 224, 672, 544}},      // the defaults: centred
        {320, 320, 800, 50, {352, 224, 672, 544}},       // past the right edge
        {320, 320, 100, 500, {352, 224, 672, 544}},      // past the bottom
        {320, 320, -200, -100, {-200, -100, 120, 220}},  // off the left and top is kept
        {640, 480, 384, 288, {384, 288, 1024, 768}},     // touching the edges
    };
    for (const Row& r : rows) {
        const RECT got = FirstFrameRect(r.w, r.h, r.left, r.top, desktop);
        EXPECT_TRUE(EqualRect(&got, &r.expected)) << (&r - rows) << ": " << got.left << "," << got.top;
    }
    const POINT o = CentredOrigin(320, 320, desktop);
    EXPECT_EQ(o.x, 352);
    EXPECT_EQ(o.y, 224);
}

TEST(ViewerRules, PrintFile) {
    struct Row {
        const char* loaded;
        const char* current;
        const char* expected;
    } rows[] = {
        {"C:\\tour\\a.kvo", "", "C:\\tour\\a.kvo"},
        {"C:\\tour\\a.kvo", "C:\\tour\\a.kvo", "C:\\tour\\a.kvo"},
        {"C:\\tour\\a.kvo", "C:\\elsewhere\\b.kvo", "C:\\tour\\b.kvo"},
        {"C:\\tour/a.kvo", "b.kvo", "C:\\tour/b.kvo"},
        {"C:/x\\tour\\a.kvo", "D:\\y/z\\c.kvo", "C:/x\\tour\\c.kvo"},
        {"a.kvo", "C:\\tour\\b.kvo", "C:\\tour\\b.kvo"},  // no folder: the current one as it is
    };
    for (const Row& r : rows) EXPECT_EQ(PrintFileFor(r.loaded, r.current), r.expected) << r.current;
}

TEST(ViewerRules, PrintRectangles) {
    // 3 x 4 at 300 dpi: 1200 x 900, a 640 x 480 picture fills it, centred on the page.
    const PrintSize a = Target3x4(300, 300, 2400, 3300);
    EXPECT_TRUE(a.fits);
    EXPECT_EQ(a.width, 1200);
    EXPECT_EQ(a.height, 900);
    RECT r = Rect3x4(1200, 900, 2400, 3300, 640, 480);
    EXPECT_EQ(r.left, 600);
    EXPECT_EQ(r.top, 1200);
    EXPECT_EQ(r.right - r.left, 1200);
    EXPECT_EQ(r.bottom - r.top, 900);
    // A page 2 inches wide: asked; the best fit is the page's width by three quarters of it.
    const PrintSize narrow = Target3x4(300, 300, 600, 3300);
    EXPECT_FALSE(narrow.fits);
    const PrintSize best = BestFit3x4(600, 3300);
    EXPECT_EQ(best.width, 600);
    EXPECT_EQ(best.height, 450);
    // A page lower than three quarters of its width: its height by four thirds.
    const PrintSize low = BestFit3x4(1200, 300);
    EXPECT_EQ(low.width, 399);
    EXPECT_EQ(low.height, 300);
    // A picture taller than the target's aspect: as high as the target, centred both ways.
    r = Rect3x4(1200, 900, 2400, 3300, 300, 300);
    EXPECT_EQ(r.right - r.left, 900);
    EXPECT_EQ(r.bottom - r.top, 900);
    EXPECT_EQ(r.left, 750);
    // Full size on a portrait page: the page's width, centred vertically; on a landscape page
    // with a tall picture: the page's height, centred horizontally.
    r = RectFullSize(2400, 3300, 640, 480);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 2400);
    EXPECT_EQ(r.bottom - r.top, 1800);
    EXPECT_EQ(r.top, 750);
    r = RectFullSize(3300, 2400, 480, 640);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 2400);
    EXPECT_EQ(r.right - r.left, 1800);
    EXPECT_EQ(r.left, 750);
}

namespace {

std::vector<uint8_t> Packed(int width, int height, int bits, int used) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biClrUsed = DWORD(used);
    const size_t colours = used ? size_t(used) : bits <= 8 ? size_t(1) << bits : 0;
    const size_t row = ((size_t(width) * bits + 31) / 32) * 4;
    std::vector<uint8_t> bytes(sizeof h + 4 * colours + row * size_t(std::abs(height)));
    std::memcpy(bytes.data(), &h, sizeof h);
    for (size_t i = sizeof h; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

}  // namespace

TEST(ViewerRules, BottomUpCopies) {
    struct Row {
        int width, height, bits, used;
        size_t colours;  // entries copied before the rows
    } rows[] = {
        {640, -480, 32, 0, 0}, {7, -3, 24, 0, 0}, {5, -4, 8, 0, 256}, {5, -4, 8, 16, 16},
        {9, -2, 4, 0, 16},     {13, -3, 1, 0, 2}, {3, -5, 16, 0, 0},
    };
    for (const Row& r : rows) {
        const std::vector<uint8_t> in = Packed(r.width, r.height, r.bits, r.used);
        const std::vector<uint8_t> out = BottomUpCopy(reinterpret_cast<const BITMAPINFOHEADER*>(in.data()));
        ASSERT_EQ(out.size(), in.size()) << r.bits;
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(out.data());
        EXPECT_EQ(h->biHeight, -r.height);
        const size_t head = 40 + 4 * r.colours;
        EXPECT_EQ(std::memcmp(out.data() + 40, in.data() + 40, 4 * r.colours), 0) << r.bits;
        const size_t row = ((size_t(r.width) * r.bits + 31) / 32) * 4;
        const size_t rowsCount = size_t(-r.height);
        for (size_t y = 0; y < rowsCount; ++y)
            EXPECT_EQ(
                std::memcmp(out.data() + head + y * row, in.data() + head + (rowsCount - 1 - y) * row, row),
                0)
                << r.bits << " row " << y;
    }
    // A picture that is bottom-up already is copied as it stands.
    const std::vector<uint8_t> up = Packed(4, 3, 32, 0);
    EXPECT_EQ(BottomUpCopy(reinterpret_cast<const BITMAPINFOHEADER*>(up.data())), up);
    // Headers that cannot be copied: none, depth, planes, sizes, a colour table too long, or
    // more bytes than the block holds.
    for (auto bad : {Packed(4, -3, 7, 0), Packed(0, -3, 32, 0), Packed(4, 0, 32, 0), Packed(4, -3, 8, 300)}) {
        EXPECT_TRUE(BottomUpCopy(reinterpret_cast<const BITMAPINFOHEADER*>(bad.data())).empty());
    }
    std::vector<uint8_t> planes = Packed(4, -3, 32, 0);
    reinterpret_cast<BITMAPINFOHEADER*>(planes.data())->biPlanes = 2;
    EXPECT_TRUE(BottomUpCopy(reinterpret_cast<const BITMAPINFOHEADER*>(planes.data())).empty());
    const std::vector<uint8_t> whole = Packed(8, -8, 32, 0);
    EXPECT_TRUE(
        BottomUpCopy(reinterpret_cast<const BITMAPINFOHEADER*>(whole.data()), whole.size() - 1).empty());
    EXPECT_TRUE(BottomUpCopy(nullptr).empty());
}
