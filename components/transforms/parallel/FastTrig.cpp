/*
 * Calls std::sin and std::cos out of line for SSE2 builds.
 */
#include "FastTrig.h"

namespace kuvo {

#if defined(__SSE2__)
void LibrarySinCos(float angle, float& sine, float& cosine) {
    sine = std::sin(angle);
    cosine = std::cos(angle);
}
#endif

}  // namespace kuvo
