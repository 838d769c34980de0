/*
 * Writes six cube faces as a QuickTime VR movie and reads such movies back, including cylindrical
 * ones, which are resampled to a cube. The written movie has a 'qtvr' track that refers to a
 * 'pano' track, which in turn refers to two image tracks: the full faces cut into tiles and a
 * small preview. Reading follows the same references from the first track, takes the view and
 * tiling from the panorama sample, and decodes the tiles straight into the callers' images. Writer
 * and reader share unwritten rules: tile order, the one-pixel overlap and the byte offsets of the
 * atoms. The three movie functions need the qt library to be started and fail otherwise.
 */
#include "PanoramaMovie.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kuvo {

using qt::AtomContainer;
using qt::Status;
using qt::Type;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Big-endian field writing for atom data.
struct Fields {
    std::vector<uint8_t> bytes;
    Fields& U16(uint16_t v) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
        return *this;
    }
    Fields& U32(uint32_t v) { return U16(uint16_t(v >> 16)).U16(uint16_t(v)); }
    // Copies the bits of the float unchanged and stores them high byte first: 1.0 becomes 3F 80 00
    // 00. GetF32 is the reverse.
    Fields& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Fields& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
};

// Each byte is widened to unsigned before shifting; a plain byte would be promoted to int, where a
// top bit shifted by 24 doesn't fit.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
float GetF32(const uint8_t* p) {
    uint32_t v = Get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Atoms that exist just to hold children, such as 'imgp', pass empty Fields and so get a null
// pointer with size 0. The new atom comes back through out when the caller wants to insert below
// it.
void Insert(AtomContainer& c, AtomContainer::Atom parent, uint32_t type, uint32_t id, const Fields& f,
            AtomContainer::Atom* out = nullptr) {
    c.InsertChild(parent, type, id, 0, uint32_t(f.bytes.size()), f.bytes.empty() ? nullptr : f.bytes.data(),
                  out);
}

// A record of 56 bytes in which only three values vary: the mode at offset 4, the quality at 16
// and directDraw at 20.
Fields ImagingPreference(uint32_t mode, uint32_t quality, uint32_t directDraw) {
    Fields f;
    f.U16(2).U16(0).U32(mode).U32(7).U32(2).U32(quality).U32(directDraw);
    for (int i = 0; i < 6; ++i) f.U32(0);
    f.U32(0).U32(0);
    return f;
}

// A face's pixels as a world, without copying.
Status WorldOver(kvIImage* image, std::unique_ptr<qt::PixelWorld>* world) {
    // The world uses the image's own memory, so the image must outlive it and its pixels must not
    // move meanwhile. What is drawn into the world lands directly in the image.
    int32_t w = 0, h = 0, rowBytes = 0, bpp = 0;
    uint8_t* bits = nullptr;
    uint8_t topDown = 0;
    if (!image || Failed(image->GetWidth(&w)) || Failed(image->GetHeight(&h)) ||
        Failed(image->GetRowBytes(&rowBytes)) || Failed(image->GetBytesPerPixel(&bpp)) ||
        Failed(image->GetBits(&bits)) || Failed(image->IsTopDown(&topDown)))
        return qt::kParamErr;
    // Other layouts are refused rather than converted, because the world is declared as four-byte
    // BGRA with its first row at the top.
    if (bpp != 4 || !topDown) return qt::kParamErr;
    return qt::PixelWorld::NewOver(qt::kPixelFormatBGRA, qt::Rect{0, 0, w, h}, bits, rowBytes, world);
}

// Adds a 'vide' track of the six faces, each cut into tiles that share one pixel with their
// neighbours; the track is disabled, since the panorama track shows it.
Status AddImageTrack(qt::Movie& movie, const std::vector<std::unique_ptr<qt::PixelWorld>>& faces,
                     int32_t across, int32_t down, uint32_t codec, int32_t quality, int32_t duration,
                     qt::Track** out) {
    const int32_t w = faces[0]->Width(), h = faces[0]->Height();
    // Neighbouring tiles overlap by one pixel, so a face of across tiles measures across * (fw -
    // 1) + 1, and adding across - 1 must give a multiple of across. A face 1023 wide in two tiles
    // gives fw = 1024 / 2 = 512, with tiles at 0 to 512 and 511 to 1023. A width of 1024 would be
    // refused.
    if (across < 1 || down < 1 || (w + across - 1) % across || (h + down - 1) % down) return qt::kParamErr;
    const int32_t fw = (w + across - 1) / across, fh = (h + down - 1) / down;
    for (const auto& f : faces)
        if (f->Width() != w || f->Height() != h) return qt::kParamErr;
    qt::Track* track = nullptr;
    qt::Media* media = nullptr;
    // Track sizes are 16.16 fixed point, hence the shift; readers get the tile size back with >>
    // 16.
    Status s = movie.NewTrack(fw << 16, fh << 16, 0, &track);
    if (s == qt::kNoErr) s = track->NewMedia(Type("vide"), kTimeScale, &media);
    if (s != qt::kNoErr) return s;
    // The duration is shared out evenly in whole units: 7200 over 6 faces of 2 by 2 tiles gives
    // 300 each. A remainder is dropped.
    const uint32_t each = uint32_t(duration / (6 * across * down));
    s = media->BeginEdits();
    // Samples are stored face by face, then row by row, then left to right. The 'cufa' entries and
    // ReadCubicPanoramaMovie count in the same order, so all three must change together.
    for (size_t face = 0; face < 6 && s == qt::kNoErr; ++face) {
        for (int32_t r = 0; r < down && s == qt::kNoErr; ++r) {
            for (int32_t c = 0; c < across && s == qt::kNoErr; ++c) {
                qt::Rect tile{c * (fw - 1), r * (fh - 1), c * (fw - 1) + fw, r * (fh - 1) + fh};
                qt::SampleDescription description;
                std::vector<uint8_t> data;
                s = qt::CompressImage(*faces[face], tile, quality, codec, 24, &description, &data);
                qt::ImageDescription info;
                if (s == qt::kNoErr) s = qt::ParseImageDescription(description, &info);
                // The length to store is the one named in the description; it must not reach past
                // the buffer that was returned.
                if (s == qt::kNoErr && info.dataSize > data.size()) s = qt::kCodecErr;
                if (s == qt::kNoErr) s = media->AddSample(data.data(), info.dataSize, each, description);
            }
        }
    }
    if (s != qt::kNoErr) return s;
    s = media->EndEdits();
    // The media duration is known only once the edits have ended, so the insert comes last. The
    // rate 0x10000 is 1.0 in 16.16 fixed point.
    if (s == qt::kNoErr) s = track->InsertMedia(0, 0, media->GetDuration(), 0x10000);
    track->SetEnabled(false);
    *out = track;
    return s;
}

// Stores data as one sample that fills the whole duration. The track must already have its media,
// which the caller creates with NewMedia.
Status AddSingleSample(qt::Track* track, const std::vector<uint8_t>& data,
                       const qt::SampleDescription& description, int32_t duration) {
    qt::Media* media = track->GetMedia();
    Status s = media->BeginEdits();
    if (s == qt::kNoErr)
        s = media->AddSample(data.data(), uint32_t(data.size()), uint32_t(duration), description);
    if (s == qt::kNoErr) s = media->EndEdits();
    if (s == qt::kNoErr) s = track->InsertMedia(0, 0, media->GetDuration(), 0x10000);
    return s;
}

// The panorama sample of a movie: from the first track of media type 'pano'.
Status ReadPanoramaSample(const qt::Movie& movie, AtomContainer* container) {
    qt::Track* track = movie.GetIndTrackOfMediaType(1, Type("pano"));
    if (!track) return qt::kInvalidTrackErr;
    qt::Media* media = track->GetMedia();
    std::vector<uint8_t> data;
    Status s = media->GetSample(media->FirstInterestingTime(), &data, nullptr, nullptr);
    if (s != qt::kNoErr) return s;
    return AtomContainer::FromBytes(data.data(), data.size(), container);
}

// The image track reached from the movie's first track through its 'pano' reference.
qt::Track* ImageTrack(const qt::Movie& movie, int32_t index) {
    // Track and reference indices count from 1. Any broken link, or a target that isn't a 'vide'
    // track, gives null, so callers need a single check. Index 1 is the full image in the movies
    // written here.
    qt::Track* first = movie.GetIndTrack(1);
    qt::Track* pano = first ? first->GetReference(Type("pano"), 1) : nullptr;
    qt::Track* image = pano ? pano->GetReference(Type("imgt"), index) : nullptr;
    if (!image || !image->GetMedia() || image->GetMedia()->GetType() != Type("vide")) return nullptr;
    return image;
}

// The track's frame size, when its samples may be drawn into images of it.
bool FrameSize(const qt::Track& track, int32_t* w, int32_t* h) {
    *w = track.GetWidth() >> 16;
    *h = track.GetHeight() >> 16;
    // The product is formed in 64 bits, so that two large sides can't overflow before the pixel
    // limit is tested.
    return *w > 0 && *h > 0 && *w <= qt::kMaxImageSide && *h <= qt::kMaxImageSide &&
           int64_t(*w) * *h <= qt::kMaxImagePixels;
}

// Decodes the index-th sample of the media into the world at (x, y); the sample must be an
// image of exactly the frame size.
Status DrawFrame(const qt::Media& media, size_t index, int32_t fw, int32_t fh, qt::PixelWorld& world,
                 int32_t x, int32_t y) {
    std::vector<uint8_t> data;
    qt::SampleDescription description;
    Status s = media.GetSampleByIndex(index, &data, &description, nullptr);
    if (s != qt::kNoErr) return s;
    qt::ImageDescription info;
    s = qt::ParseImageDescription(description, &info);
    if (s != qt::kNoErr) return s;
    // Callers place tiles at multiples of the track's frame size and check their totals against
    // it. A sample of another size would leave gaps or cover its neighbours.
    if (info.width != fw || info.height != fh) return qt::kBadImageDescErr;
    qt::Matrix m;
    m.tx = x;
    m.ty = y;
    return qt::DecompressImage(data.data(), data.size(), description, world, &m, 1023);
}

// A cylindrical panorama: its image (frames row by row, stored turned a quarter to the left
// unless the horizontal flag is set) wrapped around the viewer, the horizon in its middle row,
// its columns running from the maximum pan at the left edge to the minimum at the right. The
// cube's faces look at pan 0, -90, 180 and 90, up and down; what the cylinder does not cover
// stays black.
bool ReadCylinder(const qt::Movie& movie, const uint8_t pdat[84], kvIImage* const faces[6],
                  PanoramaView* view) {
    // Same order as the nine floats in the atom, which start at byte 12 of 'pdat'. The view is
    // filled before the image is examined, so it may have changed even when the result is false.
    float* out[9] = {&view->minPan,  &view->maxPan,         &view->minTilt,
                     &view->maxTilt, &view->minFieldOfView, &view->maxFieldOfView,
                     &view->pan,     &view->tilt,           &view->fieldOfView};
    for (int i = 0; i < 9; ++i) *out[i] = GetF32(pdat + 12 + 4 * i);
    qt::Track* image = ImageTrack(movie, 1);
    int32_t fw = 0, fh = 0;
    if (!image || !FrameSize(*image, &fw, &fh)) return false;
    const int32_t across = Get16(pdat + 56), down = Get16(pdat + 58);
    const bool horizontal = (Get32(pdat + 72) & 1) != 0;
    if (across < 1 || down < 1 || across > 256 || down > 256) return false;
    // Computed in 64 bits and checked before the cast to 32-bit sides and the allocation, because
    // both factors come from the file.
    const int64_t sw = int64_t(across) * fw, sh = int64_t(down) * fh;
    if (sw > qt::kMaxImageSide || sh > qt::kMaxImageSide || sw * sh > qt::kMaxImagePixels) return false;
    const qt::Media& media = *image->GetMedia();
    if (media.GetSampleCount() < size_t(across) * size_t(down)) return false;
    std::unique_ptr<qt::PixelWorld> stored;
    if (qt::PixelWorld::New(32, qt::Rect{0, 0, int32_t(sw), int32_t(sh)}, 8, &stored) != qt::kNoErr)
        return false;
    // Cylinder frames lie edge to edge, so they step by the full frame size, unlike cube tiles
    // with their shared pixel.
    size_t index = 0;
    for (int32_t r = 0; r < down; ++r)
        for (int32_t c = 0; c < across; ++c)
            if (DrawFrame(media, index++, fw, fh, *stored, c * fw, r * fh) != qt::kNoErr) return false;

    // The panorama's own width and height, and its pixel (x, y) in the stored image.
    const int32_t W = int32_t(horizontal ? sw : sh), H = int32_t(horizontal ? sh : sw);
    // In the turned layout a panorama column is a stored row, counted from the bottom. With W = 4,
    // column 0 is stored row 3 and column 3 is stored row 0, while y becomes the stored column.
    auto pixel = [&](int32_t x, int32_t y, uint8_t p[4]) {
        if (horizontal)
            stored->GetPixel(x, y, p);
        else
            stored->GetPixel(y, W - 1 - x, p);
    };
    // A range that is not positive passes through 360: maximum 30 and minimum 330 give -300 + 360
    // = 60 degrees. Equal limits give 360 and count as a full turn, as does a value that isn't a
    // number, which is why the tests are written with a negation.
    double range = double(view->maxPan) - view->minPan;
    if (!(range > 0)) range += 360;
    const bool full = !(range > 0 && range < 360);
    if (full) range = 360;
    // Pixels per radian. Using the same scale vertically keeps the proportions of the picture.
    const double radius = W / (range * kPi / 180);
    // In the middle of a face one pixel spans 2 / F radians and on a full cylinder 2 * pi / W, so
    // F = W / pi keeps the detail there. A width of 2048 gives 652; the result is held between 8
    // and 4096.
    const int32_t F = int32_t(std::min(4096.0, std::max(8.0, std::round(W / kPi))));

    for (int f = 0; f < 6; ++f) {
        if (!faces[f] || Failed(faces[f]->Create(F, F, Type("ARGB"), nullptr, true))) return false;
        std::unique_ptr<qt::PixelWorld> world;
        if (WorldOver(faces[f], &world) != qt::kNoErr) return false;
        for (int32_t j = 0; j < F; ++j) {
            for (int32_t i = 0; i < F; ++i) {
                // Samples at pixel centres, from just above -1 to just below 1: with F = 8 the
                // first is -0.875 and the last 0.875.
                const double u = 2 * (i + 0.5) / F - 1, v = 2 * (j + 0.5) / F - 1;
                // Right, up and forward of the direction through this face pixel.
                double d[3];
                // Adjoining faces agree on their common edge: the front at u = 1 and the right
                // face at u = -1 both give (1, -v, 1). The top face has the front side at its
                // lower edge, the bottom face at its upper edge.
                switch (f) {
                    case 0:
                        d[0] = u, d[1] = -v, d[2] = 1;
                        break;
                    case 1:
                        d[0] = 1, d[1] = -v, d[2] = -u;
                        break;
                    case 2:
                        d[0] = -u, d[1] = -v, d[2] = -1;
                        break;
                    case 3:
                        d[0] = -1, d[1] = -v, d[2] = u;
                        break;
                    case 4:
                        d[0] = u, d[1] = 1, d[2] = v;
                        break;
                    default:
                        d[0] = u, d[1] = -1, d[2] = -v;
                        break;
                }
                uint8_t colour[4] = {0, 0, 0, 0xFF};
                // Horizontal length of the direction. It is 0 straight up or down, where the pan
                // has no meaning and the height would be infinite; the 1e-9 tests cover that case.
                const double flat = std::hypot(d[0], d[2]);
                const double pan = std::atan2(-d[0], d[2]) * 180 / kPi;
                // Degrees to the right of the left edge. The inner fmod can be negative, so 360 is
                // added and the remainder taken again. With a maximum pan of 360, pan -90 gives
                // 450 and so 90; at W = 2048 over a full turn that is x = 512 - 0.5 = 511.5.
                const double along = std::fmod(std::fmod(view->maxPan - pan, 360.0) + 360.0, 360.0);
                const double x = along / range * W - 0.5,
                             y = H * 0.5 - d[1] / std::max(flat, 1e-9) * radius - 0.5;
                // Directions beyond the pan range or above or below the image keep the black set
                // above. Half a pixel of margin is allowed because x and y refer to pixel centres.
                if (flat > 1e-9 && along <= range && y > -0.5 && y < H - 0.5) {
                    const int32_t x0 = int32_t(std::floor(x)), y0 = std::max(0, int32_t(std::floor(y)));
                    const int32_t y1 = std::min(H - 1, y0 + 1);
                    const double fx = x - x0, fy = std::min(1.0, std::max(0.0, y - y0));
                    // On a full turn the column left of 0 is the last one, so the seam blends
                    // smoothly. On a part turn the edge column is repeated instead.
                    auto column = [&](int32_t cx) {
                        return full ? ((cx % W) + W) % W : std::min(W - 1, std::max(0, cx));
                    };
                    uint8_t a[4], b[4], c[4], e[4];
                    pixel(column(x0), y0, a);
                    pixel(column(x0 + 1), y0, b);
                    pixel(column(x0), y1, c);
                    pixel(column(x0 + 1), y1, e);
                    // Mixes the four neighbours by distance, and 0.5 rounds to nearest. Just three
                    // channels are mixed; alpha stays 0xFF.
                    for (int k = 0; k < 3; ++k)
                        colour[k] = uint8_t((a[k] * (1 - fx) + b[k] * fx) * (1 - fy) +
                                            (c[k] * (1 - fx) + e[k] * fx) * fy + 0.5);
                }
                world->SetPixel(i, j, colour);
            }
        }
    }
    return true;
}

}  // namespace

