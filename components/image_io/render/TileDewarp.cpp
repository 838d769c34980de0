/*
 * Renders a sphere view by projecting grid corners 16 output pixels apart and interpolating
 * fixed-point source positions between them with additions. PrepareView maps the grid, locates the
 * seam between the hemispheres in SeamTable and requests the source region before any loop reads
 * pixels. DrawPlain then selects the pixel size and walks the seam bands and regular tiles, with
 * SeamStripe and TileTarget supplying pointers and TileStep the positions. The shifts and masks
 * set by SetSourceSize link mapping to pixel lookup, so both depend on the same source width.
 */
#include "render/TileDewarp.h"

#include <cmath>
#include <new>

#include "object/Result.h"

namespace kuvo {

namespace {

// Fixed point with the given fraction bits, truncated toward zero and kept modulo 2^32 so that
// the wrap masks see the low bits of any position.
uint32_t ToFixed(double value, int shift) {
    double scaled = std::ldexp(value, shift);
    if (!(scaled > -9.0e18)) scaled = -9.0e18;  // also catches NaN
    if (scaled > 9.0e18) scaled = 9.0e18;
    // Going through int64_t keeps the low 32 bits of negative positions: -1.0 with 10 fraction
    // bits becomes 0xFFFFFC00, which the column mask of a 1024 pixel source turns into column
    // 1023.
    return static_cast<uint32_t>(static_cast<int64_t>(scaled));
}

// Reads a wrapped difference as signed before shifting, so a falling coordinate gives a negative
// step: 0xFFFFFF00 shifted by 4 is -16.
int32_t Sar(uint32_t value, int shift) { return static_cast<int32_t>(value) >> shift; }

}  // namespace

int CeilLog2(int width) {
    if (width <= 0) return 0;
    return static_cast<int>(std::ceil(std::log2(static_cast<double>(width))));
}

// ---- SeamTable ----

int SeamTable::Reserve(int width, int height) {
    int m = std::max(width, height);
    // The larger dimension is used because the view decides later whether lines are rows or
    // columns. The extra entry lets the walk read 16 lines past the start of its last band: 1920
    // lines give 1921 entries, and the last band reads index 1920.
    int capacity = ((m + 31) & ~31) + 1;
    if (capacity == capacity_) return 0;
    Release();
    try {
        rounded_.assign(capacity, 0);
        exact_.assign(capacity, 0.0f);
        triples_.assign((capacity >> 4) + 1, SeamTriple{});
    } catch (const std::bad_alloc&) {
        Release();
        return kWinOutOfMemory;
    }
    capacity_ = capacity;
    return 0;
}

// Swapping with empty vectors gives the memory back, which clear() would not do. The zero capacity
// makes Build return at once and the next Reserve allocate again.
void SeamTable::Release() {
    std::vector<int32_t>().swap(rounded_);
    std::vector<float>().swap(exact_);
    std::vector<SeamTriple>().swap(triples_);
    capacity_ = 0;
}

void SeamTable::Build(CTileDewarp& r) {
    if (capacity_ <= 0) return;
    // The seam is where a view ray (x, y, F) has depth x a + y b + F c = 0.
    const double a = static_cast<float>(r.ViewRight().z);
    const double b = static_cast<float>(r.ViewUp().z);
    const double c = r.ViewForward().z;
    const double F = static_cast<float>(r.Zoom() * r.Focal());
    WarpPoint origin = r.GetDestination() ? r.GetDestination()->GetOrigin() : WarpPoint{};
    const double cx = static_cast<float>(origin.x);
    const double cy = static_cast<float>(origin.y);

    double s;
    if (a == 0.0)
        s = 0.0;
    else if (b == 0.0)
        s = a > 0.0 ? -10000.0 : 10000.0;
    else
        s = -a / b;
    // A steep seam is stored as one x per row, a shallow one as one y per column, so neighbouring
    // entries differ by at most about a pixel. With a = 0.5 and b = 0.25 the slope is -2 and rows
    // are used.
    perRow_ = std::fabs(s) >= 1.0 ? 1 : 0;

    for (int i = 0; i < capacity_; ++i) {
        double e;
        if (std::fabs(s) > 1000.0) {
            e = a == 0.0 ? (c > 0.0 ? -10000.0 : 10000.0) : cx - c * F / a;
        } else if (std::fabs(s) < 0.001) {
            // With a and b both zero the view looks straight along the axis and has no seam. A
            // positive c then puts it at -10000, so the walk finds the tiles after the seam and
            // draws them from the front side.
            e = b == 0.0 ? (c > 0.0 ? -10000.0 : 10000.0) : cy - c * F / b;
        } else if (perRow_) {
            double x0 = cx - (c * F / a + cy / s);
            e = x0 + i / s;
        } else {
            double y0 = cy - (c * F / b + s * cx);
            e = y0 + i * s;
        }
        // Positions far outside any output only need to stay far outside.
        e = std::clamp(e, -1.0e8, 1.0e8);
        float f = static_cast<float>(e);
        exact_[i] = f;
        rounded_[i] = RoundHalfAway(f);
    }

    int n = ((perRow_ ? r.OutputHeight() : r.OutputWidth()) + 15) & ~15;
    for (int L = 0; L <= n && L < capacity_; L += 16) {
        int p = rounded_[L];
        if (p == 10000 || p == -10000) continue;
        SeamTriple& t = triples_[L / 16];
        if (perRow_) {
            t.seam.x = p, t.seam.y = L;
            t.before.x = p - 32, t.before.y = L;
            t.after.x = p + 32, t.after.y = L;
        } else {
            t.seam.x = L, t.seam.y = p;
            t.before.x = L, t.before.y = p - 32;
            t.after.x = L, t.after.y = p + 32;
        }
        r.MapVertex(t.seam);
        r.MapVertex(t.before);
        r.MapVertex(t.after);
    }
}

// ---- TileStep, TileTarget, SeamStripe ----

void TileStep::Set(const GridVertex& a, const GridVertex& b, const GridVertex& c, const GridVertex& d, int sx,
                   int sy) {
    // The differences are taken modulo 2^32, so a wrapped coordinate still gives the right step.
    // For a 16 pixel tile with a.u = c.u = 0, b.u = 16384 and d.u = 20480, colU starts at 1024 and
    // crossU is 16; after 16 lines colU is 1280, which is 20480 / 16.
    u = a.u;
    v = a.v;
    colU = Sar(b.u - a.u, sx);
    colV = Sar(b.v - a.v, sx);
    rowU = Sar(c.u - a.u, sy);
    rowV = Sar(c.v - a.v, sy);
    crossU = Sar(d.u + a.u - c.u - b.u, sx + sy);
    crossV = Sar(d.v + a.v - c.v - b.v, sx + sy);
}

// The tile's bounds must be filled in before this call, since dest is computed from them, and the
// tile must outlive the target, which keeps a pointer to it.
void TileTarget::Set(CTileDewarp& renderer, int side, const TileStep& tile) {
    DewarpImage* target = renderer.GetDrawTarget();
    bounds = &tile;
    bytesPerPixel = target->BytesPerPixel();
    destStride = target->Stride();
    dest = target->Pixels() + static_cast<intptr_t>(tile.y0) * destStride + tile.x0 * bytesPerPixel;
    sourceStride = renderer.GetSource()->MainImage()->Stride();
    sourceBase = renderer.SideBase(side);
}

void TileTarget::Fill(const uint8_t* pixel) {
    uint8_t* row = dest;
    for (int y = bounds->y0; y < bounds->y1; ++y, row += destStride) {
        uint8_t* p = row;
        for (int x = bounds->x0; x < bounds->x1; ++x, p += bytesPerPixel)
            std::memcpy(p, pixel, bytesPerPixel);
    }
}

void SeamStripe::Set(const SeamTriple& k, const SeamTriple& next, CTileDewarp& renderer, bool sign) {
    // Both halves step from their outer vertex towards the seam, 32 pixels away, hence the shift
    // of 5; the shift of 4 covers the 16 lines. The after half therefore walks backwards.
    before.Set(k.before, k.seam, next.before, next.seam, 5, 4);
    after.Set(k.after, k.seam, next.after, next.seam, 5, 4);
    SetTargets(renderer, sign);
}

void SeamStripe::SetTargets(CTileDewarp& renderer, bool sign) {
    DewarpImage* target = renderer.GetDrawTarget();
    DewarpSource* source = renderer.GetSource();
    destStride = target->Stride();
    destBase = target->Pixels();
    sourceStride = source->MainImage()->Stride();
    enableBefore = enableAfter = ~0u;
    const uint8_t* front = renderer.FrontBase();
    const uint8_t* back = renderer.BackBase();
    // A true sign means that depth falls along the walking direction, so the front hemisphere lies
    // before the seam.
    sourceBefore = sign ? front : back;
    sourceAfter = sign ? back : front;
    if (!source->IsStacked() && !source->IsMirrored()) {
        // One hemisphere: only the front side has pixels.
        enableBefore = sign ? ~0u : 0u;
        enableAfter = sign ? 0u : ~0u;
    }
}

// ---- CTileDewarp ----

CTileDewarp::CTileDewarp() = default;

CTileDewarp::~CTileDewarp() = default;

// A stacked image stores the back square first and the front square from half its height on.
const uint8_t* CTileDewarp::FrontBase() {
    const DewarpImage* image = source_->MainImage();
    const uint8_t* base = image->Pixels();
    if (source_->IsStacked()) return base + (static_cast<intptr_t>(image->Height()) * image->Stride()) / 2;
    return base;
}

const uint8_t* CTileDewarp::BackBase() { return source_->MainImage()->Pixels(); }

// Without stacking there is one square at the start of the image. The front reads it, a mirrored
// source reads it for the back as well, and otherwise the back gets null, which PlainTile turns
// into a plain fill.
const uint8_t* CTileDewarp::SideBase(int side) {
    if (source_->IsStacked()) return side == 1 ? BackBase() : FrontBase();
    if (source_->IsMirrored() || side == 0) return BackBase();
    return nullptr;
}

int CTileDewarp::SetSourceSize(int width, int height) {
    if (!CFlatXForm::SetSourceSize(width, height)) return 0;
    int L = CeilLog2(width);
    shiftU_ = 10;
    // Row bits sit directly above column bits, so masking, combining and shifting right by 10
    // gives y * width + x for a power-of-two width. With width 1024, x = 3 and y = 2 give (3 << 10
    // | 2 << 20) >> 10 = 2051.
    shiftV_ = L + 10;
    maskU_ = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(width - 1)) << shiftU_);
    maskV_ = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(width - 1))
                                   << std::min(shiftV_, 63));
    return 1;
}

