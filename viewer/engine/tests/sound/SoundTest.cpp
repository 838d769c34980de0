// The engine's sound players for real: WAVE files through MCI's waveaudio device onto ALSA's file
// device of this program's HOME (check_sound.py reads what arrived), other files through the
// sequencer, and speech through the decompressor loaded by full path from this program's folder,
// with its stop bounded in time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "TestSupport.h"
#include "engine/MediaChannels.h"
#include "engine/Sound.h"

namespace kuvo::viewer {
namespace {

// The value's bytes go out in memory order, which on this platform is little-endian, as RIFF files
// need.
void Put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

// 8-bit mono at 8000 Hz: a square wave of the samples 72 and 184, the signature check_sound.py
// looks for.
void WriteWave(const std::string& path, int samples) {
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk with its
    // header and 8 for the data header make 36, so 4000 samples give 4036.
    Put32(out, 36 + samples);
    out.write("WAVEfmt ", 8);
    // The 16 format bytes: PCM, one channel, 8000 samples and so 8000 bytes a second, one byte a
    // frame, 8 bits.
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, 8000);
    Put32(out, 8000);
    Put16(out, 1);
    Put16(out, 8);
    out.write("data", 4);
    Put32(out, samples);
    // Eight samples low, then eight high: a period of 16, so 500 Hz at this rate. Unsigned 8-bit
    // silence is 128, and both levels lie 56 from it.
    for (int i = 0; i < samples; ++i) out.put(char((i / 8) % 2 ? 184 : 72));
}

// A speech file of the decompressor's format: 8-bit mono at 8000 Hz.
void WriteSpeech(const std::string& path, int samples) {
    std::ofstream out(path, std::ios::binary);
    // The header takes 20 bytes, and the sample count is its last field. The levels written below
    // lie 40 either side of 128, unlike the 56 of WriteWave, so the two kinds of sound can be told
    // apart.
    out.write("KVSP", 4);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, 8000);
    Put16(out, 8);
    Put16(out, 0);
    Put32(out, samples);
    for (int i = 0; i < samples; ++i) out.put(char((i / 8) % 2 ? 168 : 88));
}

// Pumps this thread's messages until done() or the time is up; false on time-out.
template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps. The check
        // comes after done(), so a condition met late still counts as met.
        if (::GetTickCount() - start > ms) return false;
        MSG msg;
        // The queue is emptied before waiting, because the wait wakes for newly arrived messages.
        // Its 10 ms limit lets done() be polled even when no message comes.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// A window that keeps the MCI notices it gets.
struct NoticeWindow {
    NoticeWindow() {
        // A later instance registers the same class name again. That call fails, and the class
        // from the first time serves.
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoticeWindow::Proc;
        wc.lpszClassName = "KuvoSoundNotices";
        ::RegisterClassA(&wc);
        // A message-only window: it receives posted notices without showing on the screen.
        window = ::CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                   nullptr);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~NoticeWindow() { ::DestroyWindow(window); }
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        // Null for the messages sent during creation, since the constructor stores the pointer
        // once CreateWindowExA has returned.
        auto* self = reinterpret_cast<NoticeWindow*>(::GetWindowLongPtrA(w, GWLP_USERDATA));
        if (m == MM_MCINOTIFY && self) self->notices.push_back({wp, lp});
        return ::DefWindowProcA(w, m, wp, lp);
    }
    HWND window = nullptr;
    // In order of arrival: the notice's status code, then the device id.
    std::vector<std::pair<WPARAM, LPARAM>> notices;
};

class Sound : public ::testing::Test {
protected:
    kuvo::testing::ScratchDir dir_{"sound"};
};

