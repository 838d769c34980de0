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
    // Uniform in [0, 1), a value of its own for each seed, pixel and channel: the same whatever
    // order (or thread) the pixels are rendered in.
    static double At(uint32_t seed, uint32_t x, uint32_t y, uint32_t channel) {
        uint64_t h = (uint64_t(seed) << 32) ^ (uint64_t(y) << 20) ^ (uint64_t(x) << 2) ^ channel;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return double(h >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    std::mt19937 engine_;
};

}  // namespace kuvo
