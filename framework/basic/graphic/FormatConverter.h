#pragma once
// Copies the pixels of one pixmap into another of a different pixel format: indexed colour
// through a palette, 16-bit 555 and 565 words, 24-bit and 32-bit byte triples, with optional
// dithering by a table of random offsets when colour depth is reduced.
#include <cstdint>
#include <memory>

#include "basic/graphic/Palette.h"
#include "basic/graphic/Pixmap.h"

namespace kuvo {

class FormatConverter : public virtual Object {
public:
    // Converts one row: source row start, destination row start, 32 dither values.
    class RowConverter {
    public:
        virtual ~RowConverter() = default;
        virtual void Convert(const uint8_t* source, uint8_t* destination, const int16_t* ditherRow) const = 0;
    };

    // Neither pixmap is owned; both must outlive the converter. Indexed sources are read through
    // the given palette (black where it has no entry). A pair of formats that cannot be
    // converted (see CanConvert) is refused with InvalidArgException.
    FormatConverter(const Pixmap* source, Pixmap* destination, const Palette* palette = nullptr,
                    bool dither = false);
    ~FormatConverter() override;
    FormatConverter(const FormatConverter&) = delete;
    FormatConverter& operator=(const FormatConverter&) = delete;

    // Converts source row sourceRow into destination row destinationRow (rows counted from the
    // top). Throws InvalidArgException for a narrower destination or a row outside either.
    virtual void ConvertRow(int32_t sourceRow, int32_t destinationRow);
    // Converts every source row into the destination row of the same index, so the picture
    // stays upright whatever the row orders. Throws InvalidArgException, before any pixel is
    // written, when the destination is narrower or shorter than the source.
    virtual void Convert();

    // Equal codes of a known size copy; otherwise the source must be 4, 8, 'L555', 'L565',
    // '24BG' or a 32-bit code and the destination 'L555', 'L565', '24BG' or a 32-bit code, and
    // not both 32-bit.
    static bool CanConvert(PixelFormat source, PixelFormat destination);

private:
    void CheckUnchanged() const;
    void Run(int32_t sourceRow, int32_t destinationRow, int32_t ditherRow);

    const Pixmap* source_;
    Pixmap* destination_;
    uint8_t paletteTable_[256][4];
    uint32_t paletteCount_ = 0;
    int16_t ditherTable_[32 * 32];
    std::unique_ptr<RowConverter> rowConverter_;
    // What the row converter was made for.
    PixelFormat sourceFormat_;
    PixelFormat destinationFormat_;
    int32_t width_;
};

}  // namespace kuvo
