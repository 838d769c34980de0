/*
 * Draws a small copy of a scene or source image into a dialog control through the kernel's host
 * and renderer, and shows a filter's effect on it. FilterDialog starts it by calling Render, which
 * collects the image and its views from the target and hands them to RenderImage. That scales the
 * image into preview_, keeps a second copy in unfiltered_ and sets up the renderer. RenderImage
 * does not run the filter; Refresh does, starting from the unfiltered copy each time, and it does
 * nothing until a renderer exists.
 */
#include "dialogs/FilterPreview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/ManagerLinks.h"
#include "basic/event/Event.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"

namespace kuvo {
namespace {

constexpr uint32_t kProjKind = FourCC("proj");
constexpr uint32_t kSourceKind = FourCC("simg");

// The 20-byte view of a metadata node, when the scene has one.
void ReadViewMetaData(kvISceneType* scene, uint32_t key, ViewRecord* view) {
    // When the node is missing or its data has another size, the view is not touched, so the
    // defaults the caller put there stay in force. The size check also keeps GetData from being
    // asked to fill a record of the wrong length.
    ComPtr<kvIProperty> node;
    if (scene->GetMetaData(key, node.Put()) < 0 || !node) {
        return;
    }
    uint64_t size = 0;
    if (node->GetDataSize(&size) >= 0 && size == sizeof(ViewRecord)) {
        node->GetData(view);
    }
}

// A source pixel of destination pixel i: half a pixel's shift toward the step's centre.
int SourceIndex(int i, float step) {
    // Enlarging 2 pixels to 4 has a step of 0.5 and yields 0, 0, 1, 1. Reducing with a step of 3
    // starts at 0 + 1.5 - 0.001, which rounds to 1, the middle of the first three pixels; without
    // the 0.001 it would round to 2.
    float v = static_cast<float>(i) * step;
    if (step < 1) {
        v = v - 0.5f + 0.001f;
    } else if (step > 1) {
        v = v + step * 0.5f - 0.001f;
    }
    return static_cast<int>(v + 0.5f);
}

}  // namespace

void ScaleImageNearest(const Pixmap& source, BufferPixmap& destination, const Size& size) {
    if (source.GetBytesPerPixel() != 4 || size.width <= 0 || size.height <= 0 || source.GetWidth() <= 0 ||
        source.GetHeight() <= 0) {
        return;
    }
    if (!destination.Create(size.width, size.height, source.GetFormat())) {
        return;
    }
    // The step is the number of source pixels per destination pixel: above 1 when reducing, below
    // 1 when enlarging.
    const float xStep = static_cast<float>(source.GetWidth()) / size.width;
    const float yStep = static_cast<float>(source.GetHeight()) / size.height;
    for (int i = 0; i < size.height; ++i) {
        // The limit keeps a rounded index from running past the last source row; the columns are
        // treated the same way.
        const int row = std::min(SourceIndex(i, yStep), source.GetHeight() - 1);
        for (int j = 0; j < size.width; ++j) {
            const int column = std::min(SourceIndex(j, xStep), source.GetWidth() - 1);
            std::memcpy(destination.GetPixelAddress(j, i), source.GetPixelAddress(column, row), 4);
        }
    }
}

// For a flat image without a preset scale the larger of the two ratios wins, so the result covers
// the box. An image of 2000 by 1000 in a box of 200 by 200 gets the scale 0.2 and becomes 400 by
// 200. The scale is written back to the caller, and a scale that is already set applies to other
// kinds too.
Size PreviewSizeFor(uint32_t kind, const Size& image, const Size& box, float* scale) {
    // A picture without pixels has no proportions to keep: the box as it is.
    if (kind == kImageFlat && *scale == 0 && image.width > 0 && image.height > 0) {
        *scale = std::max(static_cast<float>(box.width) / image.width,
                          static_cast<float>(box.height) / image.height);
    }
    if (*scale != 0 && image.width > 0 && image.height > 0) {
        return Size(static_cast<int32_t>(image.width * *scale + 0.5f),
                    static_cast<int32_t>(image.height * *scale + 0.5f));
    }
    return box;
}

// The target is kept as a plain pointer without a reference of its own, so the caller must keep it
// alive as long as the preview may render.
FilterPreview::FilterPreview(kvISceneType* target, uint32_t kind, uint32_t index, const Size& box)
    : target_(target), kind_(kind), index_(index), size_(box) {}

FilterPreview::~FilterPreview() {
    // The renderer lets go of the preview first, then the host leaves the window.
    if (renderer_) {
        renderer_->Clear();
        renderer_.Reset();
    }
    if (host_) {
        host_->Detach();
        HostLink::Release(host_);
    }
    // The image object was built on a pointer to preview_, so it is dropped while that member
    // still exists.
    image_.Reset();
}

kvResult FilterPreview::Render(HWND window, const RECT* /*rect*/) {
    if (!target_) {
        return kInvalidArg;
    }
    // These values apply where the scene supplies nothing better. ReadViewMetaData may leave the
    // initial and reference views as they are, while a failure to get the current view ends the
    // call.
    ViewRecord current{0, 0, 0, 0.5f, 0};
    ViewRecord initial{0, 0, 0, 0.75f, 0};
    ViewRecord reference{0, 0, 0, 0, 0};
    uint32_t imageKind = kImageFlat;
    ComPtr<kvIImage> image;
    kvResult r = 0;
    if (kind_ == kProjKind) {
        if ((r = target_->GetView(&current)) < 0) {
            return r;
        }
        ReadViewMetaData(target_, FourCC("rfvp"), &reference);
        ReadViewMetaData(target_, FourCC("invp"), &initial);
        // The scene's own image can be of any kind, so its kind is asked for first. A source image
        // keeps the flat kind set above.
        if ((r = target_->GetCurrentKind(&imageKind)) < 0 ||
            (r = target_->GetKindImage(imageKind, image.Put())) < 0) {
            return r;
        }
    } else if (kind_ == kSourceKind) {
        if ((r = target_->GetSourceView(index_, &current)) < 0) {
            return r;
        }
        initial.zoom = 0.5f;
        ComPtr<kvIImageSource> source;
        if ((r = target_->GetSourceImage(index_, source.Put())) < 0) {
            return r;
        }
        if (!source) {
            return kFail;
        }
        r = source->GetImage(image.Put());
        if (r < 0) {
            return r;
        }
    } else {
        return kInvalidArg;
    }
    // A call can succeed and still deliver no image, which counts as a failure here.
    if (!image) {
        return kFail;
    }
    return RenderImage(window, image.Get(), imageKind, current, initial, reference);
}

kvResult FilterPreview::RenderImage(HWND window, kvIImage* image, uint32_t imageKind,
                                    const ViewRecord& current, const ViewRecord& initial,
                                    const ViewRecord& reference) {
    // The scene's pixels, viewed in place.
    uint8_t* bits = nullptr;
    int32_t w = 0, h = 0, rowBytes = 0;
    uint32_t format = 0;
    uint8_t topDown = 0;
    if (!image || image->GetBits(&bits) < 0 || image->GetWidth(&w) < 0 || image->GetHeight(&h) < 0 ||
        image->GetRowBytes(&rowBytes) < 0 || image->GetFormat(&format) < 0 ||
        image->IsTopDown(&topDown) < 0) {
        return kFail;
    }
    BufferPixmap scene;
    if (bits) {
        scene.Attach(w, h, format, topDown != 0, bits, static_cast<uint32_t>(rowBytes), nullptr, false);
    }
    // The result replaces the box in size_. For a flat image scale_ is now set as well, so a later
    // render uses that scale and does not fit the picture into an already fitted size.
    size_ = PreviewSizeFor(imageKind, Size(w, h), size_, &scale_);
    ScaleImageNearest(scene, preview_, size_);
    // The pixmap only borrowed the image's pixels, so it lets go of them once the scaled copy is
    // made.
    scene.DropBits();
    // Refresh starts from this copy, so that repeated filter runs do not add up.
    unfiltered_.CopyFrom(preview_);
    image_.Reset(new ImageObject(&preview_, false));

    window_ = window;
    // Host and renderer are made on the first render and reused afterwards, so the host stays
    // attached to the window of that first call.
    if (!host_) {
        HostLink::Acquire(&host_);
        if (!host_) {
            return kFail;
        }
        host_->SetPixelFormat(preview_.GetFormat());
        host_->Attach(window, 1);
    }
    if (!renderer_) {
        ComPtr<kvIUnknown> object;
        host_->GetObject(kKernelRendererObject, object.Put());
        if (object) object->QueryInterface(IID_kvIKernelRenderer, renderer_.PutVoid());
    }
    // From here each step runs only if those before it succeeded, and the first error is what the
    // caller gets. The redraw at the end happens in either case.
    kvResult r = renderer_ ? 0 : kFail;
    if (r >= 0) r = renderer_->Reset();
    if (r >= 0) r = renderer_->SetImageKind(imageKind);
    if (r >= 0) r = renderer_->SetView(&current);
    if (r >= 0) r = renderer_->SetReferenceView(&reference);
    if (r >= 0) r = renderer_->SetImage(0, image_.Get());
    if (r >= 0 && imageKind != kImageFlat) {
        // For a width of 200, c is 100, the radius 99 and the centre 99.5, the middle of pixels 0
        // to 199. Only the width enters, so the circle fits a square preview.
        const float c = size_.width / 2.0f;
        const float radius = c - 1;
        const Vector2Record centre{c - 0.5f, c - 0.5f};
        r = renderer_->SetLensCircle(0, radius, radius, &centre, 0);
    }
    if (r >= 0) r = renderer_->SetRenderFlag(0);
    // This replaces the current view set above, so the preview opens on the initial view.
    if (r >= 0) r = renderer_->SetView(&initial);
    // The kernel hears of the new image once: later renders keep what the user looked at.
    if (r >= 0 && !sentLdev_) {
        // The flag is set before the attempt, so a failed event is not sent again by a later
        // render.
        sentLdev_ = true;
        ComPtr<kvIEventListener> listener;
        r = renderer_->QueryInterface(IID_kvIEventListener, listener.PutVoid());
        if (r >= 0 && listener) {
            ComPtr<LdevEvent> event(new LdevEvent(2, nullptr, 0));
            r = listener->HandleEvent(event.Get());
        }
    }
    host_->Redraw();
    return r;
}

void FilterPreview::RedrawPreview(const RECT& /*rect*/) {
    // Before the first render there is no window to invalidate.
    if (window_) {
        InvalidateRect(window_, nullptr, TRUE);
    }
}

void FilterPreview::Refresh() {
    if (!renderer_) {
        return;
    }
    ComPtr<kvIKernelProperties> properties;
    if (renderer_->GetProperties(properties.Put()) < 0 || !properties) {
        return;
    }
    ComPtr<kvIUnknown> entry;
    properties->GetProperty(kKernelPixelsKey, entry.Put(), 50);
    // The pixels are rewritten only while this entry is held, and it is released before the redraw
    // is requested. If the kernel does not hand it out, this refresh is skipped and the picture
    // stays as it was.
    if (entry) {
        preview_.CopyFrom(unfiltered_);
        ProcessPreview(preview_);
        entry.Reset();
        RedrawPreview(rect_);
    }
}

BOOL FilterDialog::OnInitDialog() {
    if (!ModalDialog::OnInitDialog()) {
        return FALSE;
    }
    HWND control = Item(kPreviewControl);
    if (control) {
        RECT& rect = preview_.PreviewRect();
        GetWindowRect(control, &rect);
        // GetWindowRect gives screen coordinates. The call treats the rectangle as two points and
        // converts them to the dialog's client coordinates, writing straight into the preview's
        // own rectangle.
        MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&rect), 2);
        // The result is not passed on, so a failed render does not keep the dialog from opening.
        preview_.Render(control, nullptr);
    }
    return TRUE;
}

}  // namespace kuvo
