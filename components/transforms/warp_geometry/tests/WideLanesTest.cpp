// The eight-column samplers (where the processor has them) paint the bytes of the four-column
// path: every engine, odd widths, views reaching past the source's edges, bottom-up rows, masks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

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

}  // namespace

TEST(WideLanes, PaintTheBytesOfTheFourColumnPath) {
    if (!wide::Enabled()) GTEST_SKIP() << "no 256-bit instructions here";
    const std::vector<Case> cases = Cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        wide::SetEnabled(false);
        const std::vector<uint8_t> four = cases[i].run();
        wide::SetEnabled(true);
        const std::vector<uint8_t> eight = cases[i].run();
        ASSERT_EQ(four.size(), eight.size());
        size_t differ = 0, first = 0;
        for (size_t b = 0; b < four.size(); ++b)
            if (four[b] != eight[b] && !differ++) first = b;
        EXPECT_EQ(0u, differ) << "case " << i << " (" << cases[i].name << "): first at pixel " << first / 4;
    }
}
