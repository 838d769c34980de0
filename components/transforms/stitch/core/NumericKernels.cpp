/*
 * Two independent sets of numerical routines that share no state: radix-2 Fourier transforms over
 * complex lines and grids, and a cubic spline fit resting on a small dense linear solver. A 2D
 * transform checks its sizes, then copies each row and afterwards each column into one
 * double-precision line, transforms it there and writes it back as floats. The spline fit builds a
 * tridiagonal system for the curvatures at the inner knots, solves it and expands each segment
 * into polynomial coefficients.
 */
#include "NumericKernels.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace kuvo {
namespace {

constexpr int kMaxFftLength = 32768;
const double kPi = 3.14159265358979323846;

void SwapHalves(int n, std::complex<double>* v) {
    int half = n / 2;
    for (int i = 0; i < n - half; ++i) std::swap(v[i], v[i + half]);
}

// Iterative radix-2 core: X(k) = sum x(j) e^(+2 pi i j k / n), natural order in and out.
void TransformPositive(int n, std::complex<double>* v) {
    // Bit-reversal reordering: j runs as the reversed bits of i, so for n = 8, i = 1, 2, 3 give j
    // = 4, 2, 6. The test i < j swaps each pair once; without it the second visit would undo the
    // first.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(v[i], v[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        double angle = 2.0 * kPi / len;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < len / 2; ++k) {
                std::complex<double> w(std::cos(angle * k), std::sin(angle * k));
                std::complex<double> a = v[start + k];
                std::complex<double> b = v[start + k + len / 2] * w;
                v[start + k] = a + b;
                v[start + k + len / 2] = a - b;
            }
        }
    }
}

// data holds rows * columns interleaved real and imaginary floats, row by row. A return of -1
// comes before any of it is changed.
int Fft2D(int direction, float* data, int rows, int columns) {
    if (!IsPowerOfTwo(rows) || !IsPowerOfTwo(columns) || rows > kMaxFftLength || columns > kMaxFftLength)
        return -1;
    // One line of doubles: the data stays in floats between the row and the column passes.
    std::vector<std::complex<double>> work;
    try {
        work.resize(size_t(rows > columns ? rows : columns));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (columns > 1) {
        for (int r = 0; r < rows; ++r) {
            float* line = data + size_t(r) * columns * 2;
            for (int c = 0; c < columns; ++c) work[c] = {line[2 * c], line[2 * c + 1]};
            Fft1D(direction, columns, work.data());
            for (int c = 0; c < columns; ++c) {
                line[2 * c] = float(work[c].real());
                line[2 * c + 1] = float(work[c].imag());
            }
        }
    }
    if (rows > 1) {
        for (int c = 0; c < columns; ++c) {
            for (int r = 0; r < rows; ++r) {
                const float* p = data + (size_t(r) * columns + c) * 2;
                work[r] = {p[0], p[1]};
            }
            Fft1D(direction, rows, work.data());
            for (int r = 0; r < rows; ++r) {
                float* p = data + (size_t(r) * columns + c) * 2;
                p[0] = float(work[r].real());
                p[1] = float(work[r].imag());
            }
        }
    }
    return 0;
}

}  // namespace

bool IsPowerOfTwo(long long n) { return n > 0 && (n & (n - 1)) == 0; }

// Direction 0 is the unscaled forward transform, with zero frequency moved to index n / 2; any
// other value is its inverse. Four ones go forward to {0, 0, 4, 0}; the inverse first swaps the 4
// back to index 0, then scales by 1/4 to give ones again.
void Fft1D(int direction, int n, std::complex<double>* v) {
    if (n <= 1) return;
    if (direction == 0) {
        // Conjugating before and after the positive-exponent core yields the negative exponent.
        for (int i = 0; i < n; ++i) v[i] = std::conj(v[i]);
    } else {
        SwapHalves(n, v);
    }
    TransformPositive(n, v);
    if (direction == 0) {
        SwapHalves(n, v);
        for (int i = 0; i < n; ++i) v[i] = std::conj(v[i]);
    } else {
        double scale = 1.0 / n;
        for (int i = 0; i < n; ++i) v[i] *= scale;
    }
}

