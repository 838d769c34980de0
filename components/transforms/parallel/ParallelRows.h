#pragma once
// The rows of one image operation shared out to worker threads. The caller's thread works on rows
// too, and it alone reports: after row i, once rows 0 to i are all finished, in row order, as a
// single thread would. A row's result must not depend on the thread that computes it, so that
// the output is the same byte for byte whatever the number of threads.
#include <cstdint>
#include <functional>

namespace kuvo {

// Threads an operation uses: one for each processor the process may run on (its affinity mask),
// at most 16. A process limited to one processor runs everything on the caller's thread.
int WorkerThreads();

// Starting threads costs as much as many thousand pixels of work: smaller operations (the
// solvers' many small renders, small test images) run on the caller's thread alone.
constexpr int64_t kParallelPixels = 1 << 18;
inline bool WorthThreads(int64_t pixels) { return pixels >= kParallelPixels; }

// Runs row(i) for every i in [0, count). After each row i, in order, done(i) is called on the
// caller's thread; when it answers false no further row is started, the rows already under way
// are finished, and the result is false. Without `done` every row runs. `pixels`, the size of
// the whole operation, decides whether threads are worth starting.
bool ForEachRow(int32_t count, const std::function<void(int32_t)>& row,
                const std::function<bool(int32_t)>& done = nullptr, int64_t pixels = kParallelPixels);

// Work too light for a row to be a share of its own (a copy, a clear): the rows [0, count) in
// blocks of about `blockBytes` bytes of `rowBytes` each, block(first, end) for each block, the
// blocks shared out as rows are. No reports: every block runs.
void ForEachBlock(int32_t count, size_t rowBytes, const std::function<void(int32_t, int32_t)>& block,
                  size_t blockBytes = size_t(1) << 20);

}  // namespace kuvo
