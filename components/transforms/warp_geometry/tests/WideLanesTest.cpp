// The eight-column samplers (where the processor has them, with and without the byte permutes)
// paint the bytes of the four-column path: every engine, odd widths, views reaching past the
// source's edges, bottom-up rows, masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "dewarp/ProcessorFeatures.h"
#include "warp_geometry/WarpEngines.h"
#include "warp_geometry/WideLanes.h"

using namespace kuvo;

namespace {

// Pixels of a fixed pseudo-random pattern: neighbours differ a lot, so a position or a weight
// that moves shows in the bytes. `bottomUp` lays the rows out from the last one up.
struct Picture {
    std::vector<uint8_t> bytes;
    PixelRows rows;
    Picture(int w, int h, uint32_t seed, bool bottomUp = false) : bytes(size_t(w) * h * 4) {
        uint32_t v = seed * 2654435761u + 1;
        for (uint8_t& b : bytes) {
            v = v * 1664525u + 1013904223u;
            b = uint8_t(v >> 24);
        }
        const ptrdiff_t rb = ptrdiff_t(w) * 4;
        rows = bottomUp ? PixelRows(bytes.data() + (h - 1) * rb, w, h, -rb, 4)
                        : PixelRows(bytes.data(), w, h, rb, 4);
    }
};

struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> run;  // paints a fresh output, returns its bytes
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const ViewPoint views[] = {{0.5f, 0.3f, 0.2f, 0.4f}, {2.8f, -1.2f, -0.7f, 0.25f}, {-0.3f, 0.1f, 0, 1.7f}};
    for (int v = 0; v < 3; ++v)
        for (int sphere = 0; sphere < 2; ++sphere) {
            const ViewPoint view = views[v];
            cases.push_back({"fshd", [=] {
                                 Picture source(48, sphere ? 96 : 48, 1, v == 1), out(45, 31, 2);
                                 FullDewarp dewarp(source.rows, out.rows);
                                 dewarp.view = view;
                                 dewarp.reference = ViewPoint(0.1f * v, 0, 0);
                                 dewarp.useFieldOfView = 0;
                                 dewarp.Render();
                                 return out.bytes;
                             }});
            cases.push_back({"fshw", [=] {
                                 Picture flat(37, 23, 3, v == 2), target(64, sphere ? 128 : 64, 4),
                                     mask(37, 23, 5);
                                 std::vector<uint8_t> maskBytes(37 * 23);
                                 for (size_t i = 0; i < maskBytes.size(); ++i)
                                     maskBytes[i] = uint8_t(i % 7 ? 1 : 0);
                                 const PixelRows maskRows(maskBytes.data(), 37, 23, 37, 1);
                                 LensWarp warp(target.rows, flat.rows);
                                 warp.view = view;
                                 warp.useFieldOfView = 0;
                                 warp.mask = v == 1 ? &maskRows : nullptr;
                                 warp.Render();
                                 return target.bytes;
                             }});
            cases.push_back({"equi to sphere", [=] {
                                 Picture equi(86, 42 + v, 6, v == 1);
                                 const int32_t N = (equi.rows.height + 3) & ~3;
                                 Picture out(N, sphere ? 2 * N : N, 7);
                                 EquirectToSphere(equi.rows, out.rows, sphere, nullptr);
                                 return out.bytes;
                             }});
            cases.push_back({"sphere to equi", [=] {
                                 Picture source(44, sphere ? 88 : 44, 8, v == 2),
                                     out(sphere ? 88 : 44, 44, 9);
                                 SphereToEquirect(source.rows, out.rows, sphere,
                                                  ViewPoint(0.2f * v, -0.4f, 0.1f), nullptr);
                                 return out.bytes;
                             }});
            cases.push_back({"shmi", [=] {
                                 Picture photo(61, 57, 10, v == 1);
                                 const LensEllipse e{30.5f, 28.0f + v, 29.0f - 3 * v, 27.0f};
                                 const int32_t N = SingleHemiSize(e, 185);
                                 Picture out(N, sphere ? 2 * N : N, 11);
                                 ExtractHemisphere(photo.rows, out.rows, !sphere, e, 185, 0, 100, nullptr);
                                 return out.bytes;
                             }});
            cases.push_back({"fltw", [=] {
                                 Picture source(37 + 2 * v, 23, 12, sphere), target(61, 45, 13);
                                 PlanarWarp paste(target.rows, source.rows);
                                 paste.view = ViewPoint(0.1f * v, 0.2f, 0, 0.3f + 0.3f * v);
                                 paste.Render();
                                 return target.bytes;
                             }});
        }
    return cases;
}

