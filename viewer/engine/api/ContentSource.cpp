/*
 * Adapts the content reader to the renderer: image queries go straight to the reader, while header
 * fields pass through a copy that Refresh fills and Store partly writes back.
 */
#include "api/ContentSource.h"

#include <algorithm>

namespace kuvo::viewer {

WarpPoint CContentSource::Image::GetOrigin() const {
    CPointD p;
    reader_.GetOrigin(p);
    return {p.x, p.y};
}

// A one-byte pixel can index at most 256 colours, so a reader count of 300 is given as 256.
const RGBQUAD* CContentSource::Image::PaletteEntries(int* count) const {
    if (reader_.IsEmpty() || reader_.GetBytesPerPixel() != 1 || !reader_.GetColours()) {
        *count = 0;
        return nullptr;
    }
    *count = std::clamp(reader_.GetColourCount(), 0, 256);
    return reader_.GetColours();
}

void CContentSource::Refresh() {
    const ContentHeader& h = reader_.GetContentHeader();
    header_.flatFlag = h.projection;
    header_.fieldAngle = h.verticalFov;
    header_.backHemisphere = h.stacked;
    header_.mirrorFlag = h.mirrored;
    std::copy(h.orientation, h.orientation + 3, header_.orientation);
    std::copy(h.startView, h.startView + 4, header_.defaultView);
    header_.maxZoom = h.zoomMax;
    header_.minZoom = h.zoomMin;
}

// Call Refresh after new content loads and before this, or the previous content's projection and
// view overwrite the new header's.
void CContentSource::Store() {
    ContentHeader& h = reader_.GetContentHeader();
    h.projection = header_.flatFlag;
    std::copy(header_.defaultView, header_.defaultView + 4, h.startView);
}

}  // namespace kuvo::viewer
