// Image and palette objects, in this program and across the boundary of a component library.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageComponent.h"
#include "TestSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace {

using namespace kuvo;
using GetFactoryFn = kvResult (*)(kvIObjectFactory**);

// Loads the image component library and holds one kvITestImages object from it. Images made there
// run the library's code, so they have to be gone before the module is unloaded.
class ImageObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = kuvo::testing::LoadOrFail(kuvo::testing::ExeDir() + "image_test_component.dll");
        ASSERT_NE(module_, nullptr);
        auto getFactory = reinterpret_cast<GetFactoryFn>(GetProcAddress(module_, "kvoGetObjectFactory"));
        ASSERT_NE(getFactory, nullptr);
        // The factory is released when SetUp ends; images_ goes on working without it.
        ComPtr<kvIObjectFactory> factory;
        ASSERT_NE(getFactory(factory.Put()), 0);
        ASSERT_EQ(factory->CreateInstance(CLSID_TestImages, IID_kvITestImages, images_.PutVoid()), kOk);
    }
    // The order matters: the count needs a live object, and images_ must be reset before
    // FreeLibrary, or the member's own destructor would later call into unloaded code.
    void TearDown() override {
        if (images_) {
            // The test body's local pointers are already destroyed here, so a count above 0 means
            // a leaked image.
            EXPECT_EQ(images_->LivePixmaps(), 0);
        }
        images_.Reset();
        if (module_) FreeLibrary(module_);
    }
    // Returns a null pointer if the library refuses; the failure is recorded but doesn't end the
    // test.
    ComPtr<kvIImage> Make(int32_t w, int32_t h, uint32_t format, bool topDown) {
        ComPtr<kvIImage> image;
        EXPECT_EQ(images_->MakeImage(w, h, format, topDown, image.Put()), kOk);
        return image;
    }

    HMODULE module_ = nullptr;
    ComPtr<kvITestImages> images_;
};

// Pixel (x, y) of an image as the interface describes it (row 0 is the top row).
const uint8_t* PixelOf(kvIImage* image, int32_t x, int32_t y) {
    uint8_t* bits = nullptr;
    SizeRecord size{};
    int32_t rowBytes = 0, bpp = 0;
    uint8_t topDown = 0;
    // Returns null as soon as one accessor fails, so an image without a pixmap is not read.
    if (Failed(image->GetBits(&bits)) || Failed(image->GetSize(&size)) ||
        Failed(image->GetRowBytes(&rowBytes)) || Failed(image->GetBytesPerPixel(&bpp)) ||
        Failed(image->IsTopDown(&topDown)))
        return nullptr;
    // Bottom-up images store the last row first: with height 3, row 2 is memory row 3 - 1 - 2 = 0.
    // For pixel (4, 2) at 16 bytes a row and 3 a pixel the offset is then 0 * 16 + 4 * 3 = 12.
    int32_t memoryRow = topDown ? y : size.height - 1 - y;
    return bits + ptrdiff_t(memoryRow) * rowBytes + x * bpp;
}

TEST_F(ImageObjectTest, ImagesFromALibraryDescribeTheirPixels) {
    for (bool topDown : {false, true}) {
        ComPtr<kvIImage> image = Make(5, 3, kFormat24BG, topDown);
        ASSERT_TRUE(image);
        SizeRecord size{};
        int32_t width = 0, height = 0, bpp = 0, rowBytes = 0;
        uint32_t format = 0;
        // Starts at neither 0 nor 1, so an accessor that wrote nothing would be noticed.
        uint8_t td = 9;
        ASSERT_EQ(image->GetSize(&size), kOk);
        EXPECT_EQ(size.width, 5);
        EXPECT_EQ(size.height, 3);
        EXPECT_EQ(image->GetWidth(&width), kOk);
        EXPECT_EQ(image->GetHeight(&height), kOk);
        // Checks both values at once: 5 * 10 + 3.
        EXPECT_EQ(width * 10 + height, 53);
        EXPECT_EQ(image->GetBytesPerPixel(&bpp), kOk);
        EXPECT_EQ(bpp, 3);
        EXPECT_EQ(image->GetFormat(&format), kOk);
        EXPECT_EQ(format, kFormat24BG);
        EXPECT_EQ(image->GetRowBytes(&rowBytes), kOk);
        // Rows are padded to a multiple of four bytes: 5 * 3 = 15 becomes 16.
        EXPECT_EQ(rowBytes, 16);
        EXPECT_EQ(image->IsTopDown(&td), kOk);
        EXPECT_EQ(td, topDown ? 1 : 0);
        // The expected byte is 4 * 16 + 2 + 1 * 64 = 130 for both row orders.
        EXPECT_EQ(PixelOf(image.Get(), 4, 2)[1], TestPixelByte(4, 2, 1));
        EXPECT_EQ(PixelOf(image.Get(), 0, 0)[0], TestPixelByte(0, 0, 0));

        // A view in this program sees the same memory.
        FCWPixmap view(image.Get());
        uint8_t* bits = nullptr;
        image->GetBits(&bits);
        EXPECT_EQ(view.GetBits(), bits);
        EXPECT_EQ(view.GetPixelAddress(4, 2), PixelOf(image.Get(), 4, 2));
        EXPECT_EQ(view.GetRowBytes(), 16u);
        EXPECT_EQ(view.GetImage(), image.Get());
    }
}

