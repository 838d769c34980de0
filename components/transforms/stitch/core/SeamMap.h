#pragma once
// The two-hemisphere map of the alignment's seam renders (the stitcher's own target lens, the
// library's trigonometry): the positions of ImageTrf_2HCFin's work images to the bit, for the
// searches that render the same seam for many lenses. Most of the map does not depend on the lens:
// a target pixel's direction on the sphere, its latitude terms and, for the second shot, all
// but the last scaling by the radius and centre. The map keeps those for the corners of the grid
// it renders on, and the rest for the last few pairs of offset and roll (the first shot's only
// lens values before the radius and centre), so that the candidates of a search that share them
// cost two multiply-adds a corner. Not for several threads at once: each search thread has its own.
#include <cstdint>
#include <vector>

#include "ImageTrf.h"

namespace kuvo {

class SeamMap : public ImageTrfFramework {
public:
    SeamMap();
    void Map(double x, double y, double& u, double& v) override;
    // As ImageTrf_2HCFin's: 1 the first shot (turned and offset by the lens), 0 the second.
    void SetHemisphere(uint8_t selector) { selector_ = selector; }
    // Disc radius, centre x, centre y of the target (at most three values are read).
    int32_t SetOutputGeometry(int count, const double* values);

private:
    // What the lens does not change at one target position.
    struct Direction {
        bool outside;
        double u, T, S;  // the sphere longitude before the offset, the latitude's tangent and secant
    };
    // What only the offset and roll change.
    struct Polar {
        double sine, cosDelta, sinDelta;
    };
    struct Turned {
        double offset = 0, roll = 0;
        bool used = false;
        std::vector<Polar> polar;
        std::vector<uint8_t> have;
    };
    static constexpr int kTurnedKept = 16;

    Direction DirectionOf(double x, double y) const;
    Polar PolarOf(const Direction& d, double offset, double roll) const;

    uint8_t selector_ = 1;
    double geometry_[3] = {4.0, 4.0, 4.0};
    double normaliser_;
    // What one shot's renders keep, for the grid of their last run (its target size, rectangle,
    // spacing and geometry): the two shots are rendered in turn.
    struct Kept {
        int width = -1, height = -1, spacing = 0;
        StitchRect rect;
        double geometry[3] = {0, 0, 0};
        int columns = 0, lines = 0;
        std::vector<Direction> directions;
        std::vector<uint8_t> haveDirection;
        Turned turned[kTurnedKept];
        int nextTurned = 0;
    } kept_[2];

    // The grid corner's index for (x, y) in what the shot keeps, or -1 for a position off the
    // grid (mapped afresh).
    int CornerIndex(Kept& kept, double x, double y);
};

}  // namespace kuvo
