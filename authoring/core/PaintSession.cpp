// Paint mode: the brush, colours, opacity and selection mask the paint tools read through the
// host interface, the active tool, the canvas the tools draw on (the image view's frozen image),
// and the commit that carries a painting period back into the scene through a warp as one
// "Paint Tool" change. The image view's preview lives here too: paint mode switches it.
#include "core/PaintSession.h"

#include <windows.h>

#include <cstring>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "core/ScenePreview.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo {

struct PaintSession::State {
    State() : preview(new ScenePreview) { preview->SetMaskPixmap(&mask); }
    uint8_t mode = 0;
    ComPtr<kvIPaintTool> tool;
    String toolName;  // the description of its strokes on the paint undo stack
    // The displayed image as painting started, and the canvas the tools draw on meanwhile: the
    // preview's frozen image, held and viewed here.
    std::unique_ptr<BufferPixmap> startCopy;
    // The scene shown (and how) when the start copy was taken: the strokes belong to it, also
    // when the user has moved to another scene before painting ends.
    ComPtr<kvISceneType> paintedScene;
    uint32_t paintedViewKind = 0;
    uint32_t paintedIndex = 0;
    ComPtr<kvIImage> canvasImage;
    std::unique_ptr<FCWPixmap> canvas;
    ComPtr<kvIBrush> brush;
    BufferPixmap strokeBackup;  // the canvas before the open stroke
    bool strokeOpen = false;
    BufferPixmap mask;  // one byte a pixel, rows bottom-up; 1 selected
    ComPtr<kvIImage> maskImage;
    // The last commit's failure (0 when none): the warp's result.
    kvResult commitResult = kOk;
    ComPtr<ScenePreview> preview;
    // The view window and image rectangle given with SetShownImage, for a view the preview does
    // not draw into.
    HWND view = nullptr;
    ViewRectRecord rect{};
};

void PaintSession::BeginStroke() {
    if (!state_ || !state_->mode || !state_->canvas) return;
    state_->strokeBackup.CopyFrom(*state_->canvas);
    state_->strokeOpen = true;
}

void PaintSession::EndStroke(bool commit) {
    if (!state_ || !state_->strokeOpen) return;
    state_->strokeOpen = false;
    if (!commit || !state_->canvas) return;
    // Only the changed rectangle is kept, in the command's file; its inverse is made when it is
    // undone, so Undo and Redo step through the strokes.
    auto* command = new SourcePixelsCommand(state_->toolName, nullptr, state_->canvasImage.Get(),
                                            &state_->strokeBackup, state_->canvas.get());
    AutoLock lock(&lock_);
    paintUndo_.Push(command);
}

PaintSession::PaintSession(PaintSessionOwner& owner, Mutex& lock, UndoStack& sceneUndo, UndoStack& paintUndo)
    : owner_(owner), lock_(lock), sceneUndo_(sceneUndo), paintUndo_(paintUndo) {}

PaintSession::~PaintSession() = default;

PaintSession::State& PaintSession::GetState() {
    if (!state_) state_ = std::make_unique<State>();
    return *state_;
}

void PaintSession::AttachView(HWND window) {
    State& p = GetState();
    p.preview->SetWindow(window);
    p.preview->SetMaskPixmap(&p.mask);
    UpdatePreview();
}

int32_t PaintSession::SetIdleImage(kvIImage* image) { return GetState().preview->SetIdleImage(image); }

ScenePreview* PaintSession::GetPreview() { return GetState().preview.Get(); }

void PaintSession::UpdatePreview() {
    if (!state_ || !state_->preview || !state_->preview->GetWindow()) return;
    uint32_t viewKind = 0, index = 0;
    ComPtr<kvISceneType> scene;
    scene.Reset(owner_.GetCurrentScene(&viewKind, &index));
    state_->preview->Render(scene.Get(), viewKind, index);
}

void PaintSession::RedrawPreview() {
    if (state_ && state_->preview) state_->preview->Redraw();
}

