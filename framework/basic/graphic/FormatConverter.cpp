/*
 * Converts pixel rows between formats through one row converter chosen at construction. The
 * constructor copies the palette into a table of blue, green and red bytes, fills the dither
 * table, and picks either a plain byte copy or a PixelRow instantiated for the format pair.
 * ConvertRow and Convert first check that formats and width still match that choice, then pass row
 * addresses to the converter through Run. Inside PixelRow a pixel is widened to 8-bit-scale blue,
 * green and red, then packed for the destination.
 */
#include "basic/graphic/FormatConverter.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {

enum class Src { Index4, Index8, Bytes24, Bytes32, Word555, Word565 };
enum class Dst { Bytes24, Bytes32, Word555, Word565 };

// Adds the dither offset before dropping three bits; the clamp catches both ends. 255 + 4 = 259
// gives 32, held to 31, and 2 - 4 = -2 gives -1, held to 0; unclamped, either would spill into the
// neighbouring channel of the word.
inline int Reduce5(int c, int d) { return std::clamp((c + d) >> 3, 0, 31); }
// Six bits have steps of 4, so the same offset can move green a whole step: 128 + 4 gives 33
// instead of 32.
inline int Reduce6(int c, int d) { return std::clamp((c + d) >> 2, 0, 63); }

class CopyRow : public FormatConverter::RowConverter {
public:
    explicit CopyRow(size_t bytes) : bytes_(bytes) {}
    void Convert(const uint8_t* s, uint8_t* d, const int16_t*) const override { std::memcpy(d, s, bytes_); }

private:
    size_t bytes_;
};

// The format pair is a template argument, so the format branches marked constexpr are settled at
// compile time and not repeated for each pixel.
template <Src S, Dst D>
class PixelRow : public FormatConverter::RowConverter {
public:
    // The table is borrowed, not copied: it is the paletteTable_ of the FormatConverter that owns
    // this row converter.
    PixelRow(int32_t width, const uint8_t (*table)[4], bool platformNT)
        : width_(width), table_(table), platformNT_(platformNT) {}

    void Convert(const uint8_t* s, uint8_t* d, const int16_t* ditherRow) const override {
        // 16-bit sources already have 5- and 6-bit channels: they are moved, never dithered.
        constexpr bool reduces = S != Src::Word555 && S != Src::Word565;
        for (int32_t x = 0; x < width_; ++x) {
            int b, g, r;
            if constexpr (S == Src::Index8 || S == Src::Index4) {
                // Each row starts at the high nibble of its first byte.
                int index = S == Src::Index8 ? s[x] : ((x & 1) ? s[x >> 1] & 0x0F : s[x >> 1] >> 4);
                // The index is at most 255, or 15 for 4-bit sources, so it stays inside the
                // 256-row table; rows beyond the palette are zero and give black.
                b = table_[index][0];
                g = table_[index][1];
                r = table_[index][2];
            } else if constexpr (S == Src::Bytes24 || S == Src::Bytes32) {
                const uint8_t* p = s + x * (S == Src::Bytes24 ? 3 : 4);
                b = p[0];
                g = p[1];
                r = p[2];
            } else {
                // The word is put together from single bytes, low byte first, so the row address
                // needs no alignment.
                unsigned w = unsigned(s[2 * x]) | unsigned(s[2 * x + 1]) << 8;
                // Channels are shifted up to the 8-bit scale with zero low bits, so 31 becomes
                // 248, and Reduce5 with offset 0 returns exactly 31.
                b = (w & 31) << 3;
                if constexpr (S == Src::Word555) {
                    g = ((w >> 5) & 31) << 3;
                    r = ((w >> 10) & 31) << 3;
                } else {
                    g = ((w >> 5) & 63) << 2;
                    r = ((w >> 11) & 31) << 3;
                }
            }
            if constexpr (D == Dst::Bytes24 || D == Dst::Bytes32) {
                uint8_t* p = d + x * (D == Dst::Bytes24 ? 3 : 4);
                p[0] = uint8_t(b);
                p[1] = uint8_t(g);
                p[2] = uint8_t(r);
                if constexpr (D == Dst::Bytes32) p[3] = 0;
            } else {
                // The pattern repeats every 32 pixels, which keeps the index inside the 32 values
                // of the dither row.
                const int dither = reduces ? ditherRow[x & 31] : 0;
                uint8_t* p = d + 2 * x;
                unsigned word;
                if constexpr (D == Dst::Word555) {
                    // Bit 15 is no part of the colour: byte sources clear it, the others leave it.
                    constexpr bool clear15 = S == Src::Bytes24 || S == Src::Bytes32;
                    // Bit 15 is taken from the destination's old high byte, so this read has to
                    // come before the writes to p below.
                    unsigned keep = clear15 ? 0 : (unsigned(p[1]) << 8) & 0x8000;
                    word = keep | unsigned(Reduce5(r, dither)) << 10 | unsigned(Reduce5(g, dither)) << 5 |
                           unsigned(Reduce5(b, dither));
                } else {
                    unsigned r5 = Reduce5(r, dither), g6 = Reduce6(g, dither), b5 = Reduce5(b, dither);
                    // Subtracting the comparison lowers a channel by one only when it is not zero:
                    // 31 becomes 30 and 0 stays 0. A plain decrement of an unsigned 0 would wrap
                    // and flood the other fields.
                    if (S == Src::Bytes24 && !platformNT_) {
                        // The older platforms show 565 one step too bright.
                        r5 -= r5 != 0;
                        g6 -= g6 != 0;
                        b5 -= b5 != 0;
                    }
                    word = r5 << 11 | g6 << 5 | b5;
                }
                p[0] = uint8_t(word);
                p[1] = uint8_t(word >> 8);
            }
        }
    }

private:
    int32_t width_;
    const uint8_t (*table_)[4];
    bool platformNT_;
};

