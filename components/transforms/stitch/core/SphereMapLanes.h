#pragma once
// The two-hemisphere map of the sphere image handed out (ImageTrf_2HCFin with the sphere image's
// discs) four target pixels at once (SphereMapLanesAvx2.cpp, built for AVX2 and run only where
// the processor has it): each lane the one-pixel map to the bit. A lane the one-pixel map gives to
// a case of its own (zeros, infinities, not-a-number) is marked in `odd` and left to the caller.
#include <cstdint>

namespace kuvo::detail {

struct TwoHemisphereMap {
    int width, halfHeight;  // of the target
    bool first;             // the selector-1 shot (the other mirrors its columns)
    double discX, discY, discRadius;
    double sourceX, sourceY, sourceScale;  // the shot's centre and radius times the lens normaliser
    double offset, roll;                   // sphere units and radians (the first shot's; 0 for the other)
};

// The source positions (u[k], v[k]) of target pixels (x[k], y).
void MapTwoHemisphereAvx2(const TwoHemisphereMap& m, const double* x, double y, int n, double* u, double* v,
                          uint8_t* odd);

}  // namespace kuvo::detail
