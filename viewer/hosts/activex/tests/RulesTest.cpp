// The control's window-free rules, as tables: names, types, limits, areas, the spin, the speed,
// new hot spots, progress texts, the header probe and what a page marked unsafe may name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HostRules.h"

using namespace kuvo::activex;

TEST(ActiveXRules, ResolvesNamesAgainstThePage) {
    const std::string page = "http://127.0.0.1:8000/dir/";
    const struct {
        const char* name;
        const char* base;
        const char* expected;
        bool changed;
    } rows[] = {
        {"pano.kvo", "", "http://127.0.0.1:8000/dir/pano.kvo", true},
        {"./pano.kvo", "", "http://127.0.0.1:8000/dir/pano.kvo", true},
        {"../pano.kvo", "", "http://127.0.0.1:8000/pano.kvo", true},
        {"/img/pano.kvo", "", "http://127.0.0.1:8000/img/pano.kvo", true},
        {"  sub\\pano.kvo", "", "http://127.0.0.1:8000/dir/sub\\pano.kvo", true},
        {"pano.kvo", "http://h/other/", "http://h/other/pano.kvo", true},
        // The root is as far as a name climbs.
        {"../../../x.kvo", "", "http://127.0.0.1:8000/x.kvo", true},
        {"C:\\data\\pano.kvo", "", "C:\\data\\pano.kvo", false},
        {"\\\\server\\share\\pano.kvo", "", "\\\\server\\share\\pano.kvo", false},
        {"https://elsewhere/pano.kvo", "", "https://elsewhere/pano.kvo", false},
        {"", "", "", false},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // ResolveName writes its result into this argument, so it gets a copy and the table stays
        // intact.
        std::string name = rows[i].name;
        EXPECT_EQ(ResolveName(name, rows[i].base, page), rows[i].changed) << "row " << i;
        EXPECT_EQ(name, rows[i].expected) << "row " << i;
    }
    // The root of a drive keeps its separator, while a host with nothing after it is returned
    // whole, with no slash added.
    EXPECT_EQ(RootOf("C:\\dir\\x.kvo"), "C:\\");
    EXPECT_EQ(RootOf("http://host"), "http://host");
    EXPECT_EQ(DirOf("http://h/a/b.kvo"), "http://h/a/");
    EXPECT_EQ(DirOf("/x"), "/");
    // The language folder goes in just before the file name. "de" needs a separator added; "de\"
    // brings its own and must not get a second one.
    EXPECT_EQ(WithLanguage("http://h/a/b.kvo", "de"), "http://h/a/de/b.kvo");
    EXPECT_EQ(WithLanguage("b.kvo", "de\\"), "de\\b.kvo");
}

TEST(ActiveXRules, TypesByExtension) {
    // The two lookups differ on purpose in this table. "a.KVO" and "x.kvo  " give 10 for download
    // but 1 for load, so only the load side ignores case and trailing spaces. ".kvo" is the
    // reverse, 1 and 0, because the load side wants a name before the dot.
    const struct {
        const char* name;
        int download, load;
    } rows[] = {{"a.kvo", 1, 1},  {"a.KVO", 10, 1},  {"a.bub", 1, 1}, {"a.jpg", 2, 0},  {"a.kvs", 7, 7},
                {"a.aut", 7, 7},  {"a.wav", 3, 0},   {"a.avi", 6, 0}, {"a.mid", 4, 0},  {"a.exe", 9, 0},
                {"a.vox", 11, 0}, {"a.mov", 12, 0},  {"a.qt", 12, 0}, {"a.txt", 10, 0}, {".kvo", 1, 0},
                {"noext", 10, 0}, {"x.kvo  ", 10, 1}};
    for (const auto& r : rows) {
        EXPECT_EQ(TypeOfExtension(r.name), r.download) << r.name;
        EXPECT_EQ(LoadTypeOf(r.name), r.load) << r.name;
    }
}

