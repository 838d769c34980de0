/*
 * Reads and writes the image blocks of a bubble, resolving a numeric format code into a codec type
 * and a cipher kind, and keeps the table of tile positions. BubbleDecoder and BubbleEncoder take
 * that pair in Select, create the matching codec and pass Decode or Encode on to it. The DIB
 * decoders are resumable: while the stream is short they answer kMoreData and keep their step, so
 * the same object must be called again with the stream where it was left. They check the stored
 * header before allocating, and an unfinished image stays theirs to free.
 */
#include "bubble/BlockCodecs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bubble/Dib.h"
#include "bubble/JpegCodec.h"

namespace kuvo {

// Codes that are not listed split at 100: 50 gives kCodecNone, 150 gives kCodecUnrecognised. A
// code listed here may also need a case in KindOf, which otherwise answers 0 for it.
int CodecTypeOf(int c) {
    switch (c) {
        case 1:
        case 101:
        case 139:
        case 140:
            return kCodecDib;
        case 103:
        case 107:
        case 108:
        case 109:
        case 143:
        case 131:
        case 132:
        case 133:
        case 134:
        case 123:
        case 124:
        case 125:
        case 126:
        case 147:
            return kCodecJpegBaseline;
        case 119:
        case 120:
        case 121:
        case 122:
        case 141:
        case 142:
        case 135:
        case 136:
        case 137:
        case 138:
        case 144:
        case 127:
        case 128:
        case 129:
        case 130:
        case 145:
        case 146:
        case 148:
        case 149:
            return kCodecJpegProgressive;
        case 156:
        case 157:
        case 153:
        case 154:
            return kCodecSealedDib;
        default:
            return c < 100 ? kCodecNone : kCodecUnrecognised;
    }
}

// The kind only picks the key; the layout comes from CodecTypeOf. Codes 139 and 156 share kind 1,
// yet the first is a plain DIB block and the second a sealed one.
int KindOf(int c) {
    switch (c) {
        case 139:
        case 156:
            return 1;
        case 140:
        case 157:
            return 2;
        case 143:
        case 141:
        case 142:
        case 153:
            return 3;
        case 131:
        case 132:
        case 133:
        case 134:
        case 135:
        case 136:
        case 137:
        case 138:
        case 144:
            return 4;
        case 123:
        case 124:
        case 125:
        case 126:
        case 147:
        case 127:
        case 128:
        case 129:
        case 130:
        case 145:
        case 146:
        case 154:
            return 5;
        case 148:
        case 149:
            return 6;
        default:
            return 0;
    }
}

int BitsOfFormat(int pixelFormat) {
    switch (pixelFormat) {
        case 1:
            return 8;
        case 2:
            return 16;
        case 3:
            return 32;
        default:
            return 0;
    }
}

// Only the two DIB types can answer true. A DIB of depth 24 with pixel format 3 (32 bits) needs
// conversion, one of depth 8 with format 1 does not. An unknown format counts as 0 bits.
bool NeedsConversion(int formatCode, int depth, int pixelFormat) {
    int t = CodecTypeOf(formatCode);
    return (t == kCodecDib || t == kCodecSealedDib) && depth != BitsOfFormat(pixelFormat) && depth != 2;
}

int DisplayBitsPerPixel() {
    HDC dc = GetDC(nullptr);
    if (!dc) {
        return 0;
    }
    // Colour depth is bits per plane times planes, so 1 bit on 4 planes counts as 4. The
    // capabilities are read before the context is released.
    int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    int paletteSize = GetDeviceCaps(dc, SIZEPALETTE);
    int raster = GetDeviceCaps(dc, RASTERCAPS);
    ReleaseDC(nullptr, dc);
    switch (bits) {
        case 8:
            return 8;
        case 16:
            return 16;
        case 24:
        case 32:
            return 32;
        default:
            // Any other depth counts as 8 only on a palette device with 256 entries; 0 means no
            // usable depth, the same answer as when there is no screen context.
            return ((raster & RC_PALETTE) && paletteSize == 256) ? 8 : 0;
    }
}

// Asks for the length afresh on each call, so a stream that grows between two Decode calls shows
// its new bytes. A position beyond the end gives 0 instead of wrapping round to a huge unsigned
// number.
uint64_t BytesAvailable(CFile& stream) {
    uint64_t length = stream.GetLength();
    uint64_t position = stream.GetPosition();
    return length > position ? length - position : 0;
}

namespace {

// A kind is keyed when either word of its key is non-zero. Codecs store the answer in keyed_ and
// skip the cipher when it is false.
bool IsKeyed(int kind) {
    BlockKey k = KeyOfKind(kind);
    return Compare64(k.low, k.high, 0, 0) != 0;
}

BlockCipher CipherOf(int kind) {
    BlockKey k = KeyOfKind(kind);
    return BlockCipher(k.low, k.high);
}

// Colour-table entries of a block's DIB: the colours-used field when the image has more than 8
// bits per pixel or the field is set, else 2 to the power of the bits per pixel.
uint32_t BlockColours(const BITMAPINFOHEADER& h) {
    if (h.biBitCount > 8 || h.biClrUsed != 0) {
        return h.biClrUsed;
    }
    return 1u << h.biBitCount;
}

// Checks a stored DIB header before anything is allocated for it; 0 or the refusal code. The
// picture may not claim more than maxPixels, nor (when the block's length is known) more bytes
// than the block holds.
kvResult CheckStoredHeader(const BITMAPINFOHEADER& h, uint64_t maxPixels, int blockLength, uint64_t* total) {
    if (h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24) {
        return kWinFail;
    }
    // Widened to 64 bits before negating, because the most negative 32-bit height has no positive
    // 32-bit counterpart. A negative height is accepted, and only its size counts here.
    int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    uint32_t colours = BlockColours(h);
    if (h.biWidth <= 0 || height == 0 || colours > 256) {
        return kWinFail;
    }
    if (uint64_t(h.biWidth) * uint64_t(height) > maxPixels) {
        return kWinFail;
    }
    // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are
    // stored in 16. The pixel limit above has already bounded the product.
    uint64_t stride = (uint64_t(h.biBitCount) * uint64_t(h.biWidth) / 8 + 3) & ~uint64_t(3);
    uint64_t pixels = stride * uint64_t(height);
    if (pixels > kMaxDecodedImageBytes) {
        return kWinFail;
    }
    *total = 40 + uint64_t(colours) * 4 + pixels;
    // The total covers the DIB without the 14-byte file header. An 8-bit image of 100 by 10 with
    // no colours-used value needs 40 + 1024 + 1000 = 2064 bytes, so a block length of 2000 is
    // refused. A length of 0 or less means unknown and skips this test.
    if (blockLength > 0 && *total > uint64_t(blockLength)) {
        return kWinFail;
    }
    return kOk;
}

#pragma pack(push, 1)
// Packed because the sealed encoder writes the struct as one run of 14 bytes; with natural
// alignment the 32-bit size would move to offset 4 and shift everything after it.
struct FileHeader {
    uint16_t type;
    uint32_t size;
    uint16_t reserved1;
    uint16_t reserved2;
    uint32_t offset;
};
#pragma pack(pop)
static_assert(sizeof(FileHeader) == 14, "bitmap file header is 14 bytes");

// --- DIB with its headers in the clear (codec type 1) ------------------------------------------

// What the two DIB decoders share: the image being filled (the caller's once it is complete),
// the step reached and the byte counts of the block.
class DibDecoderBase : public BlockDecoder {
public:
    using BlockDecoder::BlockDecoder;