namespace {

// A new image object over the pixmap, which stays with its owner.
ComPtr<kvIImage> ViewOf(Pixmap* pixmap) {
    ComPtr<kvIImage> image;
    image.Reset(new ImageObject(pixmap, false));
    return image;
}

}  // namespace

void PaintSession::SetBrush(kvIBrush* brush) {
    ComPtr<kvIBrush> keep(brush);
    if (brush) brush->AddRef();
    GetState().brush = std::move(keep);
}

void PaintSession::SetOpacity(int32_t opacity) {
    AutoLock lock(&lock_);
    opacity_ = opacity;
}

int32_t PaintSession::GetOpacity() {
    AutoLock lock(&lock_);
    return opacity_;
}

void PaintSession::SetShownImage(kvIImage* image, HWND view, const ViewRectRecord& rect) {
    State& p = GetState();
    p.preview->ShowImage(image);
    p.view = view;
    p.rect = rect;
}

bool PaintSession::IsPaintMode() { return state_ && state_->mode != 0; }

kvIPaintTool* PaintSession::GetActiveTool() { return state_ ? state_->tool.Get() : nullptr; }

kvResult PaintSession::Activate(kvIPaintTool* tool) {
    return Guarded([&]() -> kvResult {
        State& p = GetState();
        // Painting needs a scene to carry the strokes into, and a warp for what is shown of it.
        uint32_t viewKind = 0, index = 0;
        ComPtr<kvISceneType> scene;
        scene.Reset(owner_.GetCurrentScene(&viewKind, &index));
        if (!scene) return kFail;
        ComPtr<kvISceneType> shownScene = scene;
        uint32_t kind = 0;
        if (viewKind == kChangeKindImage) {
            scene->GetCurrentKind(&kind);
        } else if (viewKind == kChangeSourceImage) {
            kind = FourCC("flat");
        }
        scene.Reset();
        if (!owner_.HasPaintWarp(kind)) return kFail;
        if (!tool && !p.tool) return kOk;

        // The preview freezes what it shows; nothing shown, nothing to paint on.
        p.preview->SetPaintMode(1);
        ComPtr<kvIImage> shown;
        p.preview->GetDisplayedImage(shown.Put());
        if (!p.preview->IsPaintMode() || !shown) return kFail;
        if (shown.Get() != p.canvasImage.Get()) {
            // Another frozen image (the view was given a new one): the strokes and the start
            // copy belong to the old one, and comparing images of two sizes would read past
            // either. What was painted on the old canvas goes into the scene it was painted on
            // first, as at the end of a period; when that fails the period stays as it is (its
            // canvas, start copy and strokes), so the next activation or end tries again.
            if (p.startCopy) {
                CommitStrokes();
                if (p.commitResult < 0) return p.commitResult;
            }
            p.strokeOpen = false;
            {
                AutoLock lock(&lock_);
                paintUndo_.RemoveUndoFor(nullptr);
                paintUndo_.RemoveRedoFor(nullptr);
            }
            p.startCopy.reset();
            p.paintedScene.Reset();
            p.canvas = std::make_unique<FCWPixmap>(shown.Get());
            p.canvasImage = std::move(shown);
        }
        p.mode = 1;
        if (!p.startCopy) {
            p.startCopy = std::make_unique<BufferPixmap>(*p.canvas);
            p.paintedScene = std::move(shownScene);
            p.paintedViewKind = viewKind;
            p.paintedIndex = index;
            const int32_t w = p.canvas->GetWidth(), h = p.canvas->GetHeight();
            if (p.mask.GetWidth() != w || p.mask.GetHeight() != h) {
                p.maskImage.Reset();
                p.mask.FreeBits();
                if (w > 0 && h > 0) {
                    p.mask.Create(w, h, kFormat8, nullptr, false);
                    // Rows bottom-up: the last row is the lowest address.
                    if (uint8_t* lowest = p.mask.GetBits() ? p.mask.GetPixelAddress(0, h - 1) : nullptr)
                        std::memset(lowest, 0, size_t(p.mask.GetRowBytes()) * h);
                }
            }
        }
        RedrawPreview();
        if (tool) {
            if (p.tool) p.tool->Deactivate();
            ComPtr<kvIPaintTool> keep(tool);
            tool->AddRef();
            p.tool = std::move(keep);
            ToolInfo info{};
            info.size = sizeof info;
            p.toolName = tool->GetToolInfo(&info) >= 0 ? info.name.Ansi() : String("Paint Tool");
            info.name.Clear();
        }
        return p.tool->Activate();
    });
}

