// Damaged and hostile content through the engine as hosts hand it over, from a file (kvoLoad)
// and as a stream in blocks, into a shown window: every call answers one of its result codes,
// the window keeps a frame or none, and nothing crashes (the CTest entry runs with Wine's heap
// checks, a heap warning fails it as a crash does).
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <set>
#include <vector>

#include "DrawKit.h"
#include "damaged/Mutator.h"

namespace {

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::viewer::enginetest;

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds = kit::FuzzSeeds();
    for (const damaged::Seed& s : damaged::MakeSeeds())
        if (!s.gold) seeds.push_back(s.bytes);
    return seeds;
}

TEST(ViewerHostile, DamagedContentFromFilesAndStreams) {
    const Engine& e = TheEngine();
    const std::vector<std::vector<uint8_t>> seeds = Seeds();
    ASSERT_GT(seeds.size(), 4u);
    std::mt19937 random(20261217);
    std::map<int, int> loads, blocks;
    const std::set<int> loadCodes = {0, 1, -6, -22}, blockCodes = {0, -6};
    Attached host(ShownWindow());
    host.Notify(VN_ERRORMESSAGE);  // answered: no message box
    g_answers[VN_ERRORMESSAGE] = [](LPARAM) { return LRESULT(1); };
    const std::string path = ExeDir() + "hostile.kvo";
    for (int run = 0; run < 160; ++run) {
        const damaged::Seed seed{"", seeds[run % seeds.size()], false};
        std::string what;
        const std::vector<uint8_t> bytes =
            run < int(seeds.size()) ? seed.bytes : damaged::Mutate(seed, random, &what);
        ASSERT_TRUE(kit::WriteFileBytes(path, bytes.data(), bytes.size()));
        const int loaded = e.kvoLoad(host.h, path.c_str(), run & 1);
        ++loads[loaded];
        EXPECT_TRUE(loadCodes.count(loaded)) << run << " " << what << ": " << loaded;
        Pump();
        intptr_t address = 0;
        const int dest = e.kvoGetDestDibAddr(host.h, &address);
        EXPECT_TRUE(dest == 0 || dest == -14 || dest == -15) << run << " " << what;
        EXPECT_EQ(e.kvoClose(host.h), 0);
        // The same bytes pushed in blocks, the stream timer ticked a few times, the stream gone.
        KVOSTREAM stream = nullptr;
        ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("http://example.test/h.kvo", 1), &stream), 0);
        for (size_t at = 0; at < bytes.size(); at += 4096) {
            const int r = e.kvoProcessStreamBlock(host.h, stream, bytes.data() + at,
                                                  int(std::min<size_t>(4096, bytes.size() - at)));
            ++blocks[r];
            EXPECT_TRUE(blockCodes.count(r)) << run << " " << what << ": " << r;
        }
        for (int tick = 0; tick < 3; ++tick) {
            SendMessageA(host.window, WM_TIMER, 200, 0);
            Pump();
        }
        EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), 0);
        Pump();
        EXPECT_EQ(e.kvoClose(host.h), 0);
    }
    EXPECT_GT(loads[0], 0);
    EXPECT_GT(loads[-6], 0) << "the damage reaches the refusals";
}

}  // namespace
