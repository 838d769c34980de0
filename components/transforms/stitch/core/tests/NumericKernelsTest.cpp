// FFT, linear solver and spline against values computed independently here: a direct DFT, a
// known system, and the defining conditions of a natural cubic spline.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "NumericKernels.h"
#include "StitchRandom.h"

namespace {

using Complex = std::complex<double>;
// Runs the kernels on small fixed or seeded inputs and holds the results to known answers within a
// tolerance. The transforms are checked forwards against a sum written out from the definition and
// then backwards against the original input, which pins the order of the frequencies as well as
// the scale of both directions. Success codes differ: the 2D transforms return 0, the solver and
// the spline return 1. Each such code is asserted before the output it vouches for is read.
const double kPi = 3.14159265358979323846;

// Direct DFT with the zero frequency moved to n/2, as the transform hands it out.
std::vector<Complex> ShiftedDft(const std::vector<Complex>& x) {
    const int n = int(x.size());
    std::vector<Complex> out(n);
    for (int k = 0; k < n; ++k) {
        Complex sum = 0;
        // The sum carries no 1/n factor, so the forward transform is expected unscaled.
        for (int j = 0; j < n; ++j) sum += x[j] * std::polar(1.0, -2 * kPi * j * k / n);
        // For n = 8, k = 0 lands at index 4 and k = 5 at (5 + 4) % 8 = 1. For n = 1 the shift is
        // 0.
        out[(k + n / 2) % n] = sum;
    }
    return out;
}

TEST(Fft, OneDimensionalMatchesDirectDft) {
    kuvo::StitchRandom random(7);
    for (int n : {1, 2, 4, 8, 16, 64, 512}) {
        std::vector<Complex> x(n);
        for (auto& v : x) v = Complex(random.Uniform() - 0.5, random.Uniform() - 0.5);
        std::vector<Complex> expected = ShiftedDft(x), got = x;
        kuvo::Fft1D(0, n, got.data());
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(got[k].real(), expected[k].real(), 1e-9) << "n=" << n << " k=" << k;
            EXPECT_NEAR(got[k].imag(), expected[k].imag(), 1e-9) << "n=" << n << " k=" << k;
        }
        // A first argument of 1 runs the inverse on the shifted spectrum as it stands. It gives
        // back x only if it undoes both the shift and the factor n.
        kuvo::Fft1D(1, n, got.data());
        for (int k = 0; k < n; ++k) EXPECT_NEAR(std::abs(got[k] - x[k]), 0.0, 1e-9) << "n=" << n;
    }
}

TEST(Fft, ImpulseAndConstantRows) {
    // Real and imaginary parts alternate, so 16 floats hold one row of 8 complex values.
    std::vector<float> impulse(16, 0.0f), ones(16, 0.0f);
    impulse[0] = 1.0f;
    for (int i = 0; i < 8; ++i) ones[2 * i] = 1.0f;
    ASSERT_EQ(kuvo::ForwardFft2D(impulse.data(), 1, 8), 0);
    ASSERT_EQ(kuvo::ForwardFft2D(ones.data(), 1, 8), 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(impulse[2 * i], 1.0, 1e-6) << i;
        EXPECT_NEAR(impulse[2 * i + 1], 0.0, 1e-6) << i;
        // Eight ones add up to 8 at the zero frequency, which sits at index 8 / 2 = 4, and cancel
        // at the others.
        EXPECT_NEAR(ones[2 * i], i == 4 ? 8.0 : 0.0, 1e-5) << i;
    }
}

