// The speech decompressor: checks the play block, reads a whole speech file (README.md), plays it
// through the wave device in parts and reports on the calling thread: the wave device's notices
// go to a message-only window of that thread, so the callback runs whenever the caller pumps its
// messages (the player's stop loop does).
#include "ToolVox.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kuvo::toolvox {
namespace {

constexpr UINT kStartMessage = WM_APP + 1;
constexpr char kWindowClass[] = "KuvoToolVoxPlay";
constexpr uint32_t kMaxDataBytes = 64u * 1024 * 1024;
constexpr int kPartsPerSecond = 10;

struct Speech {
    WAVEFORMATEX format = {};
    std::vector<uint8_t> data;
};

uint32_t ReadSpeech(const char* path, Speech& speech) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kPlayCannotOpen;
    uint8_t header[20];
    DWORD got = 0;
    uint32_t result = kPlayNotSpeech;
    if (ReadFile(file, header, sizeof(header), &got, nullptr) && got == sizeof(header) &&
        std::memcmp(header, "KVSP", 4) == 0) {
        uint16_t version, channels, bits;
        uint32_t rate, bytes;
        std::memcpy(&version, header + 4, 2);
        std::memcpy(&channels, header + 6, 2);
        std::memcpy(&rate, header + 8, 4);
        std::memcpy(&bits, header + 12, 2);
        std::memcpy(&bytes, header + 16, 4);
        const uint32_t align = uint32_t(channels) * (bits / 8u);
        const LARGE_INTEGER zero = {};
        LARGE_INTEGER size = zero;
        GetFileSizeEx(file, &size);
        if (version == 1 && (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate >= 4000 &&
            rate <= 48000 && bytes > 0 && bytes <= kMaxDataBytes && bytes % align == 0 &&
            uint64_t(size.QuadPart) >= 20ull + bytes) {
            try {
                speech.data.resize(bytes);
                if (ReadFile(file, speech.data.data(), bytes, &got, nullptr) && got == bytes) {
                    speech.format.wFormatTag = WAVE_FORMAT_PCM;
                    speech.format.nChannels = channels;
                    speech.format.nSamplesPerSec = rate;
                    speech.format.wBitsPerSample = bits;
                    speech.format.nBlockAlign = WORD(align);
                    speech.format.nAvgBytesPerSec = rate * align;
                    result = kPlayStarted;
                }
            } catch (const std::bad_alloc&) {
                result = kPlayNoMemory;
            }
        }
    }
    CloseHandle(file);
    return result;
}

// One play: the block it reports to, the device and the parts written to it. It lives as long as
// its window and is freed when the window goes.
struct Play {
    PlayBlock* block = nullptr;
    Callback callback = nullptr;
    HWND window = nullptr;
    HWAVEOUT device = nullptr;
    Speech speech;
    std::vector<WAVEHDR> parts;
    size_t partsDone = 0;
    bool finished = false;
    bool mute = false;  // the test mode "mute": 11, then never a callback again

    ~Play() {
        if (device) {
            waveOutReset(device);
            for (WAVEHDR& h : parts)
                if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device, &h, sizeof(h));
            waveOutClose(device);
        }
    }

    // Reports and ends the play; the block is not touched after the final report, which may
    // start the next play on it.
    void Finish(uint32_t code) {
        if (finished) return;
        finished = true;
        if (device) waveOutReset(device);
        callback(0, code, block);
        DestroyWindow(window);
    }
};

LRESULT CALLBACK PlayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* play = reinterpret_cast<Play*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
        case kStartMessage:
            if (play && !play->finished && play->callback(0, kMsgStarted, play->block) == 1)
                play->Finish(kMsgStopped);
            return 0;
        case MM_WOM_DONE:
            if (play && !play->finished && play->mute) {
                if (++play->partsDone >= play->parts.size()) {
                    play->finished = true;
                    DestroyWindow(window);
                }
                return 0;
            }
            if (play && !play->finished) {
                ++play->partsDone;
                if (play->partsDone >= play->parts.size())
                    play->Finish(kMsgEnd);
                else if (play->callback(0, kMsgProgress, play->block) == 1)
                    play->Finish(kMsgStopped);
            }
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            delete play;
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&PlayWindowProc), &module);
    return module;
}

