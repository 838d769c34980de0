#pragma once
// Inverse-mapping remappers: for each target pixel a projection gives the source position that
// shows the same direction, and the engine samples the source there (per pixel, or on a grid
// with fixed-point interpolation of the positions).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "StitchImage.h"
#include "StitchResult.h"

namespace kuvo {

class ImageTrfFramework {
public:
    static constexpr int kMaxParameters = 30;
    virtual ~ImageTrfFramework() = default;

    // Target pixel to source position; (-1, -1) for target pixels the projection does not cover.
    virtual void Map(double x, double y, double& u, double& v) = 0;
    // Map of the n target pixels (x[k], y) of one row, as many calls of Map give them.
    virtual void MapRow(const double* x, double y, int n, double* u, double* v);

    // Stores both; creates the default rectangles where none exists yet.
    int32_t SetImages(const StitchImage* source, StitchImage* target);
    int32_t SetRegions(const StitchRect* source, const StitchRect* target);
    // kInvalidArg for more than 30 values (nothing changes then).
    virtual int32_t SetParameters(int count, const double* values);
    int32_t Run();

    bool clamp = false;
    bool adaptive = false;
    int gridSpacing = 1;

    // Where Run writes in place of the target: the target's rows [top, bottom) in bits (row top
    // first, rowBytes apart), on row top + k only the columns [left[k], right[k]). The target still
    // gives the projection its size, and the grid's blocks and positions are those of a whole run:
    // each pixel of the band gets the bytes a run into the target would give it. Run then stays on
    // the caller's thread (the bands of one picture are shared out by its caller).
    // A band's runs keep their tables here from run to run when the caller gives them (the grid
    // lines' positions, the lanes' flags): the bands of a picture then take no heap block.
    struct Scratch {
        std::vector<double> xs, upperU, upperV, lowerU, lowerV;
        std::vector<uint8_t> odd;
    };
    struct Band {
        uint8_t* bits;
        size_t rowBytes;
        int top, bottom;
        const int* left;
        const int* right;
        Scratch* scratch = nullptr;
    };
    void SetBand(const Band* band) { band_ = band; }

protected:
    const StitchImage* source_ = nullptr;
    StitchImage* target_ = nullptr;
    std::optional<StitchRect> sourceRect_;
    std::optional<StitchRect> targetRect_;
    int parameterCount_ = 0;
    double parameters_[kMaxParameters] = {};
    const Band* band_ = nullptr;

    // True for a projection whose Map may run on several threads at once: Run then shares the
    // target's rows (of pixels, or of grid blocks) out to worker threads.
    virtual bool ConcurrentMap() const { return false; }

private:
    void RunPixels(const StitchRect& t);
    void RunGrid();
    void Sample(int sx, int sy, int fu, int fv, uint8_t* out) const;
    // The pixel Run writes for target pixel (x, y), and whether it is written at all.
    uint8_t* Out(int x, int y) const;
    bool Wanted(int x, int y) const;
};

// One half of the two-hemisphere sphere image from one of the two fisheye shots. Parameters:
// source radius, centre x, centre y, roll (1/1000 radian), horizontal offset (pixels of the
// 1200-wide panorama). The shots are read with the stitcher's lens (exponent 0.28).
class ImageTrf_2HCFin : public ImageTrfFramework {
public:
    // The lens of the target discs: the stitcher's own (exponent 0.28) for the alignment's work
    // images, or the equidistant discs of the sphere image that every reader expects
    // (runtime/SphereImage.h) for the picture the stitch hands out.
    enum class TargetLens { kStitcher, kSphereImage };

