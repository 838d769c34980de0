#pragma once
// What every image-format component shares: the limits on what it reads and decodes, the facts
// a file's header gives, and the table of operations by which one file format plugs into the
// common importer and exporter classes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "object/Result.h"

namespace kuvo {

class BgraRows;

// Nothing larger is read or decoded: a file of at most 1 GiB, an image of at most 65535 pixels a
// side and 2^28 pixels (1 GiB of 'BGRA' pixels). Headers that state more are refused with
// kOutOfMemory before any pixel memory is taken.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
constexpr int64_t kMaxImageSide = 65535;
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;
// Pages of a TIFF file and frames of a GIF file that a header walk looks at.
constexpr uint32_t kMaxImageCount = 4096;
// The preview fits a square of this side.
constexpr int32_t kPreviewSide = 128;

// 0 when an image of this size may be decoded; kFail for a side of 0 or less, kOutOfMemory
// for one above the limits.
kvResult CheckImageSize(int64_t width, int64_t height);

// What the header of a file says, read without decoding pixels.
struct ImageHeader {
    int32_t width = 0;  // of image 0 as the importer delivers it
    int32_t height = 0;
    uint32_t count = 1;        // images the importer delivers (the pages of a TIFF file)
    bool alpha = false;        // the file stores transparency
    uint16_t orientation = 0;  // the EXIF orientation tag (1 to 8), 0 when the file states none
    // GIF: the first frame's rectangle on the logical screen.
    int32_t frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
};

// One file format: its names, its file type and the codec operations. Decoders read the whole
// file from memory and deliver top-down 'BGRA' pixels (alpha 255 where the file stores none).
struct ImageFormat {
    const char* importerName;
    const char* exporterName;
    uint32_t fileType;  // 'jpg ', 'bmp ', 'tif ', 'png ', 'gif '
    // Checks the file's structure and fills the header; the result codes of the component.
    kvResult (*readHeader)(const uint8_t* data, size_t size, ImageHeader& header);
    kvResult (*decode)(const uint8_t* data, size_t size, const ImageHeader& header, uint32_t index,
                       BufferPixmap& out);
    // A picture that fits kPreviewSide; null: image 0 decoded and reduced.
    kvResult (*decodePreview)(const uint8_t* data, size_t size, const ImageHeader& header, BufferPixmap& out);
    // The images given to the exporter, in order, as a file; quality 1 to 100.
    kvResult (*encode)(const std::vector<BgraRows*>& images, int quality, std::vector<uint8_t>& out);
    // Whether the file takes every image given (pages, frames) or only the last.
    bool multiImage;
};

// A new top-down 'BGRA' pixmap of the size; false when the memory cannot be had.
bool CreateBgra(BufferPixmap& pixmap, int32_t width, int32_t height) noexcept;

// The picture scaled down (averaging the pixels of each target pixel's footprint) to fit a square
// of the side, its proportions kept and at least one pixel a side; copied when it fits already.
kvResult ReduceToFit(const BufferPixmap& source, int32_t side, BufferPixmap& out);

// Bounds-checked reads of a file held in memory.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size, bool bigEndian = false)
        : data_(data), size_(size), big_(bigEndian) {}
    void SetBigEndian(bool big) { big_ = big; }
    size_t Size() const { return size_; }
    const uint8_t* At(size_t offset) const { return data_ + offset; }
    // Whether count bytes from offset lie inside the data.
    bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    // The reads below expect Has() to hold.
    uint8_t U8(size_t offset) const { return data_[offset]; }
    uint16_t U16(size_t offset) const {
        const uint8_t* p = data_ + offset;
        return big_ ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
    }
    uint32_t U32(size_t offset) const {
        const uint8_t* p = data_ + offset;
        return big_
                   ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                   : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

private:
    const uint8_t* data_;
    size_t size_;
    bool big_;
};

}  // namespace kuvo