// The eight-column loops this processor runs: the 256-bit one, and the one with the byte permutes
// where those run. Each test turns the permutes on or off by these before it samples.
struct Kernel {
    const char* name;
    bool permutes;
};
std::vector<Kernel> Kernels() {
    std::vector<Kernel> kernels{{"256-bit", false}};
    wide::SetPermutesEnabled(true);
    if (wide::PermutesEnabled()) kernels.push_back({"byte permutes", true});
    return kernels;
}

}  // namespace

TEST(WideLanes, PaintTheBytesOfTheFourColumnPath) {
    if (!wide::Enabled()) GTEST_SKIP() << "no 256-bit instructions here";
    const std::vector<Case> cases = Cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        wide::SetEnabled(false);
        const std::vector<uint8_t> four = cases[i].run();
        wide::SetEnabled(true);
        for (const Kernel& kernel : Kernels()) {
            wide::SetPermutesEnabled(kernel.permutes);
            const std::vector<uint8_t> eight = cases[i].run();
            ASSERT_EQ(four.size(), eight.size());
            size_t differ = 0, first = 0;
            for (size_t b = 0; b < four.size(); ++b)
                if (four[b] != eight[b] && !differ++) first = b;
            EXPECT_EQ(0u, differ) << "case " << i << " (" << cases[i].name << "), " << kernel.name
                                  << ": first at pixel " << first / 4;
        }
    }
    wide::SetPermutesEnabled(true);
}

namespace {

// Positions for the samplers of a W x H source: lanes inside with one or two lanes of the same
// step at an edge, outside, far outside or not a number, and steps wholly at the edges.
std::vector<FloatPoint> Positions(int32_t W, int32_t H, uint32_t seed) {
    const float nan = std::nanf("");
    std::vector<FloatPoint> p;
    uint32_t v = seed;
    const auto next = [&v](float range) {
        v = v * 1664525u + 1013904223u;
        return range * static_cast<float>(v >> 8) / static_cast<float>(1u << 24);
    };
    const FloatPoint odd[] = {{0.3f, 0.6f},         {W - 1.4f, 2.5f}, {-0.7f, 3.2f},     {W + 0.6f, H - 1.2f},
                              {1.5f, -0.4f},        {4.2f, H - 0.3f}, {2.9f, 1.1f},      {W - 3.1f, 0.9f},
                              {-5.0f, -6.0f},       {W + 9.0f, 2.0f}, {3.5f, H + 4.0f},  {2.0e9f, 1.0f},
                              {1.0f, -3.0e8f},      {nan, 2.0f},      {3.0f, nan},       {-0.5f, -0.5f},
                              {W - 0.5f, H - 0.5f}, {-1.49f, 2.0f},   {W + 0.49f, 2.0f}, {2.0f, H - 0.51f}};
    for (int step = 0; step < 40; ++step) {
        for (int l = 0; l < 8; ++l) p.push_back({3.0f + next(W - 6.5f), 1.0f + next(H - 2.5f)});
        // One or two lanes of the step elsewhere, at lane positions that move from step to step.
        p[p.size() - 8 + step % 8] = odd[step % 20];
        if (step % 3 == 0) p[p.size() - 8 + (step * 5 + 3) % 8] = odd[(step * 7 + 11) % 20];
    }
    for (int k = 0; k < 24; ++k) p.push_back(odd[k % 20]);  // whole steps at the edges
    p.push_back({W * 0.5f, H * 0.5f});                      // and a count that is not a multiple of 8
    return p;
}

}  // namespace