// Fills in the view limits left unset and makes them consistent. Equal limits mean unset for pan
// and tilt, and zero or less means unset for the fields of view. The maximum is settled first,
// since the other two angles are clamped to it.
void LimitPanoramaView(CubicMovieParams& p, int32_t frameHeight) {
    PanoramaView& v = p.view;
    if (v.maxPan == v.minPan) {
        v.minPan = 0;
        v.maxPan = 360;
        p.fullPan = true;
    }
    if (v.maxTilt == v.minTilt) {
        v.minTilt = -90;
        v.maxTilt = 90;
    }
    // The field of view can't exceed the tilt range, itself capped at 170.1 degrees, because a
    // flat picture stretches without bound towards 180. The default tilt of -90 to 90 therefore
    // gives 170.1, and an unset maximum becomes 120.
    float tiltRange = std::min(v.maxTilt - v.minTilt, 170.1f);
    if (v.maxFieldOfView > 0)
        v.maxFieldOfView = std::min(v.maxFieldOfView, tiltRange);
    else
        v.maxFieldOfView = std::min(tiltRange, 120.0f);
    // Half the face height in pixels is also the distance from the cube's centre to the face. With
    // one tile of 513 rows and a window of 321, a = 256 and half = 160, so the default angle is 2
    // * atan(160 / 256), about 64 degrees, showing the face at its own scale. The minimum doubles
    // that distance, about 34.7 degrees, for twofold magnification.
    double a = (double(p.tilesDown) * frameHeight - 1) * 0.5;
    double half = (p.windowHeight - 1) * 0.5;
    if (v.minFieldOfView <= 0) v.minFieldOfView = float(2 * std::atan(half / (2 * a)) * 180 / kPi);
    v.minFieldOfView = std::min(v.minFieldOfView, v.maxFieldOfView);
    if (v.fieldOfView <= 0) v.fieldOfView = float(2 * std::atan(half / a) * 180 / kPi);
    // The minimum was lowered to the maximum if need be, so the two clamps can't contradict each
    // other.
    v.fieldOfView = std::max(std::min(v.fieldOfView, v.maxFieldOfView), v.minFieldOfView);
}

