// Thumbnails of bubble documents: the start view of a spherical panorama against an exact
// per-pixel projection of the same view (the golden image), before and after a round trip
// through a written file, and the flat thumbnail of a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bubble/Document.h"
#include "dewarp/Warp.h"

namespace kuvo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Blue, green and red follow the three components of the direction a pixel shows.
void Colour(double x, double y, double z, uint8_t* p) {
    p[0] = uint8_t(std::lround(128 + 100 * x));
    p[1] = uint8_t(std::lround(128 + 100 * y));
    p[2] = uint8_t(std::lround(128 + 100 * z));
}

// A stacked sphere, w x 2w, back hemisphere in the first square, radius w / 2 - 2.
void PaintSphere(CDib& image, int w) {
    BITMAPINFOHEADER h{};
    h.biWidth = w;
    h.biHeight = 2 * w;
    h.biBitCount = 24;
    ASSERT_TRUE(image.Create(h, nullptr, nullptr, false));
    const double c = w * 0.5 - 0.5, f = w / 2 - 2;
    for (int y = 0; y < 2 * w; ++y) {
        int side = y < w ? -1 : 1;
        for (int x = 0; x < w; ++x) {
            double u = x - c, v = (y % w) - c, r = std::hypot(u, v);
            double t = r / f * kPi / 2;
            double dx = r > 0 ? std::sin(t) * u / r : 0, dy = r > 0 ? -std::sin(t) * v / r : 0;
            Colour(dx, dy, side * std::cos(t), image.PixelAt(x, y));
        }
    }
}

// The start view drawn exactly, pixel by pixel, in the thumbnail's row order.
void Golden(const CBubble& doc, CDib& golden) {
    BITMAPINFOHEADER h{};
    h.biWidth = 128;
    h.biHeight = 128;
    h.biBitCount = 24;
    ASSERT_TRUE(golden.Create(h, nullptr, nullptr, false));
    CWarp warp;
    warp.SetFocal(doc.GetRadius());
    const float* s = doc.Header().startView;
    ViewAngles view{s[0], s[1], s[2], std::sqrt(2.0 * 128 * 128) * 0.64 / doc.GetRadius() * s[3]};
    warp.SetView(0, &view);
    const CVector3 &R = warp.ViewRight(), &U = warp.ViewUp(), &D = warp.ViewForward();
    const double F = warp.Zoom() * warp.Focal();
    for (int i = 0; i < 128; ++i)
        for (int x = 0; x < 128; ++x) {
            double vx = x - 63.5, vy = (127 - i) - 63.5;
            double px = vx * R.x + vy * U.x + F * D.x, py = vx * R.y + vy * U.y + F * D.y,
                   pz = vx * R.z + vy * U.z + F * D.z, n = std::sqrt(px * px + py * py + pz * pz);
            Colour(px / n, py / n, pz / n, golden.PixelAt(x, i));
        }
}

// Mean and largest difference of blue, green and red, reading 8-bit pixels through their table.
void Compare(const CDib& a, const CDib& golden, double* mean, int* worst) {
    double sum = 0;
    *worst = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint8_t* p = a.PixelAt(x, y);
            uint8_t bgr[3];
            if (a.BytesPerPixel() == 1) {
                const RGBQUAD& q = a.ColourTable()[*p];
                bgr[0] = q.rgbBlue, bgr[1] = q.rgbGreen, bgr[2] = q.rgbRed;
            } else {
                std::memcpy(bgr, p, 3);
            }
            for (int k = 0; k < 3; ++k) {
                int d = std::abs(int(bgr[k]) - golden.PixelAt(x, y)[k]);
                sum += d;
                *worst = std::max(*worst, d);
            }
        }
    *mean = sum / (128 * 128 * 3);
}

TEST(Thumbnail, StartViewOfASphereMatchesTheExactView) {
    CDib image(true);
    PaintSphere(image, 512);
    CBubGold doc;
    doc.SetImage(image, nullptr);
    doc.Header().stacked = 1;
    doc.SetCentre(doc.CircleCentre());
    const float start[4] = {30.0f, 10.0f, 0.0f, 1.0f};
    std::memcpy(doc.Header().startView, start, sizeof start);
    ASSERT_EQ(doc.MakeThumbnail(1), kOk);
    ASSERT_EQ(doc.Thumbnail().Width(), 128);
    ASSERT_EQ(doc.Thumbnail().Height(), 128);
    CDib golden(true);
    Golden(doc, golden);
    double mean;
    int worst;
    Compare(doc.Thumbnail(), golden, &mean, &worst);
    // Nearest pixels of 16-pixel tiles: a source pixel or two off, about a level of colour each.
    EXPECT_LT(mean, 1.0);
    EXPECT_LE(worst, 4);
    // The document's own facts are as they were.
    EXPECT_EQ(doc.Header().stacked, 1);
    EXPECT_EQ(doc.Header().projection, 0);

    // Written and read back: the thumbnail travels as an 8-bit block with the file's palette, 256
    // colours chosen for the whole sphere, so some twenty levels apart.
    CMemFile file;
    ASSERT_EQ(doc.Save(file, 32, 153, 100), 1);
    CBubGold back;
    file.SeekToBegin();
    ASSERT_EQ(back.Load(file, 32, 0, kPartAll), kOk);
    ASSERT_EQ(back.Thumbnail().Width(), 128);
    Compare(back.Thumbnail(), golden, &mean, &worst);
    EXPECT_LT(mean, 8.0);
    EXPECT_LE(worst, 48);
}

TEST(Thumbnail, FlatThumbnailOfAPictureKeepsItsOrientation) {
    BITMAPINFOHEADER h{};
    h.biWidth = 256;
    h.biHeight = 256;
    h.biBitCount = 24;
    CDib image(true);
    ASSERT_TRUE(image.Create(h, nullptr, nullptr, false));
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = image.PixelAt(x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7;
        }
    CBubGold doc;
    doc.SetImage(image, nullptr);
    ASSERT_EQ(doc.MakeThumbnail(0), kOk);
    const CDib& t = doc.Thumbnail();
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint8_t* p = t.PixelAt(x, y);
            ASSERT_LE(std::abs(p[0] - 2 * x), 1) << x << "," << y;
            ASSERT_LE(std::abs(p[1] - 2 * y), 1) << x << "," << y;
        }

    CBubGold empty;
    EXPECT_EQ(empty.MakeThumbnail(1), kWinUnexpected);
}

}  // namespace
}  // namespace kuvo