// The byte permutes run only where the processor has every one of their instruction sets and the
// system saves the mask and upper registers as well as the 256-bit ones.
TEST(WideLanes, PermutesNeedEveryInstructionSetAndTheSavedRegisters) {
    const uint32_t ecx = (1u << 27) | (1u << 28);  // OSXSAVE, AVX
    const uint32_t avx2 = 1u << 5, f = 1u << 16, bw = 1u << 30, vl = 1u << 31, all7b = avx2 | f | bw | vl;
    const uint32_t vbmi = 1u << 1, vnni = 1u << 11, all7c = vbmi | vnni;
    const struct {
        int level;
        uint32_t ecx, leaf7ebx, leaf7ecx;
        uint64_t xcr0;
        int expected;
    } cases[] = {
        {6, ecx, all7b, all7c, 0xE7, 1},         {6, ecx, all7b, all7c | (1u << 5), 0x2E7, 1},
        {6, ecx, all7b & ~avx2, all7c, 0xE7, 0}, {6, ecx, all7b & ~f, all7c, 0xE7, 0},
        {6, ecx, all7b & ~bw, all7c, 0xE7, 0},   {6, ecx, all7b & ~vl, all7c, 0xE7, 0},
        {6, ecx, all7b, vnni, 0xE7, 0},          {6, ecx, all7b, vbmi, 0xE7, 0},
        {6, ecx, all7b, all7c, 0x07, 0},         {6, ecx, all7b, all7c, 0x67, 0},
        {6, ecx, all7b, all7c, 0xE3, 0},         {6, ecx & ~(1u << 27), all7b, all7c, 0xE7, 0},
        {5, ecx, all7b, all7c, 0xE7, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.expected, Avx512PermutesFromFeatures(c.level, c.ecx, c.leaf7ebx, c.leaf7ecx, c.xcr0))
            << "case " << i;
    }
}

