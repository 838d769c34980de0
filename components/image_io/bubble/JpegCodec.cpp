/*
 * Decodes JPEG blocks that arrive piecemeal from a stream into packed DIBs, encodes 24-bit DIBs as
 * JPEG blocks, and reduces true-colour images to 8 bits with the JPEG library's own quantiser.
 * Decoding is resumable: Decode arms the error jump and calls Run, which keeps its step in State,
 * while the source callbacks feed the library from the stream and decipher keyed blocks. When
 * input runs short the library suspends, and the next Decode repeats the step that stopped.
 * Encoding runs in one go, through a destination that enciphers keyed data a buffer at a time.
 * Library errors return through setjmp in all three, after which the library object is destroyed.
 */
#include "bubble/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "basic/graphic/JpegErrors.h"
#include "bubble/Dib.h"

namespace kuvo {

namespace {

// Errors end the codec's call with a result code (nothing is shown or logged).
using ErrorManager = JpegErrors;

// Keeps an allocation failure inside the library distinguishable from bad data; the callbacks' own
// failures carry their result code through FailJpeg instead.
kvResult CodeOfError(int message) { return message == JERR_OUT_OF_MEMORY ? kWinOutOfMemory : kWinFail; }

void InitErrors(ErrorManager& e) { InitJpegErrors(e, CodeOfError); }

}  // namespace

// --- decoder -----------------------------------------------------------------------------------

struct JpegBlockSource {
    // Has to stay the first member: the library hands the callbacks a pointer to this record, and
    // they cast it back to the whole struct.
    jpeg_source_mgr pub;
    std::vector<uint8_t>* buffer;
    CFile* stream;
    bool keyed;
    const BlockCipher* cipher;
    long pending;   // bytes still to skip
    bool appended;  // bytes were added behind uncommitted ones: call the library again
};

// Everything that must survive between two calls of Decode. The step values are 0 not started, 1
// create the decompressor, 2 read the header, 3 allocate the image, 5 take in data, 6 prepare a
// pass, 7 read rows, 8 end the pass, 9 finish.
struct BubbleJpegCodec::State {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    JpegBlockSource src;
    std::vector<uint8_t> buffer;
    bool created = false;
    int step = 0;
    int outBits = 0;  // 8, 16 or 24
    // Borrowed from the caller, not copied: its entries are read in steps 2 and 3, possibly
    // several calls after the first, so they must stay valid until the image is allocated.
    const RGBQUAD* palette = nullptr;
    int count = 0;
    uint8_t* image = nullptr;
    uint8_t** out = nullptr;
    // True once the caller has the image pointer. Reset then leaves the memory alone, though later
    // passes still write into it.
    bool handed = false;
    int stride = 0;
    int row = 0;  // row of the pixel memory the next scanline goes to
    int rowsRead = 0;
    // Lives in the library's image pool, so it goes when the decompressor is destroyed and is not
    // freed separately.
    JSAMPARRAY workRow = nullptr;
};

namespace {

// Nothing to do here: Run sets up the empty source itself, and the stream belongs to the caller.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Reads what the stream has brought since. The library reloads its position from the source only
// from its last committed point, so while it still holds bytes it has not committed, the new bytes
// are put after them and the library is suspended: it then resumes from that point with the old
// and the new bytes in order (the codec calls it again at once). Keyed blocks are read and
// deciphered in whole 8-byte blocks counted from the block's first byte.
jpeg_boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegBlockSource*>(cinfo->src);
    uint8_t* buffer = src->buffer->data();
    size_t size = src->buffer->size();
    kvResult failure = kOk;
    jpeg_boolean ready = FALSE;
    try {
        // These are the uncommitted bytes. Moving them to the front frees the rest of the buffer
        // for new data; the two ranges may overlap, hence memmove.
        size_t keep = src->pub.bytes_in_buffer;
        if (keep && src->pub.next_input_byte != buffer) {
            std::memmove(buffer, src->pub.next_input_byte, keep);
        }
        src->pub.next_input_byte = buffer;
        for (;;) {
            uint64_t a = BytesAvailable(*src->stream);
            // A keyed stream needs a whole 8-byte block before anything can be deciphered, so 7
            // bytes or fewer wait for a later call.
            if (a == 0 || (src->keyed && a <= 7)) {
                break;
            }
            size_t n = static_cast<size_t>(std::min<uint64_t>(a, size - keep));
            if (src->keyed) {
                // Rounds down to whole blocks: with 21 bytes available, 16 are read and 5 stay in
                // the stream.
                n &= ~size_t(7);
            }
            // No room is left behind the uncommitted bytes. Neither ready nor appended gets set,
            // so Decode returns kMoreData instead of looping.
            if (n == 0) {
                break;
            }
            unsigned got = src->stream->Read(buffer + keep, static_cast<unsigned>(n));
            if (got != n) {
                failure = kIOError;
                break;
            }
            if (src->keyed) {
                src->cipher->DecipherBuffer(buffer + keep, n);
            }
            // Finishes a skip that went past the buffer. With 100 bytes pending and reads of 64,
            // the first read is dropped whole and leaves 36; the second drops 36 and keeps its
            // last 28. Deciphering comes first because the cipher needs the complete blocks,
            // including the part thrown away.
            if (src->pending > 0) {
                if (static_cast<size_t>(src->pending) >= n) {
                    src->pending -= static_cast<long>(n);
                    continue;  // all of it skipped; read on while the stream has more
                }
                std::memmove(buffer + keep, buffer + keep + src->pending, n - src->pending);
                n -= static_cast<size_t>(src->pending);
                src->pending = 0;
            }
            // With nothing held back the library can go straight on with the new bytes; otherwise
            // it must suspend and start again from its committed point.
            if (keep == 0) {
                ready = TRUE;
            } else {
                src->appended = true;
            }
            keep += n;
            break;
        }
        src->pub.bytes_in_buffer = keep;
    } catch (const CFileException&) {
        failure = kIOError;
    } catch (...) {
        failure = kWinFail;
    }
    // The failure is carried out of the handlers in a variable and raised here, so no exception is
    // still being handled when control leaves through the library.
    if (failure != kOk) {
        FailJpeg(reinterpret_cast<j_common_ptr>(cinfo), failure);
    }
    return ready;
}

// Skips within the buffer where it can and leaves the rest to FillInput: a skip of 25 with 10
// bytes buffered empties the buffer and leaves 15 pending. A count of zero or less does nothing.
void SkipInput(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegBlockSource*>(cinfo->src);
    if (count <= 0) {
        return;
    }
    if (static_cast<size_t>(count) > src->pub.bytes_in_buffer) {
        src->pending += count - static_cast<long>(src->pub.bytes_in_buffer);
        src->pub.next_input_byte += src->pub.bytes_in_buffer;
        src->pub.bytes_in_buffer = 0;
    } else {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= static_cast<size_t>(count);
    }
}

// Translates a requested depth into the depth decoded. 2 means the display's depth, and 32 yields
// 24-bit pixels because the decoder produces three bytes per pixel; other values give 0, which
// Decode answers with kWinNotImplemented.
int Depth(int requested) {
    if (requested == 2) {
        int display = DisplayBitsPerPixel();
        requested = display;
    }
    switch (requested) {
        case 8:
            return 8;
        case 16:
            return 16;
        case 32:
            return 24;
        default:
            return 0;
    }
}

}  // namespace