    // Drops an unfinished image and returns to the first step. The caller's slot is cleared if it
    // still points at that image, so it is not left with a freed pointer. The slot must therefore
    // outlive an unfinished decode, as the destructors come through here too.
    void Reset() override {
        if (image_) {
            if (out_ && *out_ == image_) {
                *out_ = nullptr;
            }
            std::free(image_);
            image_ = nullptr;
        }
        state_ = 0;
        done_ = 0;
    }

protected:
    // The stored header just read: checked, and the block's size taken from it.
    kvResult AcceptHeader(int blockLength) {
        uint64_t total = 0;
        kvResult r = CheckStoredHeader(header_, maxPixels_, blockLength, &total);
        if (r != kOk) {
            Reset();
            return r;
        }
        total_ = static_cast<size_t>(total);
        return kOk;
    }
    // The image that the rest of the block fills, its header already in place; handed to the
    // caller's slot at once. noMemory is what a failed allocation answers.
    kvResult StartImage(uint8_t** image, kvResult noMemory) {
        // Zero-filled, so a caller that looks at the image between two calls finds zeros where
        // pixels have not yet arrived. It comes from calloc, so whoever ends up owning it must
        // release it with free.
        image_ = static_cast<uint8_t*>(std::calloc(1, total_));
        if (!image_) {
            Reset();
            return noMemory;
        }
        std::memcpy(image_, &header_, 40);
        *image = image_;
        // The table size comes from the same BlockColours that CheckStoredHeader used for the
        // total, so header, table and pixels add up exactly to the allocation.
        colourBytes_ = BlockColours(header_) * 4;
        pixelBytes_ = total_ - 40 - colourBytes_;
        done_ = 0;
        return kOk;
    }

