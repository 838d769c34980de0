// The alignment's adaptive seam renders in row bands give the bytes of one run over the whole
// rectangle, whatever the grid and however the rectangle's rows divide into bands.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTrf.h"
#include "SeamBands.h"
#include "StitchRandom.h"

namespace {

TEST(SeamBands, BandsGiveTheBytesOfOneRun) {
    kuvo::StitchRandom random(7);
    kuvo::StitchImage source(640, 640);
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 640; ++x)
            for (int c = 0; c < 4; ++c) source.Pixel(x, y)[c] = uint8_t(random.Below(256));
    const double lens[5] = {280.4, 318.2, 322.7, 40.0, 6.0};
    const struct {
        int spacing;
        kuvo::StitchRect rect;
    } cases[] = {
        {8, {224, 64, 288, 960}},   // the seam analyser's
        {60, {226, 52, 286, 972}},  // the colour matching's: the last band a part of a block
        {5, {250, 3, 262, 1021}},   // bands of twelve blocks
        {8, {250, 500, 262, 505}},  // fewer rows than a block
    };
    for (const auto& c : cases)
        for (int hemisphere : {1, 0}) {
            const double geometry[3] = {255.0, 255.5, 255.5};
            const auto setUp = [&](kuvo::ImageTrf_2HCFin& m, kuvo::StitchImage& out,
                                   const kuvo::StitchRect& rows) {
                m.gridSpacing = c.spacing;
                m.adaptive = true;
                m.SetOutputGeometry(3, geometry);
                m.SetParameters(5, lens);
                const kuvo::StitchRect whole{0, 0, 640, 640};
                m.SetImages(&source, &out);
                m.SetRegions(&whole, &rows);
                m.SetHemisphere(uint8_t(hemisphere));
                return m.Run();
            };
            kuvo::StitchImage expected(512, 1024, 9), got(512, 1024, 9);
            kuvo::ImageTrf_2HCFin whole;
            ASSERT_EQ(setUp(whole, expected, c.rect), 0);
            ASSERT_EQ(kuvo::RenderInBands(c.rect, c.spacing,
                                          [&](kuvo::ImageTrf_2HCFin& m, const kuvo::StitchRect& band) {
                                              return setUp(m, got, band);
                                          }),
                      0);
            EXPECT_EQ(0, std::memcmp(expected.Bits(), got.Bits(), expected.RowBytes() * expected.Height()))
                << "grid " << c.spacing << ", rows " << c.rect.top << " to " << c.rect.bottom << ", shot "
                << hemisphere;
        }
}

}  // namespace
