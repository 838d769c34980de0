// Paint mode: the brush, colours, opacity and selection mask the paint tools read through the
// host interface, the active tool, the private canvas the tools draw on, and the commit that
// carries a painting period back into the scene through a warp as one "Paint Tool" change.
#include <windows.h>

#include <cstring>
#include <functional>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/graphic/BufferPixmap.h"
#include "core/Workspace.h"
#include "runtime/ImageObject.h"

namespace kuvo {

// Made on first need by Paint(). A non-zero mode means painting is under way; tool can outlast it,
// so that the same tool can be activated again. The canvas and startCopy exist for one painting
// period.
struct Workspace::PaintState {
    uint8_t mode = 0;
    ComPtr<kvIPaintTool> tool;
    // The displayed image as painting started, and the canvas the tools draw on meanwhile.
    std::unique_ptr<BufferPixmap> startCopy;
    std::unique_ptr<BufferPixmap> canvas;
    // A view onto canvas that does not own its pixels, so it is let go before the canvas.
    ComPtr<kvIImage> canvasImage;
    ComPtr<kvIBrush> brush;
    BufferPixmap strokeBackup;  // the canvas before the open stroke
    bool strokeOpen = false;
    BufferPixmap mask;  // one byte a pixel, rows bottom-up; 1 selected
    ComPtr<kvIImage> maskImage;
    // What the image view shows.
    ComPtr<kvIImage> shown;
    HWND view = nullptr;
    ViewRectRecord rect{};
};

namespace {

// One stroke on the canvas: executing it puts the other pixels back, and its inverse the ones
// it replaced, so Undo and Redo step through the strokes while painting.
class PaintStrokeCommand : public UndoCommand {
public:
    // Keeps its own copy of the pixels but only a bare pointer to the canvas, so the command must
    // be gone before the canvas is freed.
    PaintStrokeCommand(BufferPixmap* canvas, const BufferPixmap& pixels, std::function<void()> redraw)
        : UndoCommand("Paint Stroke", nullptr),
          canvas_(canvas),
          pixels_(pixels),
          redraw_(std::move(redraw)) {}
    bool Execute() override {
        // A canvas of another size is left untouched, and no inverse is made.
        if (!canvas_ || canvas_->GetWidth() != pixels_.GetWidth() ||
            canvas_->GetHeight() != pixels_.GetHeight())
            return false;
        // The inverse must copy the canvas before the next line overwrites it, or Redo would have
        // nothing to return to.
        inverse_ = std::make_unique<PaintStrokeCommand>(canvas_, *canvas_, redraw_);
        canvas_->CopyPixels(pixels_, Point(0, 0));
        redraw_();
        return true;
    }
    // Ownership passes to the caller; a second call gives null until Execute has run again.
    UndoCommand* GetInverse() override { return inverse_.release(); }

private:
    BufferPixmap* canvas_;
    BufferPixmap pixels_;
    std::function<void()> redraw_;
    std::unique_ptr<PaintStrokeCommand> inverse_;
};

}  // namespace

// Saves the whole canvas, since the extent of the stroke is not known yet. Outside painting the
// call does nothing.
void Workspace::BeginPaintStroke() {
    if (!paint_ || !paint_->mode || !paint_->canvas) return;
    paint_->strokeBackup.CopyFrom(*paint_->canvas);
    paint_->strokeOpen = true;
}

// Turns the backup taken at the start of the stroke into its undo command. Without a commit the
// stroke is closed and no command is recorded.
void Workspace::EndPaintStroke(bool commit) {
    if (!paint_ || !paint_->strokeOpen) return;
    paint_->strokeOpen = false;
    if (!commit || !paint_->canvas) return;
    auto* command =
        new PaintStrokeCommand(paint_->canvas.get(), paint_->strokeBackup, [this] { UpdatePreview(); });
    // The command has copied the pixels by now, so the lock covers just the push.
    AutoLock lock(&workspaceLock_);
    paintUndo_.Push(command);
}

// Deleting needs the complete type, which is defined in this source.
void Workspace::PaintStateDeleter::operator()(PaintState* state) const { delete state; }

// Creates the state when it is missing. Methods that can do without one test paint_ instead.
Workspace::PaintState& Workspace::Paint() {
    if (!paint_) paint_.reset(new PaintState);
    return *paint_;
}

namespace {

// A new image object over the pixmap, which stays with its owner.
ComPtr<kvIImage> ViewOf(Pixmap* pixmap) {
    ComPtr<kvIImage> image;
    image.Reset(new ImageObject(pixmap, false));
    return image;
}

// The pixels of an image object as a pixmap of their own (empty when the image has none).
std::unique_ptr<BufferPixmap> CopyOf(kvIImage* image) {
    auto copy = std::make_unique<BufferPixmap>();
    int32_t w = 0, h = 0, rowBytes = 0;
    uint32_t format = 0;
    uint8_t topDown = 0;
    uint8_t* bits = nullptr;
    // A getter that fails, or missing bits, ends in an empty pixmap and not in null, so callers
    // may dereference the result unchecked.
    if (!image || image->GetWidth(&w) < 0 || image->GetHeight(&h) < 0 || image->GetFormat(&format) < 0 ||
        image->GetRowBytes(&rowBytes) < 0 || image->IsTopDown(&topDown) < 0 || image->GetBits(&bits) < 0 ||
        !bits || rowBytes <= 0)
        return copy;
    BufferPixmap view;
    // The view lies over the image's own bits; CopyFrom then gives the result pixels that outlast
    // the image.
    if (view.Attach(w, h, format, topDown != 0, bits, uint32_t(rowBytes), nullptr, false))
        copy->CopyFrom(view);
    return copy;
}

}  // namespace

void Workspace::SetBrush(kvIBrush* brush) {
    // The new reference is held before the old brush is let go, so setting the same brush again
    // cannot destroy it in between.
    ComPtr<kvIBrush> keep(brush);
    if (brush) brush->AddRef();
    Paint().brush = std::move(keep);
}

void Workspace::SetOpacity(int32_t opacity) {
    AutoLock lock(&workspaceLock_);
    opacity_ = opacity;
}

// Does not touch a canvas in use: a change of size is noticed at the next ActivatePaintTool.
void Workspace::SetShownImage(kvIImage* image, HWND view, const ViewRectRecord& rect) {
    PaintState& p = Paint();
    ComPtr<kvIImage> keep(image);
    if (image) image->AddRef();
    p.shown = std::move(keep);
    p.view = view;
    p.rect = rect;
}

bool Workspace::IsPaintMode() { return paint_ && paint_->mode != 0; }

// Lent without a reference. It can be non-null outside paint mode, because EndPaintSession keeps
// the tool.
kvIPaintTool* Workspace::GetActivePaintTool() { return paint_ ? paint_->tool.Get() : nullptr; }

// Starts a painting period or goes on with the current one, then activates the tool; null stands
// for the tool already held. The refusals come before mode or the canvas is changed. Switching
// tools keeps the canvas and startCopy, so the strokes of several tools are committed together.
kvResult Workspace::ActivatePaintTool(kvIPaintTool* tool) {
    return Guarded([&]() -> kvResult {
        PaintState& p = Paint();
        // Painting needs a scene to carry the strokes into, and a warp for what is shown of it.
        uint32_t viewKind = 0, index = 0;
        ComPtr<kvISceneType> scene;
        scene.Reset(GetCurrentScene(&viewKind, &index));
        if (!scene) return kFail;
        // Stays 0 when neither a kind image nor a source image is shown, and HasPaintWarp then
        // decides on 0.
        uint32_t kind = 0;
        if (viewKind == kChangeKindImage) {
            scene->GetCurrentKind(&kind);
        } else if (viewKind == kChangeSourceImage) {
            kind = FourCC("flat");
        }
        scene.Reset();
        if (!HasPaintWarp(kind)) return kFail;
        // Past this line either tool or p.tool is set, which the Activate call at the end relies
        // on.
        if (!tool && !p.tool) return kOk;
        if (!p.shown && !p.canvas) return kFail;

        // From here GetDisplayedImage hands out the canvas, once there is one, in place of the
        // shown image.
        p.mode = 1;
        if (p.canvas && p.shown) {
            // Shown again after the scene shown has changed: a canvas of another size belongs to
            // another image, and comparing it with this one would read past either.
            int32_t w = 0, h = 0;
            p.shown->GetWidth(&w);
            p.shown->GetHeight(&h);
            if (w != p.canvas->GetWidth() || h != p.canvas->GetHeight()) {
                {
                    AutoLock lock(&workspaceLock_);
                    // The stroke commands point at the canvas, so both stacks are cleared before
                    // it is freed below.
                    paintUndo_.RemoveUndoFor(nullptr);
                    paintUndo_.RemoveRedoFor(nullptr);
                }
                p.canvasImage.Reset();
                p.canvas.reset();
                p.startCopy.reset();
            }
        }
        if (!p.canvas) {
            p.canvas = CopyOf(p.shown.Get());
            p.canvasImage = ViewOf(p.canvas.get());
        }
        // The reference point for the commit, taken once a period. Copying again at a change of
        // tool would hide the earlier strokes from CommitPaintStrokes.
        if (!p.startCopy) {
            p.startCopy = std::make_unique<BufferPixmap>(*p.canvas);
            const int32_t w = p.canvas->GetWidth(), h = p.canvas->GetHeight();
            if (p.mask.GetWidth() != w || p.mask.GetHeight() != h) {
                p.maskImage.Reset();
                p.mask.FreeBits();
                if (w > 0 && h > 0) {
                    p.mask.Create(w, h, kFormat8, nullptr, false);
                    // The rows are stored bottom-up, so row h - 1 has the lowest address and the
                    // fill runs from there over the whole block. With h = 3, row 2 comes first in
                    // memory and row 0 last.
                    std::memset(p.mask.GetBits() ? p.mask.GetPixelAddress(0, h - 1) : nullptr, 0,
                                size_t(p.mask.GetRowBytes()) * h);
                }
            }
        }
        UpdatePreview();
        if (tool) {
            // The old tool is deactivated even when it is the one passed in, as
            // ReactivatePaintTool does. The reference added below then keeps it alive while p.tool
            // is assigned.
            if (p.tool) p.tool->Deactivate();
            ComPtr<kvIPaintTool> keep(tool);
            tool->AddRef();
            p.tool = std::move(keep);
        }
        return p.tool->Activate();
    });
}

kvResult Workspace::ReactivatePaintTool() { return ActivatePaintTool(GetActivePaintTool()); }

// Ends the painting period but keeps the tool for ReactivatePaintTool. The commit compares canvas
// with startCopy, so it has to run before either is dropped.
void Workspace::EndPaintSession() {
    if (!paint_ || !paint_->tool) return;
    PaintState& p = *paint_;
    // With mode at 0 a new stroke is refused, while EndPaintStroke can still close one that is
    // open when the tool is deactivated.
    p.mode = 0;
    p.tool->Deactivate();
    CommitPaintStrokes();
    if (p.startCopy) {
        p.startCopy.reset();
        p.maskImage.Reset();
        p.mask.FreeBits();
    }
    // The strokes' commands point at the canvas: they go first.
    {
        AutoLock lock(&workspaceLock_);
        paintUndo_.RemoveUndoFor(nullptr);
        paintUndo_.RemoveRedoFor(nullptr);
    }
    p.canvasImage.Reset();
    p.canvas.reset();
    UpdatePreview();
}

// Unlike EndPaintSession this also gives up the tool, so a later ReactivatePaintTool has none to
// start.
void Workspace::DeactivatePaintTool() {
    if (!paint_ || !paint_->tool) return;
    EndPaintSession();
    paint_->tool.Reset();
}

// Commits painting still under way, then releases the interfaces held. The state object itself
// stays.
void Workspace::ShutdownPaint() {
    if (!paint_) return;
    DeactivatePaintTool();
    paint_->brush.Reset();
    paint_->maskImage.Reset();
    paint_->shown.Reset();
}

// Marks the pixels that differ between startCopy and canvas, then runs a warp with that mask
// inside an undo group of its own. True only when the warp was run; false also covers the case
// that nothing was painted.
bool Workspace::CommitPaintStrokes() {
    if (!paint_ || !paint_->startCopy || !paint_->canvas) return false;
    PaintState& p = *paint_;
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
            // Compares whole pixels, alpha included: with 4 bytes a pixel, x = 3 compares bytes 12
            // to 15. The mask gets 1 where they differ.
            m[x] = std::memcmp(a + size_t(x) * bpp, b + size_t(x) * bpp, size_t(bpp)) != 0;
            any = any || m[x];
        }
    }
    // Leaves before the group is made, so a period without changes adds no entry to the undo
    // stack.
    if (!any) return false;

    uint32_t viewKind = 0, index = 0;
    ComPtr<kvISceneType> scene;
    scene.Reset(GetCurrentScene(&viewKind, &index));
    if (!scene) return false;
    UndoGroup* group = new UndoGroup("Paint Tool");
    {
        AutoLock lock(&workspaceLock_);
        // The lock is held for the push and again for closing the group, but not across the scene
        // calls and the warp between them.
        sceneUndo_.Push(group);
    }
    // BeginChange and EndChange find the undo group through this tag, so it must be set before the
    // bracket around the warp and cleared after it.
    scene->SetHostTag(reinterpret_cast<HostTag>(static_cast<UndoCommand*>(group)));

    uint32_t kind = 0;
    ComPtr<kvIImage> target;
    ViewRecord view{};
    if (viewKind == kChangeKindImage) {
        scene->GetCurrentKind(&kind);
        kvIImage* image = nullptr;
        if (scene->GetKindImage(kind, &image) >= 0) target.Reset(image);
        scene->GetView(&view);
    } else if (viewKind == kChangeSourceImage) {
        kind = FourCC("flat");
        scene->GetSourceView(index, &view);
        kvIImageSource* source = nullptr;
        if (scene->GetSourceImage(index, &source) >= 0 && source) {
            kvIImage* image = nullptr;
            if (source->GetImage(&image) >= 0) target.Reset(image);
            source->Release();
        }
    }
    // Without the scene's image there is nothing to carry the painting into: the warp would get
    // a null source.
    ComPtr<kvIWarp> warp;
    // With no target the code still goes on to close the group and clear the tag.
    if (target) warp.Reset(CreatePaintWarp(kind));
    bool done = false;
    if (warp) {
        ComPtr<kvIImage> maskImage = ViewOf(changed.get());
        ViewRecord reference{};
        kvIProperty* property = nullptr;
        if (scene->GetMetaData(FourCC("rfvp"), &property) >= 0 && property) {
            uint64_t size = 0;
            // The size is checked first so that GetData cannot write past the record; on a
            // mismatch reference stays all zero.
            if (property->GetDataSize(&size) >= 0 && size == sizeof reference) property->GetData(&reference);
            property->Release();
        }
        // The scene's image is passed as the source and the canvas as the target, although the
        // painting travels from the canvas into the scene. The mask is that of the changed pixels,
        // not the user's selection.
        warp->SetSource(target.Get(), kind);
        warp->SetTarget(p.canvasImage.Get());
        warp->SetMask(maskImage.Get());
        warp->SetViewPoint(&view);
        warp->SetReferenceView(&reference);
        // The bracket saves the scene's pixels before the warp changes them; the closing call with
        // 1 records the difference in the group.
        scene->BeginChange(viewKind, index);
        warp->Run();
        scene->EndChange(viewKind, index, 1);
        // The warp lets go of the images here, before the mask's pixels go.
        warp.Reset();
        done = true;
    }
    {
        AutoLock lock(&workspaceLock_);
        group->SetClosed(1);
    }
    scene->SetHostTag(0);
    return done;
}

