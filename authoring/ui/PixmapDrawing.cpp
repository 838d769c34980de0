#include "ui/PixmapDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/FormatConverter.h"
#include "mfc/App.h"
#include "ui/ImagePixmap.h"

namespace kuvo {

namespace {

// The pixels of a pixmap laid out as an uncompressed DIB: rows of the DIB
// stride, the bottom row first unless the pixmap's memory runs top-down. A pixmap of a
// depth or layout the DIB cannot show is copied first.
class DibSource {
public:
    explicit DibSource(const Pixmap& pixmap) {
        const Pixmap* source = &pixmap;
        PixelFormat format = pixmap.GetFormat();
        if (format != kFormatBGRA && format != kFormat24BG) {
            converted_.reset(
                new BufferPixmap(pixmap.GetWidth(), pixmap.GetHeight(), kFormatBGRA, pixmap.IsTopDown()));
            // The converter takes every 32-bit code for blue, green, red, alpha and refuses a
            // pair of them: the other 32-bit orders ('ARGB' splash and about pictures, plug-in
            // images) have their channels moved here.
            ConvertPixels(pixmap, *converted_);
            source = converted_.get();
        }
        const int32_t width = source->GetWidth(), height = source->GetHeight();
        const int32_t bits = source->GetBitsPerPixel();
        const uint32_t stride = uint32_t((uint64_t(width) * uint32_t(bits) + 31) / 32 * 4);
        topDown_ = source->IsTopDown();
        if (source->GetRowBytes() == stride) {
            bits_ = source->GetBits();
        } else {
            // A narrowed view: its rows lie further apart than a DIB's.
            copy_.resize(size_t(stride) * size_t(height));
            const size_t rowBytes = size_t(BufferPixmap::RowDataBytes(width, bits));
            for (int32_t y = 0; y < height; ++y) {
                int32_t memoryRow = topDown_ ? y : height - 1 - y;
                std::memcpy(&copy_[size_t(memoryRow) * stride], source->GetPixelAddress(0, y), rowBytes);
            }
            bits_ = copy_.data();
        }
        std::memset(&header_, 0, sizeof(header_));
        header_.biSize = sizeof(BITMAPINFOHEADER);
        header_.biWidth = width;
        header_.biHeight = height;
        header_.biPlanes = 1;
        header_.biBitCount = WORD(bits);
        header_.biCompression = BI_RGB;
    }

    BITMAPINFOHEADER* Header() { return &header_; }
    void* Bits() const { return bits_; }
    bool TopDown() const { return topDown_; }

private:
    std::unique_ptr<BufferPixmap> converted_;
    std::vector<uint8_t> copy_;
    BITMAPINFOHEADER header_;
    void* bits_ = nullptr;
    bool topDown_ = false;
};

// Puts the pixmap into the destination rectangle with the system's DIB stretch (nearest
// pixels). A pixmap whose memory runs top-down is given as a top-down DIB, so it shows upright
// without a copy. (Video for Windows' DrawDib does the same some forty times slower here: a
// 4096 x 2048 pixmap fitted into a thumbnail took 600 ms.)
void DrawInto(HDC dc, const Rect& target, const Pixmap& pixmap) {
    DibSource source(pixmap);
    BITMAPINFOHEADER header = *source.Header();
    const LONG height = header.biHeight;
    if (source.TopDown()) header.biHeight = -height;
    const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, target.left, target.top, target.GetWidth(), target.GetHeight(), 0, 0, header.biWidth,
                  height, source.Bits(), reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                  SRCCOPY);
    if (oldMode) SetStretchBltMode(dc, oldMode);
}

bool HasPixels(const Pixmap& pixmap) {
    return pixmap.GetWidth() > 0 && pixmap.GetHeight() > 0 && pixmap.GetBits() != nullptr;
}

// Nearest whole pixel, halves upward.
int32_t RoundHalfUp(double value) { return int32_t(std::floor(value + 0.5)); }

template <typename Visit>
void ForEachPixel32(Pixmap& pixmap, Visit visit) {
    if (pixmap.GetBitsPerPixel() != 32 || !HasPixels(pixmap)) return;
    const int32_t width = pixmap.GetWidth();
    for (int32_t y = 0; y < pixmap.GetHeight(); ++y) {
        uint8_t* row = pixmap.GetPixelAddress(0, y);
        for (int32_t x = 0; x < width; ++x) visit(row + 4 * size_t(x));
    }
}

}  // namespace

HBITMAP LoadBitmapResource(uint32_t number) { return LoadBitmapResource(MAKEINTRESOURCEA(number)); }

HBITMAP LoadBitmapResource(const char* name) {
    return static_cast<HBITMAP>(
        LoadImageA(AfxGetResourceHandle(), name, IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
}

void DrawPixmapFitted(Rect& drawn, HDC dc, const Pixmap& pixmap, const Rect& rect) {
    drawn = Rect();
    const int32_t rw = rect.GetWidth(), rh = rect.GetHeight();
    if (!HasPixels(pixmap) || rw <= 0 || rh <= 0) return;
    const double scale = std::min(double(rw) / pixmap.GetWidth(), double(rh) / pixmap.GetHeight());
    const int32_t width = RoundHalfUp(pixmap.GetWidth() * scale);
    const int32_t height = RoundHalfUp(pixmap.GetHeight() * scale);
    if (width <= 0 || height <= 0) return;
    const int32_t left = rect.left + (rw - width) / 2, top = rect.top + (rh - height) / 2;
    drawn = Rect(left, top, left + width, top + height);
    DrawInto(dc, drawn, pixmap);
}

void DrawPixmapCentred(Rect& drawn, HDC dc, const Pixmap& pixmap, const Rect& rect) {
    drawn = Rect();
    const int32_t rw = rect.GetWidth(), rh = rect.GetHeight();
    const int32_t width = pixmap.GetWidth(), height = pixmap.GetHeight();
    if (!HasPixels(pixmap) || width > rw || height > rh) return;
    const int32_t left = rect.left + (rw - width) / 2, top = rect.top + (rh - height) / 2;
    drawn = Rect(left, top, left + width, top + height);
    DrawInto(dc, drawn, pixmap);
}

void ReplaceColor(Pixmap& pixmap, const Color& colour, uint32_t value) {
    const uint8_t blue = colour.GetBlue(), green = colour.GetGreen(), red = colour.GetRed();
    ForEachPixel32(pixmap, [&](uint8_t* p) {
        if (p[0] == blue && p[1] == green && p[2] == red) std::memcpy(p, &value, 4);
    });
}

void ApplySystemColors(Pixmap& pixmap) {
    if (pixmap.GetFormat() != kFormatBGRA) return;
    const struct {
        uint8_t grey;
        int index;
    } replacements[] = {{128, COLOR_BTNSHADOW}, {192, COLOR_BTNFACE}, {223, COLOR_3DLIGHT}};
    for (const auto& r : replacements) {
        COLORREF system = GetSysColor(r.index);
        // Bytes blue, green, red, 0 in memory.
        uint32_t value = uint32_t(GetBValue(system)) | uint32_t(GetGValue(system)) << 8 |
                         uint32_t(GetRValue(system)) << 16;
        ReplaceColor(pixmap, Color(r.grey, r.grey, r.grey), value);
    }
}

int32_t FillPixmap(Pixmap& pixmap, uint32_t value) {
    if (pixmap.GetBitsPerPixel() != 32 || !HasPixels(pixmap)) return 0;
    ForEachPixel32(pixmap, [&](uint8_t* p) { std::memcpy(p, &value, 4); });
    return pixmap.GetHeight();
}

}  // namespace kuvo
