#pragma once
// Which packed-integer loops the processor runs: the renderers take these flags once, when they
// are built, and choose their loop families by them.
#include <cstdint>

namespace kuvo {

// Processor family level (3, 4, 5, 6, ...), or a negative reason it cannot be told.
int GetProcessorLevel();
// 1 when the packed-integer loops may run.
int HasMMX();
// 1 when the packed-integer loops with prefetch and word shuffles may run.
int HasSSE();

// The decisions behind the three functions, on the values the system reports.
int ProcessorLevelFrom(int architecture, bool versionKnown, unsigned platformId, unsigned processorType,
                       int processorLevel);
int MmxFromFeatures(int level, uint32_t edx);
int SseFromFeatures(int level, uint32_t edx);

}  // namespace kuvo
