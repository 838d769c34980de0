#pragma once
// Result codes returned by every interface operation of the component model.
#include <cstdint>

typedef int32_t kvResult;

namespace kuvo {

// Every result code of the system, each under one name. Comments elsewhere use these names.
constexpr kvResult kOk = 0;
constexpr kvResult kNotCompleted = 1;                           // cancelled through a progress callback
constexpr kvResult kFail = static_cast<kvResult>(0x80000000u);  // also an image object without an image
constexpr kvResult kNoInterface = static_cast<kvResult>(0x80000001u);
constexpr kvResult kOutOfMemory = static_cast<kvResult>(0x80000002u);
constexpr kvResult kNullPointer = static_cast<kvResult>(0x80000003u);
// An invalid argument, an unsupported configuration or a tag that is not registered.
constexpr kvResult kInvalidArg = static_cast<kvResult>(0x80000004u);
// A stream that cannot seek; also an operation a class does not offer (a dialog, raw data).
constexpr kvResult kSeekUnsupported = static_cast<kvResult>(0x80000005u);
constexpr kvResult kClassNotFound = static_cast<kvResult>(0x80000006u);
constexpr kvResult kCaughtException = static_cast<kvResult>(0x80000008u);  // logged at a boundary
constexpr kvResult kKindMismatch = static_cast<kvResult>(0x80000009u);
// The type is not installed (a component download may have been requested).
constexpr kvResult kNotAvailable = static_cast<kvResult>(0x8000000Au);
// The data so far ends here: a resumable reader is called again, unmoved, when more has arrived.
constexpr kvResult kMoreData = static_cast<kvResult>(0x80000010u);
// An intermediate pass of a progressive image is in the image: call again.
constexpr kvResult kProgressivePass = static_cast<kvResult>(0x80000011u);
constexpr kvResult kIOError = static_cast<kvResult>(0x80000012u);  // a read, write or seek failed
constexpr kvResult kUnsupportedVersion = static_cast<kvResult>(0x80000014u);
constexpr kvResult kChecksumMismatch = static_cast<kvResult>(0x80000015u);
// The viewer: a view asked to take its content while none is loaded.
constexpr kvResult kNoContent = static_cast<kvResult>(0x80000016u);
// The viewer's content readers: a media record names a file that is not there; a layout the
// reader refuses (the image read so far is kept).
constexpr kvResult kMediaNotFound = static_cast<kvResult>(0x80000017u);
constexpr kvResult kLayoutRefused = static_cast<kvResult>(0x80000018u);
// The viewer's sound players: the device is in use by another program (not an error for them).
constexpr kvResult kDeviceBusy = static_cast<kvResult>(0x80000019u);
constexpr kvResult kSealedAllocFailed = static_cast<kvResult>(0x80000020u);  // a sealed DIB block's image

// Windows' own codes (HRESULT values), which the panorama file's readers and codecs answer. Each
// has a twin above that other parts of the system answer for the same kind of failure.
constexpr kvResult kWinNotImplemented = static_cast<kvResult>(0x80004001u);  // a depth a decoder cannot give
constexpr kvResult kWinNullPointer = static_cast<kvResult>(0x80004003u);     // a stream or decoder is missing
// Wrong signature, no codec, decoder error.
constexpr kvResult kWinFail = static_cast<kvResult>(0x80004005u);
// Nothing to read (no main image), or an object not in a state for the request.
constexpr kvResult kWinUnexpected = static_cast<kvResult>(0x8000FFFFu);
constexpr kvResult kWinInvalidArg = static_cast<kvResult>(0x80070057u);  // an index outside its table
constexpr kvResult kWinOutOfMemory = static_cast<kvResult>(0x8007000Eu);

inline bool Failed(kvResult r) { return r < 0; }
inline bool Succeeded(kvResult r) { return r >= 0; }

// Four-character code: the first character is the most significant byte ('BGRA' = 0x42475241).
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

}  // namespace kuvo
