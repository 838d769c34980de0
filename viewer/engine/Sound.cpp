/*
 * Plays sound files through MCI and speech files through a decompressor library loaded at run
 * time. On the MCI side, Open() picks the device and later calls command it by its id; a command
 * that fails closes the device, so the caller has to open it again. On the speech side, play()
 * hands the library a block that points back to the player, and VoxCallback() moves state_ between
 * 0 (idle) and 1 (playing). Stop() sets state_ to 2, which the callback's answer turns into a stop
 * request, and pumps messages until the state changes or the wait runs out.
 */
#include "engine/Sound.h"

#include <cstring>

namespace kuvo::viewer {

namespace {

constexpr DWORD kWaveOutputsInUse = 320;
constexpr DWORD kSequencerPortInUse = 337;
constexpr const char* kDecompressor = "mm32dcmp.dll";

}  // namespace

// ---------------------------------------------------------------- MCI

CMciPlayer::~CMciPlayer() { Close(); }

// The buffer starts zeroed, so a file that cannot be opened or has fewer than 12 bytes fails the
// comparison and comes out as "sequencer"; a bad path shows up only when Open() sends MCI_OPEN.
const char* CMciPlayer::DeviceTypeOf(const std::string& file) {
    char head[12] = {};
    HANDLE h = ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD read = 0;
        ::ReadFile(h, head, sizeof(head), &read, nullptr);
        ::CloseHandle(h);
    }
    return std::memcmp(head + 8, "WAVE", 4) == 0 ? "waveaudio" : "sequencer";
}

kvResult CMciPlayer::Open(const std::string& file, HWND notify) {
    // One object holds one device id, so an open device is closed before its id is replaced.
    if (open_) Close();
    MCI_OPEN_PARMSA parms{};
    parms.dwCallback = reinterpret_cast<DWORD_PTR>(notify);
    parms.lpstrDeviceType = DeviceTypeOf(file);
    parms.lpstrElementName = file.c_str();
    if (::mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT,
                          reinterpret_cast<DWORD_PTR>(&parms)) != 0)
        return kWinFail;
    device_ = parms.wDeviceID;
    open_ = 1;
    window_ = notify;
    return 0;
}

// Works in any state: the command is sent only for an open device, its result is ignored, and the
// fields except keep go back to their initial values.
void CMciPlayer::Close() {
    MCI_GENERIC_PARMS parms{};
    if (open_) ::mciSendCommandA(device_, MCI_CLOSE, 0, reinterpret_cast<DWORD_PTR>(&parms));
    open_ = 0;
    playing_ = 0;
    window_ = nullptr;
    loop_ = 0;
    device_ = MCIDEVICEID(-1);
}

kvResult CMciPlayer::Play(int loop) {
    MCI_PLAY_PARMS parms{};
    parms.dwCallback = reinterpret_cast<DWORD_PTR>(window_);
    // A closed player takes the same failure path as a refused command and ends as kWinFail.
    const MCIERROR error =
        open_ ? ::mciSendCommandA(device_, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&parms))
              : MCIERROR(MCIERR_INVALID_DEVICE_ID);
    if (error == 0) {
        // Pause() and Close() clear this flag; the end notice alone does not. The loop flag is
        // only stored for GetLoop(): nothing in this class starts the sound again.
        playing_ = 1;
        loop_ = loop;
        return 0;
    }
    // The error is held in a local, so the device can be closed before the busy errors are told
    // from the rest.
    Close();
    return (error == kWaveOutputsInUse || error == kSequencerPortInUse) ? kDeviceBusy : kWinFail;
}

kvResult CMciPlayer::Pause() {
    playing_ = 0;
    MCI_GENERIC_PARMS parms{};
    if (!open_ || ::mciSendCommandA(device_, MCI_PAUSE, 0, reinterpret_cast<DWORD_PTR>(&parms)) != 0) {
        Close();
        return kWinFail;
    }
    return 0;
}

kvResult CMciPlayer::SeekToStart() {
    MCI_SEEK_PARMS parms{};
    if (!open_ ||
        ::mciSendCommandA(device_, MCI_SEEK, MCI_SEEK_TO_START, reinterpret_cast<DWORD_PTR>(&parms)) != 0) {
        Close();
        return kWinFail;
    }
    return 0;
}

kvResult CMciPlayer::SeekToEnd() {
    // A playing device is paused first. If that fails, Pause() has already closed the device and
    // its result is passed on.
    if (playing_) {
        const kvResult r = Pause();
        if (r < 0) return r;
    }
    MCI_SEEK_PARMS parms{};
    if (!open_ ||
        ::mciSendCommandA(device_, MCI_SEEK, MCI_SEEK_TO_END, reinterpret_cast<DWORD_PTR>(&parms)) != 0) {
        Close();
        return kWinFail;
    }
    return 0;
}

// A failed query closes the device and gives 0, the same value a closed player gives, so the three
// getters below cannot tell a failure from a real 0.
DWORD CMciPlayer::Status(DWORD item) {
    if (!open_) return 0;
    MCI_STATUS_PARMS parms{};
    parms.dwItem = item;
    if (::mciSendCommandA(device_, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&parms)) != 0) {
        Close();
        return 0;
    }
    return DWORD(parms.dwReturn);
}

