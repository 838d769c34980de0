#pragma once
// Paint mode: the brush, opacity and selection mask the paint tools read through the host, the
// active tool, the canvas they draw on (the image view's frozen image), the strokes on the paint
// undo stack, and the commit that carries a painting period back into the scene through a warp
// as one "Paint Tool" change. The image view's preview lives here too: paint mode switches it.
//
// Threads and locks: called on the user-interface thread (the tools' strokes come through the
// host's change bracket on it too). The owner's lock (the workspace lock) guards the opacity and
// the two undo stacks it is given; it is never held while a tool, a warp, a scene or the preview
// is called.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/simple/Mutex.h"
#include "core/Undo.h"

namespace kuvo {

class ScenePreview;

// What the session asks of the workspace it belongs to.
class PaintSessionOwner {
public:
    // The scene shown (a reference added, or null) with its view kind and image index.
    virtual kvISceneType* GetCurrentScene(uint32_t* viewKind, uint32_t* imageIndex) = 0;
    // Whether the scene is still shown or open: strokes for a closed one go nowhere.
    virtual bool IsSceneOpen(kvISceneType* scene) = 0;
    // The warp that carries a painting period back into an image of that kind.
    virtual bool HasPaintWarp(uint32_t imageKind) = 0;
    virtual kvIWarp* CreatePaintWarp(uint32_t imageKind) = 0;  // a new object, or null
    // A commit failed: the error text says so.
    virtual void ReportPaintFailure(kvISceneType* scene, kvResult code) = 0;

protected:
    ~PaintSessionOwner() = default;
};

class PaintSession {
public:
    PaintSession(PaintSessionOwner& owner, Mutex& lock, UndoStack& sceneUndo, UndoStack& paintUndo);
    ~PaintSession();
    PaintSession(const PaintSession&) = delete;
    PaintSession& operator=(const PaintSession&) = delete;

    void SetBrush(kvIBrush* brush);
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();
    // Refused (kFail, nothing changes) when the shown image has no warp to carry the painting
    // back, or when nothing is shown to paint on; otherwise the tool's Activate result.
    kvResult Activate(kvIPaintTool* tool);
    // Keeps the tool when the session could not be ended (End failed).
    void Deactivate();
    // 0, or the warp's failure: then nothing was committed and the session goes on (paint mode,
    // the canvas with its strokes and the start copy stay; the error text says what failed).
    kvResult End();
    kvResult Reactivate();
    bool IsPaintMode();
    kvIPaintTool* GetActiveTool();  // no reference added
    // True when a changed pixel was carried back into the scene.
    bool CommitStrokes();
    // For a view the kernel does not draw (no kernel library, tests): the image the preview
    // treats as drawn, which paint mode freezes, and the window and image rectangle the tools get
    // (no reference kept on the window).
    void SetShownImage(kvIImage* image, HWND view, const ViewRectRecord& rect);
    // Ends painting and lets go of the brush, the tool and the mask (the workspace's shut-down).
    void Shutdown();
    // The bracket of one stroke ('dest'): the canvas before it is kept, and the stroke becomes
    // one command of the paint undo stack that puts those pixels back.
    void BeginStroke();
    void EndStroke(bool commit);

    // The image view's preview of the current scene. AttachView is called when the view is first
    // shown: the preview draws into it from then on.
    void AttachView(HWND window);
    int32_t SetIdleImage(kvIImage* image);
    ScenePreview* GetPreview();  // no reference added
    // Redraws the view from the current scene; nothing until the view exists.
    void UpdatePreview();
    // Repaints the view without drawing the scene again (after Undo or Redo of a stroke).
    void RedrawPreview();

    // The host's paint operations (kvIWorkspace).
    kvResult GetBrush(kvIBrush** brush);
    kvResult GetSelectionMask(kvIImage** mask);
    kvResult ClearSelectionMask();
    kvResult MaskRectangle(const RectRecord* rect, uint32_t mode);
    kvResult MaskPolygon(const PointRecord* points, uint32_t count, uint32_t mode);
    kvResult GetViewInfo(HWND* window, ViewRectRecord* rect);
    kvResult GetDisplayedImage(kvIImage** image);

private:
    struct State;
    // Made on first use: a workspace that never shows an image makes no preview.
    State& GetState();
    // The end of a painting period whose commit did not fail.
    void Finish();

    PaintSessionOwner& owner_;
    Mutex& lock_;
    UndoStack& sceneUndo_;
    UndoStack& paintUndo_;
    int32_t opacity_ = 100;
    std::unique_ptr<State> state_;
};

}  // namespace kuvo