// Describes the VR world with a single node of type 'pano'. The caller must add its bytes to the
// sample description of the 'qtvr' track, not to a sample. The two 'impn' atoms carry separate
// qualities for the still and the moving picture.
std::vector<uint8_t> VRWorldContainer(const CubicMovieParams& params) {
    AtomContainer c;
    Insert(c, AtomContainer::kRoot, Type("vrsc"), 1,
           Fields().U16(2).U16(0).U32(0).U32(1).U32(0).U32(0).U32(0));
    AtomContainer::Atom imgp = 0, vrnp = 0, vrni = 0;
    Insert(c, AtomContainer::kRoot, Type("imgp"), 1, Fields(), &imgp);
    Insert(c, imgp, Type("impn"), 0, ImagingPreference(2, uint32_t(params.staticQuality), 1));
    Insert(c, imgp, Type("impn"), 0, ImagingPreference(1, uint32_t(params.motionQuality), 0));
    Insert(c, AtomContainer::kRoot, Type("vrnp"), 1, Fields(), &vrnp);
    Insert(c, vrnp, Type("vrni"), 1, Fields(), &vrni);
    Insert(c, vrni, Type("nloc"), 1, Fields().U16(2).U16(0).U32(Type("pano")).U32(0).U32(0).U32(0).U32(0));
    return c.Bytes();
}

