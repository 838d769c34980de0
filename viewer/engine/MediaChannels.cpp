/*
 * Plays media on three channels, background, speech and wave, each pairing a player with the item
 * it was given. PlayMediaItem first clears the channels the new item displaces, then opens and
 * starts it on its own channel. That stored item is what later calls compare against to learn
 * whether something is playing, and it is reset when the channel stops. Ended media are cleared
 * from two sides: OnTimer polls the players, and OnMciNotify reacts to the device's message and
 * restarts loops. ChannelState depends on the resolve callback and reports nothing as playing
 * until it is set.
 */
#include "engine/MediaChannels.h"

#include "engine/InteractionView.h"
#include "engine/Script.h"

namespace kuvo::viewer {

namespace {

bool SameName(const std::string& a, const std::string& b) { return ::lstrcmpiA(a.c_str(), b.c_str()) == 0; }

}  // namespace

CMediaChannels::CMediaChannels()
    : CMediaChannels(std::make_unique<CMciPlayer>(), std::make_unique<CVoxware>(),
                     std::make_unique<CMciPlayer>()) {}

CMediaChannels::CMediaChannels(std::unique_ptr<CMciPlayer> background, std::unique_ptr<CVoxware> speech,
                               std::unique_ptr<CMciPlayer> wave)
    : background_(std::move(background)), speech_(std::move(speech)), wave_(std::move(wave)) {}

CMediaChannels::~CMediaChannels() {
    // Calls StopChannel directly, so neither stopRefused nor a survive flag can keep a device open
    // past the destructor.
    StopChannel(kMediaMidi);
    StopChannel(kMediaVox);
    StopChannel(kMediaWave);
}

CMediaItem* CMediaChannels::ChannelItem(int type) {
    switch (type) {
        case kMediaWave:
            return &waveItem_;
        case kMediaMidi:
            return &backgroundItem_;
        case kMediaVox:
            return &speechItem_;
        default:
            return nullptr;
    }
}

// Sets handled to false for types that do not belong here; the 0 returned with it then says
// nothing about success.
kvResult CMediaChannels::PlayMediaItem(const CMediaItem& item, bool& handled) {
    handled = true;
    const bool background = (item.flags & kFlagBackground) != 0;
    switch (item.type) {
        case kMediaWave:
            StopChannels((item.flags & kFlagBackground) | kStopKeepers);
            return PlayWave(item);
        case kMediaMidi: {
            StopChannels(kStopBackground | kStopKeepers);
            // MIDI always plays in the background channel.
            CMediaItem copy = item;
            // The flag is set on the copy, which is also what backgroundItem_ will hold; the
            // caller's item stays as it was.
            copy.flags |= kFlagBackground;
            return PlayBackground(copy);
        }
        case kMediaVox:
            // Refused before anything is stopped, so the media already playing go on.
            if (background) return kUnsupportedVersion;
            StopChannels(kStopKeepers);
            return PlaySpeech(item);
        case kMediaVideo:
        case kMediaQtSound:
        case 13:
            if (background) return kUnsupportedVersion;
            StopChannels(kStopKeepers);
            return PlayUnsupported(item);
        default:
            handled = false;
            return 0;
    }
}

int CMediaChannels::StopMediaItem(const CMediaItem& item, bool& handled) {
    switch (item.type) {
        case kMediaWave:
        case kMediaMidi:
        case kMediaVideo:
        case kMediaVox:
        case kMediaQtSound:
        case 13:
            handled = true;
            return StopItem(item) >= 0 ? 1 : 0;
        default:
            handled = false;
            return 0;
    }
}

kvResult CMediaChannels::PlayWave(const CMediaItem& item) {
    if (item.flags & kFlagBackground) return kWinUnexpected;
    wave_->keep = (item.flags & kFlagSurviveStop) ? 1 : 0;
    kvResult r = wave_->Open(Resolved(item), notifyWindow);
    if (r < 0) return r;
    r = wave_->Play((item.flags & kFlagLoop) ? 1 : 0);
    // The item is not recorded in this case, so ChannelState does not take it for the channel's
    // current one.
    if (r == kDeviceBusy) return 0;  // busy hardware is no error, but nothing plays
    if (r < 0) return r;
    waveItem_ = item;
    return 0;
}

kvResult CMediaChannels::PlayBackground(const CMediaItem& item) {
    background_->keep = (item.flags & kFlagSurviveStop) ? 1 : 0;
    kvResult r = background_->Open(Resolved(item), notifyWindow);
    if (r < 0) return r;
    // While muted the file is opened but not started, and the item is still recorded, so that
    // MuteBackground(0) can start it with the right loop setting.
    if (!muted_) {
        r = background_->Play((item.flags & kFlagLoop) ? 1 : 0);
        if (r == kDeviceBusy) return 0;
        if (r < 0) return r;
    }
    backgroundItem_ = item;
    return 0;
}

kvResult CMediaChannels::PlaySpeech(const CMediaItem& item) {
    speech_->SetKeep((item.flags & kFlagSurviveStop) ? 1 : 0);
    speechItem_ = item;
    const int r = speech_->play(Resolved(item), (item.flags & kFlagLoop) ? 1 : 0);
    // Only the answers 1 and 2 count as started; any other becomes kWinFail.
    return (r == 1 || r == 2) ? 0 : kWinFail;
}

kvResult CMediaChannels::PlayUnsupported(const CMediaItem&) { return kUnsupportedVersion; }

// Gives -1 when the item is not the one on its channel, 0 when it is but is not playing, and 1
// when it plays. Items are matched by resolved name without regard to case, so two separate items
// that resolve to the same file count as one.
int CMediaChannels::ChannelState(const CMediaItem& item) {
    if (!resolve) return -1;
    CMediaItem* channel = ChannelItem(item.type);
    if (!channel) return -1;
    if (!SameName(resolve(item), resolve(*channel))) return -1;
    switch (item.type) {
        case kMediaWave:
            return wave_->IsPlaying() ? 1 : 0;
        case kMediaMidi:
            return background_->IsPlaying() ? 1 : 0;
        // Only speech gets here, since ChannelItem has already turned away types without a
        // channel.
        default:
            return speech_->IsPlaying() ? 1 : 0;
    }
}

void CMediaChannels::StopChannel(int type) {
    switch (type) {
        case kMediaWave:
            // An open device is closed even if it is silent, as after a busy answer from Play.
            if (wave_->IsPlaying() || wave_->IsOpen()) wave_->Close();
            waveItem_ = CMediaItem();
            break;
        case kMediaMidi:
            if (background_->IsPlaying() || background_->IsOpen()) background_->Close();
            backgroundItem_ = CMediaItem();
            break;
        case kMediaVox:
            if (speech_->IsPlaying()) speech_->Stop();
            speechItem_ = CMediaItem();
            break;
        default:
            break;
    }
}

int CMediaChannels::StopItem(const CMediaItem& item) {
    const int state = ChannelState(item);
    // An item that is not on its channel needs no stopping, and that counts as success.
    if (state < 0) return 1;
    // The item may be the channel's own member, which StopChannel resets; the state is therefore
    // taken beforehand and the type is passed by value.
    StopChannel(item.type);
    return state;
}

// One call clears either the background or the two foreground channels, never both groups. With
// 0x20010 the background stops even if marked to survive, with 0x20000 only if unmarked; 0x10
// stops speech and wave, and 0 just those of the two that are unmarked.
void CMediaChannels::StopChannels(uint32_t flags) {
    // A refusal from the callback blocks the whole request, whatever the flags.
    if (stopRefused && stopRefused(flags)) return;
    const bool keepersToo = (flags & kStopKeepers) != 0;
    if (flags & kStopBackground) {
        if (keepersToo || !(backgroundItem_.flags & kFlagSurviveStop)) StopChannel(kMediaMidi);
        return;
    }
    if (keepersToo || !(speechItem_.flags & kFlagSurviveStop)) StopChannel(kMediaVox);
    if (keepersToo || !(waveItem_.flags & kFlagSurviveStop)) StopChannel(kMediaWave);
}

void CMediaChannels::OnTimer() {
    // The channel's own item trivially matches by name, so 0 here means that its player has come
    // to an end.
    if (ChannelState(speechItem_) == 0) StopItem(speechItem_);
    // A muted background is paused, not ended: it keeps its item for the unmute.
    if (!muted_ && ChannelState(backgroundItem_) == 0) StopItem(backgroundItem_);
    if (ChannelState(waveItem_) == 0) StopItem(waveItem_);
}

LRESULT CMediaChannels::OnMciNotify(WPARAM flags, LPARAM device) {
    // Other notify codes, such as aborted or superseded, do not mean that the media reached its
    // end, so they must not restart a loop or clear the item.
    if (flags != MCI_NOTIFY_SUCCESSFUL) return 0;
    auto ended = [&](CMciPlayer& player, CMediaItem& item) {
        if (item.flags & kFlagLoop) {
            player.SeekToStart();
            player.Play(1);
        } else {
            StopItem(item);
        }
    };
    // The open test comes first, so a late message for a closed device is not matched by its old
    // number.
    if (background_->IsOpen() && MCIDEVICEID(device) == background_->GetDevice())
        ended(*background_, backgroundItem_);
    else if (wave_->IsOpen() && MCIDEVICEID(device) == wave_->GetDevice())
        ended(*wave_, waveItem_);
    return 0;
}

kvResult CMediaChannels::MuteBackground(int mute) {
    mute = mute ? 1 : 0;
    // No change: the device is left alone and the current setting, 0 or 1, is the result.
    if (mute == muted_) return mute;
    kvResult r = background_->IsOpen();
    if (mute && background_->IsOpen())
        r = background_->Pause();
    else if (!mute && background_->IsOpen())
        r = background_->Play((backgroundItem_.flags & kFlagLoop) ? 1 : 0);
    // Stored whatever the device answered, and also with no device open, so that a later
    // PlayBackground follows it.
    muted_ = mute;
    return r;
}

int CMediaChannels::PlayContentBackground(const CMediaItem* item,
                                          const std::function<kvResult(CMediaItem&)>& open) {
    if (!item) {
        // Sent without kStopKeepers, so a background marked to survive plays on into content that
        // has none of its own.
        StopChannels(kStopBackground);
        return -1;
    }
    CMediaItem copy = *item;
    copy.flags |= kFlagBackground;
    return open(copy) < 0 ? -1 : 0;
}

int CMediaChannels::PlayContentForeground(const CMediaItem* item,
                                          const std::function<kvResult(CMediaItem&)>& open) {
    if (!item) return -1;
    // With firstVisit at 0 a marked item is skipped and firstVisit becomes 1, so the next call
    // with such an item opens it. Unmarked items leave firstVisit alone.
    if (firstVisit == 0 && (item->flags & kFlagFirstVisit)) {
        firstVisit = 1;
        return -1;
    }
    CMediaItem copy = *item;
    // Clearing the flag on a copy keeps the item out of the background channel unless its type
    // forces it there, as MIDI does in PlayMediaItem.
    copy.flags &= ~kFlagBackground;
    return open(copy) < 0 ? -1 : 0;
}

}  // namespace kuvo::viewer
