// Drawing: the engine attached to a shown window draws the renderer's frame of the loaded or
// streamed content through GDI or DirectDraw; the back buffer hosts read by its address holds the
// frame and the window shows it. The layers' own switches (DirectDraw, the idle logo with a clock
// of the test's) are driven on an instance of the linked library; what hosts see goes through
// kvoview32.dll bound by ordinal.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "DrawKit.h"
#include "bubble/JpegCodec.h"

namespace {

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::viewer::enginetest;

// ---- through the library ----

TEST(ViewerDraw, TheWindowShowsTheRenderersFrame) {
    const Engine& e = TheEngine();
    const std::string path = WriteContentFile("road.kvo", RoadSpec());
    const std::vector<uint32_t> expected = ReferenceFrame(path);
    const std::vector<uint8_t> bytes = kit::WriteContent(RoadSpec());
    // The file, and the same bytes as streams in blocks of several sizes.
    for (int block : {0, 4096, 65536}) {
        Attached host(ShownWindow());
        host.Notify(VN_MEDIALOADED);
        ASSERT_EQ(e.kvoSetColorDepth(host.h, 3), 0);
        EXPECT_EQ(e.kvoGetDestDibAddr(host.h, nullptr), -3);
        intptr_t none = 0;
        EXPECT_EQ(e.kvoGetDestDibAddr(host.h, &none), -14);  // nothing loaded yet
        KVOSTREAM stream = nullptr;
        if (block == 0) {
            ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
        } else {
            ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("http://example.test/road.kvo", 1), &stream), 0);
            for (size_t at = 0; at < bytes.size(); at += block)
                ASSERT_EQ(e.kvoProcessStreamBlock(host.h, stream, bytes.data() + at,
                                                  int(std::min<size_t>(block, bytes.size() - at))),
                          0);
            ASSERT_TRUE(TickUntil(host.window, VN_MEDIALOADED)) << block;
        }
        Pump();
        const BITMAPINFO* dib = DestDib(host.h);
        ASSERT_NE(dib, nullptr) << block;
        int w = 0, h = 0;
        const std::vector<uint32_t> frame = Pixels(dib, &w, &h);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        EXPECT_LT(dib->bmiHeader.biHeight, 0);  // top-down rows
        EXPECT_EQ(Differing(frame, expected), 0u) << block;
        RedrawWindow(host.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
        EXPECT_EQ(ScreenDiffers(host.window, frame), 0u) << block;
        if (stream) {
            EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), 0);
        }
        // Closing frees the back buffer.
        EXPECT_EQ(e.kvoClose(host.h), 0);
        intptr_t address = 0;
        EXPECT_EQ(e.kvoGetDestDibAddr(host.h, &address), -14);
    }
}

TEST(ViewerDraw, AJpegStreamShows) {
    const Engine& e = TheEngine();
    kuvo::CDib picture;
    kit::PaintPicture(picture, 320, 240, 3);
    CMemFile jpeg(4096);
    JpegBlockEncoder encoder(0, false);
    ASSERT_NE(encoder.Encode(jpeg, picture.PackedDib(), 90), 0);
    std::vector<uint8_t> bytes(size_t(jpeg.GetLength()));
    jpeg.SeekToBegin();
    jpeg.Read(bytes.data(), UINT(bytes.size()));
    ASSERT_GT(bytes.size(), 2u);
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1], 0xD8);
    Attached host(ShownWindow());
    for (UINT m : {VN_CONTENTSHOWN, VN_MEDIALOADED, VN_MEDIAFAILED}) host.Notify(m);
    ASSERT_EQ(e.kvoSetColorDepth(host.h, 3), 0);
    KVOSTREAM stream = nullptr;
    ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("http://example.test/p.jpg", 2), &stream), 0);
    for (size_t at = 0; at < bytes.size(); at += 1000)
        ASSERT_EQ(e.kvoProcessStreamBlock(host.h, stream, bytes.data() + at,
                                          int(std::min<size_t>(1000, bytes.size() - at))),
                  0);
    // The picture's end is where its decoder ends: destroying the stream ends the load.
    ASSERT_TRUE(TickUntil(host.window, VN_CONTENTSHOWN));
    EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), 0);
    Pump();
    const BITMAPINFO* dib = DestDib(host.h);
    ASSERT_NE(dib, nullptr);
    const std::vector<uint32_t> frame = Pixels(dib);
    // A flat picture fills the window: more than a few colours, and no white logo background.
    size_t white = 0;
    for (uint32_t p : frame) white += p == 0xFFFFFF;
    EXPECT_LT(white, frame.size() / 100);
    RedrawWindow(host.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    EXPECT_EQ(ScreenDiffers(host.window, frame), 0u);
    const std::vector<UINT> sent = SentMessages();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), VN_MEDIAFAILED), 0);
}