// The node type here must agree with the one VRWorldContainer gives for the node. These bytes
// become the sample of the 'qtvr' track.
std::vector<uint8_t> NodeInfoContainer() {
    AtomContainer c;
    Insert(c, AtomContainer::kRoot, Type("ndhd"), 1,
           Fields().U16(2).U16(0).U32(Type("pano")).U32(1).U32(0).U32(0).U32(0).U32(0));
    return c.Bytes();
}

std::vector<uint8_t> PanoramaSampleContainer(const CubicMovieParams& p, int32_t frameWidth,
                                             int32_t frameHeight, int32_t imageTrackIndex,
                                             int32_t reducedTrackIndex) {
    const PanoramaView& v = p.view;
    // The frame count across covers the four side faces together, so 2 tiles per face are written
    // as 8. ReadCubicPanoramaMovie divides by four again.
    const uint16_t across = uint16_t(4 * p.tilesAcross), down = uint16_t(p.tilesDown);
    AtomContainer c;
    Fields pdat;
    // The fields add up to 84 bytes, and both readers take them by offset: floats from 12, frame
    // counts at 56 and 58, flags at 72 and the kind at 76. Inserting a field would shift them.
    pdat.U16(2).U16(0).U32(uint32_t(imageTrackIndex)).U32(0);
    // This atom gets limits cut down to 45 degrees of tilt and 90 of field of view. The full
    // values go into 'cuvw' below, and the cube reader takes them from there.
    pdat.F32(v.minPan).F32(v.maxPan).F32(std::max(v.minTilt, -45.0f)).F32(std::min(v.maxTilt, 45.0f));
    pdat.F32(v.minFieldOfView).F32(std::min(v.maxFieldOfView, 90.0f));
    pdat.F32(v.pan).F32(v.tilt).F32(v.fieldOfView);
    pdat.U32(uint32_t(4 * frameWidth * p.tilesAcross)).U32(uint32_t(frameHeight * p.tilesDown));
    pdat.U16(across).U16(down).U32(0).U32(0).U16(across).U16(down);
    pdat.U32(1).U32(Type("cube")).U32(0);
    Insert(c, AtomContainer::kRoot, Type("pdat"), 1, pdat);
    // One entry of ten bytes: the reference type, two flag bytes and the reference index.
    // ReadPanoramaPreview steps by ten and matches the flag bytes 80 00 to find the small track.
    if (reducedTrackIndex > 0)
        Insert(c, AtomContainer::kRoot, Type("tref"), 1,
               Fields().U32(Type("imgt")).U8(0x80).U8(0x00).U32(uint32_t(reducedTrackIndex)));
    Insert(c, AtomContainer::kRoot, Type("cuvw"), 1,
           Fields()
               .F32(v.minPan)
               .F32(v.maxPan)
               .F32(v.minTilt)
               .F32(v.maxTilt)
               .F32(v.minFieldOfView)
               .F32(v.maxFieldOfView)
               .F32(v.pan)
               .F32(v.tilt)
               .F32(v.fieldOfView));

    // Each face's orientation as a rotation (axis, degrees) from the front face.
    static const float kFaces[6][4] = {{0, 1, 0, 0},    {0, 1, 0, -90}, {0, 1, 0, -180},
                                       {0, 1, 0, -270}, {1, 0, 0, 90},  {1, 0, 0, -90}};
    // A quaternion of length s scales by s squared when it rotates, so the factor here amounts to
    // tilesDown.
    const double s = std::sqrt(double(p.tilesDown));
    // Clears rounding noise: the cosine of 90 degrees comes out near 6e-17, and the back face
    // should store a plain 0.
    auto tiny = [](double x) { return std::fabs(x) < 1e-8 ? 0.0 : x; };
    Fields cufa;
    for (const auto& face : kFaces) {
        // A rotation quaternion uses half the angle. For the right face, -90 degrees gives h = -45
        // degrees and, before scaling, the values (0.7071, 0, -0.7071, 0).
        double h = face[3] * kPi / 180 / 2;
        double len =
            std::sqrt(double(face[0]) * face[0] + double(face[1]) * face[1] + double(face[2]) * face[2]);
        double n[3] = {0, 0, 0};
        if (len > 0)
            for (int i = 0; i < 3; ++i) n[i] = face[i] / len;
        double cs = tiny(std::cos(h)), sn = tiny(std::sin(h));
        for (int32_t row = 0; row < p.tilesDown; ++row) {
            for (int32_t col = 0; col < p.tilesAcross; ++col) {
                cufa.F32(float(s * cs))
                    .F32(float(s * sn * n[0]))
                    .F32(float(s * sn * n[1]))
                    .F32(float(s * sn * n[2]));
                // Centre of the tile on the face, in units of half a tile height. Two by two tiles
                // give -1 and 1 across and 1 and -1 down; a single tile gives 0 and 0.
                cufa.F32(float(double(2 * col - p.tilesAcross + 1) * p.tilesDown / p.tilesAcross));
                cufa.F32(float(p.tilesDown - 2 * row - 1));
                cufa.F32(1.0f).F32(0.0f);
            }
        }
    }
    Insert(c, AtomContainer::kRoot, Type("cufa"), 1, cufa);
    return c.Bytes();
}

