#include "SphereRender.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "GenerateBubbles.h"
#include "ImageTrf.h"
#include "Progress.h"
#include "RGBAdjust.h"
#include "RowScratch.h"
#include "object/Result.h"
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {

int32_t MatchHemisphereColours(const StitchImage& first, const StitchImage& second,
                               const StitchResult& result, StitchImage& adjustedFirst,
                               StitchImage& adjustedSecond) {
    try {
        adjustedFirst = first;
        adjustedSecond = second;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    RGBAdjust adjust;
    adjust.SetImages(&first, &second, &adjustedFirst, &adjustedSecond);
    // Both shots share the circle; the first carries the rotation and the offset.
    adjust.SetGeometry(result.centreX, result.centreY, result.centreX, result.centreY, result.radius,
                       result.radius, kTwoHemisphereExponent * 0.001, result.rotation, 0.0, result.offset,
                       0.0);
    adjust.SetTuning(200.0, 5.0, 50.0, 0.0, 20.0, 0.0);
    return adjust.Run();
}

int32_t RenderTwoHemispheres(const StitchImage& first, const StitchImage& second, const StitchResult& result,
                             StitchImage& output) {
    const int W = output.Width(), H = output.Height();
    if (W <= 0 || H != 2 * W) return kInvalidArg;
    const StitchImage* sources[2] = {&first, &second};
    for (const StitchImage* source : sources)
        if (source->Width() < 2 || source->Height() < 2) return kInvalidArg;
    // The discs of the sphere image every reader expects; the shots keep the stitcher's lens.
    const double geometry[3] = {sphere::DiscRadius(W), sphere::DiscCentre(W), sphere::DiscCentre(W)};
    const double lens[5] = {result.radius, result.centreX, result.centreY, result.rotation, result.offset};
    // Each shot's half of both discs on a grid, then the strips at the discs' joins exactly.
    const StitchRect rects[2][4] = {
        {{W / 2 - 6, 0, W, H / 2},
         {0, H / 2, W / 2 + 6, H},
         {W / 2 - 48, H / 2 - 16, W / 2 + 48, H / 2},
         {W / 2 - 48, H - 16, W / 2 + 48, H}},
        {{0, 0, W / 2 + 6, H / 2},
         {W / 2 - 6, H / 2, W, H},
         {W / 2 - 48, H / 2 - 16, W / 2 + 48, H / 2},
         {W / 2 - 48, H - 16, W / 2 + 48, H}},
    };
    const auto configure = [&](ImageTrf_2HCFin& remap) {
        remap.SetTargetLens(ImageTrf_2HCFin::TargetLens::kSphereImage);
        remap.SetOutputGeometry(3, geometry);
        remap.SetBlendWidth(5);
        remap.SetParameters(5, lens);
        remap.clamp = true;
        remap.adaptive = true;
    };
    ImageTrf_2HCFin join;
    configure(join);
    int blendFirst, blendEnd;
    join.BlendColumns(blendFirst, blendEnd);
    // The picture goes by bands of one row of grid blocks (each half's rows from its own top):
    // both shots' halves of the band rendered into two small buffers, only the columns the join
    // and the circle mask read, then joined and masked straight into the output. A band's bytes
    // are those of the whole work images, so neither is ever made.
    const int kBand = 16;
    constexpr size_t kLineBytes = 64;
    const int halfBands = (W + kBand - 1) / kBand;
    const int bands = 2 * halfBands;
    std::atomic<bool> failed{false};
    // The bands' buffers and tables go round the threads (a fresh allocation of this size is
    // fresh pages, and their faults, on every band; a heap block makes the threads wait on the
    // heap's lock): a band takes a free slot's and gives it back. The slots' buffers are pieces
    // of one block made for the call, one for each thread that can run bands at once: blocks of
    // a buffer's size, made and freed slot by slot, let a heap that decommits its free space
    // (as the host's does, depending on what the process did before) give every call fresh
    // pages, faulted by all threads at once under one page-table lock.
    struct BandTables {
        uint8_t* bits = nullptr;
        std::unique_ptr<uint8_t[]> own;  // when the call's block has no piece left
        ImageTrfFramework::Scratch remap;
        std::vector<uint32_t> words;
    };
    RowScratch<BandTables> tables;
    const size_t bandBytes = size_t(2) * kBand * W * 4;
    const int32_t pieces = WorthThreads(int64_t(W) * H) ? WorkerThreads() : 1;
    // The pieces start on cache lines: the band rows are read and written 32 bytes at a time, and
    // a block the heap hands out 16 bytes off a line splits every other access across two lines
    // (half again the render's time on one core, depending on where the heap put the block).
    const auto onLine = [](uint8_t* p) {
        return p ? reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kLineBytes - 1) &
                                              ~uintptr_t(kLineBytes - 1))
                 : nullptr;
    };
    const std::unique_ptr<uint8_t[]> blockMemory(new (std::nothrow)
                                                     uint8_t[bandBytes * size_t(pieces) + kLineBytes]);
    uint8_t* const block = onLine(blockMemory.get());
    // Touched here, on one thread: the threads faulting a fresh block's pages at once wait on
    // each other for the page tables far longer than one thread takes to fault them all.
    if (block) std::memset(block, 0, bandBytes * size_t(pieces));
    std::atomic<int32_t> piecesTaken{0};
    const auto band = [&](int32_t index) {
        const int top = (index < halfBands ? 0 : W) + (index % halfBands) * kBand;
        const int bottom = std::min(top + kBand, index < halfBands ? W : H);
        const int rows = bottom - top;
        const auto lease = tables.Take();
        if (!lease->bits) {
            const int32_t piece = block ? piecesTaken.fetch_add(1) : pieces;
            if (piece < pieces) {
                lease->bits = block + bandBytes * size_t(piece);
            } else {
                lease->own.reset(new (std::nothrow) uint8_t[bandBytes + kLineBytes]);
                lease->bits = onLine(lease->own.get());
            }
        }
        uint8_t* bits = lease->bits;
        if (!bits) {
            failed = true;
            return;
        }
        int spans[6 * kBand];
        int* keep = spans;  // kept output columns, two a row
        int* columns[2][2] = {{keep + 2 * rows, keep + 3 * rows}, {keep + 4 * rows, keep + 5 * rows}};
        for (int k = 0; k < rows; ++k) {
            const int y = top + k;
            int left, right;
            CircleMaskSpan(W, H, y, left, right);
            keep[2 * k] = left;
            keep[2 * k + 1] = right;
            // The work columns of the kept output columns (mirrored in the lower half), and of
            // those the ones each shot's work image gives to the join.
            const bool upper = y < H / 2;
            const int from = upper ? left : W - right, to = upper ? right : W - left;
            const int aFrom = upper ? std::max(from, blendFirst) : from;
            const int aTo = upper ? to : std::min(to, blendEnd);
            const int bFrom = upper ? from : std::max(from, blendFirst);
            const int bTo = upper ? std::min(to, blendEnd) : to;
            columns[0][0][k] = aFrom;
            columns[0][1][k] = std::max(aFrom, aTo);
            columns[1][0][k] = bFrom;
            columns[1][1][k] = std::max(bFrom, bTo);
        }
        const size_t rowBytes = size_t(W) * 4;
        for (int image = 0; image < 2; ++image) {
            ImageTrf_2HCFin remap;
            configure(remap);
            const StitchRect whole{0, 0, first.Width(), first.Height()};
            remap.SetImages(sources[image], &output);
            remap.SetHemisphere(image == 0 ? 1 : 0);
            const ImageTrfFramework::Band target{bits + size_t(image) * rows * rowBytes,
                                                 rowBytes,
                                                 top,
                                                 bottom,
                                                 columns[image][0],
                                                 columns[image][1],
                                                 &lease->remap};
            remap.SetBand(&target);
            for (int k = 0; k < 4; ++k) {
                remap.gridSpacing = k < 2 ? 16 : 1;
                remap.SetRegions(&whole, &rects[image][k]);
                remap.Run();
            }
        }
        for (int k = 0; k < rows; ++k)
            join.MergeMaskedRow(bits + size_t(k) * rowBytes, bits + size_t(rows + k) * rowBytes,
                                output.Row(top + k), top + k, W, H, keep[2 * k], keep[2 * k + 1],
                                &lease->words);
    };
    bool cancelled = false;
    ForEachRow(
        bands, band,
        [&](int32_t index) {
            if (failed) return false;
            if (index == halfBands - 1 || index == bands - 1)
                cancelled = ReportProgress(index < halfBands ? 45 : 90);
            return !cancelled;
        },
        int64_t(W) * H);
    if (failed) return kOutOfMemory;
    return cancelled ? kNotCompleted : kOk;
}

int32_t RenderThreeHemispheres(const StitchImage* const shots[3], const StitchResult& result, int setting,
                               StitchImage& output) {
    const int W = output.Width();
    if (W <= 0 || output.Height() != 2 * W) return kInvalidArg;
    // The discs go straight to their places in the output (the right one mirrored below the left).
    GenerateBubbles bubbles;
    bubbles.SetSources(shots);
    bubbles.SetStackedTarget(&output);
    bubbles.SetStitchResult(&result);
    // Each row masked as soon as it is drawn.
    bubbles.SetCircleMask(true);
    return bubbles.Generate(setting, 0);
}

}  // namespace kuvo
