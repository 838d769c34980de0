#pragma once
// The speech decompressor (mm32dcmp.dll): plays a speech file through the wave device and reports
// through a callback on the calling thread. One export, dcmpToolVoxPlay, and its play block.
#include <windows.h>

#include <cstdint>

namespace kuvo::toolvox {

struct PlayBlock;

// value (always 0 here), code (low 16 bits, Message below), the block that started the play.
// Answer 1 to stop playing, 0 to go on.
using Callback = uint16_t(WINAPI*)(uint32_t value, uint32_t code, PlayBlock* block);

// The play block as the player fills it before every play. Its 32-bit form is 126 bytes with
// the fields at 0, 4, 8, 12, 30, 62, 82 and 90; pointers take 8 bytes in the 64-bit form, where
// the fields keep their order and size holds sizeof(PlayBlock). The callback slot has room for a
// 64-bit pointer in both forms.
#pragma pack(push, 2)
struct PlayBlock {
    uint16_t size;  // sizeof(PlayBlock)
    uint16_t reserved0;
    void* user;            // the callback's user value, not null
    uint32_t mode;         // kPlayMode
    const char* fileName;  // the speech file, not null
    uint8_t reserved1[14];
    uint32_t bufferBytes;  // kBufferBytes
    uint8_t reserved2[28];
    float volume;  // 1.0
    uint8_t reserved3[16];
    union {
        Callback callback;  // not null
        uint8_t callbackSlot[8];
    };
    uint32_t format;  // kFormat
    uint8_t reserved4[32];
};
#pragma pack(pop)

#if !defined(_WIN64)
static_assert(sizeof(PlayBlock) == 126, "play block");
static_assert(offsetof(PlayBlock, user) == 4 && offsetof(PlayBlock, mode) == 8 &&
                  offsetof(PlayBlock, fileName) == 12 && offsetof(PlayBlock, bufferBytes) == 30 &&
                  offsetof(PlayBlock, volume) == 62 && offsetof(PlayBlock, callback) == 82 &&
                  offsetof(PlayBlock, format) == 90,
              "play block fields");
#endif

constexpr uint32_t kPlayMode = 0x10101;
constexpr uint32_t kBufferBytes = 1024;
constexpr uint32_t kFormat = 0x2000002;

// Callback codes.
enum Message : uint32_t {
    kMsgProgress = 2,  // a part of the file has played; answering 1 stops
    kMsgStopped = 14,  // stopped at the callback's request
    kMsgStarted = 11,  // the wave device plays
    kMsgEnd = 16,      // the end of the file has played
};

// Low 16 bits of dcmpToolVoxPlay's answer.
enum PlayResult : uint32_t {
    kPlayStarted = 0,
    kPlayBadSize = 1,
    kPlayNoUser = 2,
    kPlayBadMode = 3,
    kPlayNoFileName = 4,
    kPlayBadBufferBytes = 5,
    kPlayBadVolume = 6,
    kPlayNoCallback = 7,
    kPlayBadFormat = 8,
    kPlayCannotOpen = 9,
    kPlayNotSpeech = 10,
    kPlayNoDevice = 11,
    kPlayRefused = 12,  // the test mode "refuse"
    kPlayNoMemory = 13,
};

using PlayFunction = uint32_t(WINAPI*)(PlayBlock* block);

// The environment variable of the test modes: "refuse" answers kPlayRefused to every play;
// "silent" accepts every valid block and never plays or calls back; "mute" plays and reports the
// start, then never calls back again.
constexpr const char* kModeVariable = "KUVO_TOOLVOX_MODE";

}  // namespace kuvo::toolvox

extern "C" uint32_t WINAPI dcmpToolVoxPlay(kuvo::toolvox::PlayBlock* block);
