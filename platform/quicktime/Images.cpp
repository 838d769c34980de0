// Pixel worlds, matrices, scaled copies and the JPEG image codec with its image descriptions.
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include "Internals.h"
#include "basic/graphic/JpegErrors.h"

namespace kuvo::qt {

namespace {

// Holds 32-bit pixel images, scales them, and packs them into JPEG data with a binary description
// and back. Pixels pass between the parts as four bytes in blue, green, red, alpha order, whatever
// order a world stores, because GetPixel and SetPixel convert. CompressImage produces the data and
// the description together, and DecompressImage needs both, since it checks the JPEG header
// against the description before it decodes. Scaling, compressing and decompressing work only
// while IsStarted holds. Pixel access itself checks no range, so the callers test or clip their
// rectangles first.
bool Inside(const Rect& r, const Rect& bounds) {
    // Right and bottom are exclusive, so a rectangle may share those edges with the bounds; an
    // empty or reversed one fails.
    return r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right &&
           r.bottom <= bounds.bottom && r.left < r.right && r.top < r.bottom;
}

bool SizeAllowed(int64_t w, int64_t h) {
    // Both sides are tested before the product, which is formed in 64 bits.
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// The JPEG library reports errors through longjmp; every warning about damaged data counts as
// a failure too, so that a damaged image is refused instead of shown half grey.
void InitErrors(JpegErrors& e) { InitJpegErrors(e, nullptr); }

// The JPEG quality for a codec quality of 0 to 1024.
int JpegQuality(int32_t quality) {
    if (quality < 0) quality = 0;
    if (quality > 1024) quality = 1024;
    // Scales 0..1024 to 0..100 with rounding: 768 gives 77312 / 1024 = 75. A result of 0 is raised
    // to 1.
    int q = int((quality * 100 + 512) / 1024);
    return q < 1 ? 1 : q;
}

SampleDescription MakeImageDescription(uint32_t codec, int32_t width, int32_t height, uint32_t dataSize,
                                       int16_t depth, uint32_t quality) {
    SampleDescription d;
    // The fields must keep the order and widths that ParseImageDescription reads; they add up to
    // 86 bytes.
    ByteWriter w(d);
    w.U32(uint32_t(kImageDescriptionSize));
    w.U32(codec);
    w.Zeros(6);
    w.U16(0);  // data reference index: the movie fills it in
    w.U16(1);  // version
    w.U16(1);  // revision
    w.U32(0);  // vendor
    w.U32(0);  // temporal quality
    w.U32(quality);
    w.U16(uint16_t(width));
    w.U16(uint16_t(height));
    w.U32(72u << 16);
    w.U32(72u << 16);
    w.U32(dataSize);
    w.U16(1);  // frames per sample
    const char name[] = "JPEG";
    // The name is a length byte followed by 31 bytes, the text padded with zeros: 1 + 4 + 27 = 32.
    w.U8(uint8_t(sizeof name - 1));
    w.Bytes(name, sizeof name - 1);
    w.Zeros(31 - (sizeof name - 1));
    w.U16(uint16_t(depth));
    w.U16(0xFFFF);  // no colour table
    return d;
}

}  // namespace

// ---- Worlds ---------------------------------------------------------------------------------

Status PixelWorld::New(int32_t depth, const Rect& bounds, uint32_t flags,
                       std::unique_ptr<PixelWorld>* world) {
    if (!world || depth != 32 || !SizeAllowed(bounds.Width(), bounds.Height())) return kParamErr;
    std::unique_ptr<PixelWorld> w(new PixelWorld());
    w->format_ = kPixelFormatARGB;
    w->bounds_ = bounds;
    w->rowBytes_ = bounds.Width() * 4;
    try {
        // The pixels start at zero in all four channels, alpha included. Running out of memory
        // here becomes a status, and *world is not touched.
        w->own_.assign(size_t(w->rowBytes_) * size_t(bounds.Height()), 0);
    } catch (const std::bad_alloc&) {
        return kMemFullErr;
    }
    w->bits_ = w->own_.data();
    *world = std::move(w);
    return kNoErr;
}

// Wraps memory that stays the caller's: nothing is copied, so bits must outlive the world. Rows
// may be wider than the pixels need, but not narrower, which also rules out a negative rowBytes.
Status PixelWorld::NewOver(uint32_t format, const Rect& bounds, uint8_t* bits, int32_t rowBytes,
                           std::unique_ptr<PixelWorld>* world) {
    if (!world || !bits || (format != kPixelFormatBGRA && format != kPixelFormatARGB)) return kParamErr;
    if (!SizeAllowed(bounds.Width(), bounds.Height()) || rowBytes < bounds.Width() * 4) return kParamErr;
    std::unique_ptr<PixelWorld> w(new PixelWorld());
    w->format_ = format;
    w->bounds_ = bounds;
    w->bits_ = bits;
    w->rowBytes_ = rowBytes;
    *world = std::move(w);
    return kNoErr;
}

void PixelWorld::GetPixel(int32_t x, int32_t y, uint8_t bgra[4]) const {
    // Coordinates are in the system of the bounds, not counted from 0: with left at 10, x = 12
    // lies 8 bytes into the row.
    const uint8_t* p = Row(y - bounds_.top) + size_t(x - bounds_.left) * 4;
    if (format_ == kPixelFormatBGRA) {
        std::memcpy(bgra, p, 4);
    } else {
        // ARGB memory holds alpha first, so reading it backwards gives blue, green, red, alpha.
        bgra[0] = p[3];
        bgra[1] = p[2];
        bgra[2] = p[1];
        bgra[3] = p[0];
    }
}

void PixelWorld::SetPixel(int32_t x, int32_t y, const uint8_t bgra[4]) {
    uint8_t* p = Row(y - bounds_.top) + size_t(x - bounds_.left) * 4;
    if (format_ == kPixelFormatBGRA) {
        std::memcpy(p, bgra, 4);
    } else {
        p[0] = bgra[3];
        p[1] = bgra[2];
        p[2] = bgra[1];
        p[3] = bgra[0];
    }
}

Matrix IdentityMatrix() { return Matrix(); }

Matrix RectMatrix(const Rect& source, const Rect& destination) {
    Matrix m;
    // An empty source would divide by zero, so it yields the default matrix.
    if (source.Width() <= 0 || source.Height() <= 0) return m;
    m.a = double(destination.Width()) / source.Width();
    m.d = double(destination.Height()) / source.Height();
    // The offset makes the corners meet: from 10..110 to 0..50 the scale is 0.5 and tx is -5, so
    // 10 lands on 0 and 110 on 50.
    m.tx = destination.left - source.left * m.a;
    m.ty = destination.top - source.top * m.d;
    return m;
}

Status CopyScaled(const PixelWorld& source, const Rect& sourceRect, PixelWorld& destination,
                  const Rect& destinationRect) {
    if (!IsStarted()) return kNotStartedErr;
    if (!Inside(sourceRect, source.GetBounds()) || !Inside(destinationRect, destination.GetBounds()))
        return kParamErr;
    const int64_t sw = sourceRect.Width(), sh = sourceRect.Height();
    const int64_t dw = destinationRect.Width(), dh = destinationRect.Height();
    for (int64_t dy = 0; dy < dh; ++dy) {
        // Each target row averages the source rows y0 up to but not including y1. From 3 rows to 2
        // these are row 0, then rows 1 and 2. When enlarging, the range could be empty, and y0 + 1
        // keeps one row in it, so 2 rows to 4 repeats them as 0, 0, 1, 1.
        int64_t y0 = dy * sh / dh, y1 = std::max(y0 + 1, (dy + 1) * sh / dh);
        for (int64_t dx = 0; dx < dw; ++dx) {
            int64_t x0 = dx * sw / dw, x1 = std::max(x0 + 1, (dx + 1) * sw / dw);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int64_t y = y0; y < y1; ++y) {
                for (int64_t x = x0; x < x1; ++x) {
                    uint8_t p[4];
                    source.GetPixel(sourceRect.left + int32_t(x), sourceRect.top + int32_t(y), p);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            }
            uint64_t n = uint64_t((y1 - y0) * (x1 - x0));
            uint8_t out[4];
            // Adding n / 2 rounds to nearest: 10 and 13 give (23 + 1) / 2 = 12. Alpha is averaged
            // like the colours, without weighting them.
            for (int c = 0; c < 4; ++c) out[c] = uint8_t((sum[c] + n / 2) / n);
            destination.SetPixel(destinationRect.left + int32_t(dx), destinationRect.top + int32_t(dy), out);
        }
    }
    return kNoErr;
}

// ---- Image descriptions ---------------------------------------------------------------------

Status ParseImageDescription(const SampleDescription& bytes, ImageDescription* description) {
    if (!description) return kParamErr;
    if (bytes.size() < kImageDescriptionSize) return kBadImageDescErr;
    ByteReader r(bytes.data(), bytes.size());
    // The size stored in the first four bytes is passed over; only the length of the vector is
    // checked.
    r.Skip(4);
    description->codec = r.U32();
    // Skips the reserved bytes, data reference index, version, revision and vendor.
    r.Skip(6 + 2 + 2 + 2 + 4);
    description->temporalQuality = r.U32();
    description->spatialQuality = r.U32();
    description->width = r.U16();
    description->height = r.U16();
    r.Skip(8);
    description->dataSize = r.U32();
    // Skips the frame count and the 32-byte name.
    r.Skip(2 + 32);
    description->depth = int16_t(r.U16());
    return r.Ok() ? kNoErr : kBadImageDescErr;
}

// ---- JPEG codec -----------------------------------------------------------------------------

Status CompressImage(const PixelWorld& source, const Rect& rect, int32_t quality, uint32_t codec,
                     int16_t depth, SampleDescription* description, std::vector<uint8_t>* data) {
    if (!IsStarted()) return kNotStartedErr;
    if (!description || !data) return kParamErr;
    if (codec != kJpegCodec) return kNoCodecErr;
    // Depth 8 selects a grey JPEG; 24 and 32 both give a colour one, without alpha.
    if (depth != 24 && depth != 32 && depth != 8) return kParamErr;
    if (!Inside(rect, source.GetBounds()) || !SizeAllowed(rect.Width(), rect.Height())) return kParamErr;
    const bool grey = depth == 8;
    const int channels = grey ? 1 : 3;
    // The vector is created before setjmp because a longjmp must not skip the destructor of an
    // object made after it. Keep such objects out of the code between setjmp and the end of the
    // JPEG calls.
    std::vector<uint8_t> row(size_t(rect.Width()) * 3);

    jpeg_compress_struct info;
    JpegErrors errors;
    InitErrors(errors);
    info.err = &errors.pub;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return kCodecErr;
    }
    jpeg_create_compress(&info);
    // With a null buffer and size 0 the library allocates the output itself and leaves it to the
    // caller to free.
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(rect.Width());
    info.image_height = JDIMENSION(rect.Height());
    info.input_components = channels;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set before, and they reset the
    // quality tables, so the quality is set after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, JpegQuality(quality), TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < info.image_height) {
        int32_t y = rect.top + int32_t(info.next_scanline);
        for (int32_t x = 0; x < rect.Width(); ++x) {
            uint8_t p[4];
            source.GetPixel(rect.left + x, y, p);
            if (grey) {
                // The weights add up to 256, so white stays 255, and pure red becomes (255 * 77 +
                // 128) >> 8 = 77.
                row[size_t(x)] = uint8_t((p[2] * 77 + p[1] * 150 + p[0] * 29 + 128) >> 8);
            } else {
                row[size_t(x) * 3] = p[2];
                row[size_t(x) * 3 + 1] = p[1];
                row[size_t(x) * 3 + 2] = p[0];
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Status result = kNoErr;
    // The exception is caught here so that the library's buffer is still freed below. Grey is
    // recorded as depth 40, a value this function does not accept as its own depth argument.
    try {
        data->assign(out, out + outSize);
        *description = MakeImageDescription(codec, rect.Width(), rect.Height(), uint32_t(outSize),
                                            grey ? int16_t(40) : int16_t(24), uint32_t(std::max(0, quality)));
    } catch (const std::bad_alloc&) {
        result = kMemFullErr;
    }
    std::free(out);
    return result;
}

Status DecompressImage(const uint8_t* data, size_t size, const SampleDescription& description,
                       PixelWorld& destination, const Matrix* matrix, int32_t quality) {
    if (!IsStarted()) return kNotStartedErr;
    if (!data || size == 0) return kCodecErr;
    ImageDescription d;
    Status s = ParseImageDescription(description, &d);
    if (s != kNoErr) return s;
    if (d.codec != kJpegCodec) return kNoCodecErr;
    if (!SizeAllowed(d.width, d.height)) return kBadImageDescErr;
    // jpeg_mem_src takes an unsigned long, which has 32 bits on Windows.
    if (size > 0xFFFFFFFFu) return kCodecErr;

    // Placed unscaled at a whole-pixel offset, rows go straight into the world; any other
    // matrix needs the whole image first.
    Matrix m = matrix ? *matrix : IdentityMatrix();
    // The 1e9 limit keeps the offsets within int32_t for the conversion further down.
    const bool direct = m.a == 1 && m.d == 1 && m.b == 0 && m.c == 0 && m.tx == std::floor(m.tx) &&
                        m.ty == std::floor(m.ty) && std::fabs(m.tx) < 1e9 && std::fabs(m.ty) < 1e9;
    const Rect& bounds = destination.GetBounds();
    // Both buffers are sized from the description and, as in CompressImage, exist before setjmp.
    std::vector<uint8_t> row(size_t(d.width) * 3);
    std::vector<uint8_t> whole;
    if (!direct) {
        try {
            whole.resize(size_t(d.width) * size_t(d.height) * 4);
        } catch (const std::bad_alloc&) {
            return kMemFullErr;
        }
    }

    jpeg_decompress_struct info;
    JpegErrors errors;
    InitErrors(errors);
    info.err = &errors.pub;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return kCodecErr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), (unsigned long)size);
    // The header must agree with the description because the buffers were sized from the latter; a
    // larger image would overrun them. Four-component JPEGs are refused too.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || int64_t(info.image_width) != d.width ||
        int64_t(info.image_height) != d.height || (info.num_components != 1 && info.num_components != 3)) {
        jpeg_destroy_decompress(&info);
        return kCodecErr;
    }
    // Grey images are expanded to RGB as well, so the loop below handles one layout. This has to
    // follow jpeg_read_header, which sets the defaults, and precede jpeg_start_decompress.
    info.out_color_space = JCS_RGB;
    // From quality 768 up the slower, more accurate transform is used; the parameter has no other
    // effect.
    info.dct_method = quality >= 768 ? JDCT_ISLOW : JDCT_IFAST;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || int64_t(info.output_width) != d.width) {
        jpeg_destroy_decompress(&info);
        return kCodecErr;
    }
    const int32_t ox = int32_t(m.tx), oy = int32_t(m.ty);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which advances output_scanline.
        int32_t y = int32_t(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int32_t x = 0; x < d.width; ++x) {
            // The library delivers red first; the pixel is turned round and made opaque.
            uint8_t p[4] = {row[size_t(x) * 3 + 2], row[size_t(x) * 3 + 1], row[size_t(x) * 3], 0xFF};
            if (direct) {
                // Offsets count from the world's top left corner: with left at 10 and an offset of
                // 5, column 0 goes to x = 15. The sum is 64-bit, and pixels outside the bounds are
                // dropped.
                int64_t tx = int64_t(bounds.left) + ox + x, ty = int64_t(bounds.top) + oy + y;
                if (tx >= bounds.left && tx < bounds.right && ty >= bounds.top && ty < bounds.bottom)
                    destination.SetPixel(int32_t(tx), int32_t(ty), p);
            } else {
                std::memcpy(&whole[(size_t(y) * size_t(d.width) + size_t(x)) * 4], p, 4);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Warnings gather during the whole decode, so they are tested only after it. Direct rows are
    // in the world by then, while the other path has not yet touched it.
    if (errors.pub.num_warnings > 0) return kCodecErr;
    if (direct) return kNoErr;

    // Every world pixel whose centre maps back into the image takes the bilinear sample there.
    double det = m.a * m.d - m.b * m.c;
    // A matrix that flattens the image to a line or point has no inverse.
    if (std::fabs(det) < 1e-12) return kParamErr;
    const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        for (int32_t x = bounds.left; x < bounds.right; ++x) {
            // The half steps go from a pixel to its centre and back. At a scale of 2 without
            // offset, x = 1 gives 1.5 / 2 - 0.5 = 0.25: three quarters of column 0 and one quarter
            // of column 1.
            double px = x - bounds.left + 0.5 - m.tx, py = y - bounds.top + 0.5 - m.ty;
            double sx = ia * px + ic * py - 0.5, sy = ib * px + id * py - 0.5;
            // The image reaches half a pixel beyond its outer sample centres; world pixels farther
            // out keep their contents.
            if (sx < -0.5 || sy < -0.5 || sx > d.width - 0.5 || sy > d.height - 0.5) continue;
            // Positions in that outer half pixel take the edge sample: -0.25 becomes 0.
            sx = std::min(std::max(sx, 0.0), double(d.width - 1));
            sy = std::min(std::max(sy, 0.0), double(d.height - 1));
            int32_t x0 = int32_t(sx), y0 = int32_t(sy);
            // In the last column or row the neighbour is the pixel itself, which keeps the reads
            // inside the buffer.
            int32_t x1 = std::min(x0 + 1, d.width - 1), y1 = std::min(y0 + 1, d.height - 1);
            double fx = sx - x0, fy = sy - y0;
            auto at = [&](int32_t cx, int32_t cy) {
                return &whole[(size_t(cy) * size_t(d.width) + size_t(cx)) * 4];
            };
            uint8_t out[4];
            for (int c = 0; c < 4; ++c) {
                double top = at(x0, y0)[c] * (1 - fx) + at(x1, y0)[c] * fx;
                double bottom = at(x0, y1)[c] * (1 - fx) + at(x1, y1)[c] * fx;
                // The four weights add up to 1, so the rounded value fits a byte and alpha stays
                // 255; the world's old pixel is replaced, not blended.
                out[c] = uint8_t(top * (1 - fy) + bottom * fy + 0.5);
            }
            destination.SetPixel(x, y, out);
        }
    }
    return kNoErr;
}

}  // namespace kuvo::qt