BubbleJpegCodec::BubbleJpegCodec(int kind) : BlockDecoder(kind), s_(new State) {
    std::minstd_rand random(static_cast<unsigned>(std::time(nullptr)));
    std::uniform_int_distribution<int> value(0, 32767);
    // Fills the pattern with offsets from -16 to 16, which the 16-bit output uses for dithering.
    // The seed is the time in seconds, so the low-order noise of 16-bit images differs between
    // runs.
    for (int& d : dither_) {
        d = static_cast<int>(value(random) * (1.0 / 32767) * 32 - 16);
    }
}

BubbleJpegCodec::~BubbleJpegCodec() { Reset(); }

// Returns the codec to step 0, ready for another block. Image memory that was not handed out is
// freed; memory that was handed out is merely forgotten, so a caller of Reset must set handed
// first if the image is to survive.
void BubbleJpegCodec::Reset() {
    State& s = *s_;
    if (s.created) {
        jpeg_destroy_decompress(&s.cinfo);
        s.created = false;
    }
    if (s.image && !s.handed) {
        if (s.out && *s.out == s.image) {
            *s.out = nullptr;
        }
        std::free(s.image);
    }
    s.image = nullptr;
    s.handed = false;
    s.step = 0;
    s.workRow = nullptr;
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(s.buffer);
}