    // For failures after the image exists: the slot is emptied, the memory freed and the decoder
    // is ready to start a new block.
    kvResult Fail(uint8_t** image) {
        *image = nullptr;
        Reset();
        return kIOError;
    }

    // The next step to run: 0 idle, 1 file header, 2 DIB header, 3 allocation, 4 colour table, 5
    // pixels. It survives a kMoreData answer, which is how a later call resumes.
    int state_ = 0;
    BITMAPINFOHEADER header_{};
    // Owned by the decoder while non-null, even though the caller's slot already shows it.
    // Ownership passes to the caller when the last pixel byte is in.
    uint8_t* image_ = nullptr;
    uint8_t** out_ = nullptr;
    // done_ counts bytes within the current step, not within the whole block.
    size_t total_ = 0, colourBytes_ = 0, pixelBytes_ = 0, done_ = 0;
};

class BmpBlockDecoder : public DibDecoderBase {
public:
    using DibDecoderBase::DibDecoderBase;
    ~BmpBlockDecoder() override { Reset(); }

    // Each step falls through to the next as long as the stream holds enough bytes. Headers are
    // awaited whole, while table and pixels are taken in whatever portions have arrived. Only the
    // pixels go through the cipher; depth, palette and count are not used, since the block carries
    // its own header and colour table.
    kvResult Decode(uint8_t** image, CFile& stream, int, const RGBQUAD*, int, int sizeHint) override {
        out_ = image;
        if (state_ == 0) {
            state_ = 1;
        }
        if (state_ == 1) {
            // The wait comes before the seek because a CFile can be positioned beyond its end
            // without an error.
            if (BytesAvailable(stream) < 14) {
                return kMoreData;
            }
            stream.Seek(14, CFile::current);
            state_ = 2;
        }
        if (state_ == 2) {
            if (BytesAvailable(stream) < 40) {
                return kMoreData;
            }
            if (stream.Read(&header_, 40) != 40) {
                return kIOError;
            }
            // The size hint serves as the block's length, so a header claiming more than the block
            // holds is refused before the allocation.
            kvResult r = AcceptHeader(sizeHint);
            if (r != kOk) return r;
            state_ = 3;
        }
        if (state_ == 3) {
            kvResult r = StartImage(image, kWinFail);
            if (r != kOk) return r;
            state_ = 4;
        }
        try {
            if (state_ == 4) {
                size_t missing = colourBytes_ - done_;
                size_t n = static_cast<size_t>(std::min<uint64_t>(missing, BytesAvailable(stream)));
                if (n && stream.Read(image_ + 40 + done_, static_cast<unsigned>(n)) != n) {
                    return Fail(image);
                }
                done_ += n;
                if (done_ < colourBytes_) {
                    return kMoreData;
                }
                // The counter is used again for the pixels, so it must start from zero there.
                done_ = 0;
                state_ = 5;
            }
            if (state_ == 5) {
                uint8_t* pixels = image_ + 40 + colourBytes_;
                size_t missing = pixelBytes_ - done_;
                size_t n = static_cast<size_t>(std::min<uint64_t>(missing, BytesAvailable(stream)));
                // A keyed read is cut to whole cipher blocks, because DecipherBuffer would leave a
                // shorter tail enciphered. With 21 bytes available 16 are read, and the other 5
                // stay in the stream for the next call.
                if (keyed_) {
                    n &= ~size_t(7);
                }
                if (n && stream.Read(pixels + done_, static_cast<unsigned>(n)) != n) {
                    return Fail(image);
                }
                if (keyed_) {
                    cipher_.DecipherBuffer(pixels + done_, n);
                }
                done_ += n;
                if (done_ < pixelBytes_) {
                    return kMoreData;
                }
                // image_ is cleared before Reset, which would otherwise free the finished picture
                // and empty the caller's slot.
                state_ = 0;
                image_ = nullptr;  // the caller's now
                Reset();
                return kOk;
            }
        } catch (const CFileException&) {
            return Fail(image);
        }
        return kOk;
    }
};

// Writes the layout that BmpBlockDecoder reads: file header, DIB header and colour table in the
// clear, then the pixel rows, enciphered for a keyed kind. The quality argument has no effect.
class BmpBlockEncoder : public BlockEncoder {
public:
    using BlockEncoder::BlockEncoder;

