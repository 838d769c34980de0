#pragma once
// The library-wide progress state of one stitch execution. Every step reports 0..100 of its own
// work; nested ranges map that into the share of the whole operation the caller gave the step.
// One execution runs at a time in the library (the transform serialises them).
#include <functional>

namespace kuvo {

// Answers non-zero to cancel. The percentage handed over is of the whole operation.
using ProgressSink = std::function<int(int percent)>;

// Starts an execution: offset 0, scale 100, empty stack. An empty sink reports nothing.
void BeginProgress(ProgressSink sink);
void EndProgress();
// Returns non-zero when the operation is to be cancelled.
int ReportProgress(int percent);
void PushProgressRange(int percent);
void PopProgressRange();

// A sub-range of `percent` of the enclosing range for the guard's extent: opened by the
// constructor, closed by the destructor on every way out of the scope.
class ProgressRange {
public:
    explicit ProgressRange(int percent) { PushProgressRange(percent); }
    ~ProgressRange() { PopProgressRange(); }
    ProgressRange(const ProgressRange&) = delete;
    ProgressRange& operator=(const ProgressRange&) = delete;
};
// The last absolute percentage reported (for tests and nesting).
int LastReportedProgress();

}  // namespace kuvo
