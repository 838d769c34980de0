/*
 * Draws a picture into the destination by computing exact positions only at the corners of
 * 32-pixel tiles and interpolating between them. Prepare keeps the order: PrepareGrid finds the
 * covered rectangle and lays out tiles_, MapGridVertices fills the tile corners, SetupTileSteps
 * turns these into increments, and the draw loops then just add, compare and copy. CTileRenderer
 * replaces the draw loop, while CDirectWarpChain overrides the point mapping and the bounding box;
 * both reuse the other stages through virtual calls.
 */
#include "WarpChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dewarp/ProcessorFeatures.h"

namespace kuvo::viewer {

namespace {

// Converts to 1/1024 units, rounding toward zero and saturating: 2.5 gives 2560, and -0.0005 gives
// 0. The negated compare also catches NaN, which becomes INT32_MIN and so counts as outside the
// picture instead of reaching an undefined cast.
int32_t TruncateFixed(double value) {
    const double scaled = value * 1024.0;
    if (!(scaled > -2147483648.0)) return INT32_MIN;
    if (scaled >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(scaled);
}

// Tiles needed to cover an extent: 64 gives 2, 65 gives 3, and zero or a negative extent gives 0.
int CeilTiles(int extent) { return extent > 0 ? (extent + 31) / 32 : 0; }

}  // namespace

CWarpChain::CWarpChain() { pictureXForm_.SetFocal(0.0); }

void CWarpChain::SetSource(DewarpSource* content) {
    CSourceWarp::SetSource(content);
    // The picture transform must follow the content's radius and orientation, or the picture would
    // not stay fixed to the panorama. The second and third angles change sign on the way. Without
    // content, focal and angles return to zero so nothing of the previous source remains.
    if (source_) {
        pictureXForm_.SetFocal(source_->GetRadius());
        float c1, c2, c3;
        source_->Orientation(&c1, &c2, &c3);
        const ViewAngles turned{c1, -c2, -c3, 1.0};
        pictureXForm_.SetOrientation(0, &turned);
    } else {
        pictureXForm_.SetFocal(0.0);
        const ViewAngles zero{0, 0, 0, 1.0};
        pictureXForm_.SetOrientation(0, &zero);
    }
}

void CWarpChain::SetPicture(const DewarpImage* picture) {
    picture_ = picture;
    // The limits are the last column and row in 1/1024 pixel: a width of 640 gives 639 * 1024 =
    // 654336. They are computed only here, so a picture whose size changes must be set again. For
    // a null or empty picture the old limits stay, but Prepare stops before they are used.
    if (picture && !picture->IsEmpty()) {
        limitU_ = static_cast<int32_t>(static_cast<uint32_t>(picture->Width() - 1) * 1024u);
        limitV_ = static_cast<int32_t>(static_cast<uint32_t>(picture->Height() - 1) * 1024u);
    }
}

int CWarpChain::SetPictureView(int inRadians, const ViewAngles* view) {
    pictureXForm_.SetView(inRadians, view);
    return 1;
}

ViewAngles* CWarpChain::GetPictureView(ViewAngles* out, int inRadians) {
    if (out) pictureXForm_.GetView(out, inRadians);
    return out;
}

int CWarpChain::MapPointFixed(MappedPoint& p) {
    WarpPoint q{static_cast<double>(p.x), static_cast<double>(p.y)};
    if (destination_) destination_->PixelToCentred(q);
    WarpPoint a, b;
    const double depth = CXForm::MapPoint(q.x, q.y, &a.x, &a.y);
    // The depth returned by the view transform is handed on as the hemisphere argument of the
    // picture transform. On failure p.u and p.v are left untouched, and the caller has to fill
    // them.
    if (!pictureXForm_.MapPoint2(depth, a.x, a.y, &b.x, &b.y)) return 0;
    p.u = TruncateFixed(b.x - origin_.x);
    p.v = TruncateFixed(b.y - origin_.y);
    return 1;
}

int CWarpChain::PrepareGrid() {
    if (!picture_ || picture_->IsEmpty()) return 0;
    const double w = picture_->Width(), h = picture_->Height();
    const WarpPoint corners[4] = {{origin_.x, origin_.y},
                                  {origin_.x + w, origin_.y},
                                  {origin_.x, origin_.y + h},
                                  {origin_.x + w, origin_.y + h}};
    // Runs the mapping of MapPointFixed backwards, from the picture's corners to destination
    // pixels, to find the box to cover. A single corner that cannot be mapped rejects the whole
    // picture.
    WarpPoint lo, hi;
    for (int i = 0; i < 4; ++i) {
        WarpPoint pos, view;
        const double depth = pictureXForm_.MapPoint(corners[i].x, corners[i].y, &pos.x, &pos.y);
        if (!CXForm::MapPoint2(depth, pos.x, pos.y, &view.x, &view.y)) return 0;
        if (destination_) destination_->CentredToPixel(view);
        if (i == 0) {
            lo = hi = view;
            continue;
        }
        if (view.x <= lo.x) lo.x = view.x;
        if (view.y <= lo.y) lo.y = view.y;
        if (view.x >= hi.x) hi.x = view.x;
        if (view.y >= hi.y) hi.y = view.y;
    }
    RECT r{RoundHalfAway(lo.x), RoundHalfAway(lo.y), RoundHalfAway(hi.x), RoundHalfAway(hi.y)};
    const RECT output{0, 0, outputWidth_, outputHeight_};
    RECT clipped;
    // A picture wholly outside the output becomes an empty rectangle. BuildGrid accepts that with
    // no tiles, so Render still returns 0.
    if (!IntersectRect(&clipped, &r, &output)) SetRectEmpty(&clipped);
    return BuildGrid(clipped);
}

int CWarpChain::BuildGrid(const RECT& r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Tiles are reallocated only when their number per row or column changes: going from 100 x 50
    // to 110 x 60 keeps the same 4 x 2 grid. The empty test covers a retry after a failed
    // allocation, when rect_ still has the old size but no tiles exist.
    if (CeilTiles(w) != CeilTiles(rect_.right - rect_.left) ||
        CeilTiles(h) != CeilTiles(rect_.bottom - rect_.top) || (tiles_.empty() && w > 0 && h > 0)) {
        // Swapping releases the old storage before the new is requested, which clear() would not
        // do. Zero counts keep the grid consistent with the empty vector if the allocation fails.
        std::vector<WarpTile>().swap(tiles_);
        rows_ = columns_ = 0;
        if (w <= 0 || h <= 0) {
            rect_ = r;
            return 1;
        }
        try {
            tiles_.assign(static_cast<size_t>(CeilTiles(w)) * CeilTiles(h), WarpTile{});
        } catch (const std::bad_alloc&) {
            return 0;
        }
        columns_ = CeilTiles(w);
        rows_ = CeilTiles(h);
    }
    rect_ = r;
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < columns_; ++j) {
            WarpTile& t = tiles_[static_cast<size_t>(i) * columns_ + j];
            // Tiles in the last row and column are cut at the rectangle: at a width of 100 the
            // fourth tile is 4 pixels wide.
            t.left = std::min<int>(r.left + 32 * j, r.right);
            t.top = std::min<int>(r.top + 32 * i, r.bottom);
            t.right = std::min<int>(t.left + 32, r.right);
            t.bottom = std::min<int>(t.top + 32, r.bottom);
        }
    return 1;
}

void CWarpChain::MapGridVertices() {
    // Each vertex is mapped once and written into up to four tiles, so neighbours share exactly
    // the same edge values. A 4 x 2 grid needs 15 mappings instead of 32.
    for (int i = 0; i <= rows_; ++i)
        for (int j = 0; j <= columns_; ++j) {
            MappedPoint p;
            // Vertices keep the full spacing of 32 even past the edge of a cut tile, because
            // SetupTileSteps divides by 32 whatever the tile's drawn size.
            p.x = rect_.left + 32 * j;
            p.y = rect_.top + 32 * i;
            if (!MapPointFixed(p)) p.u = p.v = 0;
            const int32_t rec[4] = {p.x, p.y, p.u, p.v};
            auto put = [&](int ti, int tj, int corner) {
                // Drops the tiles that a border vertex lacks, and the lone vertex still visited
                // when the grid is empty.
                if (ti < 0 || tj < 0 || ti >= rows_ || tj >= columns_) return;
                std::memcpy(tiles_[static_cast<size_t>(ti) * columns_ + tj].corner[corner], rec, sizeof(rec));
            };
            put(i, j, 0);
            put(i, j - 1, 1);
            put(i - 1, j, 2);
            put(i - 1, j - 1, 3);
        }
}

void CWarpChain::SetupTileSteps() {
    for (WarpTile& t : tiles_) {
        const int32_t(*c)[4] = t.corner;
        // Shifting by 5 divides by the 32 pixels of an edge, by 10 by the 32 * 32 of the tile.
        // With u of 0 and 32768 along the top, and 0 and 65536 along the bottom, pixelStepU is
        // 1024 and stepChangeU is 32; after 32 rows the step has grown to 2048, just what the
        // bottom edge needs.
        t.rowU = c[0][2];
        t.rowV = c[0][3];
        t.rowStepU = (c[2][2] - c[0][2]) >> 5;
        t.rowStepV = (c[2][3] - c[0][3]) >> 5;
        t.pixelStepU = (c[1][2] - c[0][2]) >> 5;
        t.pixelStepV = (c[1][3] - c[0][3]) >> 5;
        t.stepChangeU = (c[3][2] + c[0][2] - c[1][2] - c[2][2]) >> 10;
        t.stepChangeV = (c[3][3] + c[0][3] - c[1][3] - c[2][3]) >> 10;
    }
}

bool CWarpChain::Prepare(int* result) {
    *result = 1;
    if (CSourceWarp::Render() != 0) return false;
    if (!picture_ || picture_->IsEmpty()) return false;
    // Pixels are copied without conversion, so both images need the same pixel size.
    if (picture_->BytesPerPixel() != destination_->BytesPerPixel()) return false;
    if (!PrepareGrid()) return false;
    MapGridVertices();
    SetupTileSteps();
    *result = 0;
    return true;
}

void CWarpChain::DrawTiles() {
    const int n = destination_->BytesPerPixel();
    const int32_t stride = destination_->Stride(), pstride = picture_->Stride();
    const uint8_t* bits = picture_->Pixels();
    // Works on a copy because the row loop advances the tile's start and steps; tiles_ keeps its
    // prepared values.
    for (WarpTile t : tiles_) {
        uint8_t* row = destination_->Pixels() + static_cast<intptr_t>(t.top) * stride +
                       static_cast<intptr_t>(t.left) * n;
        for (int y = t.top; y < t.bottom; ++y, row += stride) {
            // Unsigned sums wrap where signed ones would overflow with undefined behaviour.
            uint32_t u = static_cast<uint32_t>(t.rowU), v = static_cast<uint32_t>(t.rowV);
            uint8_t* d = row;
            for (int x = t.left; x < t.right; ++x, d += n) {
                // Unsigned compares: negative positions are outside, and so is the limit itself.
                if (u < static_cast<uint32_t>(limitU_) && v < static_cast<uint32_t>(limitV_))
                    std::memcpy(d, bits + static_cast<intptr_t>(v >> 10) * pstride + (u >> 10) * n, n);
                u += static_cast<uint32_t>(t.pixelStepU);
                v += static_cast<uint32_t>(t.pixelStepV);
            }
            t.rowU += t.rowStepU;
            t.rowV += t.rowStepV;
            t.pixelStepU += t.stepChangeU;
            t.pixelStepV += t.stepChangeV;
        }
    }
}

int CWarpChain::Render() {
    int result;
    if (!Prepare(&result)) return result;
    const int n = destination_->BytesPerPixel();
    // Other pixel sizes pass Prepare when both images agree, but are refused here before anything
    // is written.
    if (n < 1 || n > 3) return 1;
    DrawTiles();
    return 0;
}

// ---- CTileRenderer ----

CTileRenderer::CTileRenderer() { mmx_ = HasMMX() == 1 ? 1 : 0; }

void CTileRenderer::DrawTilePairs() {
    const int n = destination_->BytesPerPixel();
    const int32_t stride = destination_->Stride(), pstride = picture_->Stride();
    const uint8_t* bits = picture_->Pixels();
    for (WarpTile t : tiles_) {
        uint8_t* row = destination_->Pixels() + static_cast<intptr_t>(t.top) * stride +
                       static_cast<intptr_t>(t.left) * n;
        const int pairs = (t.right - t.left) / 2;
        for (int y = t.top; y < t.bottom; ++y, row += stride) {
            // Two positions start one pixel step apart and each advances by two: from 100 with a
            // step of 10 they visit 100, 120 and 110, 130. As the limit counts as inside here,
            // results can differ from DrawTiles at the picture's right and bottom edges.
            int32_t u[2] = {t.rowU, t.rowU + t.pixelStepU}, v[2] = {t.rowV, t.rowV + t.pixelStepV};
            uint8_t* d = row;
            for (int p = 0; p < pairs; ++p, d += 2 * n)
                for (int k = 0; k < 2; ++k) {
                    // Signed compares: the limit itself is inside.
                    if (u[k] >= 0 && u[k] <= limitU_ && v[k] >= 0 && v[k] <= limitV_)
                        std::memcpy(d + k * n,
                                    bits + static_cast<intptr_t>(v[k] >> 10) * pstride + (u[k] >> 10) * n, n);
                    u[k] += 2 * t.pixelStepU;
                    v[k] += 2 * t.pixelStepV;
                }
            t.rowU += t.rowStepU;
            t.rowV += t.rowStepV;
            t.pixelStepU += t.stepChangeU;
            t.pixelStepV += t.stepChangeV;
        }
    }
}

int CTileRenderer::Render() {
    // Reset first, so a fallback or failed frame does not report pairs.
    pairs_ = false;
    // The pair addressing holds columns and rows in 16 bits: larger pictures take the plain loops.
    const bool fits = picture_ && picture_->Width() < 32768 && picture_->Height() < 32768;
    if (!mmx_ || outputWidth_ % 2 != 0 || !fits) return CWarpChain::Render();
    int result;
    if (!Prepare(&result)) return result;
    const int n = destination_->BytesPerPixel();
    if (n < 1 || n > 3) return 1;
    DrawTilePairs();
    pairs_ = true;
    return 0;
}

// ---- CDirectWarpChain ----

double CDirectWarpChain::GetViewZoom() {
    ViewAngles v;
    GetPictureView(&v, 1);
    return v.zoom;
}

int CDirectWarpChain::MapPointFixed(MappedPoint& p) {
    WarpPoint q{static_cast<double>(p.x), static_cast<double>(p.y)};
    if (destination_) destination_->PixelToCentred(q);
    WarpPoint a;
    // Only the side with non-negative depth can carry the picture; PrepareGrid matches this by
    // passing 1.0 as the hemisphere.
    if (CXForm::MapPoint(q.x, q.y, &a.x, &a.y) < 0.0) return 0;
    CPointD b(a.x - origin_.x, a.y - origin_.y);
    // Undoes the scaling of PrepareGrid: with origin 100 and zoom 2, a panorama position of 150 is
    // picture column 25, stored as 25600.
    b.DivideBy(GetViewZoom());
    p.u = TruncateFixed(b.x);
    p.v = TruncateFixed(b.y);
    return 1;
}

int CDirectWarpChain::PrepareGrid() {
    if (!picture_ || picture_->IsEmpty()) return 0;
    const double zoom = GetViewZoom();
    // The picture covers its size times the zoom in panorama units, so 640 columns at zoom 0.5
    // span 320.
    const double w = picture_->Width() * zoom, h = picture_->Height() * zoom;
    const WarpPoint corners[4] = {{origin_.x, origin_.y},
                                  {origin_.x + w, origin_.y},
                                  {origin_.x, origin_.y + h},
                                  {origin_.x + w, origin_.y + h}};
    WarpPoint lo, hi;
    for (int i = 0; i < 4; ++i) {
        WarpPoint view;
        if (!CXForm::MapPoint2(1.0, corners[i].x, corners[i].y, &view.x, &view.y)) return 0;
        if (destination_) destination_->CentredToPixel(view);
        if (i == 0) {
            lo = hi = view;
            continue;
        }
        lo.x = std::min(lo.x, view.x), lo.y = std::min(lo.y, view.y);
        hi.x = std::max(hi.x, view.x), hi.y = std::max(hi.y, view.y);
    }
    RECT r{RoundHalfAway(lo.x), RoundHalfAway(lo.y), RoundHalfAway(hi.x), RoundHalfAway(hi.y)};
    const RECT output{0, 0, outputWidth_, outputHeight_};
    RECT clipped;
    if (!IntersectRect(&clipped, &r, &output)) SetRectEmpty(&clipped);
    return BuildGrid(clipped);
}

}  // namespace kuvo::viewer
