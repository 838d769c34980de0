// The view's sound channels over players that only remember what they were asked: which channel
// an item goes to, what a stop leaves playing, looping on the end notice, muting, the content's
// own sounds and the types this build refuses; and the script document's first visits.
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "engine/MediaChannels.h"
#include "engine/Script.h"
#include "engine/ScriptDocument.h"

namespace kuvo::viewer {
namespace {

// Item routing, stopping, looping and muting are checked without a sound device: the two fakes
// stand in for the MCI and speech players and note each call in fields the tests read. Channels
// hands the fakes to a CMediaChannels, which owns them, and keeps plain pointers to watch them by.
// A test plays items through the Play helper, then sends stops, end notices or timer ticks and
// looks at the fakes and the recorded items. The script document tests further down use none of
// this; they work on small script files in a scratch folder.
class FakeMci : public CMciPlayer {
public:
    explicit FakeMci(MCIDEVICEID id) : id_(id) {}
    ~FakeMci() override { Close(); }
    kvResult Open(const std::string& file, HWND) override {
        opened = file;
        open_ = 1;
        // The end notices in the tests carry this number, 7 for the background and 9 for the wave
        // player, so a notice can be matched to one of the two.
        device_ = id_;
        return failOpen ? kWinFail : 0;
    }
    void Close() override {
        open_ = playing_ = 0;
        device_ = MCIDEVICEID(-1);
        ++closes;
    }
    kvResult Play(int loop) override {
        // A failing start closes the player before it answers, and neither counts as a play nor
        // changes the loop setting.
        if (playAnswer < 0) {
            Close();
            return playAnswer;
        }
        playing_ = 1;
        loop_ = loop;
        ++plays;
        return 0;
    }
    kvResult Pause() override {
        playing_ = 0;
        return 0;
    }
    kvResult SeekToStart() override {
        // Counted because a loop on the end notice shows up as one seek followed by another play.
        ++seeks;
        return 0;
    }
    std::string opened;
    int closes = 0, plays = 0, seeks = 0;
    bool failOpen = false;
    kvResult playAnswer = 0;

private:
    MCIDEVICEID id_;
};

class FakeVox : public CVoxware {
public:
    FakeVox() : CVoxware(std::string()) {}
    int play(const std::string& name, int loop) override {
        playing = 1;
        last = name;
        looped = loop;
        // A positive answer is a success here. The channels turn it into 0, as the plain kMediaVox
        // row of ItemsGoToTheirChannels expects.
        return 2;
    }
    void Stop() override { playing = 0; }
    int IsPlaying() const override { return playing; }
    // Open to the tests, which clear playing by hand to act out speech that ended by itself.
    int playing = 0, looped = 0;
    std::string last;
};

struct Channels {
    Channels() {
        auto bg = std::make_unique<FakeMci>(7);
        auto sp = std::make_unique<FakeVox>();
        auto wv = std::make_unique<FakeMci>(9);
        // The plain pointers must be taken before the moves below, which leave the unique_ptrs
        // null. They stay usable as long as the channels object lives.
        background = bg.get();
        speech = sp.get();
        wave = wv.get();
        channels = std::make_unique<CMediaChannels>(std::move(bg), std::move(sp), std::move(wv));
        channels->resolve = [](const CMediaItem& item) { return "C:\\media\\" + item.name; };
    }
    kvResult Play(int type, const char* name, uint32_t flags = 0) {
        CMediaItem item;
        item.type = type;
        item.name = name;
        item.flags = flags;
        // Starts as false, so the check below proves that the call set it. Refused types count as
        // handled too: the rows that expect kUnsupportedVersion also pass through here.
        bool handled = false;
        const kvResult r = channels->PlayMediaItem(item, handled);
        EXPECT_TRUE(handled) << name;
        return r;
    }
    FakeMci* background;
    FakeVox* speech;
    FakeMci* wave;
    std::unique_ptr<CMediaChannels> channels;
};

TEST(MediaChannels, ItemsGoToTheirChannels) {
    const struct {
        int type;
        uint32_t flags;
        kvResult result;
        int channel;  // 0 none, 1 background, 2 wave, 3 speech
    } cases[] = {
        {kMediaMidi, 0, 0, 1},  // MIDI without B: the background all the same
        {kMediaMidi, kFlagBackground, 0, 1},
        {kMediaWave, 0, 0, 2},
        {kMediaWave, kFlagBackground, kWinUnexpected, 0},  // a background WAVE is refused
        {kMediaVox, 0, 0, 3},
        {kMediaVox, kFlagBackground, kUnsupportedVersion, 0},
        {kMediaVideo, 0, kUnsupportedVersion, 0},
        {kMediaQtSound, 0, kUnsupportedVersion, 0},
        {13, kFlagBackground, kUnsupportedVersion, 0},
    };
    for (const auto& c : cases) {
        // Fresh channels for each row, so a sound from an earlier row can't satisfy or spoil the
        // checks of a later one.
        Channels ch;
        EXPECT_EQ(ch.Play(c.type, "s.snd", c.flags), c.result) << c.type << " " << c.flags;
        // IsPlaying is compared with a bool, so it has to answer exactly 0 or 1.
        EXPECT_EQ(ch.background->IsPlaying(), c.channel == 1) << c.type;
        EXPECT_EQ(ch.wave->IsPlaying(), c.channel == 2) << c.type;
        EXPECT_EQ(ch.speech->IsPlaying(), c.channel == 3) << c.type;
        if (c.channel == 1) {
            // Holds for the first row as well, whose item came without the flag: the channels add
            // it to what they record.
            EXPECT_TRUE(ch.channels->BackgroundItem().flags & kFlagBackground);
            EXPECT_EQ(ch.background->opened, "C:\\media\\s.snd") << "opened by its full path";
        }
    }
    CMediaItem text;
    text.type = kMediaText;
    // Starts as true, the reverse of the Play helper, so that the call itself has to clear it.
    bool handled = true;
    Channels ch;
    ch.channels->PlayMediaItem(text, handled);
    EXPECT_FALSE(handled) << "other types are the document's";
}

TEST(MediaChannels, KeepersSurviveAStopWithoutC) {
    Channels ch;
    ch.Play(kMediaWave, "keep.wav", kFlagSurviveStop);
    ch.Play(kMediaVox, "talk.kvx");
    // The speech start stops the wave channel with C: a keeper goes too.
    EXPECT_FALSE(ch.wave->IsPlaying());
    ch.Play(kMediaWave, "keep.wav", kFlagSurviveStop);
    // Starting a background tune leaves the wave keeper playing, unlike the speech start above.
    ch.Play(kMediaMidi, "tune.mid", kFlagSurviveStop);
    // A new panorama stops with 0 and then with B.
    ch.channels->StopChannels(0);
    ch.channels->StopChannels(kFlagBackground);
    EXPECT_TRUE(ch.wave->IsPlaying());
    EXPECT_TRUE(ch.background->IsPlaying());
    ch.channels->StopChannels(kFlagSurviveStop);
    EXPECT_FALSE(ch.wave->IsPlaying());
    EXPECT_TRUE(ch.background->IsPlaying()) << "without B the background stays";
    // The tune carries kFlagSurviveStop, so it takes both flags to stop it: either one alone left
    // it playing above. The recorded item is emptied along with the player.
    ch.channels->StopChannels(kFlagBackground | kFlagSurviveStop);
    EXPECT_FALSE(ch.background->IsPlaying());
    EXPECT_TRUE(ch.channels->BackgroundItem().name.empty());
}

TEST(MediaChannels, EndNoticesLoopOrEmpty) {
    Channels ch;
    ch.Play(kMediaMidi, "loop.mid", kFlagLoop);
    ch.Play(kMediaWave, "once.wav");
    ch.channels->OnMciNotify(MCI_NOTIFY_ABORTED, 7);
    EXPECT_EQ(ch.background->seeks, 0) << "only a successful end counts";
    // The notice for device 7 finds a looping item: the player is sent back to its start and
    // played again with the loop setting kept, which makes two plays in all.
    ch.channels->OnMciNotify(MCI_NOTIFY_SUCCESSFUL, 7);
    EXPECT_EQ(ch.background->seeks, 1);
    EXPECT_EQ(ch.background->plays, 2);
    EXPECT_EQ(ch.background->GetLoop(), 1);
    // The wave item has no loop flag, so the same notice closes its player and empties its record.
    ch.channels->OnMciNotify(MCI_NOTIFY_SUCCESSFUL, 9);
    EXPECT_FALSE(ch.wave->IsOpen());
    EXPECT_TRUE(ch.channels->WaveItem().name.empty());
    // A player that stopped by itself is emptied at the next timer.
    ch.speech->playing = 0;
    ch.Play(kMediaVox, "talk.kvx");
    ch.speech->playing = 0;
    ch.channels->OnTimer();
    EXPECT_TRUE(ch.channels->SpeechItem().name.empty());
}

TEST(MediaChannels, MutedBackgroundWaitsForTheUnmute) {
    Channels ch;
    // The answer is not the new mute state: it is 0 here, and yet the mute holds, since the tune
    // opened next is not started.
    EXPECT_EQ(ch.channels->MuteBackground(1), 0) << "nothing open: whether a device is open";
    ch.Play(kMediaMidi, "tune.mid", kFlagLoop);
    EXPECT_EQ(ch.background->plays, 0) << "opened and recorded, not played";
    EXPECT_EQ(ch.channels->BackgroundItem().name, "tune.mid");
    ch.channels->OnTimer();
    EXPECT_EQ(ch.channels->BackgroundItem().name, "tune.mid") << "a muted item is no ended item";
    EXPECT_EQ(ch.channels->MuteBackground(1), 1) << "the same state again answers it";
    // Unmuting starts the waiting tune with the loop flag it was recorded with, so plays goes from
    // 0 to 1.
    EXPECT_EQ(ch.channels->MuteBackground(0), 0);
    EXPECT_EQ(ch.background->plays, 1);
    EXPECT_EQ(ch.background->GetLoop(), 1);
    EXPECT_EQ(ch.channels->IsBackgroundMuted(), 0);
}

TEST(MediaChannels, BusyDevicesSucceedWithoutRecording) {
    Channels ch;
    // A busy device is reported to the caller as success, but nothing is recorded for the channel.
    // Another failure, such as kWinFail below, reaches the caller unchanged.
    ch.wave->playAnswer = kDeviceBusy;
    EXPECT_EQ(ch.Play(kMediaWave, "a.wav"), 0);
    EXPECT_TRUE(ch.channels->WaveItem().name.empty());
    ch.wave->playAnswer = kWinFail;
    EXPECT_EQ(ch.Play(kMediaWave, "a.wav"), kWinFail);
}

TEST(MediaChannels, ChannelStateComparesFullPathsWithoutCase) {
    Channels ch;
    ch.Play(kMediaWave, "Song.WAV");
    CMediaItem item;
    item.type = kMediaWave;
    item.name = "song.wav";
    EXPECT_EQ(ch.channels->ChannelState(item), 1);
    item.name = "other.wav";
    EXPECT_EQ(ch.channels->ChannelState(item), -1);
    // StopItem answers 1 whether or not it stopped something, so the player itself has to be
    // asked.
    EXPECT_EQ(ch.channels->StopItem(item), 1) << "another item: nothing to stop";
    EXPECT_TRUE(ch.wave->IsPlaying());
    item.name = "SONG.wav";
    EXPECT_EQ(ch.channels->StopItem(item), 1);
    EXPECT_FALSE(ch.wave->IsPlaying());
    // Without a resolver no full path can be formed, and the state has to be -1 instead of a call
    // through it.
    ch.channels->resolve = nullptr;
    EXPECT_EQ(ch.channels->ChannelState(item), -1) << "no document";
}

TEST(MediaChannels, ContentSoundsAndFirstVisits) {
    Channels ch;
    std::vector<CMediaItem> opened;
    // Records a copy of each item as it arrives, so the flags seen later are those the channels
    // passed on. Nothing reaches the fake players this way.
    auto open = [&opened](CMediaItem& item) -> kvResult {
        opened.push_back(item);
        return 0;
    };
    CMediaItem fg;
    fg.type = kMediaWave;
    fg.name = "hello.wav";
    fg.flags = kFlagFirstVisit | kFlagBackground;
    EXPECT_EQ(ch.channels->PlayContentForeground(&fg, open), 0) << "first visit";
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0].flags & kFlagBackground) << "foreground items lose B";
    ch.channels->firstVisit = 0;
    EXPECT_EQ(ch.channels->PlayContentForeground(&fg, open), -1) << "a later visit";
    EXPECT_EQ(opened.size(), 1u);
    // The skipped sound sets the mark back to 1, so one later visit silences one call and not
    // those after it.
    EXPECT_EQ(ch.channels->firstVisit, 1);
    CMediaItem bg;
    bg.type = kMediaMidi;
    bg.name = "tune.mid";
    EXPECT_EQ(ch.channels->PlayContentBackground(&bg, open), 0);
    EXPECT_TRUE(opened.back().flags & kFlagBackground);
    // The callback only recorded the tune, so it is played for real here to give the null item
    // below something to stop.
    ch.Play(kMediaMidi, "tune.mid");
    EXPECT_EQ(ch.channels->PlayContentBackground(nullptr, open), -1);
    EXPECT_FALSE(ch.background->IsPlaying()) << "content without a background sound stops the old one";
}

}  // namespace
}  // namespace kuvo::viewer