kvResult PaintSession::Reactivate() { return Activate(GetActiveTool()); }

kvResult PaintSession::End() {
    if (!state_ || !state_->tool) return kOk;
    State& p = *state_;
    p.mode = 0;
    p.tool->Deactivate();
    CommitStrokes();
    if (p.commitResult < 0) {
        // The painting did not reach the scene: the session goes on with everything painted,
        // so the user can try again or undo strokes.
        const kvResult failure = p.commitResult;
        p.mode = 1;
        p.tool->Activate();
        RedrawPreview();
        return failure;
    }
    Finish();
    return kOk;
}

void PaintSession::Finish() {
    State& p = *state_;
    p.mode = 0;
    if (p.startCopy) {
        p.startCopy.reset();
        p.paintedScene.Reset();
        p.maskImage.Reset();
        p.mask.FreeBits();
    }
    {
        AutoLock lock(&lock_);
        paintUndo_.RemoveUndoFor(nullptr);
        paintUndo_.RemoveRedoFor(nullptr);
    }
    p.canvas.reset();
    p.canvasImage.Reset();
    p.preview->SetPaintMode(0);
    UpdatePreview();
}

void PaintSession::Deactivate() {
    if (!state_ || !state_->tool) return;
    if (End() < 0) return;
    state_->tool.Reset();
}

void PaintSession::Shutdown() {
    if (!state_) return;
    if (state_->tool && End() < 0) {
        // Shutting down: what could not be carried into the scene goes with the session.
        state_->tool->Deactivate();
        Finish();
    }
    state_->tool.Reset();
    state_->brush.Reset();
    state_->maskImage.Reset();
    // The preview gives its scene and the kernel back now, while the scenes are still there.
    state_->preview.Reset(new ScenePreview);
    state_->preview->SetMaskPixmap(&state_->mask);
}