// Call repeatedly with the same block until it returns something other than kMoreData or
// kProgressivePass. Depth, palette and count are looked at only on the first call of a block; the
// stream and the image pointer are taken afresh each time.
kvResult BubbleJpegCodec::Decode(uint8_t** image, CFile& stream, int depth, const RGBQUAD* palette, int count,
                                 int) {
    State& s = *s_;
    s.out = image;
    if (s.step == 0) {
        s.outBits = Depth(depth);
        if (s.outBits == 0) {
            return kWinNotImplemented;
        }
        s.palette = s.outBits == 8 ? palette : nullptr;
        // Without a palette the library picks up to 256 colours itself. The limit of 256 matches
        // the 1024-byte colour table reserved in step 3.
        s.count = s.outBits == 8 ? (palette ? count : 256) : 0;
        if (s.outBits == 8 && (s.count < 1 || s.count > 256)) {
            return kInvalidArg;
        }
        s.step = 1;
    }
    kvResult r = kOk;
    bool thrown = false;
    try {
        s.src.stream = &stream;
        // Armed again on every call, because a jump buffer is valid only while the function that
        // filled it is still running.
        if (setjmp(s.err.jump)) {
            r = s.err.code;
            thrown = true;
        } else {
            // FillInput may have added bytes and still suspended the library. Running again
            // consumes them; the loop ends when a run suspends with nothing new appended.
            do {
                s.src.appended = false;
                r = Run();
            } while (r == kMoreData && s.src.appended);
        }
    } catch (const CFileException&) {
        r = kIOError;
        thrown = true;
    } catch (const CMemoryException&) {
        r = kWinOutOfMemory;
        thrown = true;
    } catch (const std::bad_alloc&) {
        r = kWinOutOfMemory;
        thrown = true;
    }
    if (thrown) {
        // The block ends here; whatever was decoded is the caller's.
        if (s.image) {
            *image = s.image;
            // Has to precede Reset, which would otherwise free the partly decoded image just given
            // to the caller.
            s.handed = true;
        }
        Reset();
    }
    return r;
}

