#pragma once
// A textured scene around the camera and two fisheye hemispheres shot back to back from it with
// known lens values, plus the sphere image the stitch should give. The geometry follows the
// stitcher's own conventions: the second (reference) shot defines the world frame, the first is
// turned half a turn against it, then by its pan and its roll. The shots use the stitcher's lens
// family; the sphere and the equirectangular image of the scene are drawn straight from the
// layout every reader of sphere images uses, not through the stitcher's projections.
#include <cstdint>
#include <vector>

#include "StitchImage.h"
#include "runtime/SphereImage.h"

namespace scene {

struct Lens {
    double radius;    // 90-degree circle, pixels
    double centreX;   // pixels
    double centreY;   // pixels from the top row
    double roll;      // first shot, 1/1000 radian
    double pan;       // first shot, pixels of the 1200-wide panorama
    double coverage;  // degrees inside the image circle
    double gain;      // exposure factor of the first shot
};

// Colour of the scene in direction (longitude, latitude) in units of 600 per quarter turn.
void SceneColour(double u, double v, uint8_t out[3]);
// The two shots: first (rotated) and second (reference).
void RenderFisheye(const Lens& lens, int size, bool firstShot, kuvo::StitchImage& out);
// The colour of a direction of the joined sphere (runtime/SphereImage.h): its front axis looks
// where the reference shot sees 90 degrees to its right (scene longitude 1200).
void SceneAt(const kuvo::sphere::Direction& d, uint8_t out[3]);
// The sphere image of side W (W x 2W) straight from the scene, in the sphere image's layout.
void RenderSphere(int W, kuvo::StitchImage& out);
// The equirectangular image of the scene (width x width/2) in the same frame.
void RenderEquirect(int width, kuvo::StitchImage& out);
// PSNR over the pixels inside both discs, in dB.
double DiscPsnr(const kuvo::StitchImage& a, const kuvo::StitchImage& b, int margin);

}  // namespace scene
