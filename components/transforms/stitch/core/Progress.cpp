/*
 * Maps the 0 to 100 of a nested step onto the whole operation through one shared offset and scale,
 * with a stack to restore the enclosing range.
 */
#include "Progress.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kuvo {
namespace {

struct ProgressState {
    ProgressSink sink;
    int offset = 0;
    int scale = 100;
    int last = 0;
    std::vector<std::pair<int, int>> stack;
};

ProgressState& State() {
    static ProgressState state;
    return state;
}

}  // namespace

void BeginProgress(ProgressSink sink) {
    ProgressState& s = State();
    s.sink = std::move(sink);
    s.offset = 0;
    s.scale = 100;
    s.last = 0;
    s.stack.clear();
}

void EndProgress() { BeginProgress(nullptr); }

int ReportProgress(int percent) {
    ProgressState& s = State();
    percent = std::clamp(percent, 0, 100);
    if (!s.sink) return 0;
    int absolute = percent * s.scale / 100 + s.offset;
    s.last = absolute;
    return s.sink(absolute);
}

// The new range starts at the last reported value. After a report of 40, pushing 50 turns an inner
// 50 into 65.
void PushProgressRange(int percent) {
    ProgressState& s = State();
    s.stack.emplace_back(s.offset, s.scale);
    s.offset = s.last;
    s.scale = percent * s.scale / 100;
}

void PopProgressRange() {
    ProgressState& s = State();
    // Reached when the stack was cleared while a range was still open.
    if (s.stack.empty()) return;
    s.offset = s.stack.back().first;
    s.scale = s.stack.back().second;
    s.stack.pop_back();
}

int LastReportedProgress() { return State().last; }

}  // namespace kuvo