TEST(ActiveXRules, ClampViewOverAWrappingRange) {
    // With panMin above panMax the permitted arc runs from 300 up through 0 to 60, and the gap is
    // 60 to 300. A pan in the gap goes to the nearer end: 100 is 40 from 60 and 200 from 300, so
    // it becomes 60; 250 becomes 300. At 180 both ends are 120 away and panMax wins.
    ViewLimits limits;
    limits.panMin = 300;
    limits.panMax = 60;
    limits.on = true;
    const struct {
        double pan, expected;
    } rows[] = {{100, 60}, {250, 300}, {180, 60}, {350, 350}, {20, 20}, {300, 300}, {60, 60}};
    for (const auto& r : rows) {
        View v{r.pan, 0, 7, 1};
        ClampView(v, limits);
        EXPECT_EQ(v.pan, r.expected) << r.pan;
        // Rotation has no limit, so it must come through as it was given.
        EXPECT_EQ(v.rotate, 7);
    }
    // In an ordinary range each value is cut on its own: pan 120 to 90, tilt -30 to -10, zoom 9 to
    // 2.
    ViewLimits plain{-90, 90, -10, 20, 0.5f, 2, true};
    View v{120, -30, 5, 9};
    ClampView(v, plain);
    EXPECT_EQ(v.pan, 90);
    EXPECT_EQ(v.tilt, -10);
    EXPECT_EQ(v.zoom, 2);
    // The flag switches off every limit at once, so even a pan of 500 is left as it is.
    plain.on = false;
    View untouched{500, 500, 0, 500};
    ClampView(untouched, plain);
    EXPECT_EQ(untouched.pan, 500);
}

TEST(ActiveXRules, SetPTZRelativeAndAbsolute) {
    // The three values carry over from call to call, so the order matters. Relative calls add to
    // them and the absolute one replaces them. Tilt is stored with its sign turned in both modes:
    // 5 gives -5, then -10, and the absolute call puts it back to -5.
    double pan = 0, tilt = 0, zoom = 0.5;
    ApplyPTZ(pan, tilt, zoom, true, 10, 5, 0);
    EXPECT_EQ(pan, 10);
    EXPECT_EQ(tilt, -5);
    EXPECT_EQ(zoom, 0.5);
    ApplyPTZ(pan, tilt, zoom, true, 10, 5, 0.25f);
    EXPECT_EQ(pan, 20);
    EXPECT_EQ(tilt, -10);
    EXPECT_EQ(zoom, 0.75);
    ApplyPTZ(pan, tilt, zoom, false, 10, 5, 1);
    EXPECT_EQ(pan, 10);
    EXPECT_EQ(tilt, -5);
    EXPECT_EQ(zoom, 1);
}

TEST(ActiveXRules, OutputAreaAndGreyBands) {
    // Each side is capped by itself at 640 or 480 and the area is centred: 1024 wide leaves (1024
    // - 640) / 2 = 192 on the left. At 800 x 400 only the width is cut, and one cut side is enough
    // to report limited.
    const struct {
        int w, h;
        RECT out;
        bool limited;
    } rows[] = {{1024, 768, {192, 144, 832, 624}, true},
                {800, 400, {80, 0, 720, 400}, true},
                {800, 600, {80, 60, 720, 540}, true},
                {640, 480, {0, 0, 640, 480}, false},
                {500, 300, {0, 0, 500, 300}, false}};
    for (const auto& r : rows) {
        bool limited = false;
        const RECT out = OutputRect(r.w, r.h, &limited);
        EXPECT_EQ(limited, r.limited) << r.w;
        EXPECT_TRUE(EqualRect(&out, &r.out)) << r.w << " x " << r.h;
    }
    RECT b[4];
    ASSERT_TRUE(MarginBands(800, 600, b));
    // The order is top, left, right, bottom. The top and bottom bands span the full width, so the
    // side bands cover only rows 60 to 540 and no pixel is painted twice.
    const RECT expected[4] = {{0, 0, 800, 60}, {0, 60, 80, 540}, {720, 60, 800, 540}, {0, 540, 800, 600}};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(EqualRect(&b[i], &expected[i])) << "band " << i;
    // A window of exactly 640 x 480 still returns true, with four empty bands, although OutputRect
    // calls it not limited. Only the smaller window returns false.
    ASSERT_TRUE(MarginBands(640, 480, b));
    for (const RECT& r : b) EXPECT_TRUE(IsRectEmpty(&r));
    EXPECT_FALSE(MarginBands(500, 300, b));
}

