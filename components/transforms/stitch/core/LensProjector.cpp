#include "LensProjector.h"

#include <cmath>

namespace kuvo {
namespace {
// The quarter turn of the lens model is the single-precision value of acos(0).
const double kHalfPi = double(float(std::acos(0.0)));
}  // namespace

LensProjector::LensProjector() : longitudeScale_(kHalfPi) {}

void LensProjector::FisheyeToPanorama(const LensBlock& b, double x, double y, double& X, double& Y) const {
    double k = b.exponent / 1000.0;
    double S = std::sin(k * kHalfPi);
    double dx = b.centreX - x, dy = b.centreY - y;
    double rho = std::sqrt(dx * dx + dy * dy);
    if (rho == 0.0) {  // the optical axis itself maps to the target centre
        X = xc_ + b.offset;
        Y = yc_;
        return;
    }
    double s = rho * S / b.radius;
    if (s > 1.0) s = 1.0;
    double theta = std::asin(s) / k;
    double phi = (dx == 0.0 ? (dy >= 0 ? kHalfPi : -kHalfPi) : std::atan(dy / dx)) - b.rotation / 1000.0;
    double g = std::sin(theta) * std::cos(phi);
    double G = std::sqrt(g * g + std::cos(theta) * std::cos(theta));
    double alpha = std::acos(std::cos(theta) / G);
    double beta = std::atan(std::sin(phi) * std::sin(theta) / G);
    if (dx < 0) {
        X = xc_ + yc_ * alpha / kHalfPi;
        Y = yc_ + yc_ * beta / kHalfPi;
    } else {
        X = xc_ - yc_ * alpha / kHalfPi;
        Y = yc_ - yc_ * beta / kHalfPi;
    }
    X += b.offset;
}

void LensProjector::Inverse(const LensBlock& b, double X, double Y, double scale, double& x, double& y) {
    double lambda = ((X - b.offset) - xc_) / xc_ * scale;
    if (!haveRow_ || Y != lastRow_) {
        rowT_ = std::tan((Y - yc_) / yc_ * kHalfPi);
        rowS_ = std::sqrt(rowT_ * rowT_ + 1.0);
        lastRow_ = Y;
        haveRow_ = true;
    }
    double sl = std::sin(lambda);
    if (sl == 0.0 && rowT_ == 0.0) {  // the optical axis: the fisheye centre
        x = b.centreX;
        y = b.centreY;
        return;
    }
    double c = std::cos(lambda) / rowS_;
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    double alpha = std::acos(c);
    double beta = sl == 0.0 ? (rowT_ > 0 ? kHalfPi : -kHalfPi) : std::atan(rowT_ / sl);
    if (lambda >= 0) alpha = -alpha;
    double k = b.exponent / 1000.0;
    double rho = b.radius * std::sin(k * alpha) / std::sin(k * kHalfPi);
    double psi = b.rotation / 1000.0;
    x = b.centreX - rho * std::cos(beta + psi);
    y = b.centreY - rho * std::sin(beta + psi);
}

void LensProjector::PanoramaToFisheye(const LensBlock& b, double X, double Y, double& x, double& y) {
    Inverse(b, X, Y, kHalfPi, x, y);
}

void LensProjector::PanoramaToFisheyeScaled(const LensBlock& b, double X, double Y, double& x, double& y) {
    Inverse(b, X, Y, longitudeScale_, x, y);
}

}  // namespace kuvo
