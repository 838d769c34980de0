#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Fixture.h"
#include "SphereRenderer.h"
#include "dewarp/ProcessorFeatures.h"

namespace kuvo::viewer {
namespace {

// FNV-1a over the frame's pixel bytes (row padding left out).
uint64_t FrameDigest(const DewarpImage& d) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < d.Height(); ++y) {
        const uint8_t* row = d.Pixels() + static_cast<intptr_t>(y) * d.Stride();
        for (int x = 0; x < d.Width() * d.BytesPerPixel(); ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

enum Kind { kPlain, kPairs, kQuads, kSmooth, kSharpened };

struct Case {
    int bpp;
    bool stacked;
    int width, height;
    ViewAngles view;
    Kind kind;
    const char* digest;
};

// Frames pinned by digest: any change to the tiled families' pixels (a rounding, a step, a seam
// moved by one pixel) shows here, where the comparisons between families would pass if every
// family drifted alike. Noise sources of two hemispheres and of one mirrored one, output of the
// viewer's usual size and one whose last tile column and row are narrow; along the lens axis,
// across the horizon at three zooms, with a steep and a flat horizon through the view. The plain,
// pair and quad (SSE) families give one frame, the smooth family one frame from every kernel the
// processor runs.
const Case kCases[] = {
    {3, true, 1024, 768, {0, 0, 0, 1}, kPlain, "26df946f9fa58982"},
    {3, true, 1024, 768, {90, 0, 0, 0.5}, kPlain, "029413941089c1fb"},
    {3, true, 1024, 768, {90, 0, 0, 2}, kPlain, "49e9b27fd6d02f46"},
    {3, true, 1024, 768, {80, 5, 60, 0.8}, kPlain, "a3f8abc7909121fb"},
    {3, false, 1000, 620, {95, 40, 10, 1.3}, kPlain, "40e43fd3d1066ebf"},
    {1, true, 1024, 768, {37, 21, 5, 0.5}, kPlain, "a7f6e77c68950a58"},
    {2, true, 1024, 768, {133, 3, -30, 1.6}, kPlain, "dace289227364a56"},
    {3, true, 1024, 768, {0, 0, 0, 1}, kQuads, "26df946f9fa58982"},
    {3, true, 1024, 768, {90, 0, 0, 0.5}, kQuads, "029413941089c1fb"},
    {3, true, 1024, 768, {80, 5, 60, 0.8}, kPairs, "a3f8abc7909121fb"},
    {3, false, 1000, 620, {95, 40, 10, 1.3}, kQuads, "40e43fd3d1066ebf"},
    {1, true, 1024, 768, {37, 21, 5, 0.5}, kQuads, "a7f6e77c68950a58"},
    {2, true, 1024, 768, {133, 3, -30, 1.6}, kQuads, "dace289227364a56"},
    {3, true, 1024, 768, {0, 0, 0, 1}, kSmooth, "b783abaf9c8abd25"},
    {3, true, 1024, 768, {90, 0, 0, 0.5}, kSmooth, "4186b0c9b2661b19"},
    {3, true, 1024, 768, {90, 0, 0, 2}, kSmooth, "fd81cc79337cccba"},
    {3, true, 1024, 768, {80, 5, 60, 0.8}, kSmooth, "1c21e8d9cbbec297"},
    {3, false, 1000, 620, {95, 40, 10, 1.3}, kSmooth, "1a4f28f4e9e35901"},
    {3, true, 1023, 767, {133, 3, -30, 1.6}, kSmooth, "43db974126e0ac9e"},
    {3, true, 1024, 768, {90, 0, 0, 1}, kSharpened, "446b01a485368646"},
    {3, false, 1000, 620, {37, 21, 5, 0.5}, kSharpened, "e8455eb515252b06"},
};

TEST(ChecksumTest, FramesKeepTheirDigests) {
    std::unique_ptr<test::Content> sources[2][4];
    for (size_t c = 0; c < std::size(kCases); ++c) {
        const Case& k = kCases[c];
        auto& src = sources[k.stacked ? 1 : 0][k.bpp];
        if (!src) {
            src = test::NoiseContent(1024, k.stacked ? 2048 : 1024, k.bpp, 11 + k.bpp);
            src->SetStacked(k.stacked);
            src->SetMirrored(!k.stacked);
        }
        // The smooth family's kernels, and the quad family with and without its 256-bit loop.
        std::vector<std::pair<SixPointKernel, bool>> variants = {{SixPointKernel::kSse2, false}};
        if (k.kind == kQuads && HasAVX2() == 1) variants.push_back({SixPointKernel::kSse2, true});
        if (k.kind >= kSmooth && HasSSSE3() == 1) variants.push_back({SixPointKernel::kSsse3, false});
        if (k.kind >= kSmooth && HasAVX2() == 1) variants.push_back({SixPointKernel::kAvx2, true});
        for (const auto& [kernel, wide] : variants) {
            MemoryImage dest(k.width, k.height, k.bpp);
            CViewRenderer r;
            r.SetMmxFlag(k.kind != kPlain);
            r.SetSseFlag(k.kind == kQuads || k.kind >= kSmooth);
            r.SetFilter(k.kind == kSmooth ? 1 : (k.kind == kSharpened ? 3 : 0));
            r.SetKernel(kernel);
            r.SetWideFlag(wide);
            r.SetDestination(&dest);
            r.SetSource(&src->content);
            ViewAngles view = k.view;
            r.SetView(0, &view);
            ASSERT_EQ(r.Render(), 0) << "case " << c;
            const Family expected[] = {Family::kPlain, Family::kMmx, Family::kSse, Family::kSmooth,
                                       Family::kSmooth};
            EXPECT_EQ(r.LastFamily(), expected[k.kind]) << "case " << c;
            EXPECT_EQ(Hex(FrameDigest(dest)), k.digest)
                << "case " << c << " kernel " << static_cast<int>(kernel) << " wide " << wide;
        }
    }
}

}  // namespace
}  // namespace kuvo::viewer
