#pragma once
// The hemisphere stitchers' two dialogs as their operations use them: the stitch dialog before a
// repeated stitch (called on the task thread; the dialog itself runs on the thread that owns the
// parent window, the user-interface thread) and the preferences over the library's defaults.
#include <windows.h>

#include <cstdint>

#include "base/PluginBase.h"
#include "base/interfaces/SceneTypeInterface.h"

namespace kuvo::stitcher {

// What both dialogs edit: the circle in source pixels, the lens coverage in degrees and the
// check box ("Color Balance", or "Limit result to 180°" for one hemisphere).
struct CircleSettings {
    int32_t x = 0, y = 0, r = 0;
    int32_t coverage = 185;
    uint8_t check = 1;
};

// The stitch dialog over the parent with the first count source photographs of the scene, one
// tab each: 0 after OK with the settings updated, 1 after any other end (nothing changed).
kvResult AskCircle(kvISceneType* scene, HWND parent, uint32_t count, CircleSettings* settings);
// The preferences dialog: 0 after OK with the settings updated, 1 otherwise.
kvResult AskPreferences(HWND parent, CircleSettings* settings);

// Configure of the two- and three-hemisphere stitchers: a scene without 'circ' goes on at once
// (0); otherwise the dialog shows 'circ', 'lnsc' and 'blns' (what the stitch would use where the
// scene lacks one: the library's defaults, else 185 and on) and OK writes 'lnsc', 'blns' and
// 'circ' into the scene's settings (0); Cancel gives 1.
kvResult ConfigureCircleScene(PluginBase& plugin, kvISceneType* scene, HWND parent, uint32_t count);
// Their preferences: 'blns' (1), 'lnsc' (185) and 'circ' (0, 0, 0) from the defaults; after OK
// 'blns' and 'lnsc' saved in the defaults file only, 'circ' too when X > 0, Y > 0 and R is not
// 0, else deleted from the file (0). Cancel gives 1.
kvResult CirclePreferences(PluginBase& plugin, HWND parent);

}  // namespace kuvo::stitcher