TEST(ViewerDraw, WithoutContentTheLogoShowsOnWhite) {
    Attached host(ShownWindow());
    RedrawWindow(host.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    Pump();
    const std::vector<uint32_t> shot = Screen(host.window);
    size_t white = 0, logo = 0;
    for (uint32_t p : shot) white += p == 0xFFFFFF, logo += p == 0x2040A0;
    EXPECT_GT(logo, 1000u);  // the engine's own logo, centred
    EXPECT_EQ(white + logo, shot.size());
    EXPECT_EQ(shot[0], 0xFFFFFFu);
    EXPECT_EQ(shot[size_t(kHeight / 2) * kWidth + kWidth / 2 - 80 + 14 + 3], 0x2040A0u);
}

// A corner of a picture: width x height pixels at the bottom right.
std::vector<uint32_t> Corner(const std::vector<uint32_t>& picture, int width = 72, int height = 64) {
    std::vector<uint32_t> out;
    for (int y = kHeight - height; y < kHeight; ++y)
        for (int x = kWidth - width; x < kWidth; ++x) out.push_back(picture[size_t(y) * kWidth + x]);
    return out;
}

// The idle logo shows at the first tick (the last activity lies an hour back) unless the host
// keeps it away.
TEST(ViewerDraw, TheIdleLogoAtTheFirstTickUnlessTheHostSaysNo) {
    const Engine& e = TheEngine();
    const std::string path = WriteContentFile("idle.kvo", RoadSpec());
    for (int run = 0; run < 4; ++run) {
        const bool refuse = run & 1, directDraw = run & 2;
        Attached host(ShownWindow());
        EXPECT_EQ(e.kvoSetDDEnable(host.h, directDraw), 0);
        host.Notify(VN_DRAWLOGO);
        if (refuse) g_answers[VN_DRAWLOGO] = [](LPARAM) { return VN_ANSWER_NOLOGO; };
        ASSERT_EQ(e.kvoSetColorDepth(host.h, 3), 0);
        ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
        Pump();
        const std::vector<uint32_t> frame = Pixels(DestDib(host.h));
        SendMessageA(host.window, WM_TIMER, 101, 0);
        Pump();
        const std::vector<UINT> sent = SentMessages();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), VN_DRAWLOGO), 1) << run;
        // The logo's corner differs from the frame; the rest of the window is the frame (read
        // again while a blit is on its way, as ScreenDiffers does).
        std::vector<uint32_t> frameRest = frame;
        for (int y = kHeight - 64; y < kHeight; ++y)
            for (int x = kWidth - 72; x < kWidth; ++x) frameRest[size_t(y) * kWidth + x] = 0;
        bool logo = false;
        size_t restDiffers = 0;
        for (int i = 0; i < 40; ++i) {
            std::vector<uint32_t> shot = Screen(host.window);
            logo = Corner(shot) != Corner(frame);
            for (int y = kHeight - 64; y < kHeight; ++y)
                for (int x = kWidth - 72; x < kWidth; ++x) shot[size_t(y) * kWidth + x] = 0;
            restDiffers = Differing(shot, frameRest);
            if (logo != refuse && restDiffers == 0) break;
            Pump();
            Sleep(50);
        }
        EXPECT_EQ(logo, !refuse) << run;
        EXPECT_EQ(restDiffers, 0u) << run;
    }
}