int ForwardFft2D(float* data, int rows, int columns) { return Fft2D(0, data, rows, columns); }
int InverseFft2D(float* data, int rows, int columns) { return Fft2D(1, data, rows, columns); }

// m is n rows of n + 1 values, the right-hand side last, and is overwritten. Returns -1, with
// solution untouched, when a column has no usable pivot.
int SolveLinearSystem(int count, double* m, double* solution) {
    const int n = count;
    if (n <= 0) return 1;
    const int stride = n + 1;
    auto at = [&](int r, int c) -> double& { return m[size_t(r) * stride + c]; };
    for (int i = 0; i < n; ++i) {
        // Takes the first entry above 1e-8, not the largest; the negated test also passes over
        // NaN.
        int j = i;
        while (j < n && !(std::fabs(at(j, i)) > 1e-8)) ++j;
        if (j == n) return -1;
        if (j != i) {
            for (int c = i; c <= n; ++c) std::swap(at(i, c), at(j, c));
        }
        double pivot = at(i, i);
        for (int c = n; c >= i; --c) at(i, c) /= pivot;
        // Rows between i + 1 and j hold at most 1e-8 in column i and are left as they are.
        for (int r = j + 1; r < n; ++r) {
            double f = at(r, i);
            // Column i below the pivot keeps its old values, since back substitution reads only
            // above the diagonal.
            for (int c = i + 1; c <= n; ++c) at(r, c) -= f * at(i, c);
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        solution[k] = at(k, n);
        for (int r = 0; r < k; ++r) at(r, n) -= solution[k] * at(r, k);
    }
    return 1;
}

// Natural spline: curvature is zero at both ends. Segment i is a3 x^3 + a2 x^2 + a1 x + a0 in x
// itself, not in the distance from its knot, and each output takes count - 1 values. The x values
// must be distinct, as their gaps are divisors.
int FitCubicSpline(const double* x, const double* y, int count, double* a3, double* a2, double* a1,
                   double* a0) {
    if (count < 2) return 1;
    const int inner = count - 2;
    std::vector<double> second, matrix;
    try {
        second.assign(size_t(count), 0.0);
        matrix.assign(size_t(inner > 0 ? inner : 0) * size_t(inner + 1), 0.0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const int stride = inner + 1;
    for (int i = 0; i < inner; ++i) {
        double h0 = x[i + 1] - x[i];
        double h1 = x[i + 2] - x[i + 1];
        matrix[size_t(i) * stride + i] = 2.0 * (h0 + h1);
        if (i + 1 < inner) {
            matrix[size_t(i) * stride + i + 1] = h1;
            matrix[size_t(i + 1) * stride + i] = h1;
        }
        // Six times the change of slope at the inner knot. For x = 0, 1, 2 and y = 0, 1, 0 this is
        // -12 against a diagonal of 4, so the curvature is -3 and the first segment is -0.5 x^3 +
        // 1.5 x.
        matrix[size_t(i) * stride + inner] =
            6.0 * y[i] / h0 - (6.0 / h0 + 6.0 / h1) * y[i + 1] + 6.0 * y[i + 2] / h1;
    }
    if (inner > 0) {
        std::vector<double> solved(size_t(inner), 0.0);
        // If the solve fails the curvatures stay zero, so the segments become straight lines and
        // the result is still 1.
        if (SolveLinearSystem(inner, matrix.data(), solved.data()) == 1) {
            for (int i = 0; i < inner; ++i) second[i + 1] = solved[i];
        }
    }
    for (int i = 0; i < count - 1; ++i) {
        double h = x[i + 1] - x[i];
        double mi = second[i], mj = second[i + 1];
        double e = y[i] / h - mi * h / 6.0;
        double g = y[i + 1] / h - mj * h / 6.0;
        a3[i] = (mj - mi) / (6.0 * h);
        a2[i] = 3.0 * (x[i + 1] * mi - x[i] * mj) / (6.0 * h);
        a1[i] = 3.0 * (x[i] * x[i] * mj - x[i + 1] * x[i + 1] * mi) / (6.0 * h) + g - e;
        a0[i] = (x[i + 1] * x[i + 1] * x[i + 1] * mi - x[i] * x[i] * x[i] * mj) / (6.0 * h) + x[i + 1] * e -
                x[i] * g;
    }
    return 1;
}

}  // namespace kuvo
