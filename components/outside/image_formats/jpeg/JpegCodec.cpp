/*
 * Turns JPEG bytes into BGRA pixels and back by driving the JPEG library. Each entry point at the
 * bottom sets up a work struct on its own stack and hands it to a Run function, which sets the
 * jump point before its first library call. A failure in the library, a callback or the Run
 * function itself jumps back there, destroys the library object and returns the stored code.
 * Reading goes Prepare, Begin, header, then rows; encoding fills a growing block that JpegEncode
 * copies out and frees.
 */
#include "JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BgraRows.h"
#include "basic/graphic/JpegErrors.h"

namespace kuvo {

namespace {

// Errors of the library end the call through a jump back into the function that started it, with
// the component's result code; nothing is printed. Warnings that mean the picture is damaged end
// it too: a file that ends early (kMoreData) or whose coded data is corrupt (kFail), so a
// broken photo is refused instead of delivered with grey or smeared blocks.
using ErrorManager = JpegErrors;

// Oversized pictures count as memory failures, and valid files that need a feature the library
// lacks give kUnsupportedVersion, so callers can tell both from a corrupt file (kFail).
kvResult CodeOfError(int message) {
    switch (message) {
        case JERR_OUT_OF_MEMORY:
        case JERR_NO_BACKING_STORE:
        case JERR_IMAGE_TOO_BIG:
        case JERR_WIDTH_OVERFLOW:
            return kOutOfMemory;
        case JERR_INPUT_EMPTY:
        case JERR_INPUT_EOF:
            return kMoreData;
        case JERR_BAD_PRECISION:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_NOT_COMPILED:
        case JERR_NOTIMPL:
            return kUnsupportedVersion;
        default:
            return kFail;
    }
}

// FailJpeg jumps away and does not return, so the cases need no break. Warnings not listed here
// let the decoding go on.
void CheckWarning(j_common_ptr cinfo, int message) {
    switch (message) {
        case JWRN_JPEG_EOF:
            FailJpeg(cinfo, kMoreData);
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_HUFF_BAD_CODE:
            FailJpeg(cinfo, kFail);
        default:
            break;
    }
}

// The library calls this repeatedly while it works. The is_decompressor test must come before the
// cast, because only a decompressor has input_scan_number. Scan 1001 is the first to be refused.
void CountScans(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegMaxScans)
        FailJpeg(cinfo, kFail);
}

void InitErrors(ErrorManager& e) { InitJpegErrors(e, CodeOfError, CheckWarning); }

// Lives in the caller of the function that calls setjmp, so its contents stay defined after a
// jump. cinfo points into err and progress, so the struct must not be moved or copied once
// prepared.
struct Decompress {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
};

// Creates the decompressor over the file's bytes (called after the jump point is set).
void Begin(Decompress* d, const uint8_t* data, size_t size) {
    jpeg_create_decompress(&d->cinfo);
    // Creating the decompressor clears cinfo except for a few fields such as err. The error
    // manager is therefore attached before it, in Prepare, while the memory limit and progress
    // hook can only be set after it.
    d->cinfo.mem->max_memory_to_use = kJpegWorkBytes;
    d->progress.progress_monitor = CountScans;
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
}

void Prepare(Decompress* d) {
    std::memset(d, 0, sizeof(*d));
    InitErrors(d->err);
    d->cinfo.err = &d->err.pub;
}

kvResult RunHeader(Decompress* d, const uint8_t* data, size_t size, ImageHeader* header) {
    if (setjmp(d->err.jump)) {
        jpeg_destroy_decompress(&d->cinfo);
        return d->err.code;
    }
    Begin(d, data, size);
    // Must precede jpeg_read_header, which otherwise skips APP1 blocks. 0xFFFF is enough to keep
    // any block whole, as marker lengths are 16 bits.
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK)
        FailJpeg(reinterpret_cast<j_common_ptr>(&d->cinfo), kFail);
    kvResult r = CheckImageSize(d->cinfo.image_width, d->cinfo.image_height);
    if (Succeeded(r)) {
        header->width = int32_t(d->cinfo.image_width);
        header->height = int32_t(d->cinfo.image_height);
        header->count = 1;
        // A file can hold several APP1 blocks, and some are not EXIF, so the search goes on until
        // one yields a nonzero orientation. The list belongs to the decompressor and must be read
        // before it is destroyed.
        for (jpeg_saved_marker_ptr m = d->cinfo.marker_list; m; m = m->next) {
            if (m->marker != JPEG_APP0 + 1) continue;
            header->orientation = ExifOrientation(m->data, m->data_length);
            if (header->orientation) break;
        }
    }
    jpeg_destroy_decompress(&d->cinfo);
    return r;
}

