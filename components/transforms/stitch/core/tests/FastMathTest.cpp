// The renders' own trigonometry against the library's: every function over the ranges the renders
// give it, within a few units of the last place, and the cases the reductions hand back to the
// library (zeros, infinities, not-a-number, very large angles).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "FastMath.h"
#include "StitchRandom.h"

namespace {

namespace fm = kuvo::fastmath;

// Units of the last place of expected (of 1 for values below 1 when absolute, as near a sine's zeros).
double Ulps(double got, double expected, bool absolute) {
    const double scale = absolute ? std::max(1.0, std::fabs(expected)) : std::fabs(expected);
    if (got == expected) return 0;
    return std::fabs(got - expected) / (scale * std::numeric_limits<double>::epsilon());
}

TEST(FastMath, WithinAFewUlpsOfTheLibrary) {
    struct Case {
        const char* name;
        std::function<double(double)> fast, library;
        double low, high;
        bool absolute;
        double ulps;
    };
    const Case cases[] = {
        {"sin", fm::Sin, [](double x) { return std::sin(x); }, -20, 20, true, 2},
        {"cos", fm::Cos, [](double x) { return std::cos(x); }, -20, 20, true, 2},
        {"sin small", fm::Sin, [](double x) { return std::sin(x); }, -1e-3, 1e-3, false, 2},
        {"tan", fm::Tan, [](double x) { return std::tan(x); }, -1.55, 1.55, false, 4},
        {"atan", fm::Atan, [](double x) { return std::atan(x); }, -4, 4, false, 2},
        {"atan wide", fm::Atan, [](double x) { return std::atan(x); }, -1e8, 1e8, false, 2},
        {"acos", fm::Acos, [](double x) { return std::acos(x); }, -1, 1, false, 4},
        {"atan2 left", [](double y) { return fm::Atan2(y, -0.75); },
         [](double y) { return std::atan2(y, -0.75); }, -5, 5, false, 2},
        {"atan2 right", [](double y) { return fm::Atan2(y, 0.3); },
         [](double y) { return std::atan2(y, 0.3); }, -5, 5, false, 2},
    };
    kuvo::StitchRandom random(7);
    for (const Case& c : cases) {
        double worst = 0, at = 0;
        for (int i = 0; i < 200000; ++i) {
            const double x = c.low + (c.high - c.low) * random.Uniform();
            const double e = Ulps(c.fast(x), c.library(x), c.absolute);
            if (e > worst) worst = e, at = x;
        }
        EXPECT_LE(worst, c.ulps) << c.name << " at " << at;
    }
}

TEST(FastMath, EdgesAsTheLibrary) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const double pairs[][2] = {{0, 1},     {0, -1},  {1, 0},    {-1, 0}, {0, 0},
                               {-0.0, -1}, {inf, 1}, {1, -inf}, {2, 2}};
    for (const auto& p : pairs)
        EXPECT_EQ(fm::Atan2(p[0], p[1]), std::atan2(p[0], p[1])) << p[0] << " " << p[1];
    EXPECT_TRUE(std::isnan(fm::Atan2(nan, 1)));
    EXPECT_TRUE(std::isnan(fm::Atan(nan)));
    EXPECT_EQ(fm::Acos(1.0), 0.0);
    EXPECT_NEAR(fm::Acos(-1.0), 3.14159265358979323846, 4e-16);
    EXPECT_TRUE(std::isnan(fm::Acos(1.5)));
    EXPECT_NEAR(fm::Atan(1e30), 1.5707963267948966, 2e-16);
    EXPECT_EQ(fm::Sin(0.0), 0.0);
    EXPECT_EQ(fm::Cos(0.0), 1.0);
    // Beyond the reduction's reach: the library's values.
    EXPECT_EQ(fm::Sin(1e7), std::sin(1e7));
    EXPECT_TRUE(std::isnan(fm::Cos(inf)));
}

}  // namespace
