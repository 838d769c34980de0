#pragma once
// The surround mode: the whole horizon of a two-hemisphere content as one 360-degree cylindrical
// strip, one output column per direction, placed by the surround values of the warp (vertical
// field of view and horizontal offset, degrees) alone; the view's angles play no part.
#include "TileGrid.h"

namespace kuvo::viewer {

class CSurroundRenderer : public virtual CWarp {
public:
    // 0 drawn, 1 nothing drawn.
    int Render() override;
};

}  // namespace kuvo::viewer