    int Encode(CFile& stream, const uint8_t* dib, int) override {
        if (!dib) {
            return 0;
        }
        try {
            BITMAPINFOHEADER h;
            std::memcpy(&h, dib, 40);
            int stride = DibStride(h.biBitCount, h.biWidth);
            int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
            // A keyed block enciphers pairs of rows; an odd last row whose stride is not a whole
            // number of cipher blocks is padded with a zero row.
            bool extraRow = keyed_ && (rows & 1) && (stride % 8) != 0;
            // The padded height goes into a copy, since h must go on describing the source image.
            // The sign is kept: -5 rows become -6, and 5 become 6.
            BITMAPINFOHEADER blockHeader = h;
            if (extraRow) {
                blockHeader.biHeight += h.biHeight < 0 ? -1 : 1;
            }
            uint32_t colours = BlockColours(h);
            int blockRows = rows + (extraRow ? 1 : 0);
            // The offset is 14 + 40 bytes of headers plus the table. A 24-bit image 3 pixels wide
            // and 5 rows high has a stride of 12: in the clear its size is 60 + 54 = 114, keyed
            // with the extra row 72 + 54 = 126.
            FileHeader fh{0x4D42, uint32_t(stride) * uint32_t(blockRows) + colours * 4 + 54, 0, 0,
                          colours * 4 + 54};
            stream.Write(&fh.type, 2);
            stream.Write(&fh.size, 4);
            stream.Write(&fh.reserved1, 2);
            stream.Write(&fh.reserved2, 2);
            stream.Write(&fh.offset, 4);
            stream.Write(&blockHeader, 40);
            // The colour table as the image holds it (an image of 8 bits has 256 entries; a block
            // with fewer stored entries takes the first ones).
            const uint8_t* table = dib + 40;
            stream.Write(table, colours * 4);
            size_t tableBytes =
                size_t(h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0)) * 4;
            const uint8_t* pixels = dib + 40 + tableBytes;
            // Two rows of a stride that is a multiple of 4 always fill whole cipher blocks: a
            // stride of 12 gives 24 bytes, or three blocks. Copying also keeps the caller's image
            // unchanged, as the cipher works in place.
            std::vector<uint8_t> buffer(size_t(stride) * 2);
            int y = 0;
            for (; y + 1 < rows; y += 2) {
                std::memcpy(buffer.data(), pixels + size_t(y) * stride, buffer.size());
                if (keyed_) {
                    cipher_.EncipherBuffer(buffer.data(), buffer.size());
                }
                stream.Write(buffer.data(), static_cast<unsigned>(buffer.size()));
            }
            // With 5 rows the loop wrote 0 to 3 and left y at 4. The second half of the buffer is
            // zeroed so that the extra row does not carry enciphered bytes of the previous pair.
            if (rows & 1) {
                std::memcpy(buffer.data(), pixels + size_t(y) * stride, stride);
                std::memset(buffer.data() + stride, 0, stride);
                size_t n = extraRow ? buffer.size() : size_t(stride);
                if (keyed_) {
                    cipher_.EncipherBuffer(buffer.data(), n);
                }
                stream.Write(buffer.data(), static_cast<unsigned>(n));
            }
            return 1;
        } catch (const CException&) {
            return 0;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
};

// --- DIB enciphered as a whole (codec type 7) ---------------------------------------------------

class SealedBmpBlockDecoder : public DibDecoderBase {
public:
    using DibDecoderBase::DibDecoderBase;
    ~SealedBmpBlockDecoder() override { Reset(); }

