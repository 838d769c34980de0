/*
 * Shows the circle, coverage and check box of the hemisphere stitchers in a modal dialog and
 * carries accepted values back to a scene's settings or to the library's defaults. The scene and
 * preferences entry points first fill a CircleSettings from what is stored, then an Ask function
 * packs it into a request on its own stack, which UiThread::Run passes to a callback that shows
 * the dialog. The settings are changed only after OK, so another end leaves both the caller's copy
 * and the stored values alone.
 */
#include "HemisphereDialogs.h"

#include <memory>
#include <vector>

#include "StitcherPluginBase.h"
#include "dialogs/StitchDialogs.h"
#include "runtime/FCWPixmap.h"

namespace kuvo::stitcher {

namespace {

// Carries the arguments of AskCircle through the single context pointer of UiThread::Run. The
// pointers are borrowed: no reference is taken, so they must stay valid until the dialog has
// ended.
struct CircleRequest {
    kvISceneType* scene;
    HWND parent;
    uint32_t count;
    CircleSettings* settings;
};

kvResult ShowCircleDialog(CircleRequest* request) {
    CircleSettings& s = *request->settings;
    // The photographs stay referenced while the dialog shows them; a slot that cannot be had
    // leaves its tab without a picture.
    std::vector<ComPtr<kvIImage>> held;
    // dialog.images keeps raw pointers to these pixmaps, so they are declared before the dialog
    // and destroyed after it. Holding each through a unique_ptr keeps its address fixed while the
    // vector grows.
    std::vector<std::unique_ptr<ImagePixmap>> pixmaps;
    CircleFitDialog dialog(request->parent);
    if (request->count == 3) dialog.UseThreeShotResources();
    for (uint32_t i = 0; i < request->count; ++i) {
        ComPtr<kvIImage> image = FullSourceImage(request->scene, i);
        if (image) {
            pixmaps.push_back(std::make_unique<ImagePixmap>(image.Get()));
            dialog.images.push_back(pixmaps.back().get());
        } else {
            // The null keeps tab and slot numbers equal: with slot 1 of three missing, the list is
            // picture, null, picture.
            dialog.images.push_back(nullptr);
        }
        held.push_back(image);
    }
    dialog.Circle().SetX(s.x);
    dialog.Circle().SetY(s.y);
    dialog.Circle().SetR(s.r);
    dialog.coverage = s.coverage;
    dialog.check = s.check;
    if (dialog.DoModal() != IDOK) return kNotCompleted;
    s.x = dialog.Circle().X();
    s.y = dialog.Circle().Y();
    s.r = dialog.Circle().R();
    s.coverage = dialog.coverage;
    s.check = dialog.check;
    return kOk;
}

// Runs on the window's thread: nothing may be thrown back through the message that carried it.
intptr_t RunCircleDialog(void* context) {
    return Guarded([&]() -> kvResult { return ShowCircleDialog(static_cast<CircleRequest*>(context)); });
}

struct PrefsRequest {
    HWND parent;
    CircleSettings* settings;
};

kvResult ShowPrefsDialog(PrefsRequest* request) {
    CircleSettings& s = *request->settings;
    StitcherPrefsDialog dialog(request->parent);
    dialog.x = s.x;
    dialog.y = s.y;
    dialog.r = s.r;
    dialog.coverage = s.coverage;
    dialog.check = s.check;
    if (dialog.DoModal() != IDOK) return kNotCompleted;
    s.x = dialog.x;
    s.y = dialog.y;
    s.r = dialog.r;
    s.coverage = dialog.coverage;
    s.check = dialog.check;
    return kOk;
}

intptr_t RunPrefsDialog(void* context) {
    return Guarded([&]() -> kvResult { return ShowPrefsDialog(static_cast<PrefsRequest*>(context)); });
}

}  // namespace

kvResult AskCircle(kvISceneType* scene, HWND parent, uint32_t count, CircleSettings* settings) {
    CircleRequest request{scene, parent, count, settings};
    // The request may live on this stack because Run gives back the dialog's own result, which
    // exists only once the callback has finished with it.
    return static_cast<kvResult>(UiThread::Run(parent, &RunCircleDialog, &request));
}

kvResult AskPreferences(HWND parent, CircleSettings* settings) {
    PrefsRequest request{parent, settings};
    return static_cast<kvResult>(UiThread::Run(parent, &RunPrefsDialog, &request));
}

namespace {
constexpr uint32_t kCircle = FourCC("circ"), kCoverage = FourCC("lnsc"), kBalance = FourCC("blns");
}

kvResult ConfigureCircleScene(PluginBase& plugin, kvISceneType* scene, HWND parent, uint32_t count) {
    if (!scene) return kNullPointer;
    int32_t circle[3] = {0, 0, 0};
    // A 'circ' of any size but 12 bytes also counts as absent here, so such a scene goes on
    // without a dialog.
    if (!ReadSceneSetting(scene, kCircle, circle, sizeof circle)) return kOk;
    CircleSettings settings;
    settings.x = circle[0];
    settings.y = circle[1];
    settings.r = circle[2];
    if (!ReadSceneSetting(scene, kCoverage, &settings.coverage, 4) &&
        !plugin.LoadDefaultSetting(kCoverage, &settings.coverage, 4))
        settings.coverage = 185;
    if (!ReadSceneSetting(scene, kBalance, &settings.check, 1) &&
        !plugin.LoadDefaultSetting(kBalance, &settings.check, 1))
        settings.check = 1;
    const kvResult r = AskCircle(scene, parent, count, &settings);
    // Errors are negative and pass through unchanged; any other result that is not kOk becomes
    // kNotCompleted.
    if (r != kOk) return r < 0 ? r : kNotCompleted;
    const int32_t edited[3] = {settings.x, settings.y, settings.r};
    scene->SetSetting(kCoverage, &settings.coverage, 4);
    scene->SetSetting(kBalance, &settings.check, 1);
    scene->SetSetting(kCircle, edited, sizeof edited);
    return kOk;
}

kvResult CirclePreferences(PluginBase& plugin, HWND parent) {
    CircleSettings settings;
    int32_t circle[3] = {0, 0, 0};
    if (!plugin.LoadDefaultSetting(kBalance, &settings.check, 1)) settings.check = 1;
    if (!plugin.LoadDefaultSetting(kCoverage, &settings.coverage, 4)) settings.coverage = 185;
    // Without a stored circle the fields stay 0, 0, 0, which CheckCircle reads as no circle given.
    if (plugin.LoadDefaultSetting(kCircle, circle, sizeof circle)) {
        settings.x = circle[0];
        settings.y = circle[1];
        settings.r = circle[2];
    }
    const kvResult r = AskPreferences(parent, &settings);
    if (r != kOk) return r < 0 ? r : kNotCompleted;
    plugin.SaveDefaultSetting(kBalance, &settings.check, 1, false);
    plugin.SaveDefaultSetting(kCoverage, &settings.coverage, 4, false);
    const int32_t edited[3] = {settings.x, settings.y, settings.r};
    // Deleting the entry instead of storing zeros means LookupSetting finds no default circle, so
    // a scene without its own is stitched with no 'circ' parameter set.
    if (settings.x > 0 && settings.y > 0 && settings.r != 0)
        plugin.SaveDefaultSetting(kCircle, edited, sizeof edited, false);
    else
        plugin.DeleteDefaultSetting(kCircle);
    return kOk;
}

}  // namespace kuvo::stitcher
