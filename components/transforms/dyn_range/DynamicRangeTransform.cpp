// The dynamic range transform library: 'drct' fuses one to six exposures of the same scene into
// one image that keeps the detail of each.
#include <cstring>
#include <memory>
#include <vector>

#include "CompositeVB.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "runtime/FCWPixmap.h"
#include "runtime/FilterTransform.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

// {844AB824-B1F7-408D-BAAB-0163136E708D}
inline constexpr GUID CLSID_DynamicRangeTransform =
    KUVO_GUID(0x844AB824, 0xB1F7, 0x408D, 0xBA, 0xAB, 0x01, 0x63, 0x13, 0x6E, 0x70, 0x8D);

// Accepts one to six exposures and at most one output. Run attaches a view to each input, picks
// the pixels to compose into and translates the compositor's answer into a result code. Without an
// output slot the fusion replaces the pixels of the first input.
class DynamicRangeTransform : public TransformBase {
public:
    static constexpr int32_t kMaxSources = 6;

    DynamicRangeTransform() {
        SetInfo("Kuvo Dynamic Range Transform", FourCC("drct"), "1.0.0.0");
        for (int32_t n = 1; n <= kMaxSources; ++n) AddConfiguration({{n, kImageFlat, kFormatBGRA}}, {});
        // The same input counts again, now with an output; the loop above declares the forms that
        // write back into the first input.
        for (int32_t n = 1; n <= kMaxSources; ++n)
            AddConfiguration({{n, kImageFlat, kFormatBGRA}}, {{1, kImageFlat, kFormatBGRA}});
    }

    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override {
        kvResult r = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
        if (Failed(r)) return r;
        return Guarded([&]() { return Run(inputs, inputCount, outputs, outputCount); });
    }

private:
    // Needs at least one input: views[0] sets the size for all the others, and Compose divides by
    // the count.
    kvResult Run(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs, int32_t outputCount) {
        // Holds the views until Compose has finished with the rows taken from them; the pointers
        // keep each view at a fixed address while the vector grows.
        std::vector<std::unique_ptr<FCWPixmap>> views;
        std::vector<BgraRows> sources;
        for (int32_t i = 0; i < inputCount; ++i) {
            views.push_back(std::make_unique<FCWPixmap>());
            if (Failed(views.back()->Attach(inputs[i].image))) return kFail;
            const FCWPixmap& v = *views.back();
            if (!v.GetBits() || v.GetWidth() != views[0]->GetWidth() ||
                v.GetHeight() != views[0]->GetHeight())
                return kInvalidArg;
            sources.push_back(RowsOf(*views.back()));
        }
        FCWPixmap& first = *views[0];

        FCWPixmap output;
        std::unique_ptr<BufferPixmap> own;
        Pixmap* target = nullptr;
        kvIImage* outputImage = outputCount > 0 ? outputs[0].image : nullptr;
        if (outputImage) {
            if (Failed(output.Attach(outputImage))) return kFail;
            // An output image that already has pixels must match the first input in size and be
            // BGRA. One without pixels is set up from the first input, and having none afterwards
            // counts as lack of memory.
            if (output.GetBits()) {
                if (output.GetWidth() != first.GetWidth() || output.GetHeight() != first.GetHeight() ||
                    output.GetFormat() != kFormatBGRA)
                    return kInvalidArg;
            } else {
                output.CopyFrom(first);
                if (!output.GetBits()) return kOutOfMemory;
            }
            target = &output;
        } else {
            // This buffer serves two cases: no output slot at all, and a slot whose image is null.
            own = std::make_unique<BufferPixmap>();
            if (!own->Create(first.GetWidth(), first.GetHeight(), kFormatBGRA, nullptr, first.IsTopDown()))
                return kOutOfMemory;
            target = own.get();
        }

        CompositeVB compositor;
        // On a stop or lack of memory the early return frees the private buffer, and a null output
        // slot stays null.
        switch (compositor.Compose(sources.data(), inputCount, RowsOf(*target), ProgressOf(*this))) {
            case ComposeResult::kStopped:
                return kNotCompleted;
            case ComposeResult::kNoMemory:
                return kOutOfMemory;
            case ComposeResult::kComposed:
                break;
        }
        // The first input is overwritten only here, after a complete fusion, so a stopped run
        // leaves it as it was. Copying goes row by row because the two row strides may differ.
        if (outputCount == 0) {
            const size_t n = size_t(first.GetWidth()) * 4;
            for (int32_t y = 0; y < first.GetHeight(); ++y)
                std::memcpy(first.GetPixelAddress(0, y), own->GetPixelAddress(0, y), n);
        } else if (!outputImage) {
            outputs[0].image = new ImageObject(own.get(), true);  // the caller receives this reference
            // Released only after the image object exists: if its allocation throws, own still
            // frees the buffer.
            own.release();
        }
        return kOk;
    }
};

}  // namespace kuvo

namespace {
const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_DynamicRangeTransform, 1.002f, &kuvo::CreateComponent<kuvo::DynamicRangeTransform>},
};
}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
