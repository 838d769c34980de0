#pragma once
// The render output: the window-free core of the engine's bottom view layer. It owns the back
// buffer the window is painted from and the composite renderer, turns the view angles of the
// engine (degrees) into the renderer's (radians and a renderer zoom), keeps them within what the
// content can show, sizes the back buffer and draws frames. The window operations it needs
// (output rectangle, repaint, redraw request, error report) are virtual, for the view layers.
#include <memory>
#include <string>
#include <vector>

#include "ViewRenderer.h"

namespace kuvo::viewer {

// The view record of the engine's interface: pan, tilt, rotation, zoom.
using kvoPTRZ = ViewAngles;

// The back buffer: one packed device-independent bitmap (information header, the content's
// colour table, top-down rows padded to 4 bytes) that hosts may read by its address, an origin
// point.
class OutputBitmap : public DewarpImage {
public:
    // False (and empty) for sizes outside 1..65535, a pixel size outside 1..4 or no memory.
    bool Create(int width, int height, int bytesPerPixel, const RGBQUAD* palette, int paletteCount);
    // New size, same format; the origin keeps its relative place. False when empty or on failure.
    bool Resize(int width, int height);
    void Free();

    uint8_t* Pixels() const override {
        return block_.empty() ? nullptr : const_cast<uint8_t*>(block_.data()) + pixelOffset_;
    }
    int BytesPerPixel() const override { return block_.empty() ? -1 : bytesPerPixel_; }
    int Stride() const override { return block_.empty() ? -1 : stride_; }
    int Width() const override { return block_.empty() ? -1 : width_; }
    int Height() const override { return block_.empty() ? -1 : height_; }
    WarpPoint GetOrigin() const override { return origin_; }
    void SetOrigin(const WarpPoint& p) { origin_ = p; }
    const RGBQUAD* PaletteEntries(int* count) const override;
    // Replaces the colour table (at most the entries it was made with).
    void SetPaletteEntries(const RGBQUAD* entries, int count);
    // The packed block (a BITMAPINFO with a negative height, then the rows); null when empty.
    const BITMAPINFO* PackedDib() const {
        return block_.empty() ? nullptr : reinterpret_cast<const BITMAPINFO*>(block_.data());
    }

private:
    std::vector<uint8_t> block_;
    size_t pixelOffset_ = 0;
    int paletteCount_ = 0;
    int width_ = 0, height_ = 0, bytesPerPixel_ = 0, stride_ = 0;
    WarpPoint origin_;
};

class COutput {
public:
    COutput();
    virtual ~COutput();
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;

    // The loaded content (null when nothing is loaded); the window-free core keeps a pointer.
    virtual RenderContent* GetContent() { return content_; }
    void SetContent(RenderContent* content) { content_ = content; }

    virtual void SetPTRZ(int inRadians, kvoPTRZ* view);
    virtual kvoPTRZ* GetPTRZ(kvoPTRZ* out, int inRadians);
    virtual void SetDefaultPTRZ(int inRadians, const kvoPTRZ* view);
    virtual kvoPTRZ* GetInitialPTRZ(kvoPTRZ* out, int inRadians);
    virtual void ResetPTRZ();
    virtual kvoPTRZ* GetDefaultPTRZ(kvoPTRZ* out, int inRadians);
    virtual void SetOutputOrigin(const WarpPoint& origin);
    // Takes the loaded content into the view (flag 0x40 keeps the back buffer): 0, kNoContent
    // without an image, or the error of ResizeOutput.
    virtual int SetSrcImage(int flags);
    // The client rectangle (all zero without a window); here the rectangle set last.
    virtual RECT* GetOutputRect(RECT* out);
    // Sizes the back buffer to the window rounded up to multiples of 4: 0 or E_OUTOFMEMORY.
    virtual int ResizeOutput(int width, int height, int recreate);
    virtual void BindRenderer();
    // Draws one frame: 0 drawn; non-zero when nothing could be drawn.
    virtual int Render();
    virtual double GetSourceFocal();

    CViewRenderer* GetRenderer() { return renderer_.get(); }
    WarpPoint* GetOutputOrigin(WarpPoint* out) const;
    OutputBitmap& Destination() { return destination_; }
    bool OutputReady() const { return outputReady_ != 0; }
    void SetNavigationLimits(int pan, int tilt, int zoom) {
        panLimit_ = pan;
        tiltLimit_ = tilt;
        zoomLimit_ = zoom;
    }
    void GetNavigationLimits(int* pan, int* tilt, int* zoom) const {
        *pan = panLimit_;
        *tilt = tiltLimit_;
        *zoom = zoomLimit_;
    }
    double WindowDiagonal() const { return diagonal_; }
    void SetOutputRect(const RECT& rect) { rect_ = rect; }
    // The surround mode: on, the content shows as the cylindrical strip (projection 5, with the
    // three surround values); off, the content's own projection, kept when the mode came on,
    // comes back.
    void SetSurroundDewarp(int enable, int a, int b, int c);

protected:
    // The window's part: repaint at once, ask for a render and repaint, report an error.
    virtual void RepaintNow() {}
    virtual void RequestRedraw() {}
    virtual void ReportError(const std::string& text) { lastError_ = text; }

public:
    // The last error reported (the window-free core keeps it for its caller).
    const std::string& LastError() const { return lastError_; }
    void ClearLastError() { lastError_.clear(); }

private:
    std::string lastError_;
    bool ContentEmpty();
    double Wrap(double angle) const;

    OutputBitmap destination_;
    std::unique_ptr<CViewRenderer> renderer_;
    RenderContent* content_ = nullptr;
    int outputReady_ = 0;
    int zoomLimit_ = 1, tiltLimit_ = 1, panLimit_ = 1;
    double diagonal_ = 800.0;
    RECT rect_{0, 0, 0, 0};
    int savedProjection_ = -1;
};

}  // namespace kuvo::viewer