namespace kuvo::viewer {
namespace {

TEST(ScriptDocument, FirstVisitsOfScriptsAndTheirPanoramas) {
    kuvo::testing::ScratchDir dir("script_document");
    const std::string once = dir.File("once.kvs"), plain = dir.File("plain.kvs"),
                      broken = dir.File("broken.kvs");
    // Each temporary stream closes at the end of its statement, so the text is on disk before
    // OpenScript reads it.
    std::ofstream(once) << "[START][][][][][][][][][][O]\n[LAUNCH][a.kvo][KUVO]\n";
    std::ofstream(plain) << "[START]\n[LAUNCH][a.kvo][KUVO]\n";
    // Without a START line the file is refused, with the same code as a missing file.
    std::ofstream(broken) << "[LAUNCH][a.kvo][KUVO]\n";
    CScriptDocument doc(dir.File("base.kvo"));
    EXPECT_EQ(doc.scriptFolder, dir.Path() + "\\");
    int firstVisit = -1;
    EXPECT_EQ(doc.OpenScript(once, firstVisit), 0);
    EXPECT_EQ(firstVisit, 1) << "the first time";
    // The 1 is left over from the script before: without the O, OpenScript doesn't write the
    // answer.
    EXPECT_EQ(doc.OpenScript(plain, firstVisit), 0);
    EXPECT_EQ(firstVisit, 1) << "a script without O leaves it";
    EXPECT_EQ(doc.OpenScript(once, firstVisit), 0);
    EXPECT_EQ(firstVisit, 0) << "again: its first-visit sounds stay quiet";
    EXPECT_EQ(doc.OpenScript(broken, firstVisit), kWinFail);
    EXPECT_EQ(doc.OpenScript(dir.File("missing.kvs"), firstVisit), kWinFail);

    // Panoramas shown while the O script runs keep the script's first-visit answer.
    ASSERT_EQ(doc.OpenScript(once, firstVisit), 0);
    int flag = 1;  // the media layer's answer for a path not shown before
    EXPECT_EQ(doc.RecordShownPath("p.kvo", 0, 0, flag), 0);
    EXPECT_EQ(flag, 0) << "restored to the script's";
    EXPECT_EQ(doc.scriptPaths.back(), "p.kvo");
    // Without a script a path the script showed counts as new once more.
    doc.script.Clear();
    flag = 0;
    // With the script cleared, the same path turns flag from 0 to 1 and the list of paths shown by
    // the script is emptied.
    doc.RecordShownPath("p.kvo", 1, 0, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(doc.scriptPaths.empty());
}

TEST(ScriptDocument, WhatStopsTheScriptAndWhereNamesResolve) {
    CScriptDocument doc;
    doc.scriptFolder = "C:\\tour\\";
    CMediaItem item;
    item.type = kMediaPanorama;
    EXPECT_TRUE(CScriptDocument::StopsScript(item)) << "opened by the host";
    EXPECT_EQ(doc.ResolveFolder(item, "C:\\base\\"), "C:\\base\\");
    item.flags = kFlagLaunched;
    EXPECT_FALSE(CScriptDocument::StopsScript(item)) << "opened by the script";
    EXPECT_EQ(doc.ResolveFolder(item, "C:\\base\\"), "C:\\tour\\");
    item.type = kMediaWave;
    // Without kFlagLaunched it is the type alone that keeps the script running: a sound doesn't
    // stop it, a panorama did.
    item.flags = 0;
    EXPECT_FALSE(CScriptDocument::StopsScript(item));
}

}  // namespace
}  // namespace kuvo::viewer