// Having no brush is not an error: the result is kOk with null. Otherwise the caller gets a
// reference to release.
kvResult Workspace::GetBrush(kvIBrush** brush) {
    if (!brush) return kNullPointer;
    *brush = paint_ ? paint_->brush.Get() : nullptr;
    if (*brush) (*brush)->AddRef();
    return kOk;
}

// Null with kOk means that no selection has been made since the mask was last cleared or set up.
kvResult Workspace::GetSelectionMask(kvIImage** mask) {
    if (!mask) return kNullPointer;
    *mask = paint_ ? paint_->maskImage.Get() : nullptr;
    if (*mask) (*mask)->AddRef();
    return kOk;
}

// Dropping maskImage makes GetSelectionMask report no selection; the pixels are zeroed too,
// because the next selection is added to them.
kvResult Workspace::ClearSelectionMask() {
    PaintState& p = Paint();
    p.maskImage.Reset();
    if (p.mask.GetBits())
        std::memset(p.mask.GetPixelAddress(0, p.mask.GetHeight() - 1), 0,
                    size_t(p.mask.GetRowBytes()) * p.mask.GetHeight());
    UpdatePreview();
    return kOk;
}

kvResult Workspace::MaskRectangle(const RectRecord* rect, uint32_t mode) {
    if (!rect) return kNullPointer;
    return Guarded([&]() -> kvResult {
        PaintState& p = Paint();
        if (mode == kMaskReplace) ClearSelectionMask();
        const int32_t width = p.mask.GetWidth(), height = p.mask.GetHeight();
        // The right edge is held at or beyond x0, so a reversed rectangle selects nothing. With a
        // width of 100, -5 to 30 becomes 0 to 30, and 40 to 20 becomes 40 to 40. The right and
        // bottom edges are exclusive.
        const int32_t x0 = std::min(std::max(rect->left, 0), width);
        const int32_t y0 = std::min(std::max(rect->top, 0), height);
        const int32_t x1 = std::min(std::max(rect->right, x0), width);
        const int32_t y1 = std::min(std::max(rect->bottom, y0), height);
        const uint8_t value = mode == kMaskSubtract ? 0 : 1;
        for (int32_t y = y0; y < y1; ++y) std::memset(p.mask.GetPixelAddress(x0, y), value, size_t(x1 - x0));
        // A new view is needed each time, since clearing drops the old one.
        p.maskImage = ViewOf(&p.mask);
        UpdatePreview();
        return kOk;
    });
}

