#pragma once
// The warp geometry: maps points between an output view (perspective or flat, at a pan, tilt,
// rotation and zoom) and the source bubble (one fisheye hemisphere, or two stacked in one image).
// CBaseXForm holds the view, COmniXForm does the fisheye projection, CFlatXForm the flat one,
// CXForm joins the two under a mode, CBaseDewarp binds them to a source and a destination in
// pixels, and CWarp is the concrete class the exporter uses to place hot-spot regions.
#include <windows.h>

#include "dewarp/DewarpImage.h"
#include "dewarp/Vector3.h"

namespace kuvo {

// The geometry's own angle constants, from a ten-digit pi (not the full-precision constant).
extern const double WARP_PI;
extern const double WARP_HALF_PI;
extern const double WARP_TWO_PI;
extern const double WARP_INV_HALF_PI;
extern const double WARP_DEG_TO_RAD;
extern const double WARP_RAD_TO_DEG;
constexpr double kWarpEpsilon = 1e-15;

// Which part of the renderer drew the last view (for the chain's callers and tests).
enum class RenderLayer {
    kNone,
    kTile,
    kMmx,
    kSse,
    kSmooth,
    kLarge,
    kAnySize,
    kMmxAnySize,
    kFlat,
    kSurround,
};

struct ViewAngles {
    double pan;
    double tilt;
    double rotation;
    double zoom;
};

// Rounds half away from zero.
int RoundHalfAway(double value);

class CBaseXForm {
public:
    virtual ~CBaseXForm() = default;
    virtual void SetView(int inRadians, const ViewAngles* angles);
    virtual void GetView(ViewAngles* out, int inRadians);

    double Pan() const { return pan_; }
    double Tilt() const { return tilt_; }
    double Rotation() const { return rotation_; }
    double Zoom() const { return zoom_; }

protected:
    void StoreView(int inRadians, const ViewAngles* angles);

    double pan_ = 0.0;
    double tilt_ = 0.0;
    double rotation_ = 0.0;
    double zoom_ = 1.0;
};

class COmniXForm : public virtual CBaseXForm {
public:
    explicit COmniXForm(double focal = 1024.0);
    virtual void SetFocal(double focal);
    // View coordinates to fisheye coordinates; returns the depth (>= 0 front hemisphere).
    virtual double MapPoint(double x, double y, double* u, double* v);
    // Fisheye coordinates to view coordinates; 1 when the point lies in front of the view.
    virtual int MapPoint2(double hemisphere, double u, double v, double* x, double* y);
    // The lens orientation (the zoom of the record is ignored); callers call SetView after it.
    virtual void SetOrientation(int inRadians, const ViewAngles* angles);
    void SetView(int inRadians, const ViewAngles* angles) override;

    double Focal() const { return focal_; }
    const CVector3& ViewRight() const { return viewR_; }
    const CVector3& ViewUp() const { return viewU_; }
    const CVector3& ViewForward() const { return viewD_; }

protected:
    double focal_ = 1024.0;
    CVector3 srcR_, srcU_, srcD_;
    CVector3 viewR_, viewU_, viewD_;
};

class CFlatXForm : public virtual CBaseXForm {
public:
    CFlatXForm(int width = 0, int height = 0);
    virtual double MapPoint(double x, double y, double* u, double* v);
    virtual int MapPoint2(double u, double v, double* x, double* y);
    virtual int SetSourceSize(int width, int height);
    virtual double ToSourceX(double x);
    virtual double ToSourceY(double y);
    virtual double FromSourceX(double u);
    virtual double FromSourceY(double v);

    int SourceWidth() const { return width_; }
    int SourceHeight() const { return height_; }

protected:
    int width_ = 0;
    int height_ = 0;
};

class CXForm : public COmniXForm, public CFlatXForm {
public:
    explicit CXForm(int mode = 0);
    double MapPoint(double x, double y, double* u, double* v) override;
    int MapPoint2(double hemisphere, double u, double v, double* x, double* y) override;
    using CFlatXForm::MapPoint2;
    virtual void SetMode(int mode) { mode_ = mode; }
    virtual int GetMode() { return mode_; }

protected:
    int mode_ = 0;
};

class CBaseDewarp : public CXForm {
public:
    CBaseDewarp(DewarpSource* source = nullptr, DewarpImage* destination = nullptr);
    virtual void SetSource(DewarpSource* source);
    virtual void SetDestination(DewarpImage* image);
    virtual DewarpSource* GetSource() { return source_; }
    virtual DewarpImage* GetDestination() { return destination_; }
    // The readiness check every renderer runs first: 0 ready, 1 not.
    virtual int Render();
    // Destination pixel to source pixel; returns the depth.
    virtual double MapPixel(int x, int y, POINT* out);
    // Source pixel to destination pixel; returns MapPoint2's result.
    virtual int MapPixel2(double hemisphere, int x, int y, POINT* out);
    virtual void SetSurroundParams(int a, int b, int c);
    virtual int SetOutputSize(int width, int height);

    // Bounding rectangles, in source pixels, of what a destination view rectangle shows of the
    // front and of the back hemisphere (all 0 when it shows nothing of one).
    void FindSourceRects(const RECT* view, RECT* front, RECT* back);

    int OutputWidth() const { return outputWidth_; }
    RenderLayer LastLayer() const { return lastLayer_; }
    int OutputHeight() const { return outputHeight_; }
    void GetSurroundParams(int* a, int* b, int* c) const {
        *a = surround_[0];
        *b = surround_[1];
        *c = surround_[2];
    }

protected:
    DewarpSource* source_ = nullptr;
    DewarpImage* destination_ = nullptr;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    // Vertical field of view in degrees, horizontal offset in degrees, unused. Nothing sets them
    // before a surround bubble is drawn, so they start at a 90-degree strip that is not shifted.
    int surround_[3] = {90, -90, 0};
    RenderLayer lastLayer_ = RenderLayer::kNone;
};

class CWarp : public CBaseDewarp {
public:
    CWarp(DewarpSource* source = nullptr, DewarpImage* destination = nullptr)
        : CBaseDewarp(source, destination) {}
    int Render() override { return 0; }
    virtual ~CWarp() = default;
};

}  // namespace kuvo
