#pragma once
// The tiled sphere renderer: a grid of mapped vertices every 16 output pixels, fixed-point source
// coordinates interpolated inside each 16 x 16 tile, the band drawn on either side of the seam
// between the two hemispheres, and the plain per-pixel loops. Every faster layer of the renderer
// chain shares this grid and seam table and replaces only the pixel loops.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dewarp/PixelBytes.h"
#include "dewarp/Warp.h"

namespace kuvo {

class CTileDewarp;

// A grid vertex: output pixel position, fixed-point source position inside its hemisphere square
// and its side (+1 front, -1 back). u and v wrap as 32-bit values.
struct GridVertex {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t u = 0;
    uint32_t v = 0;
    int32_t side = 0;
};

// Vertex at the seam, 32 pixels before it and 32 pixels after it, for one line of every 16.
struct SeamTriple {
    GridVertex seam;
    GridVertex before;
    GridVertex after;
};

class SeamTable {
public:
    SeamTable() = default;
    ~SeamTable() { Release(); }
    SeamTable(const SeamTable&) = delete;
    SeamTable& operator=(const SeamTable&) = delete;

    // Sizes the tables for an output; 0, or kWinOutOfMemory when memory runs out (table left empty).
    int Reserve(int width, int height);
    void Release();
    // The seam of the renderer's current view: positions on every line and the vertex triples.
    void Build(CTileDewarp& renderer);

    int Capacity() const { return capacity_; }
    bool PerRow() const { return perRow_ != 0; }
    const std::vector<int32_t>& Rounded() const { return rounded_; }
    const std::vector<float>& Exact() const { return exact_; }
    const std::vector<SeamTriple>& Triples() const { return triples_; }

private:
    std::vector<int32_t> rounded_;
    std::vector<float> exact_;
    std::vector<SeamTriple> triples_;
    uint8_t perRow_ = 1;
    int32_t capacity_ = 0;
};

// Walks the source coordinates across a tile: bilinear interpolation of the corner mapping done
// with additions only.
struct TileStep {
    uint32_t u = 0, v = 0;
    uint32_t rowU = 0, rowV = 0;
    uint32_t colU = 0, colV = 0;
    uint32_t crossU = 0, crossV = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    void Set(const GridVertex& a, const GridVertex& b, const GridVertex& c, const GridVertex& d, int shiftX,
             int shiftY);
    void SetTile16(const GridVertex& a, const GridVertex& b, const GridVertex& c, const GridVertex& d) {
        Set(a, b, c, d, 4, 4);
    }
    // To the next line of the tile.
    void NextLine() {
        u += rowU;
        v += rowV;
        colU += crossU;
        colV += crossV;
    }
};

// Destination and source pointers of one regular tile.
struct TileTarget {
    const TileStep* bounds = nullptr;
    int32_t sourceStride = 0;
    const uint8_t* sourceBase = nullptr;
    int32_t destStride = 0;
    uint8_t* dest = nullptr;
    int32_t bytesPerPixel = 0;

    // side 0 front, 1 back.
    void Set(CTileDewarp& renderer, int side, const TileStep& tile);
    // Every pixel of the tile gets a copy of the given pixel.
    void Fill(const uint8_t* pixel);
};

// A band of 16 lines across the seam, each side drawn from its own hemisphere.
struct SeamStripe {
    int32_t sourceStride = 0;
    const uint8_t* sourceBefore = nullptr;
    const uint8_t* sourceAfter = nullptr;
    uint32_t enableBefore = ~0u;
    uint32_t enableAfter = ~0u;
    int32_t destStride = 0;
    uint8_t* destBase = nullptr;
    TileStep before;
    TileStep after;
    int32_t firstLine = 0;
    int32_t endLine = 0;

    void Set(const SeamTriple& k, const SeamTriple& next, CTileDewarp& renderer, bool sign);
    void SetTargets(CTileDewarp& renderer, bool sign);
};

class CTileDewarp : public virtual CBaseDewarp {
public:
    CTileDewarp();
    virtual ~CTileDewarp();
    // The image the tile loops write into.
    virtual DewarpImage* GetDrawTarget() { return destination_; }

    int SetSourceSize(int width, int height) override;
    int SetOutputSize(int width, int height) override;
    int Render() override;

    void MapVertex(GridVertex& vertex);
    void MapVertices();
    void RequestSourceRects();

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    const std::vector<GridVertex>& Vertices() const { return vertices_; }
    const SeamTable& Seams() const { return seams_; }
    uint32_t MaskU() const { return maskU_; }
    uint32_t MaskV() const { return maskV_; }
    int ShiftU() const { return shiftU_; }
    int ShiftV() const { return shiftV_; }

    // The source base of a side (0 front, 1 back) for regular tiles; null when the side has none.
    const uint8_t* SideBase(int side);
    // Front and back bases for the seam band (never null).
    const uint8_t* FrontBase();
    const uint8_t* BackBase();

protected:
    // The steps every tiled layer takes before its loops: readiness, mode, grid, seam and the
    // source request. False when the view cannot be drawn.
    bool PrepareView(bool needPowerOfTwo, int widthDivisor = 1);
    static bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

