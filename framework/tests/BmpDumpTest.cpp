// Dumps pixmaps of every colour format as .bmp files exactly as their rows lie in memory, with the
// picture they should show as .ppm beside them. ImageMagick compares the two afterwards
// (check_bmp_dump.sh), so the row layout and the row bytes are checked by an outside decoder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/FormatConverter.h"

namespace {

using namespace kuvo;

// WritePpm writes an array of these as raw bytes, so the order red, green, blue and the size of 3
// are part of the file layout.
struct Rgb {
    uint8_t r, g, b;
};

std::string DumpDir() { return kuvo::testing::ExeDir() + "bmp_dump\\"; }

// Low byte first, as BMP fields require, whatever the machine's byte order; higher bits are
// dropped. 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A DIB file of the pixmap's memory as it stands: bottom-up rows give a positive height,
// top-down rows a negative one.
void WriteBmp(const Pixmap& p, const std::string& path) {
    const int32_t bits = p.GetBitsPerPixel();
    const uint32_t colours = p.GetPalette() ? p.GetPalette()->GetEntryCount() : 0;
    const bool fields = p.GetFormat() == kFormatL565;
    // What lies between the headers and the pixels: four bytes for each palette entry, or three
    // 4-byte masks for 565. With 16 colours this is 64, so the pixels start at 14 + 40 + 64 = 118.
    const uint32_t extra = colours * 4 + (fields ? 12 : 0);
    // Row bytes include the padding at the row's end, so the pixel memory can be copied as one
    // block.
    const uint32_t image = p.GetRowBytes() * uint32_t(p.GetHeight());
    std::vector<uint8_t> v;
    v.push_back('B');
    v.push_back('M');
    Put32(v, 14 + 40 + extra + image);
    Put32(v, 0);
    Put32(v, 14 + 40 + extra);
    Put32(v, 40);
    Put32(v, uint32_t(p.GetWidth()));
    // A negative height goes through uint32_t as two's complement: -5 is written as 0xFFFFFFFB.
    Put32(v, uint32_t(p.IsTopDown() ? -p.GetHeight() : p.GetHeight()));
    Put16(v, 1);
    Put16(v, uint32_t(bits));
    Put32(v, fields ? 3 : 0);  // BI_BITFIELDS for 565, else BI_RGB
    Put32(v, image);
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, colours);
    Put32(v, 0);
    if (fields) {
        // Red, green and blue masks, matching the shifts 11, 5 and 0 that Store uses for 565.
        Put32(v, 0xF800);
        Put32(v, 0x07E0);
        Put32(v, 0x001F);
    }
    for (uint32_t i = 0; i < colours; ++i) {
        PaletteEntry e = p.GetPalette()->GetEntry(i);
        // BMP palette entries are blue, green, red and a zero byte.
        v.push_back(e.GetBlue());
        v.push_back(e.GetGreen());
        v.push_back(e.GetRed());
        v.push_back(0);
    }
    v.insert(v.end(), p.GetBits(), p.GetBits() + image);
    // The temporary stream closes at the end of the statement, so the file is complete when
    // WriteBmp returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
}

void WritePpm(int32_t w, int32_t h, const std::vector<Rgb>& pixels, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 3));
}

// The products wrap at 256. As 37 is odd, no two of the 256 indices share a red value, so a wrong
// index shows as a wrong colour. Index 2 gives 79, 182, 229.
Rgb PaletteColour(uint32_t i) { return Rgb{uint8_t(i * 37 + 5), uint8_t(i * 91), uint8_t(255 - i * 13)}; }

// What pixel (x, y) shows. 16-bit pictures use full or empty channels only, which every decoder
// expands alike.
Rgb Expected(PixelFormat f, int32_t x, int32_t y, uint32_t colours) {
    // Store computes its index by the same formula, so the two must change together. Pixel (4, 2)
    // has 4 + 6 = 10: entry 10 of 16 colours, entry 0 of 2.
    if (colours) return PaletteColour(uint32_t(x + 3 * y) % colours);
    if (f == kFormatL555 || f == kFormatL565)
        return Rgb{uint8_t((x + y) & 1 ? 255 : 0), uint8_t(x & 1 ? 255 : 0), uint8_t(y % 3 == 1 ? 255 : 0)};
    // Pixel (4, 2) gives 122, 80, 215; the pictures are small enough that no channel wraps.
    return Rgb{uint8_t(x * 30 + y), uint8_t(y * 40), uint8_t(255 - x * 10)};
}

