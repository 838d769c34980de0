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
// 1 when the packed-integer loops with byte shuffles and byte multiply-adds may run. Only the
// viewer's smooth family asks for it.
int HasSSSE3();
// 1 when the 256-bit integer loops may run: the processor has them and the system saves the
// 256-bit registers across thread switches. Only the viewer's smooth and SSE families ask for it.
int HasAVX2();

// The decisions behind the functions above, on the values the system reports.
int ProcessorLevelFrom(int architecture, bool versionKnown, unsigned platformId, unsigned processorType,
                       int processorLevel);
int MmxFromFeatures(int level, uint32_t edx);
int SseFromFeatures(int level, uint32_t edx);
// ecx of feature leaf 1.
int Ssse3FromFeatures(int level, uint32_t ecx);
// ecx of feature leaf 1, ebx of leaf 7 and the system's register-state mask (XCR0; 0 when the
// system does not report it).
int Avx2FromFeatures(int level, uint32_t ecx, uint32_t leaf7ebx, uint64_t xcr0);

}  // namespace kuvo