    // Runs the same steps as BmpBlockDecoder, but for a keyed kind the headers and colour table
    // are enciphered as well. Fields do not start on cipher-block boundaries, so Enough and
    // AlignedRead widen each request to the blocks around it.
    kvResult Decode(uint8_t** image, CFile& stream, int, const RGBQUAD*, int, int sizeHint) override {
        out_ = image;
        try {
            if (state_ == 0) {
                // Cipher blocks are counted from the first byte of the image block, not from the
                // start of the stream, so this position is kept for all later calls.
                start_ = stream.GetPosition();
                state_ = 1;
            }
            if (state_ == 1) {
                if (!Enough(stream, 14)) {
                    return kMoreData;
                }
                stream.Seek(14, CFile::current);
                state_ = 2;
            }
            if (state_ == 2) {
                if (!Enough(stream, 40)) {
                    return kMoreData;
                }
                // Here the position is 14 bytes into the block, so 6 bytes of a cipher block lie
                // before the header. The read goes back to offset 8, takes 48 bytes, copies 40 of
                // them and leaves the stream at offset 54.
                if (AlignedRead(stream, &header_, 40) != 40) {
                    return kIOError;
                }
                kvResult r = AcceptHeader(sizeHint);
                if (r != kOk) return r;
                state_ = 3;
            }
            if (state_ == 3) {
                kvResult r = StartImage(image, kSealedAllocFailed);
                if (r != kOk) return r;
                state_ = 4;
            }
            if (state_ == 4) {
                // The table is awaited whole, unlike in BmpBlockDecoder, so no partial count is
                // kept for it.
                if (!Enough(stream, colourBytes_)) {
                    return kMoreData;
                }
                if (AlignedRead(stream, image_ + 40, colourBytes_) != int64_t(colourBytes_)) {
                    return kIOError;
                }
                state_ = 5;
            }
            if (state_ == 5) {
                uint8_t* pixels = image_ + 40 + colourBytes_;
                size_t missing = pixelBytes_ - done_;
                if (keyed_ && !Enough(stream, missing)) {
                    // The pixel rows are read in one piece once they have all arrived, so the
                    // reader is asked to come back rather than refused.
                    return kMoreData;
                }
                // In the clear this may deliver fewer bytes than asked; they are counted and the
                // rest is fetched on a later call. Keyed, it delivers all or -1.
                int64_t got = AlignedRead(stream, pixels + done_, missing);
                if (got < 0) {
                    return Fail(image);
                }
                done_ += size_t(got);
                if (done_ < pixelBytes_) {
                    return kMoreData;
                }
                state_ = 0;
                // Letting go of the image first keeps Reset from freeing what now belongs to the
                // caller.
                image_ = nullptr;
                Reset();
                return kOk;
            }
        } catch (const CFileException&) {
            return Fail(image);
        }
        return kOk;
    }

private:
    // Bytes needed at the current position to deliver len bytes.
    bool Enough(CFile& stream, size_t len) {
        uint64_t p = stream.GetPosition();
        uint64_t available = BytesAvailable(stream);
        if (!keyed_) {
            return available >= len;
        }
        // m is how far the position lies inside its cipher block. Those bytes are already behind
        // the position, so they count as present: for m = 6 and len = 40 the span is 48, and 42
        // available bytes are enough.
        uint64_t m = (p - start_) % 8;
        uint64_t span = (m + len + 7) / 8 * 8;
        return available + m >= span;
    }