TEST_F(ImageObjectTest, ClonesAreIndependent) {
    ComPtr<kvIImage> image = Make(4, 4, kFormatBGRA, false);
    ComPtr<kvIImage> clone;
    ASSERT_EQ(image->Clone(clone.Put()), kOk);
    ASSERT_TRUE(clone);
    EXPECT_NE(PixelOf(clone.Get(), 0, 0), PixelOf(image.Get(), 0, 0));
    // Compared row by row through PixelOf, so the check doesn't depend on the row order; 16 bytes
    // are the four pixels of a row.
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(PixelOf(clone.Get(), 0, y), PixelOf(image.Get(), 0, y), 16), 0) << y;
    // Changes one byte of the clone, which would show in the original if the two shared memory.
    const_cast<uint8_t*>(PixelOf(clone.Get(), 1, 1))[0] ^= 0xFF;
    EXPECT_EQ(PixelOf(image.Get(), 1, 1)[0], TestPixelByte(1, 1, 0));
    image.Reset();
    // The clone's pixels are not counted by the library, so the count reaches 0 while the clone is
    // still alive and readable.
    EXPECT_EQ(images_->LivePixmaps(), 0);  // the clone has pixels of its own
    EXPECT_EQ(PixelOf(clone.Get(), 3, 3)[2], TestPixelByte(3, 3, 2));
}

TEST_F(ImageObjectTest, SubImagesKeepTheirParentAlive) {
    for (bool topDown : {false, true}) {
        ComPtr<kvIImage> image = Make(8, 6, kFormatBGRA, topDown);
        ComPtr<kvIImage> sub;
        // The edges are left, top, right and bottom, the last two exclusive, which gives 5 - 2 = 3
        // columns and 4 - 1 = 3 rows.
        RectRecord rect{2, 1, 5, 4};
        ASSERT_EQ(image->CreateSubImage(sub.Put(), &rect), kOk);
        int32_t width = 0, height = 0, rowBytes = 0, parentRowBytes = 0;
        sub->GetWidth(&width);
        sub->GetHeight(&height);
        sub->GetRowBytes(&rowBytes);
        image->GetRowBytes(&parentRowBytes);
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 3);
        // The sub-image points into its parent's memory, so it has to step by the parent's full
        // row, not by its own 3 * 4 = 12 bytes.
        EXPECT_EQ(rowBytes, parentRowBytes);
        EXPECT_EQ(PixelOf(sub.Get(), 0, 0), PixelOf(image.Get(), 2, 1));

        image.Reset();  // the sub-image still holds its parent
        EXPECT_EQ(images_->LivePixmaps(), 1);
        // Pixel (2, 2) here is (2 + 2, 1 + 2) = (4, 3) of the parent.
        EXPECT_EQ(PixelOf(sub.Get(), 2, 2)[3], TestPixelByte(4, 3, 3));

        // A sub-image of the sub-image reads the rectangle in its own coordinates.
        ComPtr<kvIImage> inner;
        RectRecord innerRect{1, 1, 3, 3};
        ASSERT_EQ(sub->CreateSubImage(inner.Put(), &innerRect), kOk);
        // The offsets add up: (1, 1) in the sub-image is (3, 2) in the first image, whose byte 0
        // is 3 * 16 + 2 = 50.
        EXPECT_EQ(PixelOf(inner.Get(), 0, 0)[0], TestPixelByte(3, 2, 0));
        // The innermost image alone must now keep the original pixels alive.
        sub.Reset();
        EXPECT_EQ(images_->LivePixmaps(), 1);
        inner.Reset();
        EXPECT_EQ(images_->LivePixmaps(), 0);
    }
}