// On false, kind is left untouched.
bool SourceKind(PixelFormat f, Src* kind) {
    if (f == kFormat4)
        *kind = Src::Index4;
    else if (f == kFormat8)
        *kind = Src::Index8;
    else if (f == kFormat24BG)
        *kind = Src::Bytes24;
    else if (IsFormat32(f))
        *kind = Src::Bytes32;
    else if (f == kFormatL555)
        *kind = Src::Word555;
    else if (f == kFormatL565)
        *kind = Src::Word565;
    else
        return false;
    return true;
}

// Indexed formats are no destination here, so an indexed pixmap can only be written by the
// equal-format copy.
bool DestinationKind(PixelFormat f, Dst* kind) {
    if (f == kFormat24BG)
        *kind = Dst::Bytes24;
    else if (IsFormat32(f))
        *kind = Dst::Bytes32;
    else if (f == kFormatL555)
        *kind = Dst::Word555;
    else if (f == kFormatL565)
        *kind = Dst::Word565;
    else
        return false;
    return true;
}

template <Src S>
FormatConverter::RowConverter* MakeFor(Dst d, int32_t width, const uint8_t (*table)[4], bool nt) {
    switch (d) {
        case Dst::Bytes24:
            return new PixelRow<S, Dst::Bytes24>(width, table, nt);
        case Dst::Bytes32:
            return new PixelRow<S, Dst::Bytes32>(width, table, nt);
        case Dst::Word555:
            return new PixelRow<S, Dst::Word555>(width, table, nt);
        case Dst::Word565:
            return new PixelRow<S, Dst::Word565>(width, table, nt);
    }
    return nullptr;
}

// The two switches turn the run-time pair into template arguments, source first, then destination
// in MakeFor. The caller owns the returned object.
FormatConverter::RowConverter* MakePixelRow(Src s, Dst d, int32_t width, const uint8_t (*table)[4], bool nt) {
    switch (s) {
        case Src::Index4:
            return MakeFor<Src::Index4>(d, width, table, nt);
        case Src::Index8:
            return MakeFor<Src::Index8>(d, width, table, nt);
        case Src::Bytes24:
            return MakeFor<Src::Bytes24>(d, width, table, nt);
        case Src::Bytes32:
            return MakeFor<Src::Bytes32>(d, width, table, nt);
        case Src::Word555:
            return MakeFor<Src::Word555>(d, width, table, nt);
        case Src::Word565:
            return MakeFor<Src::Word565>(d, width, table, nt);
    }
    return nullptr;
}

}  // namespace

bool FormatConverter::CanConvert(PixelFormat source, PixelFormat destination) {
    // Equal formats are copied as bytes, so the format need not be known to SourceKind; a bit size
    // is enough, because the row length is computed from it.
    if (source == destination) return PixelFormatBits(source) != 0;
    Src s = Src::Index8;
    Dst d = Dst::Bytes24;
    if (!SourceKind(source, &s) || !DestinationKind(destination, &d)) return false;
    return !(IsFormat32(source) && IsFormat32(destination));
}

