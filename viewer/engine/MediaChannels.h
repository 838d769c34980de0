#pragma once
// The view's three sound channels: background (MIDI), wave (WAVE) and speech (the speech
// decompressor), each a player and the item it plays; with the document's routing of sound and
// video items to them, their stop rules (an item marked C survives a stop without C), looping
// on the end notice, muting and the content's own background and foreground sounds.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/MediaItems.h"
#include "engine/Sound.h"

namespace kuvo::viewer {

class CMediaChannels {
public:
    // Real players by default; the tests hand in their own.
    CMediaChannels();
    CMediaChannels(std::unique_ptr<CMciPlayer> background, std::unique_ptr<CVoxware> speech,
                   std::unique_ptr<CMciPlayer> wave);
    virtual ~CMediaChannels();
    CMediaChannels(const CMediaChannels&) = delete;
    CMediaChannels& operator=(const CMediaChannels&) = delete;

    // The document's full path of an item's name; without one the channels have no document.
    std::function<std::string(const CMediaItem&)> resolve;
    // The window that receives the MCI end notices.
    HWND notifyWindow = nullptr;
    // Asked before every stop of channels (the host's veto); true leaves them playing.
    std::function<bool(uint32_t flags)> stopRefused;
    int firstVisit = 1;

    // The document's routing: WAVE, MIDI, VOX, video and QuickTime sound; handled false for the
    // other types (the document's own open takes them).
    kvResult PlayMediaItem(const CMediaItem& item, bool& handled);
    // The document's stop of one item: 1 when it was playing, 0 when not; handled false for the
    // types that are no sound.
    int StopMediaItem(const CMediaItem& item, bool& handled);

    kvResult PlayWave(const CMediaItem& item);
    kvResult PlayBackground(const CMediaItem& item);
    kvResult PlaySpeech(const CMediaItem& item);
    kvResult PlayUnsupported(const CMediaItem& item);
    int StopItem(const CMediaItem& item);
    virtual void StopChannels(uint32_t flags);
    // -1 no document or no channel for the type or another item on it; 1 playing; 0 stopped.
    int ChannelState(const CMediaItem& item);
    kvResult MuteBackground(int mute);
    int IsBackgroundMuted() const { return muted_; }
    // The view's timer: channels whose player has stopped are emptied.
    void OnTimer();
    LRESULT OnMciNotify(WPARAM flags, LPARAM device);

    // The content's own sounds (posted after new content is shown): 0 when opened, -1 when there
    // is none or its open failed; a foreground item marked O plays on the first visit only.
    int PlayContentBackground(const CMediaItem* item, const std::function<kvResult(CMediaItem&)>& open);
    int PlayContentForeground(const CMediaItem* item, const std::function<kvResult(CMediaItem&)>& open);

    const CMediaItem& BackgroundItem() const { return backgroundItem_; }
    const CMediaItem& WaveItem() const { return waveItem_; }
    const CMediaItem& SpeechItem() const { return speechItem_; }
    CMciPlayer& BackgroundPlayer() { return *background_; }
    CMciPlayer& WavePlayer() { return *wave_; }
    CVoxware& SpeechPlayer() { return *speech_; }

private:
    CMediaItem* ChannelItem(int type);
    std::string Resolved(const CMediaItem& item) const { return resolve ? resolve(item) : item.name; }
    void StopChannel(int type);

    int muted_ = 0;
    std::unique_ptr<CMciPlayer> background_;
    CMediaItem backgroundItem_;
    std::unique_ptr<CVoxware> speech_;
    CMediaItem speechItem_;
    std::unique_ptr<CMciPlayer> wave_;
    CMediaItem waveItem_;
};

}  // namespace kuvo::viewer
