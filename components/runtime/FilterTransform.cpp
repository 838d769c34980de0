/*
 * Runs a filter over a picture and decides which pixels it works on: the caller's output image, a
 * private copy or the input itself. Execute passes ApplyFilter to RunOnWorkingPixmap, which
 * attaches the images, picks the working pixmap and hands a private copy's result on only after
 * kOk. RowsOf and ProgressOf turn a pixmap and the transform's callback into the arguments the
 * kernels take.
 */
#include "runtime/FilterTransform.h"

#include <cstring>
#include <memory>

#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"

namespace kuvo {

namespace {

bool StopOnAnswer(int32_t percent, void* context) {
    const TransformBase* t = static_cast<const TransformBase*>(context);
    return t->Progress(percent);
}

// Rows by their logical index, so the picture stays upright whatever the row orders.
void CopyRows(const Pixmap& from, Pixmap& to) {
    const size_t n = size_t(from.GetWidth()) * 4;
    for (int32_t y = 0; y < from.GetHeight(); ++y) {
        const uint8_t* a = from.GetPixelAddress(0, y);
        uint8_t* b = to.GetPixelAddress(0, y);
        // A row that is its own source is skipped, which covers two pixmaps sharing the same
        // pixels.
        if (a && b && a != b) std::memmove(b, a, n);
    }
}

// A memory copy of the source, or null when memory is missing.
std::unique_ptr<BufferPixmap> CopyOf(const Pixmap& source) {
    auto copy = std::make_unique<BufferPixmap>();
    if (!copy->Create(source.GetWidth(), source.GetHeight(), source.GetFormat(), nullptr, source.IsTopDown()))
        return nullptr;
    CopyRows(source, *copy);
    return copy;
}

}  // namespace

BgraRows RowsOf(Pixmap& pixmap) {
    BgraRows rows{pixmap.GetPixelAddress(0, 0), ptrdiff_t(pixmap.GetRowBytes()), pixmap.GetWidth(),
                  pixmap.GetHeight()};
    // Zero width and height give the kernels nothing to do, so they report success without
    // touching a null pointer.
    if (!rows.bits || pixmap.GetFormat() != kFormatBGRA) return BgraRows{nullptr, 0, 0, 0};
    // With 3 rows of 16 bytes stored bottom-up, the top row lies 32 bytes into the block and steps
    // of -16 reach the other two.
    if (!pixmap.IsTopDown()) rows.rowBytes = -rows.rowBytes;
    return rows;
}

KernelProgress ProgressOf(const TransformBase& transform) {
    KernelProgress p;
    if (transform.Callback()) {
        p.report = &StopOnAnswer;
        // The cast only fits the void pointer; StopOnAnswer restores const before using it.
        p.context = const_cast<TransformBase*>(&transform);
    }
    return p;
}

kvResult RunOnWorkingPixmap(const TransformBase& transform, const ImageSlot* inputs, ImageSlot* outputs,
                            int32_t outputCount, const std::function<kvResult(Pixmap&)>& apply) {
    FCWPixmap input;
    if (Failed(input.Attach(inputs[0].image))) return kFail;
    if (input.GetWidth() <= 0 || input.GetHeight() <= 0 || !input.GetBits()) return kInvalidArg;

    kvIImage* outputImage = outputCount > 0 ? outputs[0].image : nullptr;
    if (outputImage) {
        FCWPixmap output;
        if (Failed(output.Attach(outputImage))) return kFail;
        if (output.GetBits()) {
            // Checked before any copying, because CopyRows takes its row length and count from the
            // input alone.
            if (output.GetWidth() != input.GetWidth() || output.GetHeight() != input.GetHeight() ||
                output.GetFormat() != kFormatBGRA)
                return kInvalidArg;
            CopyRows(input, output);
        } else {
            output.CopyFrom(input);
            if (!output.GetBits()) return kOutOfMemory;
        }
        // A cancelled run may leave the caller's output partly filtered; the input is never touched.
        return apply(output);
    }

    if (outputCount == 0 && !transform.Callback()) return apply(input);  // nothing can cancel

    std::unique_ptr<BufferPixmap> work = CopyOf(input);
    if (!work) return kOutOfMemory;
    kvResult r = apply(*work);
    // Compared with kOk, not tested with Failed, so that a cancelled run (1) also leaves before
    // its half-done work is copied back or handed out.
    if (r != kOk) return r;
    if (outputCount == 0) {
        CopyRows(*work, input);
        return kOk;
    }
    ImageObject* created = new ImageObject(work.get(), true);
    // Given up only once the image object exists; if creating it throws, work still frees the
    // pixels.
    work.release();
    outputs[0].image = created;  // the caller receives the creation reference
    return kOk;
}

FilterTransform::FilterTransform() {
    // Registered by address, so Level() reads whatever was last stored through the parameter.
    RegisterParameter(FourCC("levl"), &level_, sizeof(level_));
    AddConfiguration({{1, kImageFlat, kFormatBGRA}}, {});
    AddConfiguration({{1, kImageFlat, kFormatBGRA}}, {{1, kImageFlat, kFormatBGRA}});
}

kvResult FilterTransform::Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                  int32_t outputCount, kvITransformCallback* callback, int32_t cookie) {
    kvResult r = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
    if (Failed(r)) return r;
    return Guarded([&]() -> kvResult {
        return RunOnWorkingPixmap(*this, inputs, outputs, outputCount,
                                  [this](Pixmap& pixmap) { return ApplyFilter(pixmap); });
    });
}

}  // namespace kuvo