bool WriteCubicPanoramaMovie(const std::string& path, kvIImage* const faces[6], const CubicMovieParams& input,
                             qt::Status* status) {
    Status dummy = 0;
    // s refers to the caller's status when there is one, so each assignment below is reported at
    // once and an early return needs no further copying.
    Status& s = status ? *status : dummy;
    s = qt::kNotStartedErr;
    if (!qt::IsStarted()) return false;
    CubicMovieParams params = input;
    if (params.duration < 1) params.duration = 7200;

    qt::FileSpec destination, temp;
    s = qt::PathToFileSpec(path, &destination);
    if (s != qt::kNoErr) return false;
    // The path is cut so that, with the four added characters, the temporary name stays within
    // kMaxFileNameLength.
    std::string tempName = path.substr(0, qt::kMaxFileNameLength - 4) + ".MV~";
    s = qt::PathToFileSpec(tempName, &temp);
    if (s != qt::kNoErr) return false;

    // The faces as worlds over their own pixels, and their reduced copies.
    std::vector<std::unique_ptr<qt::PixelWorld>> worlds(6), reduced(6);
    // Done before the temporary movie is created, so a face that is missing or in the wrong layout
    // ends the call without leaving a file behind.
    for (size_t i = 0; i < 6; ++i) {
        s = WorldOver(faces[i], &worlds[i]);
        if (s == qt::kNoErr)
            s = qt::PixelWorld::New(32, qt::Rect{0, 0, kReducedFaceSize, kReducedFaceSize}, 8, &reduced[i]);
        if (s == qt::kNoErr)
            s = qt::CopyScaled(*worlds[i], worlds[i]->GetBounds(), *reduced[i], reduced[i]->GetBounds());
        if (s != qt::kNoErr) return false;
    }

    std::unique_ptr<qt::Movie> movie;
    s = qt::Movie::CreateMovieFile(temp, Type("TVOD"), -2, 0x90000000, &movie);
    if (s != qt::kNoErr) return false;
    // Runs on every return from here on, after success too. The movie is closed and released
    // before its file is deleted. Being declared after movie and temp, the object is destroyed
    // while both still exist.
    struct Cleanup {
        std::unique_ptr<qt::Movie>& movie;
        qt::FileSpec& temp;
        ~Cleanup() {
            movie->CloseFile();
            movie.reset();
            qt::DeleteFileSpec(temp);
        }
    } cleanup{movie, temp};

    qt::Track *vr = nullptr, *pano = nullptr, *small = nullptr, *image = nullptr;
    qt::Media* media = nullptr;
    s = movie->SetTimeScale(kTimeScale);
    // The 'qtvr' track must be created first, because ImageTrack starts from the movie's first
    // track.
    if (s == qt::kNoErr) s = movie->NewTrack(480 << 16, 320 << 16, 0x100, &vr);
    if (s == qt::kNoErr) s = vr->NewMedia(Type("qtvr"), kTimeScale, &media);
    if (s == qt::kNoErr) s = movie->NewTrack(480 << 16, 320 << 16, 0, &pano);
    if (s == qt::kNoErr) s = pano->NewMedia(Type("pano"), kTimeScale, &media);
    if (s == qt::kNoErr)
        s = AddImageTrack(*movie, reduced, 1, 1, params.previewCodec, params.previewQuality, params.duration,
                          &small);
    if (s == qt::kNoErr)
        s = AddImageTrack(*movie, worlds, params.tilesAcross, params.tilesDown, params.codec, params.quality,
                          params.duration, &image);
    int32_t panoIndex = 0, imageIndex = 0, reducedIndex = 0;
    if (s == qt::kNoErr) s = vr->AddReference(pano, Type("pano"), &panoIndex);
    // The full image is referenced before the reduced one although its track was made later:
    // readers ask for 'imgt' reference 1 to get the full faces. The indices returned here are what
    // the panorama sample stores.
    if (s == qt::kNoErr) s = pano->AddReference(image, Type("imgt"), &imageIndex);
    if (s == qt::kNoErr) s = pano->AddReference(small, Type("imgt"), &reducedIndex);
    if (s != qt::kNoErr) return false;

    const int32_t frameWidth = image->GetWidth() >> 16, frameHeight = image->GetHeight() >> 16;
    // Needs the tile height, known only once the image track exists, and must come before
    // PanoramaSampleContainer, which stores the completed view.
    LimitPanoramaView(params, frameHeight);

    std::vector<uint8_t> world = VRWorldContainer(params);
    Fields header;
    // The description begins with a 16-byte header whose first field is the total length, the
    // appended world container included.
    header.U32(uint32_t(16 + world.size())).U32(Type("qtvr")).U16(0).U16(0).U16(0).U16(0);
    qt::SampleDescription vrDescription = header.bytes;
    vrDescription.insert(vrDescription.end(), world.begin(), world.end());
    s = AddSingleSample(vr, NodeInfoContainer(), vrDescription, params.duration);
    // For the panorama track the container is the sample itself, and its description is just 16
    // zero bytes.
    if (s == qt::kNoErr)
        s = AddSingleSample(
            pano, PanoramaSampleContainer(params, frameWidth, frameHeight, imageIndex, reducedIndex),
            qt::SampleDescription(16, 0), params.duration);
    if (s == qt::kNoErr) s = movie->AddUserData(Type("ctyp"), "qtvr", 4);
    if (s != qt::kNoErr) return false;

    // Flattening; a failed first try (or a file left closed) is tried once more on a clean
    // destination.
    std::unique_ptr<qt::Movie> flat;
    s = movie->Flatten(0x49, destination, Type("TVOD"), -1, 0x90000000, &flat);
    if (!flat || qt::LastMovieError() == qt::kFileNotOpenErr) {
        qt::DeleteFileSpec(destination);
        s = movie->Flatten(0x49, destination, Type("TVOD"), -1, 0x90000000, &flat);
    }
    // Releases the flattened movie before the cleanup removes the temporary one it was made from.
    flat.reset();
    return s == qt::kNoErr;
}