// Writes one pixel by hand, without the pixmap's own drawing code, in the bit layout a DIB decoder
// expects. Row order is left to GetPixelAddress.
void Store(Pixmap& p, int32_t x, int32_t y, uint32_t colours) {
    const PixelFormat f = p.GetFormat();
    Rgb c = Expected(f, x, y, colours);
    uint8_t* row = p.GetPixelAddress(0, y);
    // Without a palette the divisor becomes 1, which avoids a division by zero; the index is then
    // unused.
    uint32_t index = uint32_t(x + 3 * y) % (colours ? colours : 1);
    if (f == kFormat1) {
        // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x20. The other
        // bits of the byte belong to neighbours and are kept.
        uint8_t mask = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = uint8_t(index ? row[x >> 3] | mask : row[x >> 3] & ~mask);
    } else if (f == kFormat4) {
        uint8_t& b = row[x >> 1];
        // Even x takes the high half of the byte and odd x the low half: x = 3 is the low half of
        // byte 1.
        b = uint8_t((x & 1) ? (b & 0xF0) | index : (b & 0x0F) | index << 4);
    } else if (f == kFormat8) {
        row[x] = uint8_t(index);
    } else if (f == kFormatL555 || f == kFormatL565) {
        const bool six = f == kFormatL565;
        // Pixel (1, 0) is full red and green without blue: 0xFFE0 in 565, 0x7FE0 in 555. The two
        // lines below store the low byte first.
        unsigned w =
            unsigned(c.b >> 3) | unsigned(c.g >> (six ? 2 : 3)) << 5 | unsigned(c.r >> 3) << (six ? 11 : 10);
        row[2 * x] = uint8_t(w);
        row[2 * x + 1] = uint8_t(w >> 8);
    } else {
        uint8_t* px = p.GetPixelAddress(x, y);
        px[0] = c.b;
        px[1] = c.g;
        px[2] = c.r;
        if (p.GetBytesPerPixel() == 4) px[3] = 0;
    }
}

// The only assertion is that the pixel memory exists; whether the pictures are right is decided by
// comparing the written file pairs.
TEST(BmpDumpTest, EveryFormatAsTheDecoderSeesIt) {
    CreateDirectoryA(DumpDir().c_str(), nullptr);
    WIN32_FIND_DATAA found;
    // Clears out files of an earlier run, so the comparison cannot pick up stale pairs. The
    // entries "." and ".." are directories, for which DeleteFileA just fails.
    HANDLE h = FindFirstFileA((DumpDir() + "*.*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do DeleteFileA((DumpDir() + found.cFileName).c_str());
        while (FindNextFileA(h, &found));
        FindClose(h);
    }
    struct Case {
        const char* name;
        PixelFormat format;
        int32_t width, height;
        uint32_t colours;
    };
    // Widths that leave padding at the end of each row.
    const Case cases[] = {
        {"f1", kFormat1, 13, 5, 2},     {"f4", kFormat4, 7, 4, 16},     {"f8", kFormat8, 5, 3, 256},
        {"l555", kFormatL555, 5, 4, 0}, {"l565", kFormatL565, 3, 5, 0}, {"bg24", kFormat24BG, 5, 3, 0},
        {"bgra", kFormatBGRA, 3, 4, 0},
    };
    for (const Case& c : cases) {
        // Direct colour formats get an empty palette here, but the pixmap receives a null pointer
        // instead.
        Palette palette(c.colours, nullptr);
        for (uint32_t i = 0; i < c.colours; ++i) {
            Rgb e = PaletteColour(i);
            palette.SetEntry(PaletteEntry(e.r, e.g, e.b), i);
        }
        std::vector<Rgb> picture;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) picture.push_back(Expected(c.format, x, y, c.colours));
        // Both row orders must show the same picture, so one expected image serves both.
        for (bool topDown : {false, true}) {
            BufferPixmap p(c.width, c.height, c.format, topDown, c.colours ? &palette : nullptr);
            ASSERT_NE(p.GetBits(), nullptr) << c.name;
            // Padding bytes are dumped too and would otherwise be undefined; Store also merges
            // 1-bit and 4-bit pixels into what the byte already holds.
            std::memset(p.GetBits(), 0, size_t(p.GetRowBytes()) * c.height);
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x) Store(p, x, y, c.colours);
            std::string base = DumpDir() + c.name + (topDown ? "_td" : "_bu");
            WriteBmp(p, base + ".bmp");
            WritePpm(c.width, c.height, picture, base + ".ppm");

            // The same picture converted to 'BGRA' in the other row order (exact for the
            // indexed and byte formats).
            if (c.format == kFormat4 || c.format == kFormat8 || c.format == kFormat24BG) {
                // With the opposite row order the converter has to flip the rows as well as change
                // the format, while the expected picture stays the same.
                BufferPixmap bgra(c.width, c.height, kFormatBGRA, !topDown);
                FormatConverter(&p, &bgra, p.GetPalette()).Convert();
                WriteBmp(bgra, base + "_bgra.bmp");
                WritePpm(c.width, c.height, picture, base + "_bgra.ppm");
            }
        }
    }
}

}  // namespace