TEST(Fft, TwoDimensionalMatchesDirectDftAndRoundTrips) {
    const int rows = 4, columns = 8;
    kuvo::StitchRandom random(11);
    std::vector<float> data(rows * columns * 2);
    for (auto& v : data) v = float(random.Uniform());
    // The transform overwrites its input, so the direct sum and the round trip need this copy.
    std::vector<float> original = data;
    ASSERT_EQ(kuvo::ForwardFft2D(data.data(), rows, columns), 0);
    for (int kr = 0; kr < rows; ++kr) {
        for (int kc = 0; kc < columns; ++kc) {
            Complex sum = 0;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    sum += Complex(original[(r * columns + c) * 2], original[(r * columns + c) * 2 + 1]) *
                           std::polar(1.0, -2 * kPi * (double(r * kr) / rows + double(c * kc) / columns));
            // Both axes are shifted: kr = 3, kc = 5 is found at row (3 + 2) % 4 = 1, column (5 +
            // 4) % 8 = 1.
            int sr = (kr + rows / 2) % rows, sc = (kc + columns / 2) % columns;
            EXPECT_NEAR(data[(sr * columns + sc) * 2], sum.real(), 1e-4);
            EXPECT_NEAR(data[(sr * columns + sc) * 2 + 1], sum.imag(), 1e-4);
        }
    }
    ASSERT_EQ(kuvo::InverseFft2D(data.data(), rows, columns), 0);
    for (size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(data[i], original[i], 1e-5) << i;
}

TEST(Fft, RefusesSizesThatAreNotPowersOfTwo) {
    std::vector<float> data(6 * 8 * 2, 3.0f);
    EXPECT_EQ(kuvo::ForwardFft2D(data.data(), 6, 8), -1);
    EXPECT_EQ(kuvo::InverseFft2D(data.data(), 8, 0), -1);
    // A refused call must leave the data as it was, so the sizes have to be checked before
    // anything is written.
    for (float v : data) ASSERT_EQ(v, 3.0f);
    // A column of 8: only the column pass runs.
    std::vector<float> column(16, 0.0f);
    for (int i = 0; i < 8; ++i) column[2 * i] = 1.0f;
    ASSERT_EQ(kuvo::ForwardFft2D(column.data(), 8, 1), 0);
    // Float 8 is the real part of entry 4, the zero frequency of the column.
    EXPECT_NEAR(column[8], 8.0, 1e-5);
}

TEST(LinearSystem, SolvesAndPicksFirstUsablePivot) {
    // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3  ->  (2, 3, -1)
    double m[12] = {2, 1, -1, 8, -3, -1, 2, -11, -2, 1, 2, -3};
    double s[3];
    // Each row holds its n coefficients followed by the right-hand side, so three unknowns take 3
    // * 4 = 12 values.
    ASSERT_EQ(kuvo::SolveLinearSystem(3, m, s), 1);
    EXPECT_NEAR(s[0], 2, 1e-12);
    EXPECT_NEAR(s[1], 3, 1e-12);
    EXPECT_NEAR(s[2], -1, 1e-12);
    // 1e-9 in column 0 of the first row is no pivot: the second row is taken.
    double tiny[6] = {1e-9, 1, 2, 1, 1, 5};
    double t[2];
    ASSERT_EQ(kuvo::SolveLinearSystem(2, tiny, t), 1);
    // The exact answer is 3 / (1 - 1e-9), about 3e-9 above 3, hence a wider tolerance than for the
    // first system.
    EXPECT_NEAR(t[0], 3, 1e-6);
    EXPECT_NEAR(t[1], 2, 1e-6);
    double singular[6] = {0, 1, 1, 0, 2, 2};
    // Column 0 is zero in both rows, so no pivot exists. With no unknowns at all, the next call
    // succeeds.
    EXPECT_EQ(kuvo::SolveLinearSystem(2, singular, t), -1);
    EXPECT_EQ(kuvo::SolveLinearSystem(0, singular, t), 1);
}

TEST(CubicSpline, InterpolatesSmoothlyWithNaturalEnds) {
    const double x[5] = {0, 1, 2.5, 4, 7};
    const double y[5] = {1, -2, 0.5, 3, 2};
    double a3[4], a2[4], a1[4], a0[4];
    ASSERT_EQ(kuvo::FitCubicSpline(x, y, 5, a3, a2, a1, a0), 1);
    // The coefficients are in powers of x itself, not of the distance from the piece's left knot,
    // so t is passed as an absolute position.
    auto value = [&](int i, double t) { return ((a3[i] * t + a2[i]) * t + a1[i]) * t + a0[i]; };
    auto slope = [&](int i, double t) { return (3 * a3[i] * t + 2 * a2[i]) * t + a1[i]; };
    auto curve = [&](int i, double t) { return 6 * a3[i] * t + 2 * a2[i]; };
    // Four cubics have 16 coefficients. The 8 end values here, 3 slopes and 3 curvatures at the
    // inner knots and 2 zero curvatures at the outer ends make 16 conditions, which fix the spline
    // completely.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(value(i, x[i]), y[i], 1e-9) << i;
        EXPECT_NEAR(value(i, x[i + 1]), y[i + 1], 1e-9) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(slope(i, x[i + 1]), slope(i + 1, x[i + 1]), 1e-9) << i;
        EXPECT_NEAR(curve(i, x[i + 1]), curve(i + 1, x[i + 1]), 1e-9) << i;
    }
    EXPECT_NEAR(curve(0, x[0]), 0, 1e-9);
    EXPECT_NEAR(curve(3, x[4]), 0, 1e-9);
    // Two knots: the straight line.
    const double lx[2] = {1, 3}, ly[2] = {2, 6};
    ASSERT_EQ(kuvo::FitCubicSpline(lx, ly, 2, a3, a2, a1, a0), 1);
    EXPECT_EQ(a3[0], 0);
    EXPECT_EQ(a2[0], 0);
    EXPECT_NEAR(a1[0], 2, 1e-12);
    // The slope is (6 - 2) / (3 - 1) = 2, and the line meets x = 0 at 2 - 2 * 1 = 0.
    EXPECT_NEAR(a0[0], 0, 1e-12);
}

}  // namespace
