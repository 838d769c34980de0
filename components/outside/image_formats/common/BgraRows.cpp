/*
 * Gives encoders one way to read pictures of differing pixel formats. Attach decides the path
 * once: 32-bit images are read in place, others get a one-row buffer and a converter that refills
 * it on each Row call. HasAlpha scans through Row, so it overwrites a converted row fetched
 * earlier.
 */
#include "BgraRows.h"

namespace kuvo {

kvResult BgraRows::Attach(kvIImage* image) noexcept {
    try {
        converter_.reset();
        row_.reset();
        if (!image || Failed(view_.Attach(image)) || !view_.GetBits() || view_.GetWidth() <= 0 ||
            view_.GetHeight() <= 0)
            return kInvalidArg;
        const PixelFormat format = view_.GetFormat();
        if (IsFormat32(format)) return kOk;
        if (!FormatConverter::CanConvert(format, kFormatBGRA)) return kInvalidArg;
        row_ = std::make_unique<BufferPixmap>();
        if (!row_->Create(view_.GetWidth(), 1, kFormatBGRA, nullptr, true)) return kOutOfMemory;
        converter_ = std::make_unique<FormatConverter>(&view_, row_.get(), view_.GetPalette(), false);
        return kOk;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInvalidArg;
    }
}

const uint8_t* BgraRows::Row(int32_t y) noexcept {
    if (y < 0 || y >= view_.GetHeight()) return nullptr;
    if (!converter_) return view_.GetPixelAddress(0, y);
    try {
        converter_->ConvertRow(y, 0);
        // Formats without alpha leave it to the converter; written pictures are opaque.
        uint8_t* p = row_->GetPixelAddress(0, 0);
        // The converter writes source row y into row 0 of the buffer, and its alpha byte is set
        // here for each pixel.
        for (int32_t x = 0; x < row_->GetWidth(); ++x) p[4 * x + 3] = 0xFF;
        return p;
    } catch (...) {
        return nullptr;
    }
}

bool BgraRows::HasAlpha() noexcept {
    if (converter_) return false;
    bool notOpaque = false, notClear = false;
    for (int32_t y = 0; y < Height(); ++y) {
        const uint8_t* p = Row(y);
        if (!p) return false;
        for (int32_t x = 0; x < Width(); ++x) {
            const uint8_t a = p[4 * x + 3];
            notOpaque |= a != 0xFF;
            notClear |= a != 0;
        }
        // Both findings are needed: alphas of 0 and 255 together give true, as does a single 128,
        // while all 255 or all 0 give false.
        if (notOpaque && notClear) return true;
    }
    return false;
}

}  // namespace kuvo