// A palette whose count cannot be read.
class BrokenPalette : public kvIPalette {
public:
    kvResult STDMETHODCALLTYPE QueryInterface(const GUID&, void**) override { return kNoInterface; }
    // The object lives on the stack, so the counts are constants and Release deletes nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    kvResult STDMETHODCALLTYPE SetCount(uint32_t) override { return kFail; }
    // This failure is what the test needs: an image that copies the palette has to stop here.
    kvResult STDMETHODCALLTYPE GetCount(uint32_t*) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetEntry(uint32_t, uint32_t*) override { return kFail; }
    kvResult STDMETHODCALLTYPE SetEntry(uint32_t, const uint32_t&) override { return kFail; }
};

TEST_F(ImageObjectTest, FailuresAreReported) {
    ComPtr<kvIImage> image = Make(4, 4, kFormatBGRA, true);
    ComPtr<kvIImage> sub;
    // The image covers columns 0 to 3. The second rectangle starts at column 4, so it shares an
    // edge but no pixel and is refused like the first.
    RectRecord outside{10, 10, 12, 12}, touching{4, 0, 6, 4};
    EXPECT_EQ(image->CreateSubImage(sub.Put(), &outside), kInvalidArg);
    EXPECT_FALSE(sub);
    EXPECT_EQ(image->CreateSubImage(sub.Put(), &touching), kInvalidArg);
    // A null rectangle or result pointer has its own answer, distinct from a rectangle that
    // doesn't fit.
    EXPECT_EQ(image->CreateSubImage(sub.Put(), nullptr), kNullPointer);
    EXPECT_EQ(image->CreateSubImage(nullptr, &outside), kNullPointer);
    EXPECT_EQ(image->Clone(nullptr), kNullPointer);
    EXPECT_EQ(image->GetBits(nullptr), kNullPointer);

    // A refused Create reports why and keeps the pixels.
    const uint8_t* before = PixelOf(image.Get(), 0, 0);
    // Three refused layouts: an unknown format, a width of 0, and a size of 100000 * 100000 * 4 =
    // 40,000,000,000 bytes, which is more than 32 bits can count.
    EXPECT_EQ(image->Create(4, 4, FourCC("XXXX"), nullptr, true), kInvalidArg);
    EXPECT_EQ(image->Create(0, 4, kFormatBGRA, nullptr, true), kInvalidArg);
    EXPECT_EQ(image->Create(100000, 100000, kFormatBGRA, nullptr, true), kInvalidArg);
    BrokenPalette broken;
    // The layout is valid, so the failure comes from reading the palette and is answered as a
    // caught exception, not as a bad argument.
    EXPECT_EQ(image->Create(4, 4, kFormat8, &broken, true), kCaughtException);
    // Address equality shows that none of the refused calls freed or replaced the pixels.
    EXPECT_EQ(PixelOf(image.Get(), 0, 0), before);
    // The same layout keeps the pixels; another row order makes new ones.
    EXPECT_EQ(image->Create(4, 4, kFormatBGRA, nullptr, true), kOk);
    // The test pattern is still there, 1 * 16 + 0 + 0 = 16, so the repeated Create didn't clear
    // it.
    EXPECT_EQ(PixelOf(image.Get(), 1, 0)[0], TestPixelByte(1, 0, 0));
    EXPECT_EQ(image->Create(4, 4, kFormatBGRA, nullptr, false), kOk);
    uint8_t td = 1;
    image->IsTopDown(&td);
    EXPECT_EQ(td, 0);

    // Freed: accessors succeed with zero sizes and no bits.
    EXPECT_EQ(image->Free(), kOk);
    // A non-null address, and a non-zero width below, show that the accessors really write their
    // empty results.
    uint8_t* bits = reinterpret_cast<uint8_t*>(1);
    int32_t width = 7;
    EXPECT_EQ(image->GetBits(&bits), kOk);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(image->GetWidth(&width), kOk);
    EXPECT_EQ(width, 0);

    // No pixmap at all: every slot answers kFail.
    ComPtr<kvIImage> none(new ImageObject(nullptr, false));
    SizeRecord size{};
    kvIPalette* palette = nullptr;
    // A pixmap that was freed answers kOk with empty values, as above; an image that never had one
    // has nothing to describe, so even Free fails.
    EXPECT_EQ(none->Create(1, 1, kFormatBGRA, nullptr, false), kFail);
    EXPECT_EQ(none->Free(), kFail);
    EXPECT_EQ(none->GetSize(&size), kFail);
    EXPECT_EQ(none->GetPalette(&palette), kFail);
    EXPECT_EQ(none->Clone(sub.Put()), kFail);
    EXPECT_EQ(none->CreateSubImage(sub.Put(), &outside), kFail);
    FCWPixmap view;
    // The failed Attach leaves the view empty, without holding on to the image.
    EXPECT_EQ(view.Attach(none.Get()), kFail);
    EXPECT_EQ(view.GetImage(), nullptr);
    EXPECT_EQ(view.GetBits(), nullptr);
}

