#pragma once
// The engine's image: a device-independent bitmap kept as one packed block (information header,
// colour table, rows in memory order, row 0 first), with the values derived from its header, an
// origin point, a GDI palette made from its colour table and the block decoder that fills it from
// the image blocks of native content as they arrive. The renderer and the tiled reader see images
// only through CImageBase.
//
// Threads: a CDib takes no lock of its own, but every change of its block pointer and derived
// values runs inside LockImage/UnlockImage. The threaded content loader takes its critical section
// there, so a reader on another thread that holds CDib::Guard never sees a block being replaced
// or freed (pixels may still be filled while it reads them).
#include <windows.h>

#include <cstdint>

#include "bubble/BlockCodecs.h"
#include "mfc/File.h"
#include "mfc/Gdi.h"
#include "object/Result.h"
#include "render/PointD.h"

namespace kuvo::viewer {

class CImageBase {
public:
    virtual ~CImageBase() = default;
    virtual uint8_t* GetBits() const = 0;
    virtual int GetBytesPerPixel() const = 0;
    virtual int GetStride() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Pixel position from a position relative to the origin (adds the origin); 0 when empty.
    virtual int ToImage(CPointD& p) const = 0;
    // Position relative to the origin from a pixel position; 0 when empty.
    virtual int ToRelative(CPointD& p) const = 0;
    // The pixel at the rounded position (halves away from zero), null outside the image.
    virtual uint8_t* GetPixelAddressD(double x, double y) const = 0;
    virtual void GetOrigin(CPointD& p) const = 0;
    virtual void SetOrigin(double x, double y) = 0;
    virtual void SetOriginPoint(const CPointD& p) = 0;
    virtual int IsEmpty() const = 0;
};

class CDib : public CImageBase {
public:
    explicit CDib(int usePalette = 0);
    // A copy of a packed DIB resource (LoadResource handle); a null handle gives an empty image.
    CDib(HGLOBAL resource, int usePalette);
    // Width and height -1: a copy of source; otherwise an image of that size made like it.
    CDib(const CDib& source, int width, int height);
    ~CDib() override;
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // --- CImageBase
    uint8_t* GetBits() const override { return bits_; }
    int GetBytesPerPixel() const override { return bytesPerPixel_; }
    int GetStride() const override { return stride_; }
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    int ToImage(CPointD& p) const override;
    int ToRelative(CPointD& p) const override;
    uint8_t* GetPixelAddressD(double x, double y) const override;
    void GetOrigin(CPointD& p) const override { p = origin_; }
    void SetOrigin(double x, double y) override { origin_ = {x, y}; }
    void SetOriginPoint(const CPointD& p) override { origin_ = p; }
    int IsEmpty() const override { return info_ == nullptr ? 1 : 0; }

    // Fills the image from one image block of native content at the stream's position; call
    // again with the same arguments while it answers kMoreData (more data needed) or kProgressivePass
    // (a progressive pass is in the image, which is usable meanwhile).
    virtual kvResult DecodeBlock(CFile& stream, int depth, int formatCode, const RGBQUAD* palette, int count,
                                 uint32_t blockSize);
    // The block of a file (all of it when length <= 0); kIOError when it cannot be opened.
    virtual kvResult DecodeFile(const char* path, int depth, int formatCode, const RGBQUAD* palette,
                                int count, int64_t length);
    // Deletes the GDI palette, releases the block and clears every field.
    virtual void Free();
    // Source pixels at the offset, clipped; 0 when the pixel sizes differ.
    virtual int CopyFrom(const CDib& source, const POINT& offset);
    // As CopyFrom, skipping source pixels equal to key (bytes per pixel bytes); null key copies all.
    virtual int CopyFromKeyed(const CDib& source, const POINT& offset, const uint8_t* key);
    // A new image of that size with source's header fields, colour table, palette switch and GDI
    // palette entries; origin at the centre; pixels not set.
    virtual int CreateLike(const CDib& source, int width, int height);
    // header: width above 0, height not 0, bit count 0 or a multiple of 8; colours: colourCount
    // entries or null; pixels: copied (or, external, used in place) when given.
    virtual int Create(const BITMAPINFOHEADER& header, const RGBQUAD* colours, const uint8_t* pixels,
                       int external);
    virtual void EndDecode();
    virtual uint8_t* GetPixelAddress(int x, int y) const;
    virtual CPalette* SetPaletteFrom(const CPalette* palette);
    // Entries (blue, green, red, 0) from index 0, or without entries the colour table of a palette
    // image; the GDI palette (created with 256 entries when missing), null on failure.
    virtual CPalette* SetPalette(const RGBQUAD* entries, int count);
    virtual int Resize(int width, int height);
    // Takes ownership of a packed block (header, colour table, pixels); 1 when not empty.
    virtual int Attach(uint8_t* packedDib);
    // Hands the packed block over (the caller frees it with free()); the image is then empty.
    virtual uint8_t* Detach();
    virtual void ClearFields();
    virtual void GetCentre(CPointD& p) const;
    // Frees the packed block (never external pixels).
    virtual void Release();
    virtual int RefreshFields();