// Decodes into out, scaled by 1 / denominator; fast trades exactness for speed (previews).
kvResult RunDecode(Decompress* d, const uint8_t* data, size_t size, unsigned denominator, bool fast,
                   BufferPixmap* out) {
    // A jump runs no destructors, so this function keeps only plain locals, and the pixmap stays
    // with the caller.
    if (setjmp(d->err.jump)) {
        jpeg_destroy_decompress(&d->cinfo);
        return d->err.code;
    }
    Begin(d, data, size);
    jpeg_decompress_struct& c = d->cinfo;
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) FailJpeg(reinterpret_cast<j_common_ptr>(&c), kFail);
    kvResult r = CheckImageSize(c.image_width, c.image_height);
    if (Failed(r)) FailJpeg(reinterpret_cast<j_common_ptr>(&c), r);
    // The library turns YCCK into CMYK but neither into BGRA, so these files take the separate ink
    // path below.
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    c.scale_num = 1;
    c.scale_denom = denominator;
    if (fast) {
        c.dct_method = JDCT_IFAST;
        c.do_fancy_upsampling = FALSE;
    }
    // Makes the scaled output size known before decoding starts, so the bitmap can be allocated
    // first.
    jpeg_calc_output_dimensions(&c);
    if (!CreateBgra(*out, int32_t(c.output_width), int32_t(c.output_height)))
        FailJpeg(reinterpret_cast<j_common_ptr>(&c), kOutOfMemory);
    jpeg_start_decompress(&c);
    const JDIMENSION w = c.output_width;
    // One row of four inks a pixel, from the image pool: destroying the decompressor frees it,
    // also after a jump.
    JSAMPARRAY inks =
        cmyk ? (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, w * 4, 1) : nullptr;
    while (c.output_scanline < c.output_height) {
        const JDIMENSION y = c.output_scanline;
        if (cmyk) {
            if (jpeg_read_scanlines(&c, inks, 1) != 1)
                FailJpeg(reinterpret_cast<j_common_ptr>(&c), kMoreData);
            // Files from the common writers store inverted inks (they say so in an Adobe marker).
            const bool inverted = c.saw_Adobe_marker;
            const uint8_t* p = inks[0];
            uint8_t* q = out->GetPixelAddress(0, int32_t(y));
            for (JDIMENSION x = 0; x < w; ++x, p += 4, q += 4) {
                const unsigned k = inverted ? p[3] : 255u - p[3];
                for (int i = 0; i < 3; ++i) {
                    const unsigned ink = inverted ? p[i] : 255u - p[i];
                    // With inverted inks 255 means no ink, so the product is directly the light
                    // left over. Ink 255 with k 128 gives (32640 + 127) / 255 = 128. Index 2 - i
                    // puts cyan in red's byte, magenta in green's and yellow in blue's.
                    q[2 - i] = uint8_t((ink * k + 127) / 255);
                }
                q[3] = 0xFF;
            }
        } else {
            JSAMPROW rows[16];
            // Offers up to 16 rows at once, straight in the bitmap, and fewer near the bottom. The
            // library may fill fewer than offered, so the loop goes by output_scanline and not by
            // n.
            const JDIMENSION n = std::min<JDIMENSION>(16, c.output_height - y);
            for (JDIMENSION i = 0; i < n; ++i) rows[i] = out->GetPixelAddress(0, int32_t(y + i));
            if (jpeg_read_scanlines(&c, rows, n) == 0)
                FailJpeg(reinterpret_cast<j_common_ptr>(&c), kMoreData);
        }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return kOk;
}

// The coded file grows in one block of memory that this code alone owns (freed by the caller,
// also after a failure).
struct GrowingDestination {
    // Must stay the first member: EmptyDestination casts the library's pointer to it back to the
    // whole struct.
    jpeg_destination_mgr pub;
    unsigned char* data;
    size_t capacity;
};

// Nothing to do, since RunEncode has already pointed the library at the block.
void InitDestination(j_compress_ptr) {}

// Called when the block is full, so all of the old capacity counts as written: 65536 bytes grow to
// 131072 and writing resumes at offset 65536. If realloc fails, d->data still holds the old block
// for JpegEncode to free.
jpeg_boolean EmptyDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<GrowingDestination*>(cinfo->dest);
    const size_t grown = d->capacity * 2;
    auto* data = static_cast<unsigned char*>(std::realloc(d->data, grown));
    if (!data) FailJpeg(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemory);
    d->data = data;
    d->pub.next_output_byte = data + d->capacity;
    d->pub.free_in_buffer = grown - d->capacity;
    d->capacity = grown;
    return TRUE;
}

void TermDestination(j_compress_ptr) {}

struct Compress {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    GrowingDestination dest;
};

kvResult RunEncode(Compress* e, BgraRows* image, int quality) {
    if (setjmp(e->err.jump)) {
        jpeg_destroy_compress(&e->cinfo);
        return e->err.code;
    }
    jpeg_compress_struct& c = e->cinfo;
    jpeg_create_compress(&c);
    e->dest.pub.init_destination = InitDestination;
    e->dest.pub.empty_output_buffer = EmptyDestination;
    e->dest.pub.term_destination = TermDestination;
    e->dest.pub.next_output_byte = e->dest.data;
    e->dest.pub.free_in_buffer = e->dest.capacity;
    c.dest = &e->dest.pub;
    c.image_width = JDIMENSION(image->Width());
    c.image_height = JDIMENSION(image->Height());
    c.input_components = 4;
    // The fourth byte of each pixel is ignored, so alpha is lost. The colour space must be set
    // before jpeg_set_defaults, which derives the file's own colour space from it.
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    // Tables of 8-bit values, which every reader takes (below quality 25 the scaled standard
    // tables would otherwise need 16-bit entries).
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image->Row(int32_t(c.next_scanline)));
        if (!row) FailJpeg(reinterpret_cast<j_common_ptr>(&c), kFail);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return kOk;
}

}  // namespace