kvResult Workspace::MaskPolygon(const PointRecord* points, uint32_t count, uint32_t mode) {
    if (count < 3) return kFail;
    if (!points) return kNullPointer;
    return Guarded([&]() -> kvResult {
        PaintState& p = Paint();
        if (mode == kMaskReplace) ClearSelectionMask();
        const int32_t width = p.mask.GetWidth(), height = p.mask.GetHeight();
        // Polygon takes its count as an int, hence the upper limit. With an empty mask the drawing
        // is skipped.
        if (width > 0 && height > 0 && count <= 0x7FFFFFFF) {
            // White on black in a 24-bit section the mask's size, filled by the system with the
            // alternate rule.
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = width;
            // A negative height makes the section top-down, so its row y is the mask's row y.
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
            // Rows of a section are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes
            // and takes 16.
            const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
            std::memset(bits, 0, stride * height);
            HGDIOBJ oldBitmap = SelectObject(dc, section);
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
            // Without a pen just the interior is filled, and no outline widens the selection.
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            SetPolyFillMode(dc, ALTERNATE);
            std::vector<POINT> corners(count);
            for (uint32_t i = 0; i < count; ++i) corners[i] = POINT{points[i].x, points[i].y};
            Polygon(dc, corners.data(), int(count));
            // GDI may batch its drawing, so it has to be flushed before the bits are read
            // directly.
            GdiFlush();
            const uint8_t value = mode == kMaskSubtract ? 0 : 1;
            // Pixels are black or white, so one byte of the three decides. Those outside the
            // polygon keep their mask value, which lets adding and subtracting build on the
            // earlier selection.
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(bits) + stride * y;
                uint8_t* m = p.mask.GetPixelAddress(0, y);
                for (int32_t x = 0; x < width; ++x)
                    if (row[size_t(x) * 3]) m[x] = value;
            }
            // The old objects go back first, because a bitmap still selected into a device context
            // cannot be deleted.
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldBitmap);
            DeleteObject(section);
            DeleteDC(dc);
        }
        p.maskImage = ViewOf(&p.mask);
        UpdatePreview();
        return kOk;
    });
}

// Before any paint state exists, the window is null and the rectangle all zero, still with kOk.
kvResult Workspace::GetViewInfo(HWND* window, ViewRectRecord* rect) {
    if (!window || !rect) return kNullPointer;
    *window = paint_ ? paint_->view : nullptr;
    *rect = paint_ ? paint_->rect : ViewRectRecord{};
    return kOk;
}

kvResult Workspace::GetDisplayedImage(kvIImage** image) {
    if (!image) return kNullPointer;
    *image = nullptr;
    if (!paint_) return kOk;
    // While painting the tools draw on the private canvas, which the view shows instead.
    *image = paint_->mode && paint_->canvasImage ? paint_->canvasImage.Get() : paint_->shown.Get();
    // The caller gets a reference of its own, whichever of the two images was picked.
    if (*image) (*image)->AddRef();
    return kOk;
}

}  // namespace kuvo
