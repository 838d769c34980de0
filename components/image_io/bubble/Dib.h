#pragma once
// The image buffer of the bubble document: one packed device-independent bitmap (40-byte header,
// colour table, rows padded to 4 bytes) with the values derived from its header, an origin for
// centred coordinates and the palette used when it is drawn. Row 0 is the first row in memory.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bubble/BlockCodecs.h"

namespace kuvo {

struct DPoint {
    double x = 0.0;
    double y = 0.0;
};

class CDib {
public:
    explicit CDib(bool paletteMode = false);
    virtual ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    uint8_t* Pixels() const { return pixels_; }
    int BytesPerPixel() const { return bytesPerPixel_; }
    int Stride() const { return stride_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int ColourCount() const { return colourCount_; }
    const RGBQUAD* ColourTable() const { return colourTable_; }
    const BITMAPINFOHEADER* Header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(dib_); }
    const uint8_t* PackedDib() const { return dib_; }
    bool IsEmpty() const { return dib_ == nullptr; }
    bool PaletteMode() const { return paletteMode_; }

    int CentredToPixel(DPoint& p) const;
    int PixelToCentred(DPoint& p) const;
    uint8_t* PixelAtPoint(double x, double y) const;
    DPoint GetOrigin() const { return origin_; }
    void SetOriginXY(double x, double y) { origin_ = {x, y}; }
    void SetOrigin(const DPoint& p) { origin_ = p; }
    DPoint DefaultOrigin() const { return {width_ * 0.5 - 0.5, height_ * 0.5 - 0.5}; }

    // Decodes the image block at the stream's position into this image; call again while it
    // answers kMoreData (more bytes needed) or kProgressivePass (a progressive pass is in the image).
    kvResult DecodeBlock(CFile& stream, int depth, int formatCode, const RGBQUAD* palette, int count,
                         int sizeHint);
    kvResult LoadFile(const char* path, int depth, int formatCode, const RGBQUAD* palette, int count,
                      int length);
    void EndDecode();
    // The largest picture a block decoded into this image may claim (see kMaxDecodedPixels).
    void SetDecodeLimit(uint64_t pixels) { decoder_.SetMaxPixels(pixels); }
    int DecodeState() const { return decodeState_; }

    void Clear();
    int Blit(const CDib& source, int x, int y);
    int BlitKeyed(const CDib& source, int x, int y, const uint8_t* key);
    int CreateSized(const CDib& source, int width, int height);
    // Copies the header into a standard uncompressed one (in the caller's record) and allocates.
    int Create(BITMAPINFOHEADER& header, const RGBQUAD* colours, const uint8_t* pixels, bool external);
    uint8_t* PixelAt(int x, int y) const;
    // The palette entries used for drawing (blue, green, red, 0); null when there are none yet.
    const std::vector<RGBQUAD>* SetPaletteEntries(const RGBQUAD* entries, int count);
    const std::vector<RGBQUAD>& PaletteEntries() const { return gdiPalette_; }
    bool HasPalette() const { return !gdiPalette_.empty(); }
    int Resize(int width, int height);
    int Attach(uint8_t* packedDib);
    uint8_t* Detach();
    void ResetMembers();
    int FreePixels();
    int ReadHeader();
    int CopyFrom(const CDib& source);
    void TakeFrom(CDib& source);
    // This image at depth 8, 16 or 32 (24-bit pixels), or 2 (a copy), into destination.
    int ConvertTo(CDib& destination, int depth, const RGBQUAD* palette, int count) const;

    // Document image operations.
    int EncodeBlock(CFile& stream, int depth, int formatCode, int quality, const RGBQUAD* palette,
                    int count) const;
    int CopyRect(CDib& destination, RECT rect) const;

private:
    int decodeState_ = 0;
    bool external_ = false;
    uint8_t* dib_ = nullptr;
    RGBQUAD* colourTable_ = nullptr;
    uint8_t* pixels_ = nullptr;
    int width_ = -1, height_ = -1, bytesPerPixel_ = -1, stride_ = -1, colourCount_ = -1;
    bool paletteMode_;
    BubbleDecoder decoder_;
    DPoint origin_;
    std::vector<RGBQUAD> gdiPalette_;
};

// Bytes per row of a DIB: bits x width / 8 rounded up to a multiple of 4.
int DibStride(int bitsPerPixel, int width);

}  // namespace kuvo
