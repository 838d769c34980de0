#pragma once
// What the user interface hears from the workspace about tasks. The main frame implements it; a
// progress dialog becomes the workspace's sink while it is shown. The workspace calls a sink
// outside its own lock, on the task thread, so a sink may call back into the workspace (and the
// user-interface thread may replace the sink) without a deadlock.
#include <cstdint>

#include "basic/simple/String.h"

namespace kuvo {

class WorkspaceSink {
public:
    virtual ~WorkspaceSink() = default;
    // A task is about to run.
    virtual void OnTaskStarted() = 0;
    // The running task's progress text and percent (0 to 100); false asks the task to cancel.
    virtual bool OnProgress(String text, uint32_t percent) = 0;
    // The task has ended: a negative result means it failed and the error text says why.
    virtual void OnTaskFinished(int32_t result, const String* errorText) = 0;
};

}  // namespace kuvo