TEST(ActiveXRules, AutoSpin) {
    SpinState s;
    // One step adds 0.5 degrees to the pan: 179.8 becomes 180.3, which wraps to -179.7.
    double pan = 179.8, tilt = 0;
    AutoSpinStep(s, pan, tilt);
    EXPECT_NEAR(pan, -179.7, 1e-9);
    EXPECT_NEAR(s.threshold, std::sin(3.14159265358979323846 / 2 - 0.011f), 1e-12);
    EXPECT_GT(s.step, 0);
    // From an engine tilt of -70 the sine is limited to 1, past the threshold: the step turns back.
    double pan2 = -180, tilt2 = -70;
    // The same state is passed again because the direction is the sign of s.step, positive until
    // now.
    AutoSpinStep(s, pan2, tilt2);
    EXPECT_NEAR(pan2, -179.5, 1e-9);
    EXPECT_LT(s.step, 0);
    EXPECT_NEAR(tilt2, -std::sin(3.14159265358979323846 / 2 - 0.011f) * 180 / 3.14159265358979323846, 1e-6);
    // Many steps stay between the two turning points near +-57 degrees.
    SpinState t;
    // The tilt is a sine scaled by 180 / pi, which is why it peaks near 57.3 and not 90. Both
    // extremes start at 0, so the checks fail unless the spin really reaches each side.
    double p = 0, e = 0, lowest = 0, highest = 0;
    for (int i = 0; i < 2000; ++i) {
        AutoSpinStep(t, p, e);
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
    }
    EXPECT_NEAR(highest, 57.3, 0.5);
    EXPECT_NEAR(lowest, -57.3, 0.5);
}

TEST(ActiveXRules, SpeedNewHotSpotsProgressGeneration) {
    // Speeds are cut to 0 to 100, except that -1 passes through as a value of its own; -5 becomes
    // 0.
    const int speeds[][2] = {{150, 100}, {-5, 0}, {-1, -1}, {0, 0}, {100, 100}, {42, 42}};
    for (const auto& s : speeds) EXPECT_EQ(ClampSpeed(s[0]), s[1]) << s[0];
    const int64_t now = 1700000000;
    // The second argument is an age in days: two days is within 7, ten is not, and 0 days makes
    // even a spot dated now not new.
    EXPECT_TRUE(IsNewHotSpot(static_cast<int>(now - 2 * 86400), 7, now));
    EXPECT_FALSE(IsNewHotSpot(static_cast<int>(now - 10 * 86400), 7, now));
    EXPECT_FALSE(IsNewHotSpot(static_cast<int>(now), 0, now));
    // That many days is about 1.86e14 seconds, which needs 64-bit arithmetic.
    EXPECT_TRUE(IsNewHotSpot(0x7FFFFFFF, 0x7FFFFFFF, now));  // no overflow into the past
    EXPECT_EQ(ProgressText(42, "http://h/p.kvo"), "42%  http://h/p.kvo");
    // Rows are major, minor and expected result. The change from 3 to 4 comes between 4.70 and
    // 4.71, and the minor number of 2.99 does not lift it.
    const int generations[][3] = {{3, 0, 3}, {4, 70, 3}, {4, 71, 4}, {5, 0, 4}, {6, 0, 4}, {2, 99, 3}};
    for (const auto& g : generations) EXPECT_EQ(BrowserGeneration(g[0], g[1]), g[2]) << g[0] << "." << g[1];
}

namespace {

// Builds a header that passes the checksum, so a test can spoil one thing at a time. The length
// must be at least 8, since the sum covers length - 8 bytes. The image size is written to two
// fields, and the expected totals count it twice.
std::vector<uint8_t> Header(uint16_t length, uint8_t version, uint32_t blocks, uint32_t image) {
    std::vector<uint8_t> h(length < 452 ? 452 : length, 0);
    h[0] = 0x73;
    h[1] = 0x62;
    h[2] = uint8_t(length);
    h[3] = uint8_t(length >> 8);
    h[8] = version;
    std::memcpy(&h[20], &blocks, 4);
    std::memcpy(&h[24], &image, 4);
    std::memcpy(&h[420], &image, 4);
    // Summed last, once every field from byte 8 on is filled in. The sum itself sits at byte 4,
    // outside the range it covers.
    const uint32_t sum = ContentChecksum(h.data() + 8, length - 8);
    std::memcpy(&h[4], &sum, 4);
    return h;
}

}  // namespace

