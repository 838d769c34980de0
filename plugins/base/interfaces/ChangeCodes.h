#pragma once
// What a bracketed change (kvIWorkspace::BeginChange and EndChange, kvISceneType::BeginChange
// and EndChange) touches; the host records undo commands by these codes. 'proj' and 'simg' are
// also the two display kinds: a scene's own image, or one of its source images.
#include <cstdint>

#include "object/Result.h"

namespace kuvo {

// A scene image by kind (id: the kind; 0 stands for the current kind).
constexpr uint32_t kChangeKindImage = FourCC("proj");
// The full image of a source slot (id: the slot index).
constexpr uint32_t kChangeSourceImage = FourCC("simg");
// A metadata property (id: its key).
constexpr uint32_t kChangeMetaData = FourCC("meta");
// A plug-in setting of the scene (id: the setting identifier).
constexpr uint32_t kChangeSetting = FourCC("parm");
// The displayed image while painting (sender null, id not used).
constexpr uint32_t kChangeDisplayed = FourCC("dest");

// The two display and filter target kinds.
constexpr uint32_t kTargetKindImage = kChangeKindImage;
constexpr uint32_t kTargetSourceImage = kChangeSourceImage;

}  // namespace kuvo
