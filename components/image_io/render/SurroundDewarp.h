#pragma once
// The renderer of surround bubbles: a full-turn cylindrical strip drawn from the two stacked
// hemispheres.
#include "dewarp/Warp.h"

namespace kuvo {

class CSurroundDewarp : public virtual CBaseXForm, public virtual CBaseDewarp {
public:
    CSurroundDewarp() = default;
    int Render() override;

protected:
    void DrawSurround();
};

}  // namespace kuvo
