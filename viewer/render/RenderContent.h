#pragma once
// What the viewer renderer reads of the loaded panorama: its image and focal value (the warp's
// source interface) and the header fields that decide projection, limits and the default view.
// The engine's content reader answers it through an adapter; MemoryContent serves callers that
// hold plain pixels (tests, benchmarks).
#include <cstdint>

#include "dewarp/DewarpImage.h"

namespace kuvo::viewer {

// The content header fields the renderer and the output view read or write.
struct RenderHeader {
    uint8_t flatFlag = 0;                 // 1 flat picture, 5 while the surround mode is on, else sphere
    uint16_t fieldAngle = 180;            // vertical field angle of the content, degrees
    uint8_t backHemisphere = 0;           // non-zero: the back hemisphere is the lower half of the image
    uint8_t mirrorFlag = 0;               // non-zero: the back side shows the front image again
    float orientation[3] = {0, 0, 0};     // lens pan, tilt, rotation, degrees
    float defaultView[4] = {0, 0, 0, 1};  // pan, tilt, rotation (degrees), zoom
    float maxZoom = 0.0f;                 // largest zoom the view allows, 0 for none
    float minZoom = 0.0f;                 // smallest zoom the view allows, 0 for none
};

class RenderContent : public DewarpSource {
public:
    virtual RenderHeader& Header() = 0;
    const RenderHeader& Header() const { return const_cast<RenderContent*>(this)->Header(); }

    // The source interface, from the header.
    WarpPoint Centre() const override;
    void Orientation(float* pan, float* tilt, float* rotation) const override;
    bool IsStacked() const override { return Header().backHemisphere != 0; }
    bool IsMirrored() const override { return Header().mirrorFlag != 0; }
    int Projection() const override { return Header().flatFlag; }

    bool IsImageEmpty() const { return !MainImage() || MainImage()->IsEmpty(); }
    // Address of the pixel at a point given relative to the image origin (halves away from zero);
    // with back set, a two-hemisphere content's lower square. Null outside the image.
    uint8_t* GetPixelAddress(double x, double y, int back) const;
};

// A content over an image held elsewhere (borrowed), its header kept here.
class MemoryContent : public RenderContent {
public:
    explicit MemoryContent(const DewarpImage* image = nullptr, double focal = 0.0)
        : image_(image), focal_(focal) {}
    void SetImage(const DewarpImage* image) { image_ = image; }
    void SetFocal(double focal) { focal_ = focal; }
    void SetTilesPending(int pending) { tilesPending_ = pending; }

    RenderHeader& Header() override { return header_; }
    const DewarpImage* MainImage() const override { return image_; }
    double GetRadius() const override { return focal_; }
    int HasTilesPending() const override { return tilesPending_; }
    void DecodeTileRegion(const RECT& first, const RECT& second) override {
        requests.push_back({first, second});
    }

    struct Request {
        RECT first, second;
    };
    std::vector<Request> requests;

private:
    const DewarpImage* image_;
    double focal_;
    int tilesPending_ = 0;
    RenderHeader header_;
};

}  // namespace kuvo::viewer
