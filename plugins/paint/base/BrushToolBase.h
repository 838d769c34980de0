#pragma once
// The stroke engine of the tools that paint with the host's brush: dabs of the brush tip blended
// with the opacity and limited by the selection mask, spaced along the pointer's path, straight
// lines on Shift, and outlines drawn by inverting pixels. Each stroke is one change of the
// displayed image ('dest') for the host's paint undo.
#include <map>
#include <memory>
#include <vector>

#include "base/interfaces/BrushInterface.h"
#include "paint/base/PaintToolBase.h"

namespace kuvo {

struct OverlayPoint {
    Point offset;
    uint8_t saved[4] = {0, 0, 0, 0};  // the pixel as the overlay left it
};

struct Overlay {
    explicit Overlay(uint32_t id_) : id(id_) {}
    void Add(int32_t x, int32_t y);

    uint32_t id;
    uint8_t visible = 1;
    Point drawn = Point(-1000, -1000);
    std::vector<OverlayPoint> points;
    Rect box = Rect(10000, 10000, -10000, -10000);
    Point target = Point(-1000, -1000);
};

class BrushToolBase : public PaintToolBase {
public:
    static constexpr uint32_t kBrushOutline = FourCC("brsh");

    BrushToolBase();
    ~BrushToolBase() override;

    kvResult STDMETHODCALLTYPE Activate() override;
    kvResult STDMETHODCALLTYPE Deactivate() override;
    kvResult HandleEvent(kvIEvent* event) override;

    virtual kvResult OnMouseEnter(kvIMouseEvent* event);
    virtual kvResult OnMouseLeave(kvIMouseEvent* event);
    virtual kvResult OnMouseDown(kvIMouseEvent* event);
    virtual kvResult OnMouseUp(kvIMouseEvent* event);
    virtual kvResult OnMouseMove(kvIMouseEvent* event);
    virtual kvResult OnMouseDrag(kvIMouseEvent* event);
    virtual kvResult OnKeyDown(kvIKeyEvent* event);
    virtual kvResult OnKeyUp(kvIKeyEvent* event);
    // The bytes to paint at (x, y), or null to leave that pixel alone.
    virtual const uint8_t* GetSourcePixel(int32_t x, int32_t y) = 0;

    void AddOverlay(Overlay* overlay);
    void RemoveOverlay(uint32_t id);
    void ShowOverlay(uint32_t id);
    void HideOverlay(uint32_t id);
    void MoveOverlay(uint32_t id, const Point& point);
    void EraseOverlays();
    void DrawOverlays();

    // Takes the host's brush, tip and foreground colour.
    void RefreshBrush();
    void SetCurrentPoint(const Point& p);
    void Dab(const Point& p);
    void StrokeTo(const Point& p);

    // For tests and the options: what the engine holds.
    uint32_t GetDiameterNow() const { return diameter_; }
    const Point& GetLastDab() const { return lastDab_; }
    uint8_t IsStrokeOpen() const { return strokeOpen_; }
    int32_t GetAxisLock() const { return axisLock_; }
    const Overlay* FindOverlay(uint32_t id) const;

protected:
    // True when the host has a current brush.
    bool HasBrush();
    // Closes the host's change of the open stroke, if one is open.
    void EndStroke();
    void BuildBrushOutline();
    // The pixel's bytes after inverting its colour bytes; false outside the image.
    bool InvertPixel(int32_t x, int32_t y, uint8_t saved[4]);
    void InvalidateOverlay(const Overlay& overlay);

    uint8_t paintColour_[4] = {0, 0, 0, 0xFF};
    ComPtr<kvIBrush> brush_;
    uint32_t diameter_ = 0;
    uint32_t radius_ = 0;
    // The brush's tip table (diameter x diameter weights, 65536 full) as it was when the brush
    // was taken: a copy, since the brush frees its table whenever it builds its tip again (a new
    // diameter or hardness), which may happen while the pointer stays in the view.
    std::vector<int32_t> tip_;
    int32_t opacity_ = 0;
    uint8_t strokeOpen_ = 0;
    FCWPixmap mask_;
    uint8_t maskPresent_ = 0;
    Point current_, previous_;
    Point lastDab_ = Point(-1, -1);
    int32_t travel_ = 0;
    int32_t axisLock_ = 0;
    std::map<uint32_t, std::unique_ptr<Overlay>> overlays_;
};

}  // namespace kuvo