    // Reads len bytes at the current position; keyed, through the whole cipher blocks that cover
    // them. -1 when the covering blocks are not all there.
    int64_t AlignedRead(CFile& stream, void* out, size_t len) {
        if (!keyed_) {
            return stream.Read(out, static_cast<unsigned>(len));
        }
        uint64_t p = stream.GetPosition();
        uint64_t m = (p - start_) % 8;
        size_t n = static_cast<size_t>((m + len + 7) / 8 * 8);
        if (BytesAvailable(stream) + m < n) {
            return -1;
        }
        std::vector<uint8_t> buffer(n);
        // Goes back to the start of the cipher block, since a block can only be deciphered whole.
        // Afterwards the position is set just past the requested bytes, not past the blocks read,
        // so the next field follows on.
        stream.Seek(-static_cast<int64_t>(m), CFile::current);
        if (stream.Read(buffer.data(), static_cast<unsigned>(n)) != n) {
            stream.Seek(static_cast<int64_t>(p), CFile::begin);
            return -1;
        }
        cipher_.DecipherBuffer(buffer.data(), n);
        std::memcpy(out, buffer.data() + m, len);
        stream.Seek(static_cast<int64_t>(p + len), CFile::begin);
        return static_cast<int64_t>(len);
    }

    uint64_t start_ = 0;
};

// Sends headers, colour table and pixels as one continuous byte run through a fixed buffer, so the
// cipher blocks ignore field and row boundaries. SealedBmpBlockDecoder relies on that grid.
class SealedBmpBlockEncoder : public BlockEncoder {
public:
    using BlockEncoder::BlockEncoder;

    int Encode(CFile& stream, const uint8_t* dib, int) override {
        if (!dib) {
            return 0;
        }
        try {
            BITMAPINFOHEADER h;
            std::memcpy(&h, dib, 40);
            int stride = DibStride(h.biBitCount, h.biWidth);
            int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
            uint32_t colours = BlockColours(h);
            size_t tableBytes =
                size_t(h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0)) * 4;
            FileHeader fh{0x4D42, uint32_t(stride) * uint32_t(rows) + colours * 4 + 54, 0, 0,
                          colours * 4 + 54};
            // Discards bytes that an earlier Encode may have left behind when a write failed.
            used_ = 0;
            Put(stream, &fh, 14);
            Put(stream, &h, 40);
            Put(stream, dib + 40, colours * 4);
            Put(stream, dib + 40 + tableBytes, size_t(stride) * rows);
            // Writes the last partly filled buffer; without it the end of the image would be
            // missing.
            Flush(stream);
            return 1;
        } catch (const CException&) {
            return 0;
        }
    }

private:
    // Copies as much as fits and flushes at each full buffer, so a piece may be longer than the
    // buffer or straddle two of them.
    void Put(CFile& stream, const void* data, size_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (count) {
            size_t n = std::min(count, sizeof(buffer_) - used_);
            std::memcpy(buffer_ + used_, p, n);
            used_ += n;
            p += n;
            count -= n;
            if (used_ == sizeof(buffer_)) {
                Flush(stream);
            }
        }
    }

