#pragma once
// The tiled sphere renderer's grid: the output is cut into 32 x 32 tiles whose corners are mapped
// exactly; the pixels in between step their source position in fixed point. The horizon, where
// the view passes from one hemisphere image to the other, is kept per output row and column in
// two tables, and a tile it crosses is drawn in parts: the lines entirely on one side as
// rectangles, the lines it cuts as two spans that meet exactly at the table's entry. Each side
// of a cut tile steps between its corners' positions continued across the horizon (the fisheye
// angle running past 90 degrees), so both parts interpolate as smoothly as an uncut tile.
#include <cstdint>
#include <vector>

#include "PointD.h"
#include "RenderContent.h"
#include "dewarp/Warp.h"

namespace kuvo::viewer {

// The shared warp of every renderer part (the view transform with its source and destination).
using CWarp = kuvo::CBaseDewarp;

// Which part of the renderer drew the last frame (for callers and tests).
enum class Family {
    kNone,
    kPlain,
    kMmx,
    kSse,
    kSmooth,
    kLarge,
    kPacked,
    kDirect,
    kDirectMmx,
    kFlat,
    kSurround,
};

// 1 when exactly one bit of n is set.
int IsPowerOfTwo(int n);

// The warp that remembers its source's origin; its check is the first step of every sphere frame.
class CSourceWarp : public virtual CWarp {
public:
    void SetSource(DewarpSource* source) override;
    // The base check (sizes passed on), then sphere mode: 0 ready, 1 not.
    int Render() override;
    WarpPoint SourceOrigin() const { return sourceOrigin_; }

protected:
    WarpPoint sourceOrigin_;
};

// Fixed-point positions of one side of a tile: the top-left corner's, and the differences that
// make the bilinear map between the four corners (to the top-right, to the bottom-left, and the
// twist). Positions wrap as 32-bit values; each row's start and step are taken from these
// exactly, so no step is rounded more than once.
struct SideStep {
    uint32_t u = 0, v = 0;
    int32_t colU = 0, colV = 0;      // top-right minus top-left (32 pixels)
    int32_t rowU = 0, rowV = 0;      // bottom-left minus top-left (32 rows)
    int32_t crossU = 0, crossV = 0;  // bottom-right + top-left - top-right - bottom-left

    // Position of tile pixel (c, r).
    void At(int c, int r, uint32_t* pu, uint32_t* pv) const {
        *pu = u + static_cast<uint32_t>(
                      (int64_t{colU} * c * 32 + int64_t{rowU} * r * 32 + int64_t{crossU} * c * r) >> 10);
        *pv = v + static_cast<uint32_t>(
                      (int64_t{colV} * c * 32 + int64_t{rowV} * r * 32 + int64_t{crossV} * c * r) >> 10);
    }
    // Step to the next pixel along tile row r, and down tile column c.
    void AlongRow(int r, uint32_t* du, uint32_t* dv) const {
        *du = static_cast<uint32_t>((int64_t{colU} * 32 + int64_t{crossU} * r) >> 10);
        *dv = static_cast<uint32_t>((int64_t{colV} * 32 + int64_t{crossV} * r) >> 10);
    }
    void DownColumn(int c, uint32_t* du, uint32_t* dv) const {
        *du = static_cast<uint32_t>((int64_t{rowU} * 32 + int64_t{crossU} * c) >> 10);
        *dv = static_cast<uint32_t>((int64_t{rowV} * 32 + int64_t{crossV} * c) >> 10);
    }
};

// A rectangle drawn from one image (0 front: the upper square or the only image; 1 back).
struct RectJob {
    int left, top, right, bottom;
    int tileLeft, tileTop;  // the tile pixel the step's corner is
    SideStep step;
    int image;
    // Start and pixel step of output row y.
    void Row(int y, uint32_t* u, uint32_t* v, uint32_t* du, uint32_t* dv) const {
        step.At(left - tileLeft, y - tileTop, u, v);
        step.AlongRow(y - tileTop, du, dv);
    }
};

// A run of pixels along a row (destination step one pixel) or down a column (one row).
struct SpanJob {
    int x, y;  // first pixel
    int count;
    bool down;  // along a column
    uint32_t u, v, du, dv;
    int image;
};

class CTileGrid : public virtual CSourceWarp {
public:
    enum { kTile = 32 };
    // Split positions of cut tiles under a flat horizon are aligned to four pixels in every
    // family (the plain family's step), so that every family draws the same jobs and so the same
    // pixels.
    enum { kAlign = 4 };
    struct Tile {
        int left = 0, top = 0, right = 0, bottom = 0;  // clipped to the output, right/bottom exclusive
        int region = 0;   // 1 front image only, 2 back image only, 3 cut by the horizon
        int split76 = 0;  // first line of the band (rows when the horizon is steep, else columns)
        int split77 = 0;  // first line after the band
    };

