// FastMath.h's four-value functions for callers outside the AVX2-built code, built with AVX2 code
// generation (CMakeLists.txt) and called only where the processor reports AVX2.
#include "FastMathAvx2.h"

namespace kuvo::fastmath {

#if defined(__AVX2__)
void SinCosAvx2(const double* x, int n, double* s, double* c, uint8_t* odd) {
    for (int k = 0; k < n; k += 4) {
        const int lanes = n - k < 4 ? n - k : 4;
        double in[4] = {0, 0, 0, 0}, sines[4], cosines[4];
        for (int l = 0; l < lanes; ++l) in[l] = x[k + l];
        __m256d sine, cosine, strange = _mm256_setzero_pd();
        lanes::SinCos(_mm256_loadu_pd(in), sine, cosine, strange);
        _mm256_storeu_pd(sines, sine);
        _mm256_storeu_pd(cosines, cosine);
        const int bits = _mm256_movemask_pd(strange);
        for (int l = 0; l < lanes; ++l) {
            s[k + l] = sines[l];
            c[k + l] = cosines[l];
            odd[k + l] = uint8_t((bits >> l) & 1);
        }
    }
}
#else
void SinCosAvx2(const double*, int, double*, double*, uint8_t*) {}
#endif

}  // namespace kuvo::fastmath
