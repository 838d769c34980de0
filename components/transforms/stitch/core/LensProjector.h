#pragma once
// Maps between the pixels of a circular-fisheye image and a panorama whose columns measure
// longitude and whose rows measure latitude from the fisheye's optical axis at the target centre.
namespace kuvo {

// Six doubles: radius r (90-degree circle), centre x, centre y, rotation (milliradians),
// exponent K (thousandths), horizontal offset o (target pixels).
struct LensBlock {
    double radius;
    double centreX;
    double centreY;
    double rotation;
    double exponent;
    double offset;
};

class LensProjector {
public:
    LensProjector();
    void SetCentre(float xc, float yc) { xc_ = xc; yc_ = yc; }
    void SetLongitudeScale(double scale) { longitudeScale_ = scale; }
    float CentreX() const { return xc_; }
    float CentreY() const { return yc_; }

    void FisheyeToPanorama(const LensBlock& block, double x, double y, double& X, double& Y) const;
    void PanoramaToFisheye(const LensBlock& block, double X, double Y, double& x, double& y);
    void PanoramaToFisheyeScaled(const LensBlock& block, double X, double Y, double& x, double& y);

private:
    void Inverse(const LensBlock& block, double X, double Y, double scale, double& x, double& y);

    double longitudeScale_;
    float xc_ = 0.0f;
    float yc_ = 0.0f;
    // Row terms: tangent of the last row's latitude and sqrt(t^2 + 1).
    bool haveRow_ = false;
    double lastRow_ = 0.0;
    double rowT_ = 0.0;
    double rowS_ = 1.0;
};

}  // namespace kuvo