int CTileDewarp::SetOutputSize(int width, int height) {
    if (!CBaseDewarp::SetOutputSize(width, height)) return 0;
    int c = width < -15 ? 0 : (width + 15) >> 4;
    int r = height < -15 ? 0 : (height + 15) >> 4;
    // Equal tile counts also mean an equal seam table capacity, as that rounds the larger
    // dimension up to 32, so both allocations can be kept.
    if (c == columns_ && r == rows_ && (c <= 0 || r <= 0 || !vertices_.empty())) return 1;
    std::vector<GridVertex>().swap(vertices_);
    columns_ = c;
    rows_ = r;
    if (c <= 0 || r <= 0) return 1;
    try {
        vertices_.assign(static_cast<size_t>(c + 1) * (r + 1), GridVertex{});
    } catch (const std::bad_alloc&) {
        columns_ = rows_ = 0;
        return 0;
    }
    if (seams_.Reserve(width, height) < 0) {
        std::vector<GridVertex>().swap(vertices_);
        columns_ = rows_ = 0;
        return 0;
    }
    // Output positions are fixed here once; MapVertex later rewrites only u, v and side. The last
    // corners may lie past the output: 1080 rows end at y = 1088.
    for (int j = 0; j <= r; ++j)
        for (int i = 0; i <= c; ++i) {
            GridVertex& g = vertices_[static_cast<size_t>(j) * (c + 1) + i];
            g.x = 16 * i;
            g.y = 16 * j;
        }
    return 1;
}