// Returns false on the first problem. By then the view and some of the faces may already have been
// changed, so callers should use them only after true.
bool ReadCubicPanoramaMovie(const std::string& path, kvIImage* const faces[6], PanoramaView* view) {
    if (!qt::IsStarted() || !view) return false;
    qt::FileSpec spec;
    std::unique_ptr<qt::Movie> movie;
    if (qt::PathToFileSpec(path, &spec) != qt::kNoErr ||
        qt::Movie::OpenMovieFile(spec, 1, &movie) != qt::kNoErr)
        return false;

    AtomContainer sample;
    if (ReadPanoramaSample(*movie, &sample) != qt::kNoErr) return false;
    // Without a 'pdat' atom each face is taken as a single tile.
    int32_t across = 1, down = 1;
    AtomContainer::Atom pdat = sample.FindChild(AtomContainer::kRoot, Type("pdat"), 1);
    if (pdat != AtomContainer::kNoAtom) {
        uint8_t d[84];
        if (sample.CopyData(pdat, 0, sizeof d, d) != qt::kNoErr) return false;
        const uint32_t kind = Get32(d + 76);
        // A kind of 0 is treated as a cylinder as well. Cylinders take their view from 'pdat'
        // itself, so they leave here before 'cuvw' is required.
        if (kind == Type("cyli") || kind == 0) return ReadCylinder(*movie, d, faces, view);
        if (kind != Type("cube")) return false;
        const uint16_t framesAcross = Get16(d + 56), framesDown = Get16(d + 58);
        // The count must divide evenly among the four sides. The limits allow at most 16 by 16
        // tiles per face, which keeps the products below small.
        if (framesAcross % 4 || framesAcross == 0 || framesDown == 0 || framesAcross > 64 || framesDown > 16)
            return false;
        across = framesAcross / 4;
        down = framesDown;
    }
    AtomContainer::Atom cuvw = sample.FindChild(AtomContainer::kRoot, Type("cuvw"), 1);
    uint8_t v[36];
    if (cuvw == AtomContainer::kNoAtom || sample.CopyData(cuvw, 0, sizeof v, v) != qt::kNoErr) return false;
    float* out[9] = {&view->minPan,  &view->maxPan,         &view->minTilt,
                     &view->maxTilt, &view->minFieldOfView, &view->maxFieldOfView,
                     &view->pan,     &view->tilt,           &view->fieldOfView};
    for (int i = 0; i < 9; ++i) *out[i] = GetF32(v + 4 * i);

    qt::Track* image = ImageTrack(*movie, 1);
    int32_t fw = 0, fh = 0;
    if (!image || !FrameSize(*image, &fw, &fh)) return false;
    const qt::Media& media = *image->GetMedia();
    // The inverse of the tiling in AddImageTrack: two tiles of 512 give 2 * 511 + 1 = 1023 pixels.
    const int64_t faceW = int64_t(across) * (fw - 1) + 1, faceH = int64_t(down) * (fh - 1) + 1;
    if (faceW > qt::kMaxImageSide || faceH > qt::kMaxImageSide || faceW * faceH > qt::kMaxImagePixels)
        return false;
    if (media.GetSampleCount() < size_t(6 * across * down)) return false;
    size_t index = 0;
    for (size_t f = 0; f < 6; ++f) {
        if (!faces[f] || Failed(faces[f]->Create(int32_t(faceW), int32_t(faceH), kFormatARGB, nullptr, true)))
            return false;
        std::unique_ptr<qt::PixelWorld> world;
        if (WorldOver(faces[f], &world) != qt::kNoErr) return false;
        // Tiles are decoded in stored order and start fw - 1 and fh - 1 apart, so a later tile
        // overwrites the pixel row or column it shares with an earlier one.
        for (int32_t r = 0; r < down; ++r)
            for (int32_t c = 0; c < across; ++c)
                if (DrawFrame(media, index++, fw, fh, *world, c * (fw - 1), r * (fh - 1)) != qt::kNoErr)
                    return false;
    }
    return true;
}

