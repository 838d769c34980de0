#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"

namespace kuvo::viewer {
namespace {

using test::Dir;

TEST(SphereRenderTest, Builds) {
    auto s = test::PositionSphere(512, true);
    MemoryImage dest(160, 120, 3);
    Family f;
    ASSERT_EQ(test::RenderWith(s->content, dest, {30, 10, 0, 1}, {true, true}, &f), 0);
    EXPECT_EQ(f, Family::kSse);
}

}  // namespace
}  // namespace kuvo::viewer
