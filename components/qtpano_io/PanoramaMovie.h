#pragma once
// The QuickTime VR panorama movie: a VR track whose sample describes the node, a panorama track
// whose sample holds the panorama's image layout, view and cube faces, and the image tracks
// (the faces at full size and reduced to 120 by 120), all written and read through the movie
// services. Angles here are QuickTime's: degrees, pan and tilt turning the other way from the
// system's.
#include <cstdint>
#include <string>
#include <vector>

#include "quicktime/QuickTime.h"
#include "runtime/ImageInterface.h"

namespace kuvo {

// The nine view values in the order of the movie's 'cuvw' atom.
struct PanoramaView {
    float minPan = 0, maxPan = 360;
    float minTilt = -90, maxTilt = 90;
    float minFieldOfView = 5, maxFieldOfView = 120;
    float pan = 0, tilt = 0, fieldOfView = 72;
};

struct CubicMovieParams {
    int32_t tilesAcross = 1, tilesDown = 1;
    uint32_t codec = qt::kJpegCodec;
    int32_t quality = 512;
    uint32_t previewCodec = qt::kJpegCodec;
    int32_t previewQuality = 256;
    int32_t staticQuality = 512, motionQuality = 768;
    int32_t duration = 7200;
    bool fullPan = false;
    PanoramaView view;
    int32_t windowWidth = 480, windowHeight = 320;
};

constexpr uint32_t kTimeScale = 3600;
constexpr int32_t kReducedFaceSize = 120;
constexpr int32_t kMaxPreviewSize = 256;

// Settles the view against the image before it is written: full pan when the pan limits are
// equal, full tilt when the tilt limits are, fields of view within the tilt range.
void LimitPanoramaView(CubicMovieParams& params, int32_t frameHeight);

// The atom containers of the movie, as the writer stores them.
std::vector<uint8_t> VRWorldContainer(const CubicMovieParams& params);
std::vector<uint8_t> NodeInfoContainer();
std::vector<uint8_t> PanoramaSampleContainer(const CubicMovieParams& params, int32_t frameWidth,
                                             int32_t frameHeight, int32_t imageTrackIndex,
                                             int32_t reducedTrackIndex);

// Writes the movie of six faces (top-down 32-bit images, bytes blue, green, red, alpha) to the
// path; false when the services are not started or a step fails (its status through the
// out-parameter).
bool WriteCubicPanoramaMovie(const std::string& path, kvIImage* const faces[6],
                             const CubicMovieParams& params, qt::Status* status = nullptr);
// Reads the six faces into the given images (made 'ARGB', top-down) and the view. A
// cylindrical panorama is turned into the six faces of a cube.
bool ReadCubicPanoramaMovie(const std::string& path, kvIImage* const faces[6], PanoramaView* view);
// The preview of the movie: the first frame of its reduced image track (of the main one when it
// has none), at most 256 by 256.
bool ReadPanoramaPreview(const std::string& path, kvIImage* preview);

}  // namespace kuvo