TEST_F(Sound, DeviceTypeFollowsTheFirstTwelveBytes) {
    // The sizes are given apart because the bytes contain zeros, where strlen would stop. Eleven
    // bytes, one short of the full WAVE tag, are not enough for waveaudio.
    const struct {
        const char* bytes;
        size_t size;
        const char* device;
    } cases[] = {{"RIFF\x24\0\0\0WAVEfmt ", 16, "waveaudio"},
                 {"RIFF\x24\0\0\0WAVE", 12, "waveaudio"},
                 {"RIFF\x24\0\0\0WAV", 11, "sequencer"},
                 {"MThd\0\0\0\x06\0\0\0\x01", 12, "sequencer"},
                 {"", 0, "sequencer"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = dir_.File("f" + std::to_string(i));
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the player reads them.
        std::ofstream(path, std::ios::binary).write(cases[i].bytes, std::streamsize(cases[i].size));
        EXPECT_STREQ(CMciPlayer::DeviceTypeOf(path), cases[i].device) << i;
    }
    EXPECT_STREQ(CMciPlayer::DeviceTypeOf(dir_.File("missing")), "sequencer");
}

TEST_F(Sound, WavePlaysThroughMciToItsEnd) {
    const std::string path = dir_.File("square.wav");
    WriteWave(path, 4000);  // half a second
    NoticeWindow notices;
    CMciPlayer player;
    EXPECT_EQ(player.GetLength(), 0u) << "no device: 0, and nothing sent";
    ASSERT_EQ(player.Open(path, notices.window), 0);
    EXPECT_EQ(player.IsOpen(), 1);
    EXPECT_GT(player.GetLength(), 0u);
    ASSERT_EQ(player.Play(0), 0);
    EXPECT_EQ(player.IsPlaying(), 1);
    ASSERT_TRUE(PumpUntil([&] { return !notices.notices.empty(); }, 10000)) << "no end notice";
    EXPECT_EQ(notices.notices[0].first, WPARAM(MCI_NOTIFY_SUCCESSFUL));
    // Compared before Close, which sets the player's device id back to -1.
    EXPECT_EQ(MCIDEVICEID(notices.notices[0].second), player.GetDevice());
    player.Close();
    EXPECT_EQ(player.IsOpen(), 0);
    EXPECT_EQ(player.GetDevice(), MCIDEVICEID(-1));
}

// The device does not loop by itself: each end notice has to reach OnMciNotify, which starts the
// wave again. The test carries the notices over by hand.
TEST_F(Sound, LoopingChannelRestartsOnTheEndNotice) {
    const std::string path = dir_.File("loop.wav");
    WriteWave(path, 1600);  // a fifth of a second
    NoticeWindow notices;
    CMediaChannels channels;
    channels.resolve = [](const CMediaItem& item) { return item.name; };
    channels.notifyWindow = notices.window;
    CMediaItem item;
    item.type = 3;
    item.name = path;
    item.flags = 0x20;  // L
    bool handled = false;
    ASSERT_EQ(channels.PlayMediaItem(item, handled), 0);
    for (int round = 0; round < 2; ++round) {
        // Notices are kept, not removed, so round 0 waits for a first one and round 1 for a
        // second, which proves that the restarted play also ran to its end.
        ASSERT_TRUE(PumpUntil([&] { return notices.notices.size() > size_t(round); }, 10000)) << round;
        const auto notice = notices.notices[size_t(round)];
        channels.OnMciNotify(notice.first, notice.second);
        EXPECT_EQ(channels.WavePlayer().IsPlaying(), 1) << "looped " << round;
    }
    channels.StopChannels(0x10);
    EXPECT_EQ(channels.WavePlayer().IsOpen(), 0);
}

TEST_F(Sound, OtherFilesTakeTheSequencer) {
    const std::string path = dir_.File("tune.mid");
    // A MIDI header of 14 bytes that announces one track with none following. Whether it opens
    // depends on the sequencer present, so the test accepts both outcomes and checks the player's
    // state after each.
    std::ofstream(path, std::ios::binary).write("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14);
    CMciPlayer player;
    const kvResult opened = player.Open(path, nullptr);
    if (opened == 0) {
        // A sequencer that opens the file: playing it fails or plays; a failure closes it.
        const kvResult played = player.Play(0);
        if (played < 0) {
            EXPECT_TRUE(played == kWinFail || played == kDeviceBusy);
            EXPECT_EQ(player.IsOpen(), 0);
        }
    } else {
        EXPECT_EQ(opened, kWinFail);
        EXPECT_EQ(player.IsOpen(), 0);
        EXPECT_EQ(player.Play(0), kWinFail) << "nothing open";
    }
}

class Speech : public Sound {
protected:
    // The variable belongs to the whole process, so a mode left set would reach the tests that run
    // after this one.
    void TearDown() override { ::SetEnvironmentVariableA(toolvox::kModeVariable, nullptr); }
};

TEST_F(Speech, DecompressorComesByFullPathFromTheEngineFolder) {
    CVoxware player;
    ASSERT_TRUE(player.HasDecompressor());
    EXPECT_EQ(player.LibraryPath(), CVoxware::EngineFolder() + "mm32dcmp.dll");
    CVoxware none(dir_.File("absent.dll"));
    EXPECT_FALSE(none.HasDecompressor());
    // The results of play that these tests pin down: 2 when it starts, 1 without a decompressor, 0
    // when the name is empty or the decompressor refuses.
    EXPECT_EQ(none.play(dir_.File("a.kvx"), 0), 1) << "no decompressor: nothing plays, no error";
    EXPECT_EQ(none.play("", 0), 0);
}

TEST_F(Speech, PlaysToTheEndAndLoops) {
    const std::string path = dir_.File("talk.kvx");
    WriteSpeech(path, 1600);
    CVoxware player;
    ASSERT_EQ(player.play(path, 0), 2);
    // The state turns 1 some time after play returns, so messages are pumped until it does.
    // Waiting straight for 0 could succeed before the sound had begun.
    ASSERT_TRUE(PumpUntil([&] { return player.State() == 1; }, 5000));
    ASSERT_TRUE(PumpUntil([&] { return player.State() == 0; }, 10000)) << "the end sets it idle";
    ASSERT_EQ(player.play(path, 1), 2);
    // Looping: still playing after three times the file's length.
    PumpUntil([] { return false; }, 700);
    EXPECT_EQ(player.IsPlaying(), 1);
    const DWORD start = ::GetTickCount();
    player.Stop();
    EXPECT_EQ(player.IsPlaying(), 0);
    // A stop shorter than the wait limit shows that it did not run into the time-out. The
    // abandoned count of 0 below confirms it.
    EXPECT_LT(::GetTickCount() - start, player.stopWaitMs) << "the callback ended the play";
    EXPECT_EQ(player.Abandoned(), 0);
    EXPECT_EQ(player.play(dir_.File("missing.kvx"), 0), 0) << "refused by the decompressor";
}

TEST_F(Speech, StopGivesUpOnADecompressorThatNeverAnswers) {
    const std::string path = dir_.File("long.kvx");
    // 16000 samples last two seconds, well beyond the 300 ms stop limit, so the play cannot end by
    // itself while Stop waits.
    WriteSpeech(path, 16000);
    ::SetEnvironmentVariableA(toolvox::kModeVariable, "mute");
    CVoxware player;
    player.stopWaitMs = 300;
    ASSERT_EQ(player.play(path, 0), 2);
    ASSERT_TRUE(PumpUntil([&] { return player.State() == 1; }, 5000));
    const DWORD start = ::GetTickCount();
    player.Stop();
    const DWORD waited = ::GetTickCount() - start;
    // 10 ms under the limit, because the tick count moves in coarse steps and can show slightly
    // less than the time waited.
    EXPECT_GE(waited, 290u);
    EXPECT_LT(waited, 2000u);
    EXPECT_EQ(player.IsPlaying(), 0) << "counted as ended";
    EXPECT_EQ(player.Abandoned(), 1);
    ::SetEnvironmentVariableA(toolvox::kModeVariable, "refuse");
    // The same player is used again, to show that an abandoned play does not block later ones.
    EXPECT_EQ(player.play(path, 0), 0);
    ::SetEnvironmentVariableA(toolvox::kModeVariable, "silent");
    EXPECT_EQ(player.play(path, 0), 2);
    player.Stop();
    EXPECT_EQ(player.IsPlaying(), 0);
    PumpUntil([] { return false; }, 2500);  // the muted play runs out without a callback
}

}  // namespace
}  // namespace kuvo::viewer
