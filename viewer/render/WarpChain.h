#pragma once
// Placed pictures: a flat picture drawn over the rendered view where it lies in the panorama.
// CWarpChain maps every 32nd view pixel through the view transform into the panorama and through
// the picture's own transform into the picture (10 fraction bits), and fills each 32 x 32 tile by
// bilinear stepping of its corners; CTileRenderer draws the same tiles two pixels a step, and
// CDirectWarpChain places the picture directly in the panorama's fisheye coordinates, scaled by
// the zoom of its picture view. Pixels are copied as stored; positions outside the picture leave
// the panorama underneath.
#include <cstdint>
#include <vector>

#include "TileGrid.h"

namespace kuvo::viewer {

struct MappedPoint {
    int x = 0, y = 0;  // destination pixel
    int u = 0, v = 0;  // picture position, 1/1024 pixel
};

struct WarpTile {
    int32_t corner[4][4] = {};  // top-left, top-right, bottom-left, bottom-right: x, y, u, v
    int32_t rowU = 0, rowV = 0;
    int32_t rowStepU = 0, rowStepV = 0;
    int32_t pixelStepU = 0, pixelStepV = 0;
    int32_t stepChangeU = 0, stepChangeV = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CWarpChain : public virtual CBaseXForm, public virtual CWarp, public virtual CSourceWarp {
public:
    CWarpChain();
    ~CWarpChain() override = default;

    // The panorama: the shared warp's source, focal and orientation, and the picture transform's.
    void SetSource(DewarpSource* content) override;
    // The picture drawn (borrowed); its limits follow it.
    void SetPicture(const DewarpImage* picture);
    void SetOrigin(const CPointD& origin) { origin_ = origin; }
    // Where the picture lies in the panorama (the picture transform's view).
    virtual int SetPictureView(int inRadians, const ViewAngles* view);
    virtual ViewAngles* GetPictureView(ViewAngles* out, int inRadians);
    // Destination pixel to picture position: 1 mapped, 0 not.
    virtual int MapPointFixed(MappedPoint& p);
    // The grid over the picture's bounding box in the output: 1 ready, 0 nothing to draw.
    virtual int PrepareGrid();
    // 0 drawn (also for a picture outside the output), 1 nothing drawn.
    int Render() override;

    int GridRows() const { return rows_; }
    int GridColumns() const { return columns_; }
    RECT GridRect() const { return rect_; }

protected:
    int BuildGrid(const RECT& rect);
    void MapGridVertices();
    void SetupTileSteps();
    // The checks and preparation shared by both tile renderers; false: nothing to draw (result).
    bool Prepare(int* result);
    void DrawTiles();

    int rows_ = 0, columns_ = 0;
    std::vector<WarpTile> tiles_;
    int32_t limitU_ = 0, limitV_ = 0;
    RECT rect_{0, 0, 0, 0};
    const DewarpImage* picture_ = nullptr;
    CXForm pictureXForm_;
    CPointD origin_;
};

class CTileRenderer : public virtual CWarpChain {
public:
    CTileRenderer();
    int Render() override;
    void SetMmxFlag(bool on) { mmx_ = on ? 1 : 0; }
    // Whether the last frame took the pair kernels.
    bool DrewPairs() const { return pairs_; }

protected:
    void DrawTilePairs();
    int mmx_ = 0;
    bool pairs_ = false;
};

// The single-stage variant: the picture sits directly in the panorama's fisheye coordinates.
class CDirectWarpChain : public virtual CTileRenderer {
public:
    int MapPointFixed(MappedPoint& p) override;
    int PrepareGrid() override;
    double GetViewZoom();
};

}  // namespace kuvo::viewer