    // The tile walk shared by all layers: seam bands first (with the layer's pixel writer), then
    // the regular tiles (with the layer's tile loop).
    template <class TileLoop, class StripePut>
    void WalkTiles(TileLoop tileLoop, StripePut put);

    int32_t columns_ = 0;
    int32_t rows_ = 0;
    std::vector<GridVertex> vertices_;
    SeamTable seams_;
    uint32_t maskU_ = 0;
    uint32_t maskV_ = 0;
    int32_t shiftU_ = 0;
    int32_t shiftV_ = 0;

private:
    template <int N>
    void PlainTile(const TileStep& step, TileTarget& target);
    int DrawPlain();
};

// ceil(log2(width)) in floating point; 0 for widths of 0 or less.
int CeilLog2(int width);

// The seam-band pixel writer of the wrap-around layers: a disabled side reads the first pixel of
// its base.
template <int N>
struct WrapPut {
    uint32_t maskU, maskV;
    void operator()(uint8_t* d, const uint8_t* base, uint32_t enable, uint32_t u, uint32_t v) const {
        uint32_t index = (((u & maskU) | (v & maskV)) >> 10) & enable;
        std::memcpy(d, base + static_cast<size_t>(index) * N, N);
    }
};

template <class TileLoop, class StripePut>
void CTileDewarp::WalkTiles(TileLoop tileLoop, StripePut put) {
    const bool perRow = seams_.PerRow();
    const bool sign = perRow ? (ViewRight().z < 0.0) : (ViewUp().z < 0.0);
    const int lines = perRow ? outputHeight_ : outputWidth_;
    const int along = perRow ? outputWidth_ : outputHeight_;
    const int farEdge = (along + 15) & ~15;
    const int32_t* rounded = seams_.Rounded().data();
    const float* exact = seams_.Exact().data();
    const SeamTriple* triples = seams_.Triples().data();
    DewarpImage* target = GetDrawTarget();
    const int bpp = target->BytesPerPixel();
    const int stride = target->Stride();

    for (int i = 0; i < lines; i += 16) {
        int p0 = rounded[i], p1 = rounded[i + 16];
        if ((p0 > farEdge && p1 > farEdge) || (p0 < 0 && p1 < 0)) continue;
        SeamStripe stripe;
        stripe.Set(triples[i / 16], triples[i / 16 + 1], *this, sign);
        stripe.firstLine = i;
        stripe.endLine = std::min(i + 16, lines);
        const int lineStep = perRow ? stripe.destStride : bpp;
        const int alongStep = perRow ? bpp : stripe.destStride;
        for (int line = stripe.firstLine; line < stripe.endLine; ++line) {
            const int p = rounded[line];
            uint8_t* lineBase = stripe.destBase + static_cast<intptr_t>(line) * lineStep;
            // Before the seam, forwards.
            int o = std::max(0, (p - 17) & ~15);
            int last = std::min(p, along - 1);
            uint32_t u = stripe.before.u + static_cast<uint32_t>(o - (p - 32)) * stripe.before.colU;
            uint32_t v = stripe.before.v + static_cast<uint32_t>(o - (p - 32)) * stripe.before.colV;
            for (int c = o; c <= last; ++c) {
                put(lineBase + static_cast<intptr_t>(c) * alongStep, stripe.sourceBefore, stripe.enableBefore,
                    u, v);
                u += stripe.before.colU;
                v += stripe.before.colV;
            }
            // After the seam, backwards.
            int first = std::min((p + 32) & ~15, along) - 1;
            int end = std::max(p + 1, 0);
            u = stripe.after.u + static_cast<uint32_t>((p + 32) - first) * stripe.after.colU;
            v = stripe.after.v + static_cast<uint32_t>((p + 32) - first) * stripe.after.colV;
            for (int c = first; c >= end; --c) {
                put(lineBase + static_cast<intptr_t>(c) * alongStep, stripe.sourceAfter, stripe.enableAfter,
                    u, v);
                u += stripe.after.colU;
                v += stripe.after.colV;
            }
            stripe.before.NextLine();
            stripe.after.NextLine();
        }
    }

    const int cols1 = columns_ + 1;
    for (int ty = 0; ty < rows_; ++ty) {
        for (int tx = 0; tx < columns_; ++tx) {
            const int x0 = tx * 16, y0 = ty * 16;
            const int h = perRow ? x0 : y0;
            const int L = perRow ? y0 : x0;
            const float e0 = exact[L], e1 = exact[L + 16];
            if ((e0 >= h && e0 <= h + 16) || (e1 >= h && e1 <= h + 16)) continue;
            const GridVertex* a = &vertices_[static_cast<size_t>(ty) * cols1 + tx];
            TileStep step;
            step.SetTile16(a[0], a[1], a[cols1], a[cols1 + 1]);
            step.x0 = x0;
            step.y0 = y0;
            step.x1 = std::min(x0 + 16, outputWidth_);
            step.y1 = std::min(y0 + 16, outputHeight_);
            int side = ((h + 8) < exact[L + 8]) != sign ? 1 : 0;
            TileTarget t;
            t.Set(*this, side, step);
            tileLoop(step, t);
        }
    }
    (void)stride;
}

}  // namespace kuvo