// Falls through the steps from the stored one. Each kMoreData return leaves step unchanged, so the
// next call repeats the library call that suspended; step moves on only after that call succeeds.
kvResult BubbleJpegCodec::Run() {
    State& s = *s_;
    jpeg_decompress_struct& c = s.cinfo;
    if (s.step == 1) {
        s.buffer.resize(kInputBufferSize);
        InitErrors(s.err);
        // The error manager has to be in place before the decompressor is created, since creation
        // itself can already report an error.
        c.err = &s.err.pub;
        jpeg_create_decompress(&c);
        s.created = true;
        s.src.pub.init_source = InitSource;
        s.src.pub.fill_input_buffer = FillInput;
        s.src.pub.skip_input_data = SkipInput;
        s.src.pub.resync_to_restart = jpeg_resync_to_restart;
        s.src.pub.term_source = TermSource;
        s.src.pub.next_input_byte = s.buffer.data();
        // An empty source makes the library's first read go to FillInput.
        s.src.pub.bytes_in_buffer = 0;
        s.src.buffer = &s.buffer;
        s.src.keyed = keyed_;
        s.src.cipher = &cipher_;
        s.src.pending = 0;
        s.src.appended = false;
        c.src = &s.src.pub;
        s.step = 2;
    }
    if (s.step == 2) {
        if (jpeg_read_header(&c, TRUE) == JPEG_SUSPENDED) {
            return kMoreData;
        }
        // The frame's size is checked before the library allocates anything for it, and its
        // working memory is bounded (a request beyond it fails the block instead of growing).
        if (uint64_t(c.image_width) * uint64_t(c.image_height) > maxPixels_) {
            Reset();
            return kWinFail;
        }
        c.mem->max_memory_to_use = kMaxJpegMemory;
        // Allows output passes while later scans are still arriving, which steps 5 to 8 rely on.
        // These settings belong between reading the header, which resets them to defaults, and
        // starting the decompressor, which acts on them.
        c.buffered_image = TRUE;
        c.dct_method = JDCT_IFAST;
        c.do_fancy_upsampling = FALSE;
        // Blue first is the byte order of DIB pixels, so 24-bit rows can be decoded straight into
        // the image.
        c.out_color_space = JCS_EXT_BGR;
        if (s.outBits == 8) {
            c.quantize_colors = TRUE;
            c.desired_number_of_colors = s.count;
            if (s.palette) {
                // The library wants one row per component rather than one record per colour. The
                // rows follow the output order blue, green, red and come from its image pool, so
                // they are released with the decompressor.
                JSAMPARRAY map = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                                        static_cast<JDIMENSION>(s.count), 3);
                for (int i = 0; i < s.count; ++i) {
                    map[0][i] = s.palette[i].rgbBlue;
                    map[1][i] = s.palette[i].rgbGreen;
                    map[2][i] = s.palette[i].rgbRed;
                }
                c.colormap = map;
                c.actual_number_of_colors = s.count;
            }
        }
        s.step = 3;
    }
    if (s.step == 3) {
        if (!jpeg_start_decompress(&c)) {
            return kMoreData;
        }
        int width = static_cast<int>(c.output_width);
        int height = static_cast<int>(c.output_height);
        s.stride = DibStride(s.outBits, width);
        // The 8-bit table is reserved at its full 256 entries even for fewer colours: a 100 x 50
        // image takes 40 + 1024 + 5000 = 6064 bytes. Step 7 depends on this fixed offset to the
        // pixels.
        size_t table = s.outBits == 8 ? 1024 : 0;
        uint64_t bytes = uint64_t(s.stride) * uint64_t(height);
        if (width <= 0 || height <= 0 || bytes > kMaxDecodedImageBytes) {
            Reset();
            return kWinFail;
        }
        // Zeroed memory matters because an error can hand the image over before all rows are
        // decoded; the missing rows then read as zeros.
        s.image = static_cast<uint8_t*>(std::calloc(1, 40 + table + static_cast<size_t>(bytes)));
        if (!s.image) {
            Reset();
            return kWinFail;
        }
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        // A positive height means bottom-up rows, which is why step 6 starts at the last row in
        // memory.
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(s.outBits);
        h.biCompression = BI_RGB;
        h.biClrUsed = (s.outBits == 8 && s.palette && s.count == 256) ? 256 : 0;
        std::memcpy(s.image, &h, 40);
        if (s.outBits == 8 && s.palette) {
            std::memcpy(s.image + 40, s.palette, size_t(s.count) * 4);
        }
        s.step = 5;
    }
    for (;;) {
        if (s.step == 5) {
            int r;
            // Takes in everything available before showing anything, so scans that arrived
            // together cost one output pass instead of one each. The scan limit bounds the work a
            // single block can cause.
            do {
                r = jpeg_consume_input(&c);
                if (c.input_scan_number > kMaxJpegScans) {
                    Reset();
                    return kWinFail;
                }
            } while (r != JPEG_SUSPENDED && r != JPEG_REACHED_EOI);
            if (!jpeg_start_output(&c, c.input_scan_number)) {
                return kMoreData;
            }
            s.step = 6;
        }
        if (s.step == 6) {
            // The library delivers the top scanline first: for a height of 50, rows go to memory
            // row 49 down to 0.
            s.row = static_cast<int>(c.output_height) - 1;
            s.rowsRead = 0;
            if (s.outBits == 16 && !s.workRow) {
                // Rounds three bytes per pixel up to a multiple of 4: a width of 5 gives 18, cut
                // to 16, for the 15 bytes needed. The row is allocated once and reused by later
                // passes, as the pool frees nothing before the end.
                JDIMENSION bytes = (3 * (c.output_width + 1)) & ~3u;
                s.workRow = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, bytes, 1);
            }
            s.step = 7;
        }
        if (s.step == 7) {
            uint8_t* pixels = s.image + 40 + (s.outBits == 8 ? 1024 : 0);
            // The library keeps output_scanline, and row moves only after a successful read, so
            // the two still agree when a suspended pass resumes.
            while (c.output_scanline < c.output_height) {
                uint8_t* target = pixels + size_t(s.row) * s.stride;
                JSAMPROW row = s.outBits == 16 ? s.workRow[0] : target;
                if (jpeg_read_scanlines(&c, &row, 1) == 0) {
                    return kMoreData;
                }
                ++s.rowsRead;
                if (s.outBits == 16) {
                    // 5-5-5 pixels through the decoder's own dither pattern.
                    auto* out = reinterpret_cast<uint16_t*>(target);
                    const uint8_t* in = s.workRow[0];
                    for (JDIMENSION x = 0; x < c.output_width; ++x) {
                        int d = dither_[(x % 32) * 32 + (s.rowsRead % 32)];
                        int v[3];
                        for (int k = 0; k < 3; ++k) {
                            // Adds the offset, rounds to the nearest multiple of 8, takes the
                            // offset off again and cuts to a multiple of 8. A value of 100 becomes
                            // 104 with offset 0 but 96 with offset 3. Clamping to 0..248 keeps the
                            // result within five bits: 255 with offset 0 reaches 256 and is cut to
                            // 248.
                            int t = (((in[3 * x + k] + d + 4) & ~7) - d) & ~7;
                            v[k] = t < 0 ? 0 : t > 248 ? 248 : t;
                        }
                        out[x] =
                            static_cast<uint16_t>(((v[2] >> 3) << 10) | ((v[1] >> 3) << 5) | (v[0] >> 3));
                    }
                }
                --s.row;
            }
            s.step = 8;
        }
        if (s.step == 8) {
            if (!jpeg_finish_output(&c)) {
                return kMoreData;
            }
            // More scans follow, so the caller gets this pass to show. Later passes overwrite the
            // same memory, so it must not be freed while decoding goes on.
            if (!jpeg_input_complete(&c)) {
                *s.out = s.image;
                s.handed = true;
                s.step = 5;
                return kProgressivePass;
            }
            s.step = 9;
        }
        break;
    }
    if (s.step == 9) {
        if (!jpeg_finish_decompress(&c)) {
            return kMoreData;
        }
        // The library chose the colours itself, and its map disappears with Reset, so it is copied
        // into the image's table first.
        if (s.outBits == 8 && !s.palette && c.colormap) {
            auto* table = reinterpret_cast<RGBQUAD*>(s.image + 40);
            for (int i = 0; i < c.actual_number_of_colors && i < 256; ++i) {
                table[i].rgbBlue = c.colormap[0][i];
                table[i].rgbGreen = c.colormap[1][i];
                table[i].rgbRed = c.colormap[2][i];
                table[i].rgbReserved = 0;
            }
        }
        // Leave the stream just after the last byte of JPEG data the library used.
        size_t unread = s.src.pub.bytes_in_buffer;
        // FillInput reads ahead, so the surplus is handed back: if 96 bytes are left unread, the
        // stream moves back 96. Deciphering keeps the length, so the count also holds for keyed
        // blocks.
        s.src.stream->Seek(-static_cast<int64_t>(unread), CFile::current);
        *s.out = s.image;
        s.handed = true;
        Reset();
        return kOk;
    }
    return kOk;
}