bool PaintSession::CommitStrokes() {
    if (!state_) return false;
    state_->commitResult = kOk;
    if (!state_->startCopy || !state_->canvas) return false;
    State& p = *state_;
    const BufferPixmap& before = *p.startCopy;
    const BufferPixmap& after = *p.canvas;
    const int32_t w = after.GetWidth(), h = after.GetHeight();
    if (w != before.GetWidth() || h != before.GetHeight() || after.GetFormat() != before.GetFormat() ||
        w <= 0 || h <= 0)
        return false;
    auto changed = std::make_unique<BufferPixmap>(w, h, kFormat8);
    const int32_t bpp = after.GetBytesPerPixel();
    bool any = false;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = after.GetPixelAddress(0, y);
        const uint8_t* b = before.GetPixelAddress(0, y);
        uint8_t* m = changed->GetPixelAddress(0, y);
        for (int32_t x = 0; x < w; ++x) {
            m[x] = std::memcmp(a + size_t(x) * bpp, b + size_t(x) * bpp, size_t(bpp)) != 0;
            any = any || m[x];
        }
    }
    if (!any) return false;

    // Into the scene the strokes were painted on, never the one shown now; one closed meanwhile
    // takes nothing (its undo steps are gone with it).
    const uint32_t viewKind = p.paintedViewKind, index = p.paintedIndex;
    ComPtr<kvISceneType> scene = p.paintedScene;
    if (!scene) return false;
    if (!owner_.IsSceneOpen(scene.Get())) return false;
    UndoGroup* group = new UndoGroup("Paint Tool");
    {
        AutoLock lock(&lock_);
        sceneUndo_.Push(group);
    }
    scene->SetHostTag(reinterpret_cast<HostTag>(static_cast<UndoCommand*>(group)));

    uint32_t kind = 0;
    ComPtr<kvIImage> target;
    ViewRecord view{};
    if (viewKind == kChangeKindImage) {
        scene->GetCurrentKind(&kind);
        ComPtr<kvIImage> image;
        if (scene->GetKindImage(kind, image.Put()) >= 0) target = std::move(image);
        scene->GetView(&view);
    } else if (viewKind == kChangeSourceImage) {
        kind = FourCC("flat");
        scene->GetSourceView(index, &view);
        ComPtr<kvIImageSource> source;
        if (scene->GetSourceImage(index, source.Put()) >= 0 && source) {
            ComPtr<kvIImage> image;
            if (source->GetImage(image.Put()) >= 0) target = std::move(image);
        }
    }
    // Without the scene's image there is nothing to carry the painting into: the warp would get
    // a null source.
    ComPtr<kvIWarp> warp;
    if (target) warp.Reset(owner_.CreatePaintWarp(kind));
    bool done = false;
    if (warp) {
        ComPtr<kvIImage> maskImage = ViewOf(changed.get());
        ViewRecord reference{};
        ComPtr<kvIProperty> property;
        if (scene->GetMetaData(FourCC("rfvp"), property.Put()) >= 0 && property) {
            uint64_t size = 0;
            if (property->GetDataSize(&size) >= 0 && size == sizeof reference) property->GetData(&reference);
        }
        // The reference view is an orientation: a scene without one (or one written with no
        // zoom) is the upright front, which the fisheye warp takes only with a zoom of 1. With
        // a zoom of 0 it refuses, and nothing painted on a fisheye or sphere scene would arrive.
        if (!(reference.zoom > 0.0f)) reference.zoom = 1.0f;
        warp->SetSource(target.Get(), kind);
        warp->SetTarget(p.canvasImage.Get());
        warp->SetMask(maskImage.Get());
        warp->SetViewPoint(&view);
        warp->SetReferenceView(&reference);
        scene->BeginChange(viewKind, index);
        const kvResult r = warp->Run();
        // A failed run may have changed part of the image: the change is not committed, which
        // puts the scene's pixels back, and the painting stays with the session.
        scene->EndChange(viewKind, index, r == kOk ? 1 : 0);
        // The warp lets go of the images here, before the mask's pixels go.
        warp.Reset();
        if (r == kOk) {
            done = true;
        } else {
            // A run that did not complete reached the scene no more than a failed one: the
            // painting stays with the session either way.
            p.commitResult = r < 0 ? r : kFail;
            owner_.ReportPaintFailure(scene.Get(), p.commitResult);
        }
    }
    {
        AutoLock lock(&lock_);
        group->SetClosed(1);
        if (p.commitResult < 0 && !group->IsExecutable()) {
            // Nothing reached the scene: no "Paint Tool" step to undo.
            delete sceneUndo_.Remove(group);
        }
    }
    scene->SetHostTag(0);
    return done;
}

kvResult PaintSession::GetBrush(kvIBrush** brush) {
    if (!brush) return kNullPointer;
    *brush = state_ ? state_->brush.Get() : nullptr;
    if (*brush) (*brush)->AddRef();
    return kOk;
}

kvResult PaintSession::GetSelectionMask(kvIImage** mask) {
    if (!mask) return kNullPointer;
    *mask = state_ ? state_->maskImage.Get() : nullptr;
    if (*mask) (*mask)->AddRef();
    return kOk;
}

