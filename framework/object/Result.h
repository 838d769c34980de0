#pragma once
// Result codes returned by every interface operation of the component model.
#include <cstdint>

typedef int32_t kvResult;

namespace kuvo {

constexpr kvResult kOk = 0;
constexpr kvResult kNotCompleted = 1;  // cancelled through a progress callback
constexpr kvResult kFail = static_cast<kvResult>(0x80000000u);
constexpr kvResult kNoInterface = static_cast<kvResult>(0x80000001u);
constexpr kvResult kOutOfMemory = static_cast<kvResult>(0x80000002u);
constexpr kvResult kNullPointer = static_cast<kvResult>(0x80000003u);
constexpr kvResult kInvalidArg = static_cast<kvResult>(0x80000004u);
constexpr kvResult kSeekUnsupported = static_cast<kvResult>(0x80000005u);
constexpr kvResult kClassNotFound = static_cast<kvResult>(0x80000006u);
constexpr kvResult kCaughtException = static_cast<kvResult>(0x80000008u);
constexpr kvResult kKindMismatch = static_cast<kvResult>(0x80000009u);
constexpr kvResult kNotAvailable = static_cast<kvResult>(0x8000000Au);
constexpr kvResult kEndOfData = static_cast<kvResult>(0x80000010u);
constexpr kvResult kIOError = static_cast<kvResult>(0x80000012u);
constexpr kvResult kBadVersion = static_cast<kvResult>(0x80000014u);
constexpr kvResult kChecksumMismatch = static_cast<kvResult>(0x80000015u);

inline bool Failed(kvResult r) { return r < 0; }
inline bool Succeeded(kvResult r) { return r >= 0; }

// Four-character code: the first character is the most significant byte ('BGRA' = 0x42475241).
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

}  // namespace kuvo