bool ReadPanoramaPreview(const std::string& path, kvIImage* preview) {
    if (!qt::IsStarted() || !preview) return false;
    qt::FileSpec spec;
    std::unique_ptr<qt::Movie> movie;
    if (qt::PathToFileSpec(path, &spec) != qt::kNoErr ||
        qt::Movie::OpenMovieFile(spec, 1, &movie) != qt::kNoErr)
        return false;
    AtomContainer sample;
    if (ReadPanoramaSample(*movie, &sample) != qt::kNoErr) return false;
    // The reduced track: the first reference entry of half resolution.
    int32_t index = 1;
    AtomContainer::Atom tref = sample.FindChild(AtomContainer::kRoot, Type("tref"), 1);
    if (tref != AtomContainer::kNoAtom) {
        const uint8_t* d = nullptr;
        uint32_t size = 0;
        sample.GetData(tref, &d, &size);
        // Requires ten whole bytes per entry, so a cut entry at the end is ignored rather than
        // read past.
        for (uint32_t at = 0; at + 10 <= size; at += 10) {
            if (d[at + 4] == 0x80 && d[at + 5] == 0x00) {
                index = int32_t(Get32(d + at + 6));
                break;
            }
        }
    }
    qt::Track* image = ImageTrack(*movie, index);
    int32_t w = 0, h = 0;
    if (!image || !FrameSize(*image, &w, &h)) return false;
    // Each side is limited on its own and a smaller image isn't enlarged. The matrix below scales
    // the whole frame into the result.
    const int32_t pw = std::min(w, kMaxPreviewSize), ph = std::min(h, kMaxPreviewSize);
    if (Failed(preview->Create(pw, ph, kFormatARGB, nullptr, true))) return false;
    std::unique_ptr<qt::PixelWorld> world;
    if (WorldOver(preview, &world) != qt::kNoErr) return false;
    std::vector<uint8_t> data;
    qt::SampleDescription description;
    // Just the first sample is decoded. In movies written here the reduced track has one tile per
    // face, so this is the whole first face.
    if (image->GetMedia()->GetSampleByIndex(0, &data, &description, nullptr) != qt::kNoErr) return false;
    qt::Matrix m = qt::RectMatrix(qt::Rect{0, 0, w, h}, qt::Rect{0, 0, pw, ph});
    return qt::DecompressImage(data.data(), data.size(), description, *world, &m, 1023) == qt::kNoErr;
}

}  // namespace kuvo
