// A component library that makes image objects and works on its callers' images, so the tests
// can pass images across a library boundary both ways.
#include "ImageComponent.h"

#include <atomic>

#include "basic/simple/Exception.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace {

// Shared by all TestImages objects of the loaded library. It lets the test program see from
// outside when the pixels of an image are really destroyed.
std::atomic<int32_t> g_livePixmaps{0};

// Counts itself in and out. The destructor overrides the base's, so the count also falls when an
// image deletes the pixmap through a base pointer.
class CountedPixmap : public kuvo::BufferPixmap {
public:
    CountedPixmap() { ++g_livePixmaps; }
    ~CountedPixmap() override { --g_livePixmaps; }
};

class TestImages : public kvITestImages, public virtual kuvo::Unknown {
public:
    // Both identifiers map to the same pointer, so a query for either gives the same address.
    TestImages() {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvITestImages*>(this));
        RegisterInterface(IID_kvITestImages, static_cast<kvITestImages*>(this));
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE MakeImage(int32_t width, int32_t height, uint32_t format, bool topDown,
                                         kvIImage** image) override {
        // The result is cleared right after this check, so the failures that follow leave the
        // caller with null.
        if (!image) return kuvo::kNullPointer;
        *image = nullptr;
        return kuvo::Guarded([&]() -> kvResult {
            auto* pixmap = new CountedPixmap();
            kuvo::Palette palette(kTestPaletteCount, nullptr);
            for (uint32_t i = 0; i < kTestPaletteCount; ++i)
                palette.SetEntry(kuvo::PaletteEntry(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)), i);
            // Only 8-bit images get the palette. A refused layout leaves the pixmap with this
            // function, which deletes it; otherwise the image object below takes it over.
            if (!pixmap->Create(width, height, format, format == kuvo::kFormat8 ? &palette : nullptr,
                                topDown)) {
                delete pixmap;
                return kuvo::kInvalidArg;
            }
            // GetPixelAddress works out the row order, so the picture is the same for top-down and
            // bottom-up images. The pattern wraps at 256.
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    for (int32_t b = 0; b < pixmap->GetBytesPerPixel(); ++b)
                        pixmap->GetPixelAddress(x, y)[b] = TestPixelByte(x, y, b);
            *image = new kuvo::ImageObject(pixmap, true);
            return kuvo::kOk;
        });
    }

    int32_t STDMETHODCALLTYPE LivePixmaps() override { return g_livePixmaps; }

    kvResult STDMETHODCALLTYPE Invert(kvIImage* image, uint8_t** viewBits) override {
        kuvo::FCWPixmap view;
        // A null image attaches successfully and gives a view without rows, so the loop below does
        // nothing and the call succeeds.
        kvResult r = view.Attach(image);
        if (kuvo::Failed(r)) return r;
        // The address belongs to the image; the caller compares it with its own view to see that
        // no copy was made.
        if (viewBits) *viewBits = view.GetBits();
        for (int32_t y = 0; y < view.GetHeight(); ++y) {
            // The address is fetched again for each row because rows may be padded or run upwards.
            // Only width * bytes per pixel are changed, not the padding.
            uint8_t* row = view.GetPixelAddress(0, y);
            for (int32_t i = 0; i < view.GetWidth() * view.GetBytesPerPixel(); ++i) row[i] ^= 0xFF;
        }
        return kuvo::kOk;
    }

    kvResult STDMETHODCALLTYPE Recreate(kvIImage* image, int32_t width, int32_t height,
                                        uint32_t format) override {
        return kuvo::Guarded([&]() -> kvResult {
            kuvo::FCWPixmap view(image);
            const kuvo::PaletteEntry entries[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
            kuvo::Palette palette(3, entries);
            if (!view.Create(width, height, format, &palette, true)) return kuvo::kFail;
            // Create must renew the attached image itself, not replace it with another, or the
            // caller would keep the old one.
            return view.GetImage() == image ? kuvo::kOk : kuvo::kFail;
        });
    }
};

// Identifier, version and creating function of the one class this library offers.
const kuvo::ComponentClass kClasses[] = {
    {CLSID_TestImages, 1.0f, &kuvo::CreateComponent<TestImages>},
};

}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