// --- encoder -----------------------------------------------------------------------------------

namespace {

struct JpegBlockDestination {
    jpeg_destination_mgr pub;
    CFile* stream;
    bool keyed;
    const BlockCipher* cipher;
    uint8_t buffer[JpegBlockEncoder::kOutputBufferSize];
};

// Turns an exception from the stream into a result, so that none travels through the library's C
// code; the callers raise a library error instead.
bool WriteOut(JpegBlockDestination* d, size_t n) {
    try {
        d->stream->Write(d->buffer, static_cast<unsigned>(n));
        return true;
    } catch (...) {
        return false;
    }
}

void InitDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegBlockDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof(d->buffer);
}

// Called when the buffer is full. The whole buffer is written whatever free_in_buffer says, as the
// library's contract requires. For keyed data its size has to be a multiple of 8, or the cipher
// blocks would not line up with those the decoder counts from the first byte.
jpeg_boolean EmptyOutput(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegBlockDestination*>(cinfo->dest);
    if (d->keyed) {
        d->cipher->EncipherBuffer(d->buffer, sizeof(d->buffer));
    }
    if (!WriteOut(d, sizeof(d->buffer))) {
        FailJpeg(reinterpret_cast<j_common_ptr>(cinfo), kIOError);
    }
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof(d->buffer);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JpegBlockDestination*>(cinfo->dest);
    size_t n = sizeof(d->buffer) - d->pub.free_in_buffer;
    if (d->keyed) {
        // Pads the last keyed block with zeros and rounds the length up: 13 remaining bytes are
        // written as 16. Unkeyed data is written at its exact length.
        if (n > 0 && n < sizeof(d->buffer)) {
            std::memset(d->buffer + n, 0, sizeof(d->buffer) - n);
        }
        d->cipher->EncipherBuffer(d->buffer, sizeof(d->buffer));
        n = (n + 7) / 8 * 8;
    }
    if (!WriteOut(d, n)) {
        FailJpeg(reinterpret_cast<j_common_ptr>(cinfo), kIOError);
    }
}