    ImageTrf_2HCFin();
    void Map(double x, double y, double& u, double& v) override;
    // The sphere image's map four pixels at once where the processor has the wide instructions.
    void MapRow(const double* x, double y, int n, double* u, double* v) override;
    void SetHemisphere(uint8_t selector) { selector_ = selector; }
    void SetTargetLens(TargetLens lens) { targetLens_ = lens; }
    void SetBlendWidth(int width) { blendWidth_ = width; }
    int32_t SetOutputGeometry(int count, const double* values);
    int32_t SetParameters(int count, const double* values) override;
    // Joins the selector-1 work image a and the selector-0 work image b into out (all W x 2W).
    void Merge(const StitchImage& a, const StitchImage& b, StitchImage& out) const;
    // Row y of Merge's output with the circle mask applied, from row y of each work image: out is
    // the row of the W-wide output, changed as Merge then ApplyCircleMask change it. Only the
    // columns the mask keeps ([keepLeft, keepRight) of the output row, read mirrored in the lower
    // half) are read from a and b, and of those only a's from BlendColumns' first on and b's
    // before its second (in the upper half; the other way round in the lower). words, when given,
    // holds the row's words from call to call (no heap block a row).
    void MergeMaskedRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int y, int W, int H, int keepLeft,
                        int keepRight, std::vector<uint32_t>* words = nullptr) const;
    // The first column of the blend and the first after it.
    void BlendColumns(int& first, int& end) const;
    bool ConcurrentMap() const override { return true; }

private:
    template <class Trig>
    void MapWith(double x, double y, double& u, double& v);

    uint8_t selector_ = 1;
    TargetLens targetLens_ = TargetLens::kStitcher;
    int blendWidth_ = 3;
    int geometryCount_ = 6;
    double geometry_[kMaxParameters] = {4.0, 4.0, 4.0, 0.0, 280.0, 0.0};
    double normaliser_;
};

// A narrow strip along a great circle of one fisheye shot, for the colour matching. Parameters:
// 0 latitude at the top, 1 at the bottom, 2 longitude at the left, 3 at the right, 4 radius,
// 5 centre x, 6 centre y, 7 roll (1/1000 radian), 8 horizontal offset (pixels of the 1200-wide
// panorama), 9 lens coefficient k.
class RecProjection_forRGB_Adjust : public ImageTrfFramework {
public:
    void Map(double x, double y, double& u, double& v) override;
};

// A hemisphere disc of the output lens from one of three shots, through the three-hemisphere
// alignment (zones and correction tables of the record).
class ImageTrf_3HCFin : public ImageTrfFramework {
public:
    ImageTrf_3HCFin();
    void Map(double x, double y, double& u, double& v) override;
    void SetStitchResult(const StitchResult& record, int shot);
    // At most six values: radius, centre x, centre y, (unused), lens normaliser, (unused).
    int32_t SetOutputGeometry(int count, const double* values);

private:
    double radius_ = 0, cx_ = 0, cy_ = 0, roll_ = 0, k_ = 0.28, offset_ = 0;
    int32_t zones_[4] = {0, 100, 200, 300};
    double tableH_[12] = {}, tableV_[12] = {};
    int geometryCount_ = 6;
    double geometry_[6];
    bool haveCache_ = false;
    double cacheKey_ = 0, cacheT_ = 0, cacheS_ = 1;
};

// A square of longitude and latitude around one shot's axis. Parameters: radius, centre x,
// centre y, roll (1/1000 radian), lens coefficient (thousandths), horizontal offset.
class ImageTrf_Equirect : public ImageTrfFramework {
public:
    void Map(double x, double y, double& u, double& v) override;
    void SetHalfSize(float halfWidth, float halfHeight) {
        hw_ = halfWidth;
        hh_ = halfHeight;
    }
    int32_t SetParameters(int count, const double* values) override;

private:
    float hw_ = 450.0f, hh_ = 450.0f;
    double cacheKey_ = -1000000.0, cacheT_ = 0, cacheS_ = 1;
};

// Blackens everything outside a circle of radius W/2 + 2 around the centre of each square half
// of a W x 2W sphere image (alpha untouched).
void ApplyCircleMask(StitchImage& image);
// ApplyCircleMask on row y alone.
void ApplyCircleMaskRow(StitchImage& image, int y);
// The columns [left, right) of row y of a W x H sphere image that ApplyCircleMask keeps.
void CircleMaskSpan(int W, int H, int y, int& left, int& right);

}  // namespace kuvo
