#pragma once
// The engine's two sound players: an MCI player (WAVE files through "waveaudio", everything else
// through "sequencer", the end reported as MM_MCINOTIFY to a window) and the speech player over
// the speech decompressor mm32dcmp.dll, loaded by full path from the engine's own folder (then
// the system folder), never by bare name.
#include <windows.h>
// after windows.h, which it needs
#include <mmsystem.h>

#include <string>

#include "object/Result.h"
#include "toolvox/ToolVox.h"

namespace kuvo::viewer {

class CMciPlayer {
public:
    CMciPlayer() = default;
    virtual ~CMciPlayer();
    CMciPlayer(const CMciPlayer&) = delete;
    CMciPlayer& operator=(const CMciPlayer&) = delete;

    virtual int IsPlaying() const { return playing_; }
    virtual int IsOpen() const { return open_; }
    // Opens the file on the device its first 12 bytes call for: 0 or kWinFail.
    virtual kvResult Open(const std::string& file, HWND notify);
    virtual void Close();
    // Plays from the current position with an end notice: 0, kDeviceBusy or kWinFail (both
    // failures close the device).
    virtual kvResult Play(int loop);
    virtual kvResult Pause();
    virtual kvResult SeekToStart();
    virtual kvResult SeekToEnd();
    virtual DWORD GetLength();
    virtual DWORD GetPosition();
    virtual DWORD GetMode();
    virtual MCIDEVICEID GetDevice() const { return device_; }
    virtual int GetLoop() const { return loop_; }

    // "waveaudio" when bytes 8 to 11 of the file are "WAVE", else "sequencer".
    static const char* DeviceTypeOf(const std::string& file);

    int keep = 0;  // the item's C flag, kept for the owner

protected:
    DWORD Status(DWORD item);

    int open_ = 0;
    int playing_ = 0;
    MCIDEVICEID device_ = MCIDEVICEID(-1);
    HWND window_ = nullptr;
    int loop_ = 0;
};

class CVoxware {
public:
    // Loads the decompressor (engine folder, then system folder) and resolves its play function.
    CVoxware();
    // A player over a library of the caller's choosing (tests); null plays nothing.
    explicit CVoxware(const std::string& libraryPath);
    virtual ~CVoxware();
    CVoxware(const CVoxware&) = delete;
    CVoxware& operator=(const CVoxware&) = delete;

    // 0 (empty name, or the decompressor refused), 1 (no decompressor: nothing plays) or 2.
    virtual int play(const std::string& name, int loop);
    // Asks the decompressor to stop and pumps this thread's messages until its callback has
    // ended the play, at most stopWaitMs; a decompressor that never answers counts as ended.
    virtual void Stop();
    virtual int IsPlaying() const { return state_ != 0 ? 1 : 0; }
    void SetKeep(int keep) { keep_ = keep; }
    int GetKeep() const { return keep_; }
    bool HasDecompressor() const { return play_ != nullptr; }
    int State() const { return state_; }
    const std::string& LibraryPath() const { return libraryPath_; }
    int Abandoned() const { return abandoned_; }

    DWORD stopWaitMs = 2000;

    // The folder of the module that holds this code, with its trailing separator.
    static std::string EngineFolder();

private:
    static uint16_t WINAPI VoxCallback(uint32_t value, uint32_t code, toolvox::PlayBlock* block);
    void Load(const std::string& path);
    int StartPlay();

    toolvox::PlayBlock* block_ = nullptr;  // on the heap: a stop that gave up leaves it behind
    int abandoned_ = 0;                    // and then keeps the library loaded
    int state_ = 0;
    std::string fileName_;
    int loop_ = 0;
    int keep_ = 0;
    HMODULE library_ = nullptr;
    toolvox::PlayFunction play_ = nullptr;
    std::string libraryPath_;
};

}  // namespace kuvo::viewer
