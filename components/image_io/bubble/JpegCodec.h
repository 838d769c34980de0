#pragma once
// JPEG image blocks over the JPEG library: a resumable decoder in buffered-image mode (each call
// consumes what has arrived and, until the end of the image, shows an intermediate picture) and
// an encoder for baseline and progressive blocks. Blocks of a keyed kind are the JPEG stream
// padded to whole cipher blocks and enciphered.
#include <cstdint>
#include <memory>

#include "bubble/BlockCodecs.h"

namespace kuvo {

class BubbleJpegCodec : public BlockDecoder {
public:
    explicit BubbleJpegCodec(int kind);
    ~BubbleJpegCodec() override;

    kvResult Decode(uint8_t** image, CFile& stream, int depth, const RGBQUAD* palette, int count,
                    int sizeHint) override;
    void Reset() override;

    static constexpr unsigned kInputBufferSize = 102400;
    unsigned InputBufferSize() const { return kInputBufferSize; }

    struct State;

private:
    kvResult Run();

    std::unique_ptr<State> s_;
    int dither_[32 * 32];
};

class JpegBlockEncoder : public BlockEncoder {
public:
    JpegBlockEncoder(int kind, bool progressive) : BlockEncoder(kind), progressive_(progressive) {}
    int Encode(CFile& stream, const uint8_t* packedDib, int quality) override;

    static constexpr unsigned kOutputBufferSize = 4096;

private:
    bool progressive_;
};

class CDib;
// count colours chosen for a 24-bit image by the JPEG library's two-pass colour quantiser (its
// histogram pass only), as entries blue, green, red, 0. kWinUnexpected for an empty or other image.
kvResult ComputePalette(const CDib& image, RGBQUAD* entries, int count);
// The 24-bit source reduced to 8 bits (Floyd-Steinberg) with the given palette, or with count
// colours the quantiser chooses; the colours become the destination's colour table.
kvResult ReduceColours(const CDib& source, CDib& destination, const RGBQUAD* palette, int count);

}  // namespace kuvo
