#pragma once
// The view record: the view of a scene or of a source image, and the data of the metadata
// properties 'invp' (initial view) and 'rfvp' (reference view). Angles are radians.
#include <cstdint>

namespace kuvo {

struct ViewRecord {
    float pan;
    float tilt;
    float rotation;
    float zoom;
    uint32_t extra;  // kept and handed back unchanged; 0 in views made from a source view
};
static_assert(sizeof(ViewRecord) == 20, "a view record is five 32-bit fields, also in property data");

// What the workspace gives every new scene, and a new scene object's own view.
inline constexpr ViewRecord kNewSceneView = {0.0f, 0.0f, 0.0f, 0.75f, 0};
inline constexpr ViewRecord kSceneObjectView = {0.0f, 0.0f, 0.0f, 1.0f, 0};

}  // namespace kuvo
