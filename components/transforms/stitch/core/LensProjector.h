#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "RowScratch.h"
#include "StitchImage.h"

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

// RenderCorrected set up once for a region: Render(row) draws that row of the region (from its
// top) and writes that target row alone, so the rows may go in any order, on any threads, and
// beside the rows of other renders. The source and the target must outlive it.
namespace detail {
struct CorrectedScratch;
}

class CorrectedRows {
public:
    CorrectedRows();
    ~CorrectedRows();
    CorrectedRows(CorrectedRows&&) noexcept;
    CorrectedRows& operator=(CorrectedRows&&) noexcept;
    int Rows() const { return bottom_ - top_; }
    int Columns() const { return right_ - left_; }
    void Render(int32_t row) const { Render(row, left_, right_); }
    // The row's pixels of columns [from, to) at least (a few more about them may be drawn), each
    // the byte it has in the whole row; the others are left as they are.
    void Render(int32_t row, int from, int to) const;

private:
    friend class LensProjector;
    const StitchImage* source_ = nullptr;
    StitchImage* target_ = nullptr;
    int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
    bool corrected_ = false;
    int32_t knots_[4] = {};
    double dx_[12] = {}, dy_[12] = {};
    double xc_ = 0, yc_ = 0, k_ = 0, scale_ = 0, cosPsi_ = 1, sinPsi_ = 0;
    LensBlock block_{};
    int step_ = 1;
    std::vector<double> cosColumn_, sinColumn_;
    // The grid columns' tables of the rows under way.
    std::unique_ptr<RowScratch<detail::CorrectedScratch>> scratch_;
};

class LensProjector {
public:
    LensProjector();
    void SetCentre(float xc, float yc) {
        xc_ = xc;
        yc_ = yc;
    }
    void SetLongitudeScale(double scale) { longitudeScale_ = scale; }
    void SetSource(const StitchImage* source) { source_ = source; }
    void SetTarget(StitchImage* target) { target_ = target; }
    void SetRegion(const StitchRect& region) { region_ = region; }
    void SetGridStep(int step) { gridStep_ = step; }
    // Maps the target region through the block (its offset does not enter the map). Target
    // centre = half the target size. 0 or kOutOfMemory.
    int32_t BuildMap(const LensBlock& block, int count);
    // Renders from the map; the shift's second and third values move the source position, its
    // fourth and fifth (truncated) the map lookup. Mode 0: whole target; 1: the region.
    void RenderMapped(const double* shift, int count, int mode);
    // Renders the region (or the one set) straight from the source, the target centre given;
    // with correct set, each row is moved by the seam-correction splines (ramped in from column
    // 150 to 750 of a 900-pixel tile).
    void RenderCorrected(const StitchRect* region, const LensBlock& block, float centreX, float centreY,
                         bool correct, const int32_t knots[4], const double dx[12], const double dy[12]);
    // RenderCorrected's set-up alone (with its effect on the region and the centre); no rows
    // when there is no source, no target or nothing of the region inside the target.
    CorrectedRows PrepareCorrected(const StitchRect* region, const LensBlock& block, float centreX,
                                   float centreY, bool correct, const int32_t knots[4], const double dx[12],
                                   const double dy[12]);
    // RenderCorrected works the projection out exactly every `columns` columns of a row and
    // interpolates the positions between (1, the default: every pixel exactly). Steps of 8 keep
    // the positions well within a hundredth of a pixel of the exact ones on a final render.
    void SetCorrectedGrid(int columns) { correctedGrid_ = columns; }
    float CentreX() const { return xc_; }
    float CentreY() const { return yc_; }

    void FisheyeToPanorama(const LensBlock& block, double x, double y, double& X, double& Y) const;
    void PanoramaToFisheye(const LensBlock& block, double X, double Y, double& x, double& y);
    void PanoramaToFisheyeScaled(const LensBlock& block, double X, double Y, double& x, double& y);

private:
    void Inverse(const LensBlock& block, double X, double Y, double scale, double& x, double& y);

    void Sample(double u, double v, uint8_t* out) const;

    double longitudeScale_;
    const StitchImage* source_ = nullptr;
    StitchImage* target_ = nullptr;
    StitchRect region_;
    int gridStep_ = 1;
    int correctedGrid_ = 1;
    // The map's target size, and the part of it the map holds (it reads as zero elsewhere).
    bool mapped_ = false;
    int mapWidth_ = 0, mapHeight_ = 0;
    StitchRect mappedRegion_;
    std::vector<int32_t> mapU_, mapV_;
    std::vector<float> fracU_, fracV_;
    float xc_ = 0.0f;
    float yc_ = 0.0f;
    // Row terms: tangent of the last row's latitude and sqrt(t^2 + 1).
    bool haveRow_ = false;
    double lastRow_ = 0.0;
    double rowT_ = 0.0;
    double rowS_ = 1.0;
};

}  // namespace kuvo