// Kept on the heap and reached through a pointer set before setjmp: plain locals changed after
// setjmp have indeterminate values once an error jumps back, while created can still be read.
struct Compressor {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    JpegBlockDestination dest;
    bool created = false;
};

}  // namespace

// Takes a packed 24-bit DIB and returns 1 on success, 0 for an unsuitable image or an error.
// Output goes out buffer by buffer, so a failure midway leaves the earlier part in the stream.
int JpegBlockEncoder::Encode(CFile& stream, const uint8_t* dib, int quality) {
    if (!dib) {
        return 0;
    }
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, 40);
    if (h.biBitCount != 24 || h.biWidth <= 0 || h.biHeight == 0) {
        return 0;
    }
    std::unique_ptr<Compressor> k(new Compressor);
    Compressor* p = k.get();
    const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const int stride = DibStride(24, h.biWidth);
    // A 24-bit DIB may still carry a colour table, and the pixels begin behind it: at byte 40 with
    // no entries, at 1064 with 256.
    const size_t table = size_t(h.biClrUsed) * 4;
    const uint8_t* pixels = dib + 40 + table;
    int result = 0;
    InitErrors(p->err);
    p->cinfo.err = &p->err.pub;
    if (setjmp(p->err.jump)) {
        result = 0;
    } else {
        jpeg_create_compress(&p->cinfo);
        p->created = true;
        p->dest.pub.init_destination = InitDestination;
        p->dest.pub.empty_output_buffer = EmptyOutput;
        p->dest.pub.term_destination = TermDestination;
        p->dest.stream = &stream;
        p->dest.keyed = keyed_;
        p->dest.cipher = &cipher_;
        p->cinfo.dest = &p->dest.pub;
        p->cinfo.image_width = static_cast<JDIMENSION>(h.biWidth);
        p->cinfo.image_height = static_cast<JDIMENSION>(rows);
        p->cinfo.input_components = 3;
        p->cinfo.in_color_space = JCS_EXT_BGR;
        // Derives its defaults from the input colour space set above, and overwrites quality,
        // colour space and scan settings, so those have to follow it.
        jpeg_set_defaults(&p->cinfo);
        jpeg_set_quality(&p->cinfo, quality & 0xFF, TRUE);
        jpeg_set_colorspace(&p->cinfo, JCS_YCbCr);
        // Comes after the colour space is set, because the scan script is built from the
        // components chosen there.
        if (progressive_) {
            jpeg_simple_progression(&p->cinfo);
        }
        jpeg_start_compress(&p->cinfo, TRUE);
        // The last row in memory is the top of the picture.
        for (int y = rows - 1; y >= 0; --y) {
            JSAMPROW row = const_cast<uint8_t*>(pixels + size_t(y) * stride);
            jpeg_write_scanlines(&p->cinfo, &row, 1);
        }
        jpeg_finish_compress(&p->cinfo);
        result = 1;
    }
    if (p->created) {
        jpeg_destroy_compress(&p->cinfo);
    }
    return result;
}

