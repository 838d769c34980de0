#pragma once
// An image handed to an exporter, read as rows of 'BGRA' bytes from the top: the image's own
// memory when it holds 32-bit pixels, otherwise each row converted on the way.
#include <memory>

#include "basic/graphic/FormatConverter.h"
#include "runtime/FCWPixmap.h"

namespace kuvo {

class BgraRows {
public:
    BgraRows() = default;
    BgraRows(const BgraRows&) = delete;
    BgraRows& operator=(const BgraRows&) = delete;

    // 0, or kInvalidArg for an image without pixels or of a format that cannot become 'BGRA'.
    kvResult Attach(kvIImage* image) noexcept;
    int32_t Width() const { return view_.GetWidth(); }
    int32_t Height() const { return view_.GetHeight(); }
    // Row y (from the top), valid until the next call; null when the row cannot be made.
    const uint8_t* Row(int32_t y) noexcept;
    // Whether the alpha bytes carry transparency: some differ from 255 and not all are 0 (an
    // image whose alpha bytes are all 0 keeps none in them and is written opaque).
    bool HasAlpha() noexcept;

private:
    ImagePixmap view_;
    std::unique_ptr<BufferPixmap> row_;
    std::unique_ptr<FormatConverter> converter_;
};

}  // namespace kuvo
