#pragma once
// The loaded panorama as the renderer reads it: the content reader's image, focal value and tile
// operations, and the header fields the output view reads and writes. The header copy is taken
// when the view takes new content (Refresh); what the view writes into it (the default view, the
// surround mode's projection) goes back into the reader's header at once.
#include "engine/ContentReader.h"
#include "render/RenderContent.h"

namespace kuvo::viewer {

class CContentSource : public RenderContent {
public:
    explicit CContentSource(CContentReader& reader) : reader_(reader), image_(reader) {}

    // Reads the header fields again from the reader.
    void Refresh();
    // Writes the fields the view may change back into the reader's header.
    void Store();
    CContentReader& Reader() { return reader_; }

    RenderHeader& Header() override { return header_; }
    const DewarpImage* MainImage() const override { return &image_; }
    double GetRadius() const override { return reader_.GetFocal(); }
    int HasTilesPending() const override { return reader_.IsLoadingTiles(); }
    void DecodeTileRegion(const RECT& front, const RECT& back) override {
        reader_.LoadTilesInRects(front, back);
    }

private:
    // The reader's image as the renderer's image interface.
    class Image : public DewarpImage {
    public:
        explicit Image(const CContentReader& reader) : reader_(reader) {}
        uint8_t* Pixels() const override { return reader_.IsEmpty() ? nullptr : reader_.GetBits(); }
        int BytesPerPixel() const override { return reader_.GetBytesPerPixel(); }
        int Stride() const override { return reader_.GetStride(); }
        int Width() const override { return reader_.GetWidth(); }
        int Height() const override { return reader_.GetHeight(); }
        WarpPoint GetOrigin() const override;
        const RGBQUAD* PaletteEntries(int* count) const override;

    private:
        const CContentReader& reader_;
    };

    CContentReader& reader_;
    Image image_;
    RenderHeader header_;
};

}  // namespace kuvo::viewer