kvResult PaintSession::ClearSelectionMask() {
    State& p = GetState();
    p.maskImage.Reset();
    if (p.mask.GetBits())
        std::memset(p.mask.GetPixelAddress(0, p.mask.GetHeight() - 1), 0,
                    size_t(p.mask.GetRowBytes()) * p.mask.GetHeight());
    RedrawPreview();
    return kOk;
}

kvResult PaintSession::MaskRectangle(const RectRecord* rect, uint32_t mode) {
    if (!rect) return kNullPointer;
    return Guarded([&]() -> kvResult {
        State& p = GetState();
        if (mode == kMaskReplace) ClearSelectionMask();
        const int32_t width = p.mask.GetWidth(), height = p.mask.GetHeight();
        const int32_t x0 = std::min(std::max(rect->left, 0), width);
        const int32_t y0 = std::min(std::max(rect->top, 0), height);
        const int32_t x1 = std::min(std::max(rect->right, x0), width);
        const int32_t y1 = std::min(std::max(rect->bottom, y0), height);
        const uint8_t value = mode == kMaskSubtract ? 0 : 1;
        for (int32_t y = y0; y < y1; ++y) std::memset(p.mask.GetPixelAddress(x0, y), value, size_t(x1 - x0));
        p.maskImage = ViewOf(&p.mask);
        RedrawPreview();
        return kOk;
    });
}

kvResult PaintSession::MaskPolygon(const PointRecord* points, uint32_t count, uint32_t mode) {
    if (count < 3) return kFail;
    if (!points) return kNullPointer;
    return Guarded([&]() -> kvResult {
        State& p = GetState();
        if (mode == kMaskReplace) ClearSelectionMask();
        const int32_t width = p.mask.GetWidth(), height = p.mask.GetHeight();
        if (width > 0 && height > 0 && count <= 0x7FFFFFFF) {
            // White on black in a 24-bit section the mask's size, filled by the system with the
            // alternate rule.
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = width;
            info.bmiHeader.biHeight = -height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            void* bits = nullptr;
            HDC dc = CreateCompatibleDC(nullptr);
            HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (!dc || !section || !bits) {
                if (section) DeleteObject(section);
                if (dc) DeleteDC(dc);
                KUVO_THROW(MemoryException, kNoDetail, int(GetLastError()));
            }
            const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
            std::memset(bits, 0, stride * height);
            HGDIOBJ oldBitmap = SelectObject(dc, section);
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            SetPolyFillMode(dc, ALTERNATE);
            std::vector<POINT> corners(count);
            for (uint32_t i = 0; i < count; ++i) corners[i] = POINT{points[i].x, points[i].y};
            Polygon(dc, corners.data(), int(count));
            GdiFlush();
            const uint8_t value = mode == kMaskSubtract ? 0 : 1;
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(bits) + stride * y;
                uint8_t* m = p.mask.GetPixelAddress(0, y);
                for (int32_t x = 0; x < width; ++x)
                    if (row[size_t(x) * 3]) m[x] = value;
            }
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldBitmap);
            DeleteObject(section);
            DeleteDC(dc);
        }
        p.maskImage = ViewOf(&p.mask);
        RedrawPreview();
        return kOk;
    });
}

kvResult PaintSession::GetViewInfo(HWND* window, ViewRectRecord* rect) {
    if (!window || !rect) return kNullPointer;
    *window = nullptr;
    *rect = ViewRectRecord{};
    if (!state_) return kOk;
    if (state_->preview && state_->preview->GetWindow()) {
        // The preview draws the image from the window's corner (it keeps no image rectangle).
        *window = state_->preview->GetWindow();
        return kOk;
    }
    *window = state_->view;
    *rect = state_->rect;
    return kOk;
}

kvResult PaintSession::GetDisplayedImage(kvIImage** image) {
    if (!image) return kNullPointer;
    *image = nullptr;
    // While painting this is the preview's frozen image, which the tools draw into.
    if (state_ && state_->preview) state_->preview->GetDisplayedImage(image);
    return kOk;
}

}  // namespace kuvo