uint16_t ExifOrientation(const uint8_t* data, size_t size) {
    // 14 bytes are the 6-byte EXIF prefix and the 8-byte TIFF header, so the fixed reads up to the
    // directory offset stay inside the data.
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 0;
    ByteReader tiff(data + 6, size - 6);
    if (tiff.U8(0) == 'M' && tiff.U8(1) == 'M') {
        tiff.SetBigEndian(true);
    } else if (tiff.U8(0) != 'I' || tiff.U8(1) != 'I') {
        return 0;
    }
    if (tiff.U16(2) != 42) return 0;
    const uint32_t ifd = tiff.U32(4);
    if (!tiff.Has(ifd, 2)) return 0;
    const uint32_t entries = tiff.U16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        // Offsets count from the TIFF header, not from the block's start. With the directory at 8,
        // entry 1 begins at 8 + 2 + 12 = 22.
        const size_t e = size_t(ifd) + 2 + 12 * size_t(i);
        if (!tiff.Has(e, 12)) return 0;
        // Tag 0x0112 is the orientation, taken only as a single 16-bit value. Such a value sits in
        // the first two bytes of the entry's value field in either byte order.
        if (tiff.U16(e) == 0x0112 && tiff.U16(e + 2) == 3 && tiff.U32(e + 4) == 1) {
            const uint16_t v = tiff.U16(e + 8);
            return v >= 1 && v <= 8 ? v : 0;
        }
    }
    return 0;
}

kvResult JpegReadHeader(const uint8_t* data, size_t size, ImageHeader& header) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return size < 2 ? kMoreData : kFail;
    Decompress d;
    Prepare(&d);
    return RunHeader(&d, data, size, &header);
}

// The size is read again from the data, not taken from the header argument. Pixels come out as
// stored, without the EXIF orientation applied.
kvResult JpegDecode(const uint8_t* data, size_t size, const ImageHeader&, uint32_t index, BufferPixmap& out) {
    if (index != 0) return kInvalidArg;
    Decompress d;
    Prepare(&d);
    return RunDecode(&d, data, size, 1, false, &out);
}

kvResult JpegDecodePreview(const uint8_t* data, size_t size, const ImageHeader& header, BufferPixmap& out) {
    // The largest reduction the DCT does that still leaves at least the preview's size.
    const int64_t w = header.width, h = header.height, side = std::max(w, h);
    const int64_t tw = std::max<int64_t>(1, w * kPreviewSide / side),
                  th = std::max<int64_t>(1, h * kPreviewSide / side);
    // Halves from 8 until both rounded-up sides reach the target. If kPreviewSide were 100, a 600
    // by 300 picture would aim at 100 by 50: 8 gives 75 by 38, too small, and 4 gives 150 by 75,
    // which is taken.
    unsigned denominator = 8;
    while (denominator > 1 &&
           ((w + denominator - 1) / denominator < tw || (h + denominator - 1) / denominator < th))
        denominator /= 2;
    Decompress d;
    Prepare(&d);
    BufferPixmap scaled;
    // The fast transform only where the picture is scaled down anyway.
    kvResult r = RunDecode(&d, data, size, denominator, denominator > 1, &scaled);
    if (Failed(r)) return r;
    return ReduceToFit(scaled, kPreviewSide, out);
}

kvResult JpegEncode(const std::vector<BgraRows*>& images, int quality, std::vector<uint8_t>& out) {
    if (images.empty()) return kFail;
    Compress e;
    // Clears the whole struct, so it must come before InitErrors.
    std::memset(&e, 0, sizeof(e));
    InitErrors(e.err);
    e.cinfo.err = &e.err.pub;
    // Two bits a pixel to start with: about what a photograph takes at a high quality.
    e.dest.capacity =
        std::max<size_t>(65536, size_t(images.back()->Width()) * size_t(images.back()->Height()) / 4);
    e.dest.data = static_cast<unsigned char*>(std::malloc(e.dest.capacity));
    if (!e.dest.data) return kOutOfMemory;
    kvResult r = RunEncode(&e, images.back(), quality);
    if (Succeeded(r)) {
        try {
            // The bytes written are the capacity less what is still free: 65536 with 15536 free
            // gives 50000. An exception from the copy is caught here so that the block is still
            // freed below.
            out.assign(e.dest.data, e.dest.data + (e.dest.capacity - e.dest.pub.free_in_buffer));
        } catch (...) {
            r = kOutOfMemory;
        }
    }
    std::free(e.dest.data);
    return r;
}

}  // namespace kuvo
