#pragma once
// The content header as the viewer reads it: the first 460 bytes of the distributable header of
// the native panorama file, in the file's own layout and with the file format's field names
// (bubble/BubbleFormat.h). What the viewer calls them:
//   projection = flat flag (1: flat content)       verticalFov = the field at 10 (default 180)
//   segmentCode = tiled (non-zero: tiled blocks)   radius = focal value in pixels
//   quality8 / quality16 / quality32 = format codes of the palette (8-bit; also the thumbnail),
//     the true-colour (16-bit) and the 32-bit image block
//   image8Size / image16Size / image32Size = palette, true-colour and 32-bit image block sizes
//   stacked = back hemisphere (stored below the front one)   mirrored = mirror flag
//   reserved42 = edit flag (0: protected)                    logo = idle-logo delay in seconds
//   autoPanType.. (364, 8 bytes) = extra values of the content information
//   auxSize = the skipped record block                       transition = information byte
//   startView = default pan, tilt, rotate, zoom              zoomMax, zoomMin, longitude,
//   imageWidth / imageHeight = full size of a tiled image      latitude = information values
// A longer header (the exporter's is 464 bytes with its extra data) is checked over its whole
// length and its further bytes are skipped; a shorter one gets the default tail.
#include <windows.h>

#include <cstdint>

#include "bubble/BubbleFormat.h"
#include "engine/Dib.h"
#include "mfc/File.h"

namespace kuvo::viewer {

constexpr uint32_t kContentHeaderSize = 460;

class ContentHeader : public BubbleHeaderFields {
public:
    ContentHeader() { Init(); }

    // All 460 bytes zero, then the defaults: signature 0x6273, header length 460, version 6,
    // vertical field 180, radius (focal) 1, logo delay 15, default zoom 0.5.
    void Init();
    static ContentHeader Defaults();
    // Checks a header at the stream's position: 0 (record filled, stream just after the header),
    // kMoreData (too few bytes yet; the stream is where it was), kIOError (read failure),
    // kWinFail (signature), kUnsupportedVersion (version outside 5 and 6), kChecksumMismatch (checksum, or a
    // header length below 8). The record changes only on success.
    kvResult Parse(CFile& stream);
    void CopyFrom(const ContentHeader& other);
    // Bytes of the whole content the header promises (summed in 64 bits).
    uint64_t GetExpectedSize() const;

    // The record's bytes (the first 460 of the file's header).
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};
static_assert(sizeof(ContentHeader) == sizeof(BubbleHeaderFields), "the header record adds no data");

// 0 when the file is panorama content (its header left in *header when given), the parser's code
// otherwise, kIOError when the file cannot be opened.
kvResult IsContentFile(const char* path, ContentHeader* header = nullptr);
// 1 when the thumbnail block of the file was decoded into destination (8 bits per pixel), else 0.
// keepFilePalette 0 decodes with the system palette instead of the file's.
int ReadContentThumbnail(CDib& destination, const char* path, int keepFilePalette);
// 1 with the file's palette (entries blue, green, red, 0) and its count; destination holds room for
// 256 entries (a header with more is refused). 0 on any failure.
int ReadContentPalette(RGBQUAD* destination, int* count, const char* path);
// The 256 entries of the system palette; 1.
int FillSystemPalette(RGBQUAD* destination);

}  // namespace kuvo::viewer
