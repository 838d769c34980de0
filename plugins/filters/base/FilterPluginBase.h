#pragma once
// What every filter plug-in shares: the filter information record, the lookup of the image a
// filter works on, the build manager (obtained on first need, kept until destruction), the
// progress text and the apply pattern: the scene is told of the change, the passes run in place
// on the image, a backup undoes completed passes when a later one fails or is cancelled and puts
// the image back whenever a pass throws, and the change is committed only when every pass
// completed.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/PluginBase.h"
#include "base/interfaces/FilterInterface.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace kuvo {

// One parameter handed to a transform: its tag and its bytes.
struct TransformValue {
    uint32_t tag;
    const void* data;
    int32_t size;
};

// The preview sizes of the filter dialogs: 256 x 512, or square for a scene showing one
// hemisphere.
struct PreviewSize {
    int32_t width;
    int32_t height;
};

class FilterPluginBase : public PluginObject<kvIFilter>, public kvITransformCallback {
public:
    FilterPluginBase();
    ~FilterPluginBase() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetFilterInfo(FilterInfo* info) override;
    kvResult STDMETHODCALLTYPE Configure(kvISceneType* target, uint32_t targetKind, uint32_t index,
                                         HWND parent, uint32_t* scope) override;
    // The transform's progress mapped across the filter's passes (MapProgress), reported to the
    // host with the progress text; the host's answer goes back unchanged (not 0 cancels).
    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t cookie) override;

    // The image the filter works on, with one reference for the caller: the scene's image of its
    // current kind ('proj') or the full image of source slot index ('simg'); kFail for an
    // empty slot, kInvalidArg for any other kind.
    static kvResult GetTargetImage(kvIImage** out, kvISceneType* target, uint32_t kind, uint32_t index);
    // The dialog preview's size for a target.
    static PreviewSize PreviewSizeFor(kvISceneType* target, uint32_t kind);

    // The build manager, obtained on the first call; null when its library cannot be found.
    kvIBuildManager* BuildManager();
    // Creates a transform of the type, sets the parameters in order (the first refused one is the
    // result) and executes it in place on the image as one 'flat' input. kFail without a
    // build manager.
    kvResult RunTransform(kvIImage* image, uint32_t type, const std::vector<TransformValue>& values,
                          kvITransformCallback* callback, int32_t cookie);

    const SafeArrayString& ProgressText() const { return progressText_; }
    void SetProgressText(const String& text);

protected:
    // One pass of Apply on the image in place; 0, 1 cancelled, or a failure code.
    using Pass = std::function<kvResult(kvIImage* image)>;
    // The apply pattern; before (optional) runs after BeginChange, before progress 0.
    kvResult ApplyPasses(kvISceneType* target, uint32_t kind, uint32_t index, const std::vector<Pass>& passes,
                         const std::function<void()>& before = nullptr);
    // The overall percent for a transform's percent and the pass cookie; the base passes it on.
    virtual uint32_t MapProgress(int32_t percent, int32_t cookie) const;
    // The filter's dialog (Configure's pattern): 0 on OK with the dialog's values taken over and
    // applyToAll set from its box, 1 on Cancel with nothing changed, or a failure code. The base
    // has no dialog and answers kSeekUnsupported.
    virtual kvResult RunDialog(kvISceneType* target, uint32_t kind, uint32_t index, HWND parent,
                               bool* applyToAll);

    kvIBuildManager* buildManager_ = nullptr;
    SafeArrayString text_ = EmptySafeArrayString();
    uint32_t imageKindCount_ = 0;
    uint32_t* imageKinds_ = nullptr;
    SafeArrayString progressText_ = EmptySafeArrayString();
};

// Whether a pass result lets the next pass run and the change be committed.
inline bool Completed(kvResult r) { return r >= 0 && r != kNotCompleted; }

}  // namespace kuvo
