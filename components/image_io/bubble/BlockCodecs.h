#pragma once
// Image blocks of the bubble file: the format code of each picture names its codec (a Windows
// bitmap file image, the same wholly enciphered, a baseline or a progressive JPEG stream) and
// the kind whose key enciphers it. Decoders are resumable: they answer kMoreData until the
// block's bytes have arrived, and the JPEG decoder shows intermediate pictures (kProgressivePass).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bubble/BlockCipher.h"
#include "bubble/BubbleFormat.h"
#include "mfc/File.h"

namespace kuvo {

// Largest pixel block a decoder allocates from a header it read (far above any panorama the
// suite writes); a larger header is refused instead of attempting the allocation.
constexpr uint64_t kMaxDecodedImageBytes = 512ull * 1024 * 1024;
// Largest picture a block may claim: 8192 x 8192 pixels, twice the largest sphere the suite
// writes. The JPEG library's own working memory for such a picture stays below kMaxJpegMemory.
constexpr uint64_t kMaxDecodedPixels = 8192ull * 8192;
constexpr long kMaxJpegMemory = 1024L * 1024 * 1024;
// A progressive JPEG stream with more scans than this is damaged or hostile (the suite's encoder
// writes ten; each scan costs a pass over the whole picture).
constexpr int kMaxJpegScans = 100;
// The stored thumbnail is 128 x 128; a block claiming more than this is not a thumbnail.
constexpr uint64_t kMaxThumbnailPixels = 512ull * 512;

enum CodecType {
    kCodecUnrecognised = 0,
    kCodecDib = 1,
    kCodecJpegBaseline = 2,
    kCodecJpegProgressive = 3,
    kCodecNone = 4,
    kCodecSealedDib = 7,
};

int CodecTypeOf(int formatCode);
int KindOf(int formatCode);
// 8, 16 or 32 for the image pixel format codes 1, 2, 3; else 0.
int BitsOfFormat(int pixelFormat);
// A DIB block written for a depth other than the image's own needs the image converted first.
bool NeedsConversion(int formatCode, int depth, int pixelFormat);
// The display's bits per pixel as the decoders use it: 8, 16 or 32 (0 when unknown).
int DisplayBitsPerPixel();

// Stream helpers of the codecs.
uint64_t BytesAvailable(CFile& stream);

class BlockDecoder {
public:
    BlockDecoder(int kind);
    virtual ~BlockDecoder() = default;
    // image: the caller's packed-DIB pointer, filled in place as the block arrives.
    virtual kvResult Decode(uint8_t** image, CFile& stream, int depth, const RGBQUAD* palette, int count,
                            int sizeHint) = 0;
    virtual void Reset() = 0;
    // The largest picture (width x height) this decoder accepts from a block's header; a block
    // claiming more is refused before anything is allocated for it.
    void SetMaxPixels(uint64_t pixels) { maxPixels_ = pixels; }

protected:
    bool keyed_;
    BlockCipher cipher_;
    uint64_t maxPixels_ = kMaxDecodedPixels;
};

class BlockEncoder {
public:
    BlockEncoder(int kind);
    virtual ~BlockEncoder() = default;
    // 1 when the block was written, 0 otherwise.
    virtual int Encode(CFile& stream, const uint8_t* packedDib, int quality) = 0;
    virtual void Finish() {}

protected:
    bool keyed_;
    BlockCipher cipher_;
};

class BubbleDecoder {
public:
    BubbleDecoder() = default;
    BubbleDecoder(int codecType, int kind) { Select(codecType, kind); }
    void Select(int codecType, int kind);
    kvResult Decode(uint8_t** image, CFile& stream, int depth, const RGBQUAD* palette, int count,
                    int sizeHint);
    void Release();
    bool IsEmpty() const { return !decoder_; }
    // Kept across Select: the bound every decoder selected from now on applies.
    void SetMaxPixels(uint64_t pixels);

private:
    std::unique_ptr<BlockDecoder> decoder_;
    uint64_t maxPixels_ = kMaxDecodedPixels;
};

class BubbleEncoder {
public:
    BubbleEncoder() = default;
    BubbleEncoder(int codecType, int kind) { Select(codecType, kind); }
    void Select(int codecType, int kind);
    int Encode(CFile& stream, const uint8_t* packedDib, int quality);

private:
    std::unique_ptr<BlockEncoder> encoder_;
};

// The tile table of a segmented image section: rows, columns and the file position of every
// tile's block, with a loaded flag per tile kept in memory.
class TileTable {
public:
    int Build(int columns, int rows);
    kvResult Read(CFile& stream);
    int Write(CFile& stream) const;
    int64_t Position(int index) const;
    int64_t Position(int column, int row) const;
    void SetPosition(int column, int row, uint32_t value);
    void MarkLoaded(int index);
    int IsLoaded(int index) const;
    int IsLoaded(int column, int row) const;
    int AllLoaded() const;
    void SetBase(int64_t base) { base_ = base; }
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    int Count() const { return rows_ * columns_; }
    void Free();

private:
    int rows_ = 0;
    int columns_ = 0;
    std::vector<uint32_t> positions_;
    std::vector<uint8_t> loaded_;
    int64_t base_ = 0;
};

}  // namespace kuvo
