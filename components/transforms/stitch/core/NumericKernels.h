#pragma once
// Numeric kernels of the stitcher: a two-dimensional complex FFT, Gaussian elimination and a
// natural cubic spline. They work on plain arrays owned by the caller.
#include <complex>

namespace kuvo {

bool IsPowerOfTwo(long long n);

// Complex image of rows x columns values, each two floats (real, imaginary), row after row.
// The forward transform is the unscaled DFT with the zero frequency moved to the centre
// (rows/2, columns/2); the inverse undoes the shift and scales by 1/n per axis. Both return 0,
// or -1 when a dimension is not a power of two up to 32768 (the data is then untouched).
int ForwardFft2D(float* data, int rows, int columns);
int InverseFft2D(float* data, int rows, int columns);
// In place on n complex doubles (n a power of two); direction 0 forward, 1 inverse, with the
// same shift and scaling as above.
void Fft1D(int direction, int n, std::complex<double>* values);

// count rows of count + 1 doubles (the last column is the right-hand side). Returns 1 and the
// solution, or -1 when a column has no pivot above 1e-8 in magnitude. The matrix is overwritten.
int SolveLinearSystem(int count, double* matrix, double* solution);

// Natural cubic spline through count knots with ascending x; interval i is
// a3[i] x^3 + a2[i] x^2 + a1[i] x + a0[i]. Returns 1, or -1 when memory runs out.
int FitCubicSpline(const double* x, const double* y, int count, double* a3, double* a2, double* a1,
                   double* a0);

}  // namespace kuvo
