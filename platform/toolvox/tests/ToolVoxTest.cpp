// The speech decompressor loaded as the engine loads it, by full path: the play block's checks,
// the test modes, and the callback's order on this thread while it pumps its messages (the wave
// device is ALSA's file device of the test's HOME).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "toolvox/ToolVox.h"

namespace kuvo::toolvox {
namespace {

// The folder keeps its trailing separator, so callers append a bare file name. With no separator
// in the path, npos + 1 wraps to 0 and the result is empty.
std::string Folder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

struct Recorder {
    std::vector<uint32_t> codes;
    uint32_t stopOn = 0;   // answer 1 to this code
    int replaysOnEnd = 0;  // play again from the end notice this often
    PlayFunction play = nullptr;
};

// The recorder comes back through the block's user pointer, which Block sets to the fixture's
// recorder_. A return of 1 asks the player to stop, or at the end notice says that the block is
// already playing again.
uint16_t WINAPI Record(uint32_t, uint32_t code, PlayBlock* block) {
    auto* r = static_cast<Recorder*>(block->user);
    r->codes.push_back(code & 0xFFFF);
    if (code == kMsgEnd && r->replaysOnEnd > 0) {
        // The count drops before the replay, so a replay's own end notice finds it used up. EXPECT
        // is needed here because the ASSERT macros do not compile in a function that returns a
        // value.
        --r->replaysOnEnd;
        EXPECT_EQ(r->play(block) & 0xFFFF, kPlayStarted);
        return 1;
    }
    return code == r->stopOn ? 1 : 0;
}

class ToolVox : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = LoadLibraryA((Folder() + "mm32dcmp.dll").c_str());
        ASSERT_NE(library_, nullptr);
        play_ = reinterpret_cast<PlayFunction>(GetProcAddress(library_, "dcmpToolVoxPlay"));
        ASSERT_NE(play_, nullptr);
        recorder_.play = play_;
        // A null value deletes the variable, so a mode set in the surrounding environment cannot
        // change the results.
        SetEnvironmentVariableA(kModeVariable, nullptr);
    }
    void TearDown() override {
        SetEnvironmentVariableA(kModeVariable, nullptr);
        // TearDown also runs after a failed ASSERT in SetUp, when library_ may still be null.
        if (library_) FreeLibrary(library_);
    }
    PlayBlock Block(const std::string& file) {
        // The block holds a bare pointer to the name, so the text is kept in the fixture. The next
        // call to Block replaces it, which means an earlier block must be finished with by then.
        name_ = file;
        PlayBlock b = {};
        b.size = sizeof(PlayBlock);
        b.user = &recorder_;
        b.mode = kPlayMode;
        b.fileName = name_.c_str();
        b.bufferBytes = kBufferBytes;
        b.volume = 1.0f;
        b.callback = Record;
        b.format = kFormat;
        return b;
    }
    // 8000 samples a second, 8 bits, mono.
    std::string Speech(const char* name, uint32_t samples, const char* magic = "KVSP") {
        const std::string path = Folder() + name;
        std::ofstream f(path, std::ios::binary);
        const uint16_t version = 1, channels = 1, bits = 8, reserved = 0;
        const uint32_t rate = 8000;
        f.write(magic, 4);
        f.write(reinterpret_cast<const char*>(&version), 2);
        f.write(reinterpret_cast<const char*>(&channels), 2);
        f.write(reinterpret_cast<const char*>(&rate), 4);
        f.write(reinterpret_cast<const char*>(&bits), 2);
        f.write(reinterpret_cast<const char*>(&reserved), 2);
        f.write(reinterpret_cast<const char*>(&samples), 4);
        // A square wave: eight samples at 88, then eight at 168. One period is 16 samples, which
        // is 500 Hz at this rate.
        for (uint32_t i = 0; i < samples; ++i) f.put(char(128 + ((i / 8) % 2 ? 40 : -40)));
        return path;
    }
    // Pumps this thread's messages until the recorder has seen code `last` count times, or the
    // time runs out.
    void PumpUntil(uint32_t last, int count, DWORD milliseconds) {
        const DWORD start = GetTickCount();
        // The unsigned difference stays right when the tick counter wraps to zero.
        while (GetTickCount() - start < milliseconds) {
            int seen = 0;
            for (uint32_t c : recorder_.codes) seen += c == last;
            if (seen >= count) return;
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Sleep(5);
        }
    }

    HMODULE library_ = nullptr;
    PlayFunction play_ = nullptr;
    Recorder recorder_;
    std::string name_;
};

