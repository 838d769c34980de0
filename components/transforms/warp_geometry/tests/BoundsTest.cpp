// Every engine stays inside its images, whatever the view: each image lies between guard bytes
// that must come out unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "warp_geometry/WarpEngines.h"

using namespace kuvo;

namespace {

// An image with kGuard bytes of 0xA5 before and after its pixels. The rows member points into
// bytes, so a copy's rows would still refer to the original's memory.
struct Guarded {
    static constexpr size_t kGuard = 4096;
    std::vector<uint8_t> bytes;
    int w, h;
    Guarded(int w_, int h_, int bpp = 4) : bytes(size_t(w_) * h_ * bpp + 2 * kGuard, 0xA5), w(w_), h(h_) {
        // The product wraps to zero at every 256th byte, so a one-byte mask gets a few zero
        // entries among its non-zero ones.
        for (size_t i = kGuard; i < bytes.size() - kGuard; ++i) bytes[i] = uint8_t(i * 37);
        rows = PixelRows(bytes.data() + kGuard, w, h, ptrdiff_t(w) * bpp, bpp);
    }
    // Walks both guards at once, from the outer ends inward; the pixels between them are free to
    // change.
    bool Intact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xA5 || bytes[bytes.size() - 1 - i] != 0xA5) return false;
        return true;
    }
    PixelRows rows;
};

// Angles are in radians, many far outside a normal turn, with scales from 1e-5 to 1e5. A radius of
// 0 leaves the engine's own radius in place.
const struct {
    float pan, tilt, rot, scale, radius;
} kViews[] = {
    {0, 0, 0, 1, 0},
    {900, -50, 3, 1, 0},
    {0.3f, 1.57f, 0, 1e-5f, 0},
    {3.14f, -1.57f, 1, 1e5f, 0},
    {-2, 0.5f, -3, 0.7f, 1e5f},
    {1, 1, 1, 2, 3.0f},
    {0, 3.14159f, 0, 1, 0},
    {0.01f, 0, 0, 1, 40},
};

}  // namespace

TEST(Bounds, EnginesStayInsideTheirImages) {
    for (size_t v = 0; v < sizeof(kViews) / sizeof(kViews[0]); ++v) {
        const auto& c = kViews[v];
        const ViewPoint view(c.pan, c.tilt, c.rot, c.scale);
        // Pass 0 uses one 64 x 64 fisheye, pass 1 two of them stacked.
        for (int sphere = 0; sphere < 2; ++sphere) {
            Guarded target(64, sphere ? 128 : 64), flat(37, 23), mask(37, 23, 1);
            LensWarp warp(target.rows, flat.rows);
            warp.view = view;
            // The same angles in another order, so the reference differs from the view in most
            // rows.
            warp.reference = ViewPoint(c.rot, c.pan, c.tilt);
            if (c.radius != 0) warp.radius = c.radius;
            warp.mask = v % 2 ? &mask.rows : nullptr;
            warp.Render();
            EXPECT_TRUE(target.Intact() && flat.Intact() && mask.Intact()) << "fshw " << v << " " << sphere;

            Guarded out(41, 29);
            // Reads the image that the lens warp above has just painted.
            FullDewarp dewarp(target.rows, out.rows);
            dewarp.view = view;
            if (c.radius != 0) dewarp.radius = c.radius;
            dewarp.Render();
            EXPECT_TRUE(target.Intact() && out.Intact()) << "fshd " << v << " " << sphere;

            Guarded equi(64, 32), back(sphere ? 128 : 64, 64);
            SphereToEquirect(target.rows, back.rows, sphere, view, nullptr);
            EXPECT_TRUE(target.Intact() && back.Intact()) << "equi " << v;
        }
        Guarded paste(50, 30), pasted(17, 40), mask(17, 40, 1);
        PlanarWarp planar(paste.rows, pasted.rows);
        // The added 0.05 keeps the scale well above zero: 1e-5 becomes 0.05001.
        planar.view = ViewPoint(c.pan, c.tilt, 0, std::fabs(c.scale) + 0.05f);
        planar.mask = v % 2 ? &mask.rows : nullptr;
        planar.Render();
        EXPECT_TRUE(paste.Intact() && pasted.Intact() && mask.Intact()) << "fltw " << v;

        Guarded photo(60, 40), hemi(32, 64);
        // Reuses the view's numbers as an ellipse. The second row gives {900, -50, 160, 910}, far
        // beyond the 60 x 40 photo, while the last two values never drop below 10.
        const LensEllipse e{c.pan, c.tilt, 10 + std::fabs(c.rot) * 50, 10 + std::fabs(c.pan)};
        ExtractHemisphere(photo.rows, hemi.rows, false, e, 185, 0, 100, nullptr);
        EXPECT_TRUE(photo.Intact() && hemi.Intact()) << "shmi " << v;
    }
}
