#include <gtest/gtest.h>

#include "dewarp/DewarpImage.h"

namespace kuvo {
namespace {

// A bubble over an image whose owner sets no circle reads it as the sphere-image format draws
// it: centre W/2 - 0.5, 90-degree radius W/2 - 1, for a stacked sphere image and for a single
// square alike (odd widths too); the owner's own radius stays as set.
TEST(MemoryBubbleTest, TheDefaultCircleIsTheSphereImageFormats) {
    const struct {
        int width, height;
        bool stacked;
        double radius;
    } cases[] = {
        {512, 1024, true, 255.0}, {512, 512, false, 255.0}, {64, 128, true, 31.0}, {511, 511, false, 254.5}};
    for (const auto& c : cases) {
        MemoryImage image(c.width, c.height, 4);
        MemoryBubble bubble(&image);
        bubble.SetStacked(c.stacked);
        EXPECT_EQ(c.radius, bubble.GetRadius()) << c.width;
        EXPECT_EQ(c.width * 0.5 - 0.5, bubble.Centre().x) << c.width;
        EXPECT_EQ(c.width * 0.5 - 0.5, bubble.Centre().y) << c.width;
        bubble.SetRadius(100);
        EXPECT_EQ(100.0, bubble.GetRadius());
    }
    MemoryBubble none;
    EXPECT_EQ(0.0, none.GetRadius());
}

}  // namespace
}  // namespace kuvo