// The eight-lane sampler against the one-pixel samplers it stands for, column by column: every
// kernel and kind, lanes at the edges beside lanes inside, skipped columns left as they are.
TEST(WideLanes, SampleAsTheOnePixelSamplers) {
    if (!wide::Enabled()) GTEST_SKIP() << "no 256-bit instructions here";
    struct Source {
        int32_t w, h;
        bool bottomUp;
    };
    for (const Source& size : {Source{23, 11, false}, Source{9, 5, true}, Source{64, 40, false}}) {
        Picture source(size.w, size.h, 21, size.bottomUp);
        std::vector<uint8_t> maskBytes(size_t(size.w) * size.h);
        for (size_t i = 0; i < maskBytes.size(); ++i) maskBytes[i] = uint8_t(i % 5 ? 1 : 0);
        const PixelRows mask(maskBytes.data(), size.w, size.h, size.w, 1);
        const std::vector<FloatPoint> p = Positions(size.w, size.h, uint32_t(size.w));
        const int32_t count = int32_t(p.size());
        std::vector<float> xs(p.size() + 8), ys(p.size() + 8);
        for (size_t i = 0; i < p.size(); ++i) xs[i] = p[i].x, ys[i] = p[i].y;
        std::vector<uint8_t> skip(size_t(count + 7) / 8);
        for (size_t g = 0; g < skip.size(); ++g) skip[g] = uint8_t(g % 4 == 1 ? 0x21 : g % 9 == 4 ? 0xFF : 0);
        struct Kind {
            wide::Sampler kind;
            bool wrapX;
            const PixelRows* mask;
            bool acrossRows;
        };
        for (const Kind& k : {Kind{wide::Sampler::kClamping, false, nullptr, false},
                              Kind{wide::Sampler::kClamping, false, nullptr, true},
                              Kind{wide::Sampler::kWrapping, false, nullptr, false},
                              Kind{wide::Sampler::kWrapping, true, nullptr, false},
                              Kind{wide::Sampler::kMasked, false, nullptr, false},
                              Kind{wide::Sampler::kMasked, false, &mask, false}}) {
            wide::SampleJob job;
            job.kind = k.kind;
            job.source = &source.rows;
            job.wrapX = k.wrapX;
            job.acrossRows = k.acrossRows;
            job.mask = k.mask;
            std::vector<uint8_t> one(size_t(count) * 4, 0x5A);
            for (int32_t j = 0; j < count; ++j) {
                if (skip[j / 8] & (1 << (j % 8))) continue;
                uint8_t* pixel = &one[size_t(j) * 4];
                if (k.kind == wide::Sampler::kClamping)
                    InterpolateClamping(source.rows, p[j], pixel);
                else if (k.kind == wide::Sampler::kWrapping)
                    InterpolateWrapping(source.rows, k.wrapX, p[j], pixel);
                else
                    InterpolateMasked(source.rows, k.mask, p[j], pixel);
            }
            for (const Kernel& kernel : Kernels()) {
                wide::SetPermutesEnabled(kernel.permutes);
                std::vector<uint8_t> eight(size_t(count) * 4, 0x5A);
                wide::Sample(job, xs.data(), ys.data(), skip.data(), count, eight.data());
                for (int32_t j = 0; j < count; ++j)
                    ASSERT_EQ(0, std::memcmp(&one[size_t(j) * 4], &eight[size_t(j) * 4], 4))
                        << kernel.name << ", kind " << int(k.kind) << (k.wrapX ? " wrapping x" : "")
                        << (k.acrossRows ? " across rows" : "") << (k.mask ? " masked" : "") << ", source "
                        << size.w << "x" << size.h << ", column " << j << " at (" << p[j].x << ", " << p[j].y
                        << ")";
            }
        }
    }
    wide::SetPermutesEnabled(true);
}

// The conversions that work in bands of rows report every row after its band, in order, with the
// percentages of one row at a time, and stop at the row a report answers false to.
TEST(WideLanes, BandsReportEveryRowInOrder) {
    const int32_t N = 44;  // rows: five bands of 8 and one of 4
    Picture equi(2 * N, N, 31), sphere(N, 2 * N, 32);
    const std::function<bool(const WarpProgress&)> runs[] = {
        [&](const WarpProgress& p) {
            Picture out(N, 2 * N, 33);
            return EquirectToSphere(equi.rows, out.rows, true, p);
        },
        [&](const WarpProgress& p) {
            Picture out(2 * N, N, 34);
            return SphereToEquirect(sphere.rows, out.rows, true, ViewPoint(0.3f, -0.2f, 0.1f), p);
        }};
    std::vector<int> expected;
    for (int32_t i = 0; i < N; ++i) expected.push_back(int(100 * i / N));
    for (int on = 0; on < 2; ++on) {
        wide::SetEnabled(on != 0);
        for (size_t r = 0; r < 2; ++r) {
            std::vector<int> seen;
            EXPECT_TRUE(runs[r]([&](int percent) {
                seen.push_back(percent);
                return true;
            }));
            EXPECT_EQ(expected, seen) << "conversion " << r << (on ? ", wide" : "");
            for (const size_t stop : {size_t(0), size_t(10), size_t(N - 1)}) {
                seen.clear();
                EXPECT_FALSE(runs[r]([&](int percent) {
                    seen.push_back(percent);
                    return seen.size() <= stop;
                }));
                EXPECT_EQ(stop + 1, seen.size()) << "conversion " << r << ", stopped after row " << stop;
            }
        }
    }
    wide::SetEnabled(true);
}