    CTileGrid() = default;
    ~CTileGrid() override = default;

    // Rebuilds the grid for an output size: 1, or 0 when memory runs out (no grid then).
    int BuildTileGrid(int width, int height);
    int SetOutputSize(int width, int height) override;
    // The flat size step, then the packed fixed point's masks and shifts.
    int SetSourceSize(int width, int height) override;
    int Render() override;

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    const std::vector<Tile>& Tiles() const { return tiles_; }
    const std::vector<int32_t>& HorizonByColumn() const { return byColumn_; }
    const std::vector<int32_t>& HorizonByRow() const { return byRow_; }
    int HorizonSense() const { return sense_; }
    int HorizonDirection() const { return direction_; }
    uint32_t MaskU() const { return maskU_; }
    uint32_t MaskV() const { return maskV_; }
    int ShiftU() const { return shiftU_; }
    int ShiftV() const { return shiftV_; }
    Family LastFamily() const { return family_; }
    const int32_t* TileArrayIdentity() const { return byColumn_.data(); }

protected:
    // Every tiled frame's set-up: horizon tables, lattice mapping, tile classification and jobs
    // (split positions aligned to `align` pixels), source bounds. False when the view cannot be
    // drawn (no grid, source rows too few for its squares, or not packed where `packed`).
    bool PrepareFrame(int align, bool packed);
    RenderContent* Content() const { return static_cast<RenderContent*>(source_); }
    // The base of an image (0 front, 1 back); null when the content has no back image.
    const uint8_t* ImageBase(int image) const;
    // Asks a content whose tiles are still decoding for the source rectangles the jobs touch.
    void RequestSourceRects();
    // The pixel a missing back image shows in the tiled families: palette index 255 on 8-bit
    // output, black otherwise. The source is never written.
    uint32_t OutsideValue() const;
    // The start every wrapped-source frame shares: the source check, a power-of-two source
    // width, an output width in steps of `widthStep`, 1 to 3 bytes a pixel, the frame set-up.
    // The output's bytes a pixel, or 0 when this frame cannot be drawn so.
    int BeginWrappedFrame(int widthStep);
    // The frame of the nearest-pixel families that write `pixelsPerStep` (2 or 4) pixels a
    // step of their rectangle rows; 0 drawn (the family recorded), 1 not drawn.
    int DrawNearestFrame(int pixelsPerStep, Family family);

    int columns_ = 0, rows_ = 0;
    int roundedWidth_ = -1, roundedHeight_ = -1;
    std::vector<Tile> tiles_;
    std::vector<int32_t> byColumn_, byRow_;
    int sense_ = 0, direction_ = 0;
    uint32_t maskU_ = 0, maskV_ = 0;
    int shiftU_ = 10, shiftV_ = 10;
    double fixedOffset_ = 0.5;  // nearest sampling rounds; the smooth sample takes exact positions
    Family family_ = Family::kNone;

    std::vector<RectJob> rects_;
    std::vector<SpanJob> spans_;
    // The jobs in the order they were made, tile by tile along the output rows (a cut tile's spans
    // after its rectangles): spanMarks_[k] spans come before rectangle k. Drawn in this order,
    // every job reads the source lines the job before it fetched for it.
    std::vector<uint32_t> spanMarks_;

private:
    struct LatticePoint {
        double dx = 0, dy = 0, dz = 0;
        uint32_t u[2] = {0, 0}, v[2] = {0, 0};  // continued to the negative (0) and positive (1) side
        uint8_t have[2] = {0, 0};
    };
    void BuildHorizonTables();
    void MapLattice();
    void Continue(LatticePoint& p, int positive);
    void BuildJobs(int align);
    SideStep StepOf(int row, int column, int positive);
    int ImageOfSide(bool positive) const;

    std::vector<LatticePoint> lattice_;
    double r_ = 0, p_ = 0, q_ = 0, f_ = 0, x0_ = 0, y0_ = 0;
};

}  // namespace kuvo::viewer