void CTileDewarp::MapVertex(GridVertex& vertex) {
    WarpPoint p{static_cast<double>(vertex.x), static_cast<double>(vertex.y)};
    if (destination_) destination_->PixelToCentred(p);
    WarpPoint f;
    double depth = MapPoint(p.x, p.y, &f.x, &f.y);
    // Depth zero counts as front, so a vertex exactly on the seam gets side 1.
    vertex.side = depth < 0.0 ? -1 : 1;
    if (source_) source_->ToImagePoint(f, 0);
    // Adding a half makes the later loss of the fraction bits pick the nearest pixel: 5.7 becomes
    // 6.2 and reads column 6.
    vertex.u = ToFixed(f.x + 0.5, shiftU_);
    vertex.v = ToFixed(f.y + 0.5, shiftV_);
}

void CTileDewarp::MapVertices() {
    for (GridVertex& g : vertices_) MapVertex(g);
}

void CTileDewarp::RequestSourceRects() {
    if (!source_ || source_->HasTilesPending() != 1) return;
    const DewarpImage* image = source_->MainImage();
    const int sw = image->Width(), sh = image->Height();
    // The rectangle starts inside out so that the first vertex sets its edges through min and max.
    // One that is still unchanged after the loop had no vertex on its side and is sent as empty.
    const RECT start{sw, sh, 0, 0};
    RECT front = start, back = start;
    const bool stacked = source_->IsStacked();
    auto grow = [](RECT& r, int x, int y) {
        r.left = std::min<LONG>(r.left, x);
        r.right = std::max<LONG>(r.right, x);
        r.top = std::min<LONG>(r.top, y);
        r.bottom = std::max<LONG>(r.bottom, y);
    };
    for (const GridVertex& g : vertices_) {
        // Uses the same masks as the pixel loops, so wrapped vertices request the pixels that will
        // be read. Front rows move down by one square in a stacked image.
        int x = static_cast<int>((g.u & maskU_) >> shiftU_);
        int y = static_cast<int>((g.v & maskV_) >> shiftV_);
        if (g.side >= 0 && stacked)
            grow(front, x, y + sw);
        else
            grow(back, x, y);
    }
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    if (same(front, start) || !stacked) SetRectEmpty(&front);
    if (same(back, start)) SetRectEmpty(&back);
    source_->DecodeTileRegion(front, back);
}

