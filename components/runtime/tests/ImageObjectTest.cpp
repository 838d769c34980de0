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

class ImageObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = kuvo::testing::LoadOrFail(kuvo::testing::ExeDir() + "image_test_component.dll");
        ASSERT_NE(module_, nullptr);
        auto getFactory = reinterpret_cast<GetFactoryFn>(GetProcAddress(module_, "kvoGetObjectFactory"));
        ASSERT_NE(getFactory, nullptr);
        ComPtr<kvIObjectFactory> factory;
        ASSERT_NE(getFactory(factory.Put()), 0);
        ASSERT_EQ(factory->CreateInstance(CLSID_TestImages, IID_kvITestImages, images_.PutVoid()), kOk);
    }
    void TearDown() override {
        if (images_) EXPECT_EQ(images_->LivePixmaps(), 0);
        images_.Reset();
        if (module_) FreeLibrary(module_);
    }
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
    if (Failed(image->GetBits(&bits)) || Failed(image->GetSize(&size)) || Failed(image->GetRowBytes(&rowBytes)) ||
        Failed(image->GetBytesPerPixel(&bpp)) || Failed(image->IsTopDown(&topDown)))
        return nullptr;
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
        uint8_t td = 9;
        ASSERT_EQ(image->GetSize(&size), kOk);
        EXPECT_EQ(size.width, 5);
        EXPECT_EQ(size.height, 3);
        EXPECT_EQ(image->GetWidth(&width), kOk);
        EXPECT_EQ(image->GetHeight(&height), kOk);
        EXPECT_EQ(width * 10 + height, 53);
        EXPECT_EQ(image->GetBytesPerPixel(&bpp), kOk);
        EXPECT_EQ(bpp, 3);
        EXPECT_EQ(image->GetFormat(&format), kOk);
        EXPECT_EQ(format, kFormat24BG);
        EXPECT_EQ(image->GetRowBytes(&rowBytes), kOk);
        EXPECT_EQ(rowBytes, 16);
        EXPECT_EQ(image->IsTopDown(&td), kOk);
        EXPECT_EQ(td, topDown ? 1 : 0);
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
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(PixelOf(clone.Get(), 0, y), PixelOf(image.Get(), 0, y), 16), 0) << y;
    const_cast<uint8_t*>(PixelOf(clone.Get(), 1, 1))[0] ^= 0xFF;
    EXPECT_EQ(PixelOf(image.Get(), 1, 1)[0], TestPixelByte(1, 1, 0));
    image.Reset();
    EXPECT_EQ(images_->LivePixmaps(), 0);  // the clone has pixels of its own
    EXPECT_EQ(PixelOf(clone.Get(), 3, 3)[2], TestPixelByte(3, 3, 2));
}

TEST_F(ImageObjectTest, SubImagesKeepTheirParentAlive) {
    for (bool topDown : {false, true}) {
        ComPtr<kvIImage> image = Make(8, 6, kFormatBGRA, topDown);
        ComPtr<kvIImage> sub;
        RectRecord rect{2, 1, 5, 4};
        ASSERT_EQ(image->CreateSubImage(sub.Put(), &rect), kOk);
        int32_t width = 0, height = 0, rowBytes = 0, parentRowBytes = 0;
        sub->GetWidth(&width);
        sub->GetHeight(&height);
        sub->GetRowBytes(&rowBytes);
        image->GetRowBytes(&parentRowBytes);
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 3);
        EXPECT_EQ(rowBytes, parentRowBytes);
        EXPECT_EQ(PixelOf(sub.Get(), 0, 0), PixelOf(image.Get(), 2, 1));

        image.Reset();  // the sub-image still holds its parent
        EXPECT_EQ(images_->LivePixmaps(), 1);
        EXPECT_EQ(PixelOf(sub.Get(), 2, 2)[3], TestPixelByte(4, 3, 3));

        // A sub-image of the sub-image reads the rectangle in its own coordinates.
        ComPtr<kvIImage> inner;
        RectRecord innerRect{1, 1, 3, 3};
        ASSERT_EQ(sub->CreateSubImage(inner.Put(), &innerRect), kOk);
        EXPECT_EQ(PixelOf(inner.Get(), 0, 0)[0], TestPixelByte(3, 2, 0));
        sub.Reset();
        EXPECT_EQ(images_->LivePixmaps(), 1);
        inner.Reset();
        EXPECT_EQ(images_->LivePixmaps(), 0);
    }
}

TEST_F(ImageObjectTest, FailuresAreReported) {
    ComPtr<kvIImage> image = Make(4, 4, kFormatBGRA, true);
    ComPtr<kvIImage> sub;
    RectRecord outside{10, 10, 12, 12}, touching{4, 0, 6, 4};
    EXPECT_EQ(image->CreateSubImage(sub.Put(), &outside), kInvalidArg);
    EXPECT_FALSE(sub);
    EXPECT_EQ(image->CreateSubImage(sub.Put(), &touching), kInvalidArg);
    EXPECT_EQ(image->CreateSubImage(sub.Put(), nullptr), kNullPointer);
    EXPECT_EQ(image->CreateSubImage(nullptr, &outside), kNullPointer);
    EXPECT_EQ(image->Clone(nullptr), kNullPointer);
    EXPECT_EQ(image->GetBits(nullptr), kNullPointer);

    // A refused Create reports why and keeps the pixels.
    const uint8_t* before = PixelOf(image.Get(), 0, 0);
    EXPECT_EQ(image->Create(4, 4, FourCC("XXXX"), nullptr, true), kInvalidArg);
    EXPECT_EQ(image->Create(0, 4, kFormatBGRA, nullptr, true), kInvalidArg);
    EXPECT_EQ(image->Create(100000, 100000, kFormatBGRA, nullptr, true), kInvalidArg);
    EXPECT_EQ(PixelOf(image.Get(), 0, 0), before);
    // The same layout keeps the pixels; another row order makes new ones.
    EXPECT_EQ(image->Create(4, 4, kFormatBGRA, nullptr, true), kOk);
    EXPECT_EQ(PixelOf(image.Get(), 1, 0)[0], TestPixelByte(1, 0, 0));
    EXPECT_EQ(image->Create(4, 4, kFormatBGRA, nullptr, false), kOk);
    uint8_t td = 1;
    image->IsTopDown(&td);
    EXPECT_EQ(td, 0);

    // Freed: accessors succeed with zero sizes and no bits.
    EXPECT_EQ(image->Free(), kOk);
    uint8_t* bits = reinterpret_cast<uint8_t*>(1);
    int32_t width = 7;
    EXPECT_EQ(image->GetBits(&bits), kOk);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(image->GetWidth(&width), kOk);
    EXPECT_EQ(width, 0);

    // No pixmap at all: every slot answers 0x80000000.
    ComPtr<kvIImage> none(new ImageObject(nullptr, false));
    SizeRecord size{};
    kvIPalette* palette = nullptr;
    EXPECT_EQ(none->Create(1, 1, kFormatBGRA, nullptr, false), kFail);
    EXPECT_EQ(none->Free(), kFail);
    EXPECT_EQ(none->GetSize(&size), kFail);
    EXPECT_EQ(none->GetPalette(&palette), kFail);
    EXPECT_EQ(none->Clone(sub.Put()), kFail);
    EXPECT_EQ(none->CreateSubImage(sub.Put(), &outside), kFail);
    FCWPixmap view;
    EXPECT_EQ(view.Attach(none.Get()), kFail);
    EXPECT_EQ(view.GetImage(), nullptr);
    EXPECT_EQ(view.GetBits(), nullptr);
}

}  // namespace