TEST_F(ImageObjectTest, PalettesAreCopiedBothWays) {
    ComPtr<kvIImage> image = Make(4, 2, kFormat8, true);
    ComPtr<kvIPalette> palette;
    ASSERT_EQ(image->GetPalette(palette.Put()), kOk);
    ASSERT_TRUE(palette);
    uint32_t count = 0, colour = 0;
    ASSERT_EQ(palette->GetCount(&count), kOk);
    EXPECT_EQ(count, kTestPaletteCount);
    EXPECT_EQ(palette->GetEntry(255, &colour), kOk);
    // Red lies in the lowest byte, then green, then blue: 255, 0 and 255 / 2 = 127 make
    // 0x007F00FF.
    EXPECT_EQ(colour, 0x007F00FFu);  // red 255, green 0, blue 127
    EXPECT_EQ(palette->GetEntry(256, &colour), kInvalidArg);
    // As an unsigned index -1 is 4294967295; adding to it before the range check would wrap to a
    // valid index.
    EXPECT_EQ(palette->GetEntry(uint32_t(-1), &colour), kInvalidArg);
    EXPECT_EQ(palette->GetEntry(0, nullptr), kNullPointer);
    EXPECT_EQ(palette->SetEntry(256, colour), kInvalidArg);
    // Changing the copy leaves the image's palette alone.
    ASSERT_EQ(palette->SetEntry(3, 0x00112233u), kOk);
    ASSERT_EQ(palette->GetEntry(3, &colour), kOk);
    EXPECT_EQ(colour, 0x00112233u);
    ComPtr<kvIPalette> again;
    ASSERT_EQ(image->GetPalette(again.Put()), kOk);
    ASSERT_EQ(again->GetEntry(3, &colour), kOk);
    // Still the library's entry 3: red 3, green 255 - 3 = 0xFC, blue 3 / 2 = 1. GetPalette
    // therefore hands out a fresh copy.
    EXPECT_EQ(colour, 0x0001FC03u);

    // A view in this program holds its own copy as well.
    FCWPixmap view(image.Get());
    ASSERT_NE(view.GetPalette(), nullptr);
    EXPECT_EQ(view.GetPalette()->GetEntryCount(), kTestPaletteCount);

    // Into an image: the palette given to Create is copied; an empty one gives none.
    ComPtr<kvIImage> mine(new ImageObject(new BufferPixmap(), true));
    ASSERT_EQ(mine->Create(2, 2, kFormat8, palette.Get(), false), kOk);
    // Changed after Create on purpose: the image must go on showing 0x00112233, the value at the
    // time of the call.
    ASSERT_EQ(palette->SetEntry(3, 0u), kOk);
    ComPtr<kvIPalette> got;
    ASSERT_EQ(mine->GetPalette(got.Put()), kOk);
    ASSERT_EQ(got->GetEntry(3, &colour), kOk);
    EXPECT_EQ(colour, 0x00112233u);
    ComPtr<kvIPalette> empty(new PaletteObject(new Palette(), true));
    // The layout is the same as before, yet the old palette must go.
    ASSERT_EQ(mine->Create(2, 2, kFormat8, empty.Get(), false), kOk);
    ASSERT_EQ(mine->GetPalette(got.Put()), kOk);
    // Having no palette is not an error: the call succeeds and gives null, so callers test the
    // pointer as well as the result.
    EXPECT_FALSE(got);
    ComPtr<kvIPalette> none(new PaletteObject(nullptr, false));
    // A palette object without a palette counts as empty when read, but it has nothing to resize
    // or look up, so the other two calls fail.
    EXPECT_EQ(none->GetCount(&count), kOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(none->SetCount(2), kFail);
    EXPECT_EQ(none->GetEntry(0, &colour), kFail);
}

TEST_F(ImageObjectTest, ALibraryWorksOnOurImagesThroughAView) {
    for (bool topDown : {false, true}) {
        ComPtr<kvIImage> mine(new ImageObject(new BufferPixmap(3, 2, kFormatBGRA, topDown), true));
        // This program's own view of the same image, used to fill in the pattern and later to
        // compare addresses.
        FCWPixmap local(mine.Get());
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                for (int32_t b = 0; b < 4; ++b) local.GetPixelAddress(x, y)[b] = TestPixelByte(x, y, b);
        uint8_t* viewBits = nullptr;
        ASSERT_EQ(images_->Invert(mine.Get(), &viewBits), kOk);
        EXPECT_EQ(viewBits, local.GetBits());  // no copy was made
        // 2 * 16 + 1 + 3 * 64 = 225, inverted to 30. The cast is needed because ~ works on an int
        // and would give a negative number.
        EXPECT_EQ(PixelOf(mine.Get(), 2, 1)[3], uint8_t(~TestPixelByte(2, 1, 3)));
        EXPECT_EQ(PixelOf(mine.Get(), 0, 0)[0], uint8_t(~TestPixelByte(0, 0, 0)));

        // The library re-creates our image through its view, with its palette.
        local.Detach();
        // The local view has been detached first, because the new layout replaces the pixels it
        // pointed at.
        ASSERT_EQ(images_->Recreate(mine.Get(), 5, 4, kFormat8), kOk);
        int32_t width = 0, rowBytes = 0;
        mine->GetWidth(&width);
        mine->GetRowBytes(&rowBytes);
        EXPECT_EQ(width, 5);
        // Five one-byte pixels, padded to a multiple of four.
        EXPECT_EQ(rowBytes, 8);
        ComPtr<kvIPalette> palette;
        ASSERT_EQ(mine->GetPalette(palette.Put()), kOk);
        uint32_t count = 0, colour = 0;
        ASSERT_TRUE(palette);
        palette->GetCount(&count);
        EXPECT_EQ(count, 3u);
        palette->GetEntry(2, &colour);
        // The last of the three entries, (7, 8, 9), with red in the lowest byte.
        EXPECT_EQ(colour, 0x00090807u);
        EXPECT_EQ(images_->Recreate(mine.Get(), 5, 4, FourCC("none")), kFail);
        // A null image gives an empty view, so there is nothing to invert and no error.
        EXPECT_EQ(images_->Invert(nullptr, nullptr), kOk);
    }
}

TEST_F(ImageObjectTest, AViewWithoutAnImageMakesOne) {
    FCWPixmap view;
    // With nothing attached, Create makes a new image and attaches the view to it.
    ASSERT_TRUE(view.Create(4, 3, kFormat24BG, nullptr, true));
    ASSERT_NE(view.GetImage(), nullptr);
    uint8_t* bits = nullptr;
    view.GetImage()->GetBits(&bits);
    EXPECT_EQ(view.GetBits(), bits);

    // CopyFrom writes the source's pixels into the viewed image, upright.
    BufferPixmap source(2, 2, kFormat8, false);
    *source.GetPixelAddress(0, 0) = 11;
    *source.GetPixelAddress(1, 1) = 22;
    // Takes a second reference, so the image can still be examined after the view has let it go.
    ComPtr<kvIImage> held = ComPtr<kvIImage>::Share(view.GetImage());
    view = source;
    // The assignment changes size and format inside the same image, from 4 x 3 with 24 bits to 2 x
    // 2 with 8, so other holders see the new picture.
    EXPECT_EQ(view.GetImage(), held.Get());
    // The source is bottom-up; its top left pixel must still be the top left one here, whatever
    // the row order of the target.
    EXPECT_EQ(*PixelOf(held.Get(), 0, 0), 11);
    EXPECT_EQ(*PixelOf(held.Get(), 1, 1), 22);
    EXPECT_EQ(view.GetSize(), Size(2, 2));
    // One more than a known format code is not a format, and Create answers false.
    EXPECT_FALSE(view.Create(2, 2, kFormatBGRA + 1));

    // Clear frees the image's pixels and lets it go.
    view.Clear();
    EXPECT_EQ(view.GetImage(), nullptr);
    // The image object itself is still valid through held, but its pixels are gone for all its
    // holders.
    EXPECT_EQ(held->GetBits(&bits), kOk);
    EXPECT_EQ(bits, nullptr);
    // Detach gives up the pointer without releasing it, so this explicit Release is the last one
    // and must return 0.
    EXPECT_EQ(held.Detach()->Release(), 0u);  // the view kept no reference
}

}  // namespace