TEST_F(ToolVox, BlockChecks) {
    const std::string file = Speech("checks.kvsp", 800);
    const struct {
        const char* what;
        void (*spoil)(PlayBlock&);
        uint32_t result;
    } cases[] = {
        {"size", [](PlayBlock& b) { b.size = sizeof(PlayBlock) + 2; }, kPlayBadSize},
        {"user", [](PlayBlock& b) { b.user = nullptr; }, kPlayNoUser},
        {"mode", [](PlayBlock& b) { b.mode = 0x10100; }, kPlayBadMode},
        {"file name", [](PlayBlock& b) { b.fileName = nullptr; }, kPlayNoFileName},
        {"buffer", [](PlayBlock& b) { b.bufferBytes = 2048; }, kPlayBadBufferBytes},
        {"volume", [](PlayBlock& b) { b.volume = 0.5f; }, kPlayBadVolume},
        {"callback", [](PlayBlock& b) { b.callback = nullptr; }, kPlayNoCallback},
        {"format", [](PlayBlock& b) { b.format = 0x2000001; }, kPlayBadFormat},
        {"missing file", [](PlayBlock& b) { b.fileName = "Z:\\no\\such.kvsp"; }, kPlayCannotOpen},
    };
    // Each case starts from a good block and spoils one field, so the result can be traced to that
    // field's check.
    for (const auto& c : cases) {
        PlayBlock b = Block(file);
        c.spoil(b);
        EXPECT_EQ(play_(&b) & 0xFFFF, c.result) << c.what;
    }
    EXPECT_EQ(play_(nullptr) & 0xFFFF, kPlayBadSize);
    // The file is complete except for its magic, while the next one has a good magic and no
    // samples. Both must give the same result.
    PlayBlock wave = Block(Speech("wave.kvsp", 800, "RIFF"));
    EXPECT_EQ(play_(&wave) & 0xFFFF, kPlayNotSpeech);
    PlayBlock empty = Block(Speech("empty.kvsp", 0));
    EXPECT_EQ(play_(&empty) & 0xFFFF, kPlayNotSpeech);
    // No end notice is expected, so this waits the full 200 ms to let a late callback show itself.
    PumpUntil(kMsgEnd, 1, 200);
    EXPECT_TRUE(recorder_.codes.empty()) << "a refused play never calls back";
}

TEST_F(ToolVox, TestModesRefuseOrStaySilent) {
    PlayBlock b = Block(Speech("modes.kvsp", 800));
    // The mode changes while the library stays loaded, so the test relies on the variable being
    // looked up again at each play.
    SetEnvironmentVariableA(kModeVariable, "refuse");
    EXPECT_EQ(play_(&b) & 0xFFFF, kPlayRefused);
    SetEnvironmentVariableA(kModeVariable, "silent");
    EXPECT_EQ(play_(&b) & 0xFFFF, kPlayStarted);
    // The 800 samples last 0.1 s, so an ordinary play would have reported its end well within this
    // wait.
    PumpUntil(kMsgEnd, 1, 500);
    EXPECT_TRUE(recorder_.codes.empty());
}

TEST_F(ToolVox, CallbackOrderOnThisThread) {
    // 0.3 s in three parts, played again once from the end notice, as a looping player does.
    PlayBlock b = Block(Speech("order.kvsp", 2400));
    recorder_.replaysOnEnd = 1;
    ASSERT_EQ(play_(&b) & 0xFFFF, kPlayStarted);
    EXPECT_TRUE(recorder_.codes.empty()) << "nothing is reported inside the call";
    PumpUntil(kMsgEnd, 2, 5000);
    // One play gives four codes and the replay repeats them, so eight are expected in all.
    const std::vector<uint32_t> once = {kMsgStarted, kMsgProgress, kMsgProgress, kMsgEnd};
    std::vector<uint32_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(recorder_.codes, twice);

    // Answering 1 to the first progress notice stops the play.
    recorder_.codes.clear();
    recorder_.stopOn = kMsgProgress;
    ASSERT_EQ(play_(&b) & 0xFFFF, kPlayStarted);
    PumpUntil(kMsgStopped, 1, 5000);
    // After the stop, a further 0.3 s, the length of the whole recording, shows that no end notice
    // follows.
    PumpUntil(kMsgEnd, 1, 300);
    EXPECT_EQ(recorder_.codes, (std::vector<uint32_t>{kMsgStarted, kMsgProgress, kMsgStopped}));
}

}  // namespace
}  // namespace kuvo::toolvox
