#pragma once
// The stitcher's own random source: seeded, so that a stitch repeats exactly, and private, so
// that nothing else in the process moves it.
#include <cstdint>
#include <random>

namespace kuvo {

class StitchRandom {
public:
    static constexpr uint32_t kDefaultSeed = 0x5EED2D11u;
    explicit StitchRandom(uint32_t seed = kDefaultSeed) : engine_(seed) {}
    void Seed(uint32_t seed) { engine_.seed(seed); }
    // Uniform in [0, 1).
    double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }
    // Uniform integer in [0, n).
    uint32_t Below(uint32_t n) { return n ? uint32_t(engine_() % n) : 0; }

private:
    std::mt19937 engine_;
};

}  // namespace kuvo