// --- colour reduction --------------------------------------------------------------------------

}  // namespace kuvo

// The library's colour quantiser, driven directly over the rows of a true-colour image: its
// method record (four operations) as the library lays it out, and its constructor.
struct jpeg_color_quantizer {
    void (*start_pass)(j_decompress_ptr cinfo, jpeg_boolean is_pre_scan);
    void (*color_quantize)(j_decompress_ptr cinfo, JSAMPARRAY input_buf, JSAMPARRAY output_buf, int num_rows);
    void (*finish_pass)(j_decompress_ptr cinfo);
    void (*new_color_map)(j_decompress_ptr cinfo);
};
// Internal to the library and absent from its public header, hence the declaration here. It
// installs the method record in cquantize.
extern "C" void jinit_2pass_quantizer(j_decompress_ptr cinfo);

namespace kuvo {

namespace {

struct Quantizer {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
};

// The sample range-limit table the quantiser's dithering reads, as the decompressor builds it:
// 256 zeros, 0..255, 384 of 255, 384 zeros, 0..127; the table starts at the first 0 of 0..255.
void BuildRangeLimit(j_decompress_ptr c) {
    auto* table = static_cast<JSAMPLE*>(
        (*c->mem->alloc_small)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, 5 * 256 + 128));
    std::memset(table, 0, 256);
    // Valid indices now run from -256 to 1151. A sample pushed out of range by the dithering error
    // is clamped by plain lookup: -20 reads 0 and 300 reads 255.
    table += 256;
    for (int i = 0; i < 256; ++i) table[i] = JSAMPLE(i);
    std::memset(table + 256, 255, 384);
    std::memset(table + 640, 0, 384);
    for (int i = 0; i < 128; ++i) table[1024 + i] = JSAMPLE(i);
    c->sample_range_limit = table;
}

// Runs the quantiser over a 24-bit image: with palette, only the mapping pass with that colour
// map; without, the histogram pass chooses count colours. Chosen or given colours go to entries;
// with destination, the mapping pass writes its 8-bit rows.
kvResult Quantize(const CDib& source, RGBQUAD* entries, int count, const RGBQUAD* palette,
                  CDib* destination) {
    if (source.IsEmpty() || source.BytesPerPixel() != 3) {
        return kWinUnexpected;
    }
    // The library's quantiser refuses to choose fewer than 8 colours; a given palette may be as
    // small as one.
    if (count < (palette ? 1 : 8) || count > 256) {
        return kInvalidArg;
    }
    std::unique_ptr<Quantizer> q(new Quantizer);
    Quantizer* p = q.get();
    kvResult result = kOk;
    InitErrors(p->err);
    p->cinfo.err = &p->err.pub;
    if (setjmp(p->err.jump)) {
        result = p->err.code;
    } else {
        jpeg_decompress_struct& c = p->cinfo;
        // No JPEG data is read here. The decompressor serves as a carrier for the fields the
        // quantiser reads, filled in by hand; the output width has to be set before the quantiser
        // is created, since its error buffer is sized from it.
        jpeg_create_decompress(&c);
        p->created = true;
        c.out_color_space = JCS_EXT_BGR;
        c.out_color_components = 3;
        c.output_components = 3;
        c.output_width = static_cast<JDIMENSION>(source.Width());
        c.quantize_colors = TRUE;
        c.desired_number_of_colors = count;
        c.dither_mode = JDITHER_FS;
        c.enable_2pass_quant = palette ? FALSE : TRUE;
        BuildRangeLimit(&c);
        if (palette) {
            JSAMPARRAY map = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                                    static_cast<JDIMENSION>(count), 3);
            for (int i = 0; i < count; ++i) {
                map[0][i] = palette[i].rgbBlue;
                map[1][i] = palette[i].rgbGreen;
                map[2][i] = palette[i].rgbRed;
            }
            c.colormap = map;
            c.actual_number_of_colors = count;
        }
        jinit_2pass_quantizer(&c);
        jpeg_color_quantizer* cq = c.cquantize;
        if (!palette) {
            // The first pass only counts colours and writes no pixels, hence the null output. Its
            // finish_pass then chooses the colours and sets the colour map, which everything below
            // reads.
            cq->start_pass(&c, TRUE);
            for (int y = 0; y < source.Height(); ++y) {
                JSAMPROW row = source.PixelAt(0, y);
                cq->color_quantize(&c, &row, nullptr, 1);
            }
            cq->finish_pass(&c);
        }
        // The library may settle on fewer colours than requested; entries beyond n are left as
        // they were.
        int n = std::min(c.actual_number_of_colors, 256);
        for (int i = 0; i < n && entries; ++i) {
            entries[i] = RGBQUAD{c.colormap[0][i], c.colormap[1][i], c.colormap[2][i], 0};
        }
        if (destination) {
            auto* table = const_cast<RGBQUAD*>(destination->ColourTable());
            for (int i = 0; i < n; ++i) {
                table[i] = RGBQUAD{c.colormap[0][i], c.colormap[1][i], c.colormap[2][i], 0};
            }
            // The mapping pass carries the dithering error from one row to the next, so the rows
            // have to be fed in order. Source and destination use the same y, which keeps the
            // orientation.
            cq->start_pass(&c, FALSE);
            for (int y = 0; y < source.Height(); ++y) {
                JSAMPROW in = source.PixelAt(0, y);
                JSAMPROW out = destination->PixelAt(0, y);
                cq->color_quantize(&c, &in, &out, 1);
            }
            cq->finish_pass(&c);
        }
    }
    if (p->created) {
        jpeg_destroy_decompress(&p->cinfo);
    }
    return result;
}

}  // namespace

// Runs the counting pass alone and maps no pixels. The image must have 3 bytes per pixel, and
// count must lie between 8 and 256.
kvResult ComputePalette(const CDib& image, RGBQUAD* entries, int count) {
    return Quantize(image, entries, count, nullptr, nullptr);
}

kvResult ReduceColours(const CDib& source, CDib& destination, const RGBQUAD* palette, int count) {
    // Checked before Clear, so an unsuitable source leaves the destination untouched. A bad count
    // is found later, in Quantize, when the destination has already been replaced. Source and
    // destination must be different objects, since Clear comes before the source is read.
    if (source.IsEmpty() || source.BytesPerPixel() != 3) {
        return kWinUnexpected;
    }
    BITMAPINFOHEADER h = *source.Header();
    h.biBitCount = 8;
    destination.Clear();
    if (!destination.Create(h, palette, nullptr, false)) {
        return kWinOutOfMemory;
    }
    return Quantize(source, nullptr, count, palette, &destination);
}

}  // namespace kuvo