uint32_t CheckBlock(const PlayBlock* b) {
    if (!b || b->size != sizeof(PlayBlock)) return kPlayBadSize;
    if (!b->user) return kPlayNoUser;
    if (b->mode != kPlayMode) return kPlayBadMode;
    if (!b->fileName) return kPlayNoFileName;
    if (b->bufferBytes != kBufferBytes) return kPlayBadBufferBytes;
    if (b->volume != 1.0f) return kPlayBadVolume;
    if (!b->callback) return kPlayNoCallback;
    if (b->format != kFormat) return kPlayBadFormat;
    return kPlayStarted;
}

uint32_t Start(PlayBlock* block) {
    const uint32_t check = CheckBlock(block);
    if (check != kPlayStarted) return check;
    // Read at every play from the process, so that a test may switch modes as it goes.
    char mode[16] = "";
    const DWORD modeLength = GetEnvironmentVariableA(kModeVariable, mode, sizeof(mode));
    if (modeLength < sizeof(mode) && std::strcmp(mode, "refuse") == 0) return kPlayRefused;
    if (modeLength < sizeof(mode) && std::strcmp(mode, "silent") == 0) return kPlayStarted;

    std::unique_ptr<Play> play(new (std::nothrow) Play);
    if (!play) return kPlayNoMemory;
    play->block = block;
    play->callback = block->callback;
    play->mute = modeLength < sizeof(mode) && std::strcmp(mode, "mute") == 0;
    const uint32_t read = ReadSpeech(block->fileName, play->speech);
    if (read != kPlayStarted) return read;

    const HINSTANCE module = ThisModule();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlayWindowProc;
    wc.hInstance = module;
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);  // fails harmlessly when registered before
    play->window =
        CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (!play->window) return kPlayNoMemory;
    if (waveOutOpen(&play->device, WAVE_MAPPER, &play->speech.format, DWORD_PTR(play->window), 0,
                    CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
        play->device = nullptr;
        DestroyWindow(play->window);
        return kPlayNoDevice;
    }
    // The window owns the play from here: every failure below ends through DestroyWindow.
    Play* p = play.release();
    SetWindowLongPtrA(p->window, GWLP_USERDATA, LONG_PTR(p));
    const size_t partBytes = std::max<size_t>(
        p->speech.format.nBlockAlign, p->speech.format.nAvgBytesPerSec / kPartsPerSecond /
                                          p->speech.format.nBlockAlign * p->speech.format.nBlockAlign);
    const size_t total = p->speech.data.size();
    p->parts.resize((total + partBytes - 1) / partBytes);
    for (size_t i = 0; i < p->parts.size(); ++i) {
        WAVEHDR& h = p->parts[i];
        h = {};
        h.lpData = reinterpret_cast<LPSTR>(p->speech.data.data() + i * partBytes);
        h.dwBufferLength = DWORD(std::min(partBytes, total - i * partBytes));
        if (waveOutPrepareHeader(p->device, &h, sizeof(h)) != MMSYSERR_NOERROR ||
            waveOutWrite(p->device, &h, sizeof(h)) != MMSYSERR_NOERROR) {
            p->finished = true;
            DestroyWindow(p->window);
            return kPlayNoDevice;
        }
    }
    PostMessageA(p->window, kStartMessage, 0, 0);
    return kPlayStarted;
}

}  // namespace
}  // namespace kuvo::toolvox

extern "C" uint32_t WINAPI dcmpToolVoxPlay(kuvo::toolvox::PlayBlock* block) {
    try {
        return kuvo::toolvox::Start(block);
    } catch (...) {
        return kuvo::toolvox::kPlayNoMemory;
    }
}