FormatConverter::FormatConverter(const Pixmap* source, Pixmap* destination, const Palette* palette,
                                 bool dither)
    : source_(source), destination_(destination) {
    if (!source || !destination) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    sourceFormat_ = source->GetFormat();
    destinationFormat_ = destination->GetFormat();
    width_ = source->GetWidth();
    // A pair without a converter is refused here, before anything could call it.
    if (!CanConvert(sourceFormat_, destinationFormat_)) KUVO_THROW(InvalidArgException, kNoDetail, 0);

    std::memset(paletteTable_, 0, sizeof paletteTable_);
    if (palette) {
        // The table holds 256 rows, so further entries are ignored. It is a snapshot: later
        // changes to the palette do not reach this converter.
        paletteCount_ = std::min<uint32_t>(palette->GetEntryCount(), 256);
        for (uint32_t i = 0; i < paletteCount_; ++i) {
            PaletteEntry e = palette->GetEntry(i);
            paletteTable_[i][0] = e.GetBlue();
            paletteTable_[i][1] = e.GetGreen();
            paletteTable_[i][2] = e.GetRed();
        }
    }
    // With dithering off the offsets stay zero, so PixelRow needs no separate path and Reduce5 and
    // Reduce6 simply truncate.
    std::memset(ditherTable_, 0, sizeof ditherTable_);
    if (dither) {
        // Seeded with the time in seconds, as offsets of -4 to 4 from values 0 to 32767.
        std::minstd_rand random(uint32_t(std::time(nullptr)));
        // The product divided by 32768 runs from 0 to 8: 16384 gives 4 and so offset 0, 32767
        // gives 8 and so offset 4.
        for (int16_t& value : ditherTable_) value = int16_t(int(random() % 32768) * 9 / 32768 - 4);
    }

    if (sourceFormat_ == destinationFormat_) {
        // Bits are rounded up to whole bytes: five 4-bit pixels are 20 bits and copy 3 bytes. The
        // 64-bit product keeps a large width from overflowing.
        rowConverter_ = std::make_unique<CopyRow>(
            size_t((uint64_t(uint32_t(std::max(width_, 0))) * PixelFormatBits(sourceFormat_) + 7) / 8));
    } else {
        Src s = Src::Index8;
        Dst d = Dst::Bytes24;
        // The results can be ignored, since CanConvert has already accepted this pair with the
        // same two functions.
        SourceKind(sourceFormat_, &s);
        DestinationKind(destinationFormat_, &d);
        const bool platformNT = (GetVersion() >> 31) == 0;  // the top bit marks the old Windows line
        rowConverter_.reset(MakePixelRow(s, d, std::max(width_, 0), paletteTable_, platformNT));
    }
}

FormatConverter::~FormatConverter() = default;

// Height is not compared, because ConvertRow and Convert read it afresh on each call. A changed
// width or format would make the converter step through the rows with the wrong length or pixel
// size.
void FormatConverter::CheckUnchanged() const {
    // The row converter is made for the formats and width seen at construction.
    if (source_->GetFormat() != sourceFormat_ || destination_->GetFormat() != destinationFormat_ ||
        source_->GetWidth() != width_)
        KUVO_THROW(InvalidArgException, kNoDetail, 0);
}

// Does no range checks of its own beyond null addresses; callers check rows and widths first.
// Dither rows repeat every 32, so row 33 uses the values starting at index 32.
void FormatConverter::Run(int32_t sourceRow, int32_t destinationRow, int32_t ditherRow) {
    const uint8_t* from = source_->GetPixelAddress(0, sourceRow);
    uint8_t* to = destination_->GetPixelAddress(0, destinationRow);
    if (!from || !to) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    rowConverter_->Convert(from, to, ditherTable_ + 32 * (ditherRow & 31));
}

void FormatConverter::ConvertRow(int32_t sourceRow, int32_t destinationRow) {
    CheckUnchanged();
    if (destination_->GetWidth() < source_->GetWidth()) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    // The unsigned cast lets one comparison refuse both ends: row -1 becomes 4294967295, which is
    // above any height.
    if (uint32_t(destinationRow) >= uint32_t(destination_->GetHeight()))
        KUVO_THROW(InvalidArgException, kNoDetail, 0);
    if (uint32_t(sourceRow) >= uint32_t(source_->GetHeight())) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    // Dithering follows the destination row, so with equal row numbers the offsets are those
    // Convert would use.
    Run(sourceRow, destinationRow, destinationRow);
}

void FormatConverter::Convert() {
    CheckUnchanged();
    const Size s = source_->GetSize(), t = destination_->GetSize();
    if (t.width < s.width) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    if (t.height < s.height) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    // Rows and columns of a larger destination beyond the source size are not written.
    for (int32_t y = 0; y < s.height; ++y) Run(y, y, y);
}

}  // namespace kuvo