DWORD CMciPlayer::GetLength() { return Status(MCI_STATUS_LENGTH); }
DWORD CMciPlayer::GetPosition() { return Status(MCI_STATUS_POSITION); }
DWORD CMciPlayer::GetMode() { return Status(MCI_STATUS_MODE); }

// ---------------------------------------------------------------- speech

std::string CVoxware::EngineFolder() {
    // Looking the module up by an address inside it finds the one this code is linked into,
    // whether a DLL or the program. The reference count is left alone, so nothing has to be freed.
    HMODULE self = nullptr;
    ::GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&CVoxware::EngineFolder), &self);
    char path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameA(self, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, and it is dropped.
    std::string folder(path, n < MAX_PATH ? n : 0);
    const size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

CVoxware::CVoxware() {
    Load(EngineFolder() + kDecompressor);
    if (!library_) {
        char system[MAX_PATH] = {};
        const UINT n = ::GetSystemDirectoryA(system, MAX_PATH);
        if (n > 0 && n < MAX_PATH) Load(std::string(system) + "\\" + kDecompressor);
    }
}

CVoxware::CVoxware(const std::string& libraryPath) {
    if (!libraryPath.empty()) Load(libraryPath);
}

void CVoxware::Load(const std::string& path) {
    // A full path only: the search order of a bare name would take a library from the current
    // folder.
    HMODULE library = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) return;
    library_ = library;
    libraryPath_ = path;
    // A library without this export stays loaded with play_ null, and play() then answers 1.
    play_ = reinterpret_cast<toolvox::PlayFunction>(
        reinterpret_cast<void*>(::GetProcAddress(library, "dcmpToolVoxPlay")));
}

CVoxware::~CVoxware() {
    // Has to come first: during a play the callback writes to this object through the block's user
    // pointer.
    Stop();
    // A block the decompressor may still hold stays behind with its library; otherwise both go.
    delete block_;
    if (library_ && !abandoned_) ::FreeLibrary(library_);
}

int CVoxware::StartPlay() {
    if (!block_) block_ = new toolvox::PlayBlock;
    // A loop restart comes through here with the same block, so what the previous play left in it
    // is wiped.
    std::memset(block_, 0, sizeof(*block_));
    block_->size = sizeof(toolvox::PlayBlock);
    block_->user = this;
    block_->mode = toolvox::kPlayMode;
    block_->fileName = fileName_.c_str();
    block_->bufferBytes = toolvox::kBufferBytes;
    block_->volume = 1.0f;
    block_->callback = &CVoxware::VoxCallback;
    block_->format = toolvox::kFormat;
    return (play_(block_) & 0xFFFF) == 0 ? 1 : 0;
}

int CVoxware::play(const std::string& name, int loop) {
    // Stop() also clears keep_, so SetKeep() has to follow play(), not precede it.
    Stop();
    fileName_ = name;
    loop_ = loop;
    if (name.empty()) return 0;
    if (!library_ || !play_) return 1;
    if (!StartPlay()) {
        state_ = 0;
        return 0;
    }
    return 2;
}

void CVoxware::Stop() {
    // Name and loop flag are cleared before the wait, so that code 16 arriving meanwhile does not
    // restart a looped play.
    fileName_.clear();
    loop_ = 0;
    keep_ = 0;
    if (!library_ || state_ == 0) return;
    state_ = 2;
    const DWORD start = ::GetTickCount();
    while (state_ == 2) {
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFF00 to 0x100 is
        // 0x200, or 512 ms.
        const DWORD waited = ::GetTickCount() - start;
        if (waited >= stopWaitMs) break;
        MSG msg;
        if (::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(int(msg.wParam));  // for the loop that owns it
                // state_ is still 2 here, so the play is given up below without waiting out the
                // time.
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, stopWaitMs - waited, QS_ALLINPUT);
        }
    }
    if (state_ == 2) {
        // The decompressor did not answer in time: the play counts as ended. Its block stays
        // allocated for it, without a player, so that a late callback is told to stop.
        block_->user = nullptr;
        // With block_ null, the next StartPlay() allocates a fresh block.
        block_ = nullptr;
        abandoned_ = 1;
        state_ = 0;
    }
}

uint16_t WINAPI CVoxware::VoxCallback(uint32_t, uint32_t code, toolvox::PlayBlock* block) {
    CVoxware* self = block ? static_cast<CVoxware*>(block->user) : nullptr;
    if (!self) return 1;
    switch (code & 0xFFFF) {
        case 10:
        case 12:
        case 14:
            self->state_ = 0;
            break;
        case 11:
        case 13:
        case 15:
            self->state_ = 1;
            break;
        case 16:
            self->state_ = 0;
            // The restart runs inside the callback and reuses block_; the answer is 1 whether or
            // not it succeeds.
            if (self->loop_ && !self->fileName_.empty()) {
                if (self->StartPlay()) self->state_ = 1;
                return 1;
            }
            break;
        default:
            break;
    }
    // A code that leaves the state alone is answered with 1 while state_ is 2, which is how Stop()
    // reaches the decompressor.
    return (self->state_ == 0 || self->state_ == 2) ? 1 : 0;
}

}  // namespace kuvo::viewer