// Back and forward open the entries of the history the loads left; the ends answer -12.
TEST(ViewerDraw, HistoryBackAndForward) {
    const Engine& e = TheEngine();
    kit::ContentSpec a = RoadSpec(), b = RoadSpec();
    a.name = "First";
    b.name = "Second";
    b.projection = 1;  // a flat picture
    const std::string pathA = WriteContentFile("first.kvo", a), pathB = WriteContentFile("second.kvo", b);
    Attached host(ShownWindow());
    ASSERT_EQ(e.kvoLoad(host.h, pathA.c_str(), 0), 0);
    ASSERT_EQ(e.kvoLoad(host.h, pathB.c_str(), 0), 0);
    int count = 0, position = -1;
    kvoContentInfo info{};
    const auto shown = [&] {
        Pump();
        EXPECT_EQ(e.kvoGetKUVOInfo(host.h, &info), 0);
        EXPECT_EQ(e.kvoGetBookmarkPos(host.h, &position), 0);
        return std::string(info.name);
    };
    EXPECT_EQ(e.kvoGetBookmarkCount(host.h, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(e.kvoForward(host.h), -12);
    EXPECT_EQ(e.kvoBack(host.h), 0);
    EXPECT_EQ(shown(), "First");
    EXPECT_EQ(position, 0);
    EXPECT_EQ(e.kvoBack(host.h), -12);
    EXPECT_EQ(e.kvoForward(host.h), 0);
    EXPECT_EQ(shown(), "Second");
    EXPECT_EQ(position, 1);
    EXPECT_EQ(e.kvoGetBookmarkCount(host.h, &count), 0);
    EXPECT_EQ(count, 2);  // the steps themselves are not recorded
    EXPECT_NE(DestDib(host.h), nullptr);
}

// The second content: read at once and drawn on the odd rows of a sphere frame of 8 or 16 bits
// (frames of more bits show the content alone).
TEST(ViewerDraw, ASecondContentJoinsTheFrame) {
    const Engine& e = TheEngine();
    for (int depth : {16, 32}) {
        kit::ContentSpec main = RoadSpec(), other = RoadSpec();
        main.depths = other.depths = depth;
        other.version = 5;  // another picture of the same size
        const std::string path = WriteContentFile("main.kvo", main),
                          second = WriteContentFile("other.kvo", other);
        Attached host(ShownWindow());
        ASSERT_EQ(e.kvoSetColorDepth(host.h, depth == 16 ? 2 : 3), 0);
        ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
        Pump();
        ASSERT_NE(DestDib(host.h), nullptr);
        const std::vector<uint32_t> before = Pixels(DestDib(host.h));
        EXPECT_EQ(e.kvoLoad2(host.h, (ExeDir() + "missing.kvo").c_str(), 0), -6);
        EXPECT_EQ(e.kvoLoad2(nullptr, path.c_str(), 0), -1);
        std::vector<uint8_t> bytes = kit::WriteContent(other);
        bytes[0] ^= 0xFF;
        const std::string broken = ExeDir() + "broken.kvo";
        ASSERT_TRUE(kit::WriteFileBytes(broken, bytes.data(), bytes.size()));
        EXPECT_EQ(e.kvoLoad2(host.h, broken.c_str(), 0), -6);
        EXPECT_EQ(e.kvoLoad2(host.h, second.c_str(), 0), 0);
        Pump();
        ASSERT_NE(DestDib(host.h), nullptr) << depth;
        const std::vector<uint32_t> after = Pixels(DestDib(host.h));
        size_t evenChanged = 0, oddChanged = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = size_t(y) * kWidth + x;
                ((y & 1) ? oddChanged : evenChanged) += before[i] != after[i];
            }
        if (depth == 16) {
            // Another family draws the frame: the content's rows keep within a few rounded
            // pixels, the second content's rows show another picture.
            EXPECT_LT(evenChanged, before.size() / 200) << oddChanged;
            EXPECT_GT(oddChanged, 20 * evenChanged + 1000) << evenChanged;
        } else {
            EXPECT_EQ(evenChanged, 0u);
            EXPECT_EQ(oddChanged, 0u);
        }
    }
}
}  // namespace
