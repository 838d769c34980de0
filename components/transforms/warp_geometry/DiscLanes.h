#pragma once
// The equidistant lens of the engines for four directions at once (SSE2): the disc positions
// of SphereToEquirect and FullDewarp, four columns a step, with the same float operations in
// the same order as their one-pixel loops, so that every lane is the scalar position to the bit.
#if defined(__SSE2__)
#include <emmintrin.h>

#include "PixelRows.h"
#include "WarpGeometry.h"
#include "parallel/FastTrig.h"

namespace kuvo {

struct DiscLanes {
    alignas(16) float x[4];
    alignas(16) float y[4];
    int behind;  // bit l: lane l looks backwards (Z < 0)
};

// For directions (X, Y, Z) scaled to the disc: the centre plus k (X, sigma Y) with
// k = AngleOfRatio(rho, |Z|) kR / rho, rho the length of (X, Y); the centre itself on the axis
// (rho below kEps).
inline void DiscPositions4(__m128 X, __m128 Y, __m128 Z, float kR, float sigma, FloatPoint centre,
                           DiscLanes& out) {
    const __m128 rho = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(X, X), _mm_mul_ps(Y, Y)));
    const __m128 absZ = _mm_andnot_ps(_mm_set1_ps(-0.0f), Z);
    const __m128 k = _mm_div_ps(_mm_mul_ps(AngleOfRatio4(rho, absZ), _mm_set1_ps(kR)), rho);
    const __m128 offAxis = _mm_cmpge_ps(rho, _mm_set1_ps(warp::kEps));
    const __m128 cx = _mm_set1_ps(centre.x), cy = _mm_set1_ps(centre.y);
    const __m128 sx = _mm_add_ps(cx, _mm_mul_ps(k, X));
    const __m128 sy = _mm_add_ps(cy, _mm_mul_ps(_mm_mul_ps(k, _mm_set1_ps(sigma)), Y));
    _mm_store_ps(out.x, SelectLanes(offAxis, sx, cx));
    _mm_store_ps(out.y, SelectLanes(offAxis, sy, cy));
    out.behind = _mm_movemask_ps(_mm_cmplt_ps(Z, _mm_setzero_ps()));
}

// The sampling weights of the four positions, the lanes that look backwards first moved down by
// `backShift` rows (into the lower square of a sphere image): lane l as SixPointWeights of the
// scalar position.
inline void DiscWeights(const DiscLanes& lanes, float backShift, SixPointWeights4& w) {
    const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
    const __m128 behind =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(lanes.behind), bits), bits));
    const __m128 y = _mm_load_ps(lanes.y);
    Weights4(_mm_load_ps(lanes.x), SelectLanes(behind, _mm_add_ps(y, _mm_set1_ps(backShift)), y), w);
}

// A row is worked in chunks of this many columns: first the positions and weights of the whole
// chunk, four columns a step with nothing between the steps, so that their divisions and square
// roots overlap, then the sampling of the chunk. The chunk's weights stay in the first-level cache.
constexpr int32_t kChunkColumns = 128;
struct ChunkLanes {
    SixPointWeights4 weights[kChunkColumns / 4];
    int skip[kChunkColumns / 4];  // bit l: column l of the step is not painted
};

// For the columns [begin, end) of a row, end - begin a multiple of 4: positions(j, weights, skip)
// fills the weights of columns j to j + 3 and the bits of those not to paint; sample(j, weights)
// then paints column j.
template <class Positions, class Sample>
inline void ChunkedColumns(int32_t begin, int32_t end, const Positions& positions, const Sample& sample) {
    ChunkLanes chunk;
    for (int32_t c = begin; c < end; c += kChunkColumns) {
        const int32_t stop = c + kChunkColumns < end ? c + kChunkColumns : end;
        for (int32_t j = c, g = 0; j < stop; j += 4, ++g) positions(j, chunk.weights[g], chunk.skip[g]);
        for (int32_t j = c, g = 0; j < stop; j += 4, ++g) {
            const SixPointWeights4& w = chunk.weights[g];
            for (int l = 0; l < 4; ++l)
                if (!(chunk.skip[g] & (1 << l))) sample(j + l, w, l);
        }
    }
}

}  // namespace kuvo
#endif