    void Flush(CFile& stream) {
        if (used_ == 0) {
            return;
        }
        size_t n = used_;
        if (keyed_) {
            // Only the final flush can need padding, because a full buffer is already a multiple
            // of 8. A run of 114 bytes ends up as 120, while the size in the file header stays
            // 114.
            size_t padded = (n + 7) / 8 * 8;
            std::memset(buffer_ + n, 0, padded - n);
            n = padded;
            cipher_.EncipherBuffer(buffer_, n);
        }
        stream.Write(buffer_, static_cast<unsigned>(n));
        used_ = 0;
    }

    // The size must stay a multiple of 8: otherwise padding would be inserted in the middle of the
    // run and could pass the end of the array.
    uint8_t buffer_[2048];
    size_t used_ = 0;
};

}  // namespace

// The kind is fixed at construction; decoding a block of another kind takes a new decoder.
BlockDecoder::BlockDecoder(int kind) : keyed_(IsKeyed(kind)), cipher_(CipherOf(kind)) {}
BlockEncoder::BlockEncoder(int kind) : keyed_(IsKeyed(kind)), cipher_(CipherOf(kind)) {}

// Kept here as well as passed on, so the limit holds for the current decoder and for those that
// Select creates later.
void BubbleDecoder::SetMaxPixels(uint64_t pixels) {
    maxPixels_ = pixels;
    if (decoder_) decoder_->SetMaxPixels(pixels);
}

// Abandons any unfinished block first. An unknown codec type or a failed allocation leaves no
// decoder, which the caller learns from kWinFail on the next Decode.
void BubbleDecoder::Select(int codecType, int kind) {
    Release();
    try {
        switch (codecType) {
            case kCodecDib:
                decoder_.reset(new BmpBlockDecoder(kind));
                break;
            case kCodecJpegBaseline:
            case kCodecJpegProgressive:
                decoder_.reset(new BubbleJpegCodec(kind));
                break;
            case kCodecSealedDib:
                decoder_.reset(new SealedBmpBlockDecoder(kind));
                break;
            default:
                break;
        }
    } catch (const std::bad_alloc&) {
        decoder_.reset();
    }
    if (decoder_) decoder_->SetMaxPixels(maxPixels_);
}

// Turns file and memory exceptions from the codec into result codes. That includes the header
// reads of BmpBlockDecoder, which lie outside its own try block.
kvResult BubbleDecoder::Decode(uint8_t** image, CFile& stream, int depth, const RGBQUAD* palette, int count,
                               int sizeHint) {
    if (!decoder_) {
        return kWinFail;
    }
    try {
        return decoder_->Decode(image, stream, depth, palette, count, sizeHint);
    } catch (const CFileException&) {
        return kIOError;
    } catch (const CMemoryException&) {
        return kWinOutOfMemory;
    } catch (const std::bad_alloc&) {
        return kWinOutOfMemory;
    }
}

void BubbleDecoder::Release() {
    if (decoder_) {
        decoder_->Reset();
        decoder_.reset();
    }
}

void BubbleEncoder::Select(int codecType, int kind) {
    encoder_.reset();
    try {
        switch (codecType) {
            case kCodecDib:
                encoder_.reset(new BmpBlockEncoder(kind));
                break;
            case kCodecJpegBaseline:
                encoder_.reset(new JpegBlockEncoder(kind, false));
                break;
            case kCodecJpegProgressive:
                encoder_.reset(new JpegBlockEncoder(kind, true));
                break;
            case kCodecSealedDib:
                encoder_.reset(new SealedBmpBlockEncoder(kind));
                break;
            default:
                break;
        }
    } catch (const std::bad_alloc&) {
        encoder_.reset();
    }
}

// Returns 0 for every failure, whether no codec is selected or the codec throws.
int BubbleEncoder::Encode(CFile& stream, const uint8_t* packedDib, int quality) {
    if (!encoder_) {
        return 0;
    }
    try {
        return encoder_->Encode(stream, packedDib, quality);
    } catch (...) {
        return 0;
    }
}

// --- tile table --------------------------------------------------------------------------------

void TileTable::Free() {
    rows_ = columns_ = 0;
    positions_.clear();
    loaded_.clear();
}

// A size of zero or less is a valid empty table and answers 1; 0 is returned only when memory runs
// out. New entries have position 0 and are not loaded.
int TileTable::Build(int columns, int rows) {
    Free();
    if (columns <= 0 || rows <= 0) {
        return 1;
    }
    try {
        positions_.assign(size_t(rows) * size_t(columns), 0);
        loaded_.assign(positions_.size(), 0);
    } catch (const std::bad_alloc&) {
        Free();
        return 0;
    }
    rows_ = rows;
    columns_ = columns;
    return 1;
}

kvResult TileTable::Read(CFile& stream) {
    Free();
    try {
        uint32_t dims[2];
        if (stream.Read(dims, 8) != 8) {
            return kIOError;
        }
        // Multiplied in 64 bits so that two large 32-bit dimensions cannot wrap to a small count.
        // The stream holds rows first, then columns.
        uint64_t count = uint64_t(dims[0]) * dims[1];
        // Every entry must lie in the stream: a corrupt count is refused before allocating.
        if (count > BytesAvailable(stream) / 4 || count > 0x7FFFFFFF) {
            return kIOError;
        }
        positions_.resize(static_cast<size_t>(count));
        unsigned bytes = static_cast<unsigned>(count * 4);
        if (bytes && stream.Read(positions_.data(), bytes) != bytes) {
            Free();
            return kIOError;
        }
        loaded_.assign(positions_.size(), 0);
        rows_ = static_cast<int>(dims[0]);
        columns_ = static_cast<int>(dims[1]);
        // A table of 0 by 5 is stored as 0 by 0, so the dimensions agree with the empty vectors.
        if (count == 0) {
            rows_ = columns_ = 0;
        }
        return kOk;
    } catch (const CFileException&) {
        Free();
        return kIOError;
    } catch (const std::bad_alloc&) {
        Free();
        return kWinOutOfMemory;
    }
}

int TileTable::Write(CFile& stream) const {
    try {
        // Writes the stored values as they are, without subtracting base_, in the order Read
        // expects. The loaded flags are not saved; Read starts them all at 0.
        uint32_t dims[2] = {uint32_t(rows_), uint32_t(columns_)};
        stream.Write(dims, 8);
        if (!positions_.empty()) {
            stream.Write(positions_.data(), static_cast<unsigned>(positions_.size() * 4));
        }
        return 1;
    } catch (const CException&) {
        return 0;
    }
}

int64_t TileTable::Position(int index) const {
    if (index < 0 || index >= Count()) {
        return -1;
    }
    // The subtraction is done in signed 64 bits, so a stored value below base_ gives a negative
    // number instead of wrapping.
    return int64_t(positions_[size_t(index)]) - base_;
}

int64_t TileTable::Position(int column, int row) const {
    // Both coordinates are checked before they are combined: in a table 4 columns wide, column 5
    // of row 0 would otherwise pass as column 1 of row 1. Entries run row by row, so column 1 of
    // row 2 is index 9.
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
        return -1;
    }
    return Position(column + row * columns_);
}

// Takes the raw value, from which Position later subtracts base_. Coordinates outside the table
// are ignored.
void TileTable::SetPosition(int column, int row, uint32_t value) {
    if (column >= 0 && row >= 0 && column < columns_ && row < rows_) {
        positions_[size_t(column + row * columns_)] = value;
    }
}

void TileTable::MarkLoaded(int index) {
    if (index >= 0 && index < Count()) {
        loaded_[size_t(index)] = 1;
    }
}

int TileTable::IsLoaded(int index) const {
    return (index >= 0 && index < Count()) ? loaded_[size_t(index)] : 0;
}

int TileTable::IsLoaded(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
        return 0;
    }
    return IsLoaded(column + row * columns_);
}

// An empty table counts as fully loaded.
int TileTable::AllLoaded() const {
    for (uint8_t f : loaded_) {
        if (!f) {
            return 0;
        }
    }
    return 1;
}

}  // namespace kuvo
