#include "dewarp/ProcessorFeatures.h"

#include <cpuid.h>
#include <windows.h>

namespace kuvo {

int ProcessorLevelFrom(int architecture, bool versionKnown, unsigned platformId, unsigned processorType,
                       int processorLevel) {
    // The packed loops are built for the processor family this library is compiled for: 32-bit
    // Intel, and its 64-bit extension when the library is a 64-bit one.
    if (architecture != PROCESSOR_ARCHITECTURE_INTEL && architecture != PROCESSOR_ARCHITECTURE_AMD64)
        return -1;
    if (!versionKnown) return -2;
    if (platformId > 1) return platformId == VER_PLATFORM_WIN32_NT ? (processorLevel & 0xFFFF) : -3;
    if (processorType == 386) return 3;
    if (processorType == 486) return 4;
    return 5;
}

int MmxFromFeatures(int level, uint32_t edx) {
    if (level < 5) return 0;
    return (edx >> 23) & 1;
}

int SseFromFeatures(int level, uint32_t edx) {
    if (level < 5) return 0;
    const uint32_t fxsave = 1u << 24, sse = 1u << 25;
    return (edx & (fxsave | sse)) == (fxsave | sse) ? 1 : 0;
}

int Ssse3FromFeatures(int level, uint32_t ecx) {
    if (level < 6) return 0;
    return (ecx >> 9) & 1;
}

int Avx2FromFeatures(int level, uint32_t ecx, uint32_t leaf7ebx, uint64_t xcr0) {
    if (level < 6) return 0;
    const uint32_t osxsave = 1u << 27, avx = 1u << 28;
    if ((ecx & (osxsave | avx)) != (osxsave | avx)) return 0;
    // The system must save both the 128-bit and the upper 128-bit halves of the registers.
    if ((xcr0 & 6) != 6) return 0;
    return (leaf7ebx >> 5) & 1;
}

int Avx512PermutesFromFeatures(int level, uint32_t ecx, uint32_t leaf7ebx, uint32_t leaf7ecx, uint64_t xcr0) {
    if (!Avx2FromFeatures(level, ecx, leaf7ebx, xcr0)) return 0;
    // The mask registers and both halves of the upper registers saved too.
    if ((xcr0 & 0xE6) != 0xE6) return 0;
    const uint32_t f = 1u << 16, bw = 1u << 30, vl = 1u << 31;
    const uint32_t vbmi = 1u << 1, vnni = 1u << 11;
    return (leaf7ebx & (f | bw | vl)) == (f | bw | vl) && (leaf7ecx & (vbmi | vnni)) == (vbmi | vnni) ? 1 : 0;
}

int GetProcessorLevel() {
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    OSVERSIONINFOA vi{};
    static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record the system expects");
    vi.dwOSVersionInfoSize = 148;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    bool known = GetVersionExA(&vi) != 0;
#pragma GCC diagnostic pop
    return ProcessorLevelFrom(si.wProcessorArchitecture, known, vi.dwPlatformId, si.dwProcessorType,
                              si.wProcessorLevel);
}

namespace {

uint32_t FeatureBits() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
#if !defined(__x86_64__)
    // The packed loops use the SSE2 forms of the integer instructions; a 32-bit processor without
    // them takes the plain loops.
    if (!(d & (1u << 26))) return 0;
#endif
    return d;
}

}  // namespace

int HasMMX() {
    int level = GetProcessorLevel();
    if (level < 5) return 0;
    return MmxFromFeatures(level, FeatureBits());
}

int HasSSSE3() {
    int level = GetProcessorLevel();
    if (level < 6) return 0;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    // The 32-bit library runs these loops only where the SSE2 forms are there too.
    if (!(d & (1u << 26))) return 0;
    return Ssse3FromFeatures(level, c);
}

namespace {

// ecx of leaf 1, ebx and ecx of leaf 7 and XCR0 (0 where the system does not report it); false
// when leaf 1 cannot be read.
bool ExtendedFeatures(uint32_t& ecx, uint32_t& leaf7ebx, uint32_t& leaf7ecx, uint64_t& xcr0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    ecx = c;
    leaf7ebx = leaf7ecx = 0;
    xcr0 = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return true;
    __cpuid_count(7, 0, a, b, c, d);
    leaf7ebx = b;
    leaf7ecx = c;
    // XCR0 is read only where the system says it may be (OSXSAVE), so the instruction cannot fault.
    if (ecx & (1u << 27)) {
        uint32_t lo = 0, hi = 0;
        asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
    }
    return true;
}

}  // namespace

int HasAVX2() {
    int level = GetProcessorLevel();
    if (level < 6) return 0;
    uint32_t ecx, leaf7ebx, leaf7ecx;
    uint64_t xcr0;
    if (!ExtendedFeatures(ecx, leaf7ebx, leaf7ecx, xcr0)) return 0;
    return Avx2FromFeatures(level, ecx, leaf7ebx, xcr0);
}

int HasAVX512Permutes() {
    int level = GetProcessorLevel();
    if (level < 6) return 0;
    uint32_t ecx, leaf7ebx, leaf7ecx;
    uint64_t xcr0;
    if (!ExtendedFeatures(ecx, leaf7ebx, leaf7ecx, xcr0)) return 0;
    return Avx512PermutesFromFeatures(level, ecx, leaf7ebx, leaf7ecx, xcr0);
}

int HasSSE() {
    int level = GetProcessorLevel();
    if (level < 5) return 0;
    return SseFromFeatures(level, FeatureBits());
}

}  // namespace kuvo