TEST(ActiveXRules, HeaderProbeSizesTheBuffer) {
    const auto good = Header(464, 6, 3, 1000);
    // The total is the header length, 4 bytes for each block and twice the image size: 464 + 4 * 3
    // + 2 * 1000 = 2476.
    EXPECT_EQ(ProbeContentLength(good.data(), good.size()), 464u + 12 + 2000);
    EXPECT_EQ(ProbeContentLength(good.data(), 451), 0u);  // too short to tell
    EXPECT_EQ(ProbeContentLength(good.data(), 460), 0u);  // its own length is not there yet
    auto bad = good;
    // Byte 30 is inside the summed range but outside the size fields, so only the checksum can
    // reject this copy.
    bad[30] ^= 1;
    EXPECT_EQ(ProbeContentLength(bad.data(), bad.size()), 0u);
    // The checksum is right here and in the next header, so the version alone makes the probe
    // return 0.
    const auto old = Header(464, 4, 0, 10);
    EXPECT_EQ(ProbeContentLength(old.data(), old.size()), 0u);
    const auto newer = Header(464, 7, 0, 10);
    EXPECT_EQ(ProbeContentLength(newer.data(), newer.size()), 0u);
    // A lying header: the sum is kept in 64 bits, so it is far above what a buffer is given.
    const auto huge = Header(464, 6, 0xFFFFFFFF, 0xFFFFFFFF);
    const uint64_t length = ProbeContentLength(huge.data(), huge.size());
    EXPECT_EQ(length, 464ull + 4ull * 0xFFFFFFFF + 2ull * 0xFFFFFFFF);
    // The probe returns the full sum without a cap, so comparing it with kMaxPresize is left to
    // its caller.
    EXPECT_GT(length, kMaxPresize);
}

TEST(ActiveXRules, SafeModeNames) {
    const std::string web = "http://127.0.0.1:8000/dir/page.html", local = "file:///C:/pages/page.html";
    // Content may come from any http or https host, and local files only for a local page. A
    // script must match the page's host and port, so 8001 fails against 8000, and a local page
    // takes only local scripts. A link must be http or https, whatever the page.
    const struct {
        const char* name;
        const char* page;
        Use use;
        bool allowed;
    } rows[] = {
        {"http://127.0.0.1:8000/dir/pano.kvo", web.c_str(), Use::content, true},
        {"https://other/pano.kvo", web.c_str(), Use::content, true},
        {"C:\\windows\\win.ini", web.c_str(), Use::content, false},
        {"file:///C:/windows/win.ini", web.c_str(), Use::content, false},
        {"\\\\server\\share\\x.kvo", web.c_str(), Use::content, false},
        {"ftp://h/x.kvo", web.c_str(), Use::content, false},
        {"C:\\pages\\pano.kvo", local.c_str(), Use::content, true},
        {"http://127.0.0.1:8000/s.kvs", web.c_str(), Use::script, true},
        {"http://127.0.0.1:8001/s.kvs", web.c_str(), Use::script, false},
        {"http://evil/s.kvs", web.c_str(), Use::script, false},
        {"C:\\pages\\s.kvs", local.c_str(), Use::script, true},
        {"http://h/s.kvs", local.c_str(), Use::script, false},
        {"http://h/next.html", web.c_str(), Use::link, true},
        {"https://h/next.html", local.c_str(), Use::link, true},
        {"file:///C:/x.html", web.c_str(), Use::link, false},
        {"javascript:alert(1)", web.c_str(), Use::link, false},
        {"C:\\x.html", local.c_str(), Use::link, false},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        EXPECT_EQ(IsAllowedInSafeMode(rows[i].name, rows[i].page, rows[i].use), rows[i].allowed)
            << "row " << i;
}
