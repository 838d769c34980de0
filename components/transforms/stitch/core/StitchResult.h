#pragma once
// The alignment record handed out as the stitch transform's result parameter 'stnf' and taken
// back as the start of a later alignment. Its 664 bytes are stored in scene files, so the layout
// is exact. Two views share it: the two-hemisphere solver fills the lens fields and the seam
// score; the three-hemisphere side also uses the offsets, knot rows and correction tables.
#include <cstddef>
#include <cstdint>

namespace kuvo {

#pragma pack(push, 4)
struct StitchResult {
    double radius;         // pixels from the circle centre to the 90-degree circle
    double centreX;        // circle centre, pixels
    double centreY;        // circle centre, pixels from the top row
    double exponent;       // two hemispheres: k in thousandths (280.0); three: k itself (0.28)
    double rotation;       // two hemispheres: 1/1000 radian; three: radians
    double offset;         // two hemispheres: pixels of the 1200-wide joined panorama (360 degrees)
    double offset2;        // three hemispheres: offset of image 2
    double offset3;        // three hemispheres: offset of image 3
    int32_t score;         // two hemispheres: seam score; three: first-image index
    int32_t knots[4];      // three hemispheres: knot rows of the seam corrections
    uint8_t unused[4];     // never written
    double tables[6][12];  // three hemispheres: horizontal tables of seams 1-3, then vertical
};
#pragma pack(pop)

static_assert(sizeof(StitchResult) == 664, "stnf record is 664 bytes");
static_assert(offsetof(StitchResult, centreX) == 8);
static_assert(offsetof(StitchResult, centreY) == 16);
static_assert(offsetof(StitchResult, exponent) == 24);
static_assert(offsetof(StitchResult, rotation) == 32);
static_assert(offsetof(StitchResult, offset) == 40);
static_assert(offsetof(StitchResult, offset2) == 48);
static_assert(offsetof(StitchResult, offset3) == 56);
static_assert(offsetof(StitchResult, score) == 64);
static_assert(offsetof(StitchResult, knots) == 68);
static_assert(offsetof(StitchResult, unused) == 84);
static_assert(offsetof(StitchResult, tables) == 88);

// The two-hemisphere exponent: k = 0.28 in thousandths.
constexpr double kTwoHemisphereExponent = 280.0;

// The horizontal offset at offset 40 counts pixels of a 1200-pixel-wide panorama of the whole
// turn. The remappers work in other units; these convert at the one place they are handed over.
constexpr double kPanoramaWidth = 1200.0;
// ... to units of 600 per quarter turn (the joined sphere's longitude units).
inline double OffsetToSphereUnits(double offset) { return offset * (2400.0 / kPanoramaWidth); }
// ... to radians.
inline double OffsetToRadians(double offset) {
    return offset * 2.0 * 3.14159265358979323846 / kPanoramaWidth;
}

// The alignment methods of the parameter 'smth' (the solvers' modes).
enum StitchMethod : int32_t {
    kMethodFull = 0,           // find the circle (unless 'circ' gives it) and align in full
    kMethodRefine = 1,         // start from the 'stnf' record given
    kMethodRefineSecond = 2,   // the same refinement under its second number
    kMethodControlPoints = 4,  // fit the lens to control points (none can be given yet)
    kMethodCircleOnly = 8,     // find the circle only: the record holds it, taken to 90 degrees
};

// The circle setting 'circ': centre and radius of the image circle in pixels of the first image,
// y counted upward from the bottom row; r = 0 means the circle is to be searched for.
struct CircleSetting {
    int32_t x;
    int32_t y;
    int32_t r;
};
static_assert(sizeof(CircleSetting) == 12);

// The circle as the solvers take it: rows counted from the top.
struct CircleRecord {
    int32_t x;
    int32_t y;
    int32_t r;
};

}  // namespace kuvo