    void Assign(const CDib& source);
    void SetBits(const uint8_t* pixels);
    // Palette images only: the pixels are remapped to the nearest of the given colours, which
    // become the colour table. 1, or 0 when no palette can be made of them.
    int MapToPalette(const RGBQUAD* entries, int count);
    CPalette* GetPaletteObject() { return palette_.GetSafeHandle() ? &palette_ : nullptr; }
    void SetBackgroundPalette(int on) { backgroundPalette_ = on; }
    int GetBackgroundPalette() const { return backgroundPalette_; }
    int GetUsePalette() const { return usePalette_; }
    void SetUsePalette(int on) { usePalette_ = on; }

    const BITMAPINFOHEADER* GetHeader() const { return reinterpret_cast<const BITMAPINFOHEADER*>(info_); }
    const uint8_t* GetPackedDib() const { return info_; }
    RGBQUAD* GetColours() const { return colours_; }
    int GetColourCount() const { return colourCount_; }
    int GetDecodeState() const { return decodeState_; }
    int IsExternal() const { return external_; }

    // Holds the image's lock (see above) for its extent.
    class Guard {
    public:
        explicit Guard(const CDib* image) : image_(image) {
            if (image_) image_->LockImage();
        }
        ~Guard() {
            if (image_) image_->UnlockImage();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        const CDib* image_;
    };

protected:
    virtual void LockImage() const {}
    virtual void UnlockImage() const {}

private:
    // Resets the block decoder; a block it still owned (a plain DIB block cut short) is gone then.
    void ResetDecoder();
    // The image's own end of a block (EndDecode is the one its users, and derived images, see).
    void StopDecoding();
    // The image's own part of ClearFields.
    void ClearImageFields();
    // Takes what the decoder handed out into the image.
    void TakeDecodedBlock();

    int decodeState_ = 0;
    int external_ = 0;
    uint8_t* info_ = nullptr;
    RGBQUAD* colours_ = nullptr;
    uint8_t* bits_ = nullptr;
    int width_ = -1;
    int height_ = -1;
    int bytesPerPixel_ = -1;
    int stride_ = -1;
    int colourCount_ = -1;
    int usePalette_ = 0;
    BubbleDecoder decoder_;
    // The decoder's output slot: the block being decoded, which the image shows meanwhile.
    uint8_t* decoded_ = nullptr;
    CPointD origin_;
    int backgroundPalette_ = 0;
    CPalette palette_;
};

// Bits per pixel of an image pixel format code (its bytes per pixel): 1 -> 8, 2 -> 16, 3 and
// 4 -> 32, other 0.
int BitsOfPixelFormat(int code);
// Bytes per row: bits x width / 8 rounded up to a multiple of 4 (0 below one byte).
int StrideOf(int bitsPerPixel, int width);
// count entries between GDI palette entries (red, green, blue, flags) and colour-table entries
// (blue, green, red, 0).
void ToPaletteEntries(const RGBQUAD* from, PALETTEENTRY* to, int count);
void ToColourEntries(const PALETTEENTRY* from, RGBQUAD* to, int count);
// The depth the decoders use for the display: 16 (8 on Windows NT), 8, 32 for 24 and 32 bits,
// 8 for another depth of a 256-colour palette device, else 0.
int DisplayDepth();

// Largest pixel block an image is created with (the decoders refuse larger headers likewise).
constexpr uint64_t kMaxImageBytes = kMaxDecodedImageBytes;

}  // namespace kuvo::viewer
