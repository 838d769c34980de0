#pragma once
// The sphere renderer chain. Every part derives virtually from the tile grid, so one object holds
// one warp, one grid and one set of jobs; each part's Render draws the frames it is made for and
// hands the others on:
//   CSphereRenderer (MMX, any size) -> CSphereDirectStage (any size) -> CSpherePackedMmxStage
//   (two interleaved contents) -> CSphereLargeStage (4096 and wider) -> CSmoothTileDewarp
//   (interpolated) -> CSseTileDewarp -> CMmxTileDewarp -> CTileGrid (plain).
// The tiled families and the large stage need square sources with a power-of-two side; the
// direct stages take any size and test every sample against the square's bounds.
#include <cstdint>

#include "TileGrid.h"
#include "dewarp/DewarpImage.h"

namespace kuvo::viewer {

class CMmxTileDewarp : public virtual CTileGrid {
public:
    CMmxTileDewarp();
    int Render() override;
    bool MmxFlag() const { return mmx_ != 0; }
    // Lets a caller compare the families on one machine (the flag is otherwise the processor's).
    void SetMmxFlag(bool on) { mmx_ = on ? 1 : 0; }

protected:
    int mmx_ = 0;
};

class CSseTileDewarp : public CMmxTileDewarp {
public:
    CSseTileDewarp();
    int Render() override;
    bool SseFlag() const { return sse_ != 0; }
    void SetSseFlag(bool on) { sse_ = on ? 1 : 0; }
    // Whether the rectangles may take the 256-bit loop where the processor has it (on at first;
    // the same pixels either way).
    bool WideFlag() const { return wide_; }
    void SetWideFlag(bool on) { wide_ = on; }

protected:
    int sse_ = 0;
    bool wide_ = true;
};

// Told as the smooth family's bands of tile rows are drawn: every row above `rows` is final.
class BandSink {
public:
    virtual void Finished(int rows) = 0;

protected:
    ~BandSink() = default;
};

// The smooth family's pixel loops, eight pixels a step (the same pixels from each): in 128-bit
// registers, with byte shuffles and byte multiply-adds where the processor has them, and in
// 256-bit registers where it has those.
enum class SixPointKernel { kSse2, kSsse3, kAvx2 };

class CSmoothTileDewarp : public CSseTileDewarp {
public:
    enum { kSmooth = 1, kSharpen = 2 };
    int SetSourceSize(int width, int height) override;
    int SetOutputSize(int width, int height) override;
    int Render() override;
    // The filter value of kvoSetFilter: bit 0 interpolates, bit 1 sharpens after it.
    void SetFilter(int filter) { filter_ = filter; }
    int Filter() const { return filter_; }
    const MemoryImage& Intermediate() const { return intermediate_; }
    // The six-point sample's loops (the fastest the processor runs, at first; the same pixels
    // from each).
    SixPointKernel Kernel() const { return kernel_; }
    void SetKernel(SixPointKernel kernel) { kernel_ = kernel; }

protected:
    CSmoothTileDewarp();
    bool SmoothEnabled() const;
    int DrawSmooth(DewarpImage* target, BandSink* sink = nullptr);

    int filter_ = 0;
    SixPointKernel kernel_ = SixPointKernel::kSse2;
    MemoryImage intermediate_;
};

class CSphereLargeStage : public virtual CSmoothTileDewarp {
public:
    int SetSourceSize(int width, int height) override;
    int Render() override;
    bool TooBig() const { return tooBig_ != 0; }

protected:
    int tooBig_ = 0;
    int rowShift_ = 0;
};

class CSpherePackedMmxStage : public virtual CSphereLargeStage {
public:
    // The content the document opened second (odd output rows come from it); null for none.
    void SetSecondContent(RenderContent* content) { second_ = content; }
    RenderContent* GetSecondContent() const { return second_; }
    int Render() override;

protected:
    bool SecondMatches() const;
    RenderContent* second_ = nullptr;
};

class CSphereDirectStage : public virtual CSpherePackedMmxStage {
public:
    int SetSourceSize(int width, int height) override;
    int Render() override;
    bool PowerOfTwoFlag() const { return powerOfTwo_ != 0; }

protected:
    int DrawDirect(bool pairs);
    int powerOfTwo_ = 0;
    uint32_t limitU_ = 0, limitV_ = 0;
    uint8_t background_[4] = {0, 0, 0, 0};
};

class CSphereRenderer : public virtual CSphereDirectStage {
public:
    int Render() override;
};

// The packed power-of-two rectangles four pixels a step with the address computation done four
// at a time (the SSE family), or eight at a time when `wide` and the processor has the 256-bit
// integer instructions (the same pixels); one per pixel size 1 to 3. readable[i] is the number of
// bytes that may be read from bases[i] on.
int DrawPackedQuads(int bytesPerPixel, const std::vector<RectJob>& rects, uint8_t* bits, int32_t stride,
                    const uint8_t* const bases[2], const size_t readable[2], uint32_t maskU, uint32_t maskV,
                    const uint8_t* outside, bool wide = true);
// The same rectangles and the spans one pixel at a time, all in the grid's order (spanMarks as
// the grid's spanMarks_; empty: the rectangles, then the spans). `covering`: the jobs cover the
// output up to the last row and column they reach, as a frame's jobs do; they are then drawn a
// band of tile rows at a time into a scratch band and streamed to the output.
int DrawPackedJobs(int bytesPerPixel, const std::vector<RectJob>& rects, const std::vector<SpanJob>& spans,
                   const std::vector<uint32_t>& spanMarks, uint8_t* bits, int32_t stride,
                   const uint8_t* const bases[2], const size_t readable[2], uint32_t maskU, uint32_t maskV,
                   const uint8_t* outside, bool wide = true, bool covering = false);

// The plain family's jobs in the grid's order (spanMarks as the grid's spanMarks_): rectangles four
// pixels a step, their addresses four at a time in 128-bit registers on 64-bit processors (the
// same pixels as RectLoop4), spans one pixel at a time; one per pixel size 1 to 3, else 1.
int DrawPlainJobs(int bytesPerPixel, const std::vector<RectJob>& rects, const std::vector<SpanJob>& spans,
                  const std::vector<uint32_t>& spanMarks, uint8_t* bits, int32_t stride,
                  const uint8_t* const bases[2], uint32_t maskU, uint32_t maskV, const uint8_t* outside);

// The fastest kernel this processor runs.
SixPointKernel BestSixPointKernel();

// The sharpening pass (dewarp's SharpenRows) over rows firstRow to endRow - 1, with the 256-bit
// instructions where the processor has them (the same bytes).
void SharpenBand(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                 int bytesPerPixel, int firstRow, int endRow);

// The smooth family's jobs: every pixel the six-point sample of a 24-bit source (width and height
// powers of two) at its position; the back image's jobs are moved down by backOffset, and without
// a back image they are black. A kernel the processor does not run falls back to the next one it
// runs. With spanMarks (the grid's spanMarks_), the jobs are drawn in the grid's order, else the
// rectangles and then the spans. With a sink, the sink is told as bands of rows are finished.
void DrawSixPoint(const std::vector<RectJob>& rects, const std::vector<SpanJob>& spans, uint8_t* bits,
                  int32_t stride, const uint8_t* source, int32_t sourceStride, int width, int height,
                  uint32_t backOffset, bool hasBack, SixPointKernel kernel = BestSixPointKernel(),
                  const std::vector<uint32_t>* spanMarks = nullptr, BandSink* sink = nullptr);

}  // namespace kuvo::viewer