bool CTileDewarp::PrepareView(bool needPowerOfTwo, int widthDivisor) {
    if (CBaseDewarp::Render() != 0) return false;
    SetMode(0);
    const DewarpImage* image = source_->MainImage();
    const int w = image->Width();
    if (needPowerOfTwo && !IsPowerOfTwo(w)) return false;
    if (outputWidth_ % widthDivisor != 0) return false;
    // The loops address whole hemisphere squares: the image must hold them (and, for the mask
    // addressing, rows without padding), or samples would read past its pixels.
    if (image->Height() < (source_->IsStacked() ? 2 * w : w)) return false;
    if (needPowerOfTwo && image->Stride() != w * image->BytesPerPixel()) return false;
    // A failed allocation in SetOutputSize leaves the grid empty, and the view is refused here.
    if (vertices_.empty() || seams_.Capacity() <= 0) return false;
    // The grid has to be mapped before RequestSourceRects, which reads u, v and side from it.
    MapVertices();
    seams_.Build(*this);
    RequestSourceRects();
    return true;
}

template <int N>
void CTileDewarp::PlainTile(const TileStep& step, TileTarget& t) {
    if (!t.sourceBase) {
        t.Fill(source_->GetPixels());
        return;
    }
    const uint32_t mU = maskU_, mV = maskV_;
    // Works on a copy because NextLine changes the start position and the column steps, while the
    // caller's step stays as it was.
    TileStep s = step;
    uint8_t* row = t.dest;
    const uint8_t* base = t.sourceBase;
    for (int y = s.y0; y < s.y1; ++y, row += t.destStride) {
        uint32_t u = s.u, v = s.v;
        uint8_t* d = row;
        for (int x = s.x0; x < s.x1; ++x, d += N) {
            uint32_t index = ((u & mU) | (v & mV)) >> 10;
            std::memcpy(d, base + static_cast<size_t>(index) * N, N);
            u += s.colU;
            v += s.colV;
        }
        s.NextLine();
    }
}

int CTileDewarp::DrawPlain() {
    const uint32_t mU = maskU_, mV = maskV_;
    // ForPixelBytes passes the pixel size as a type, so N is a compile-time constant and the
    // copies in the inner loops have a fixed length.
    auto walk = [&](auto n) {
        constexpr int N = decltype(n)::value;
        WalkTiles([&](const TileStep& s, TileTarget& t) { PlainTile<N>(s, t); }, WrapPut<N>{mU, mV});
    };
    return ForPixelBytes(GetDrawTarget()->BytesPerPixel(), walk);
}

// The mask lookup needs a power-of-two source width, and this layer also requires an output width
// divisible by 4. lastLayer_ changes only after a successful draw.
int CTileDewarp::Render() {
    int bpp = destination_ ? destination_->BytesPerPixel() : 0;
    if (bpp < 1 || bpp > 4) return 1;
    if (!PrepareView(true, 4)) return 1;
    if (DrawPlain() != 0) return 1;
    lastLayer_ = RenderLayer::kTile;
    return 0;
}

}  // namespace kuvo
