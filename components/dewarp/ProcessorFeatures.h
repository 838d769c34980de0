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
// 1 when, besides, the 512-bit extensions' byte permutes and word multiply-accumulates may run on
// 256-bit registers (foundation, byte and word, vector length, byte permute and neural network
// instruction sets) and the system saves the mask and upper registers. Only the warps' eight-column
// sums ask for it.
int HasAVX512Permutes();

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
// The same and ecx of leaf 7.
int Avx512PermutesFromFeatures(int level, uint32_t ecx, uint32_t leaf7ebx, uint32_t leaf7ecx, uint64_t xcr0);

}  // namespace kuvo
