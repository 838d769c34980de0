// The images the warps make for their callers take their pixels from kept blocks: an output let
// go of leaves its block to the next output of its size, and the image still behaves as any other.
#include <gtest/gtest.h>
#include <windows.h>

#include "parallel/KeptBlocks.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "warp_geometry/DewarpPixmap.h"

namespace {

using kuvo::ComPtr;

uint8_t* PixelsOf(kvIImage* image) {
    kuvo::DewarpPixmap view(image);
    return view.GetBits();
}

TEST(KeptPixels, AnOutputLetGoOfLeavesItsBlockToTheNextOfItsSize) {
    SetEnvironmentVariableA("KUVO_POISON_KEPT_BLOCKS", nullptr);  // the bytes as the last user left them
    kuvo::kept::Release();
    uint8_t* first;
    {
        ComPtr<kvIImage> image;
        ASSERT_EQ(kuvo::warp::NewEmptyImage(image.Put()), kuvo::kOk);
        ASSERT_EQ(kuvo::warp::MakePixels(image.Get(), 1024, 512), kuvo::kOk);
        first = PixelsOf(image.Get());
        ASSERT_NE(first, nullptr);
        first[0] = 7;
    }
    EXPECT_EQ(kuvo::kept::Bytes(), kuvo::kept::Limit() ? size_t(1024) * 512 * 4 : 0u);
    ComPtr<kvIImage> again, other;
    ASSERT_EQ(kuvo::warp::NewEmptyImage(again.Put()), kuvo::kOk);
    ASSERT_EQ(kuvo::warp::NewEmptyImage(other.Put()), kuvo::kOk);
    ASSERT_EQ(kuvo::warp::MakePixels(other.Get(), 512, 1024 + 1), kuvo::kOk);  // another size: new pixels
    EXPECT_NE(PixelsOf(other.Get()), first);
    ASSERT_EQ(kuvo::warp::MakePixels(again.Get(), 1024, 512), kuvo::kOk);
    uint8_t* second = PixelsOf(again.Get());
    if (kuvo::kept::Limit()) {
        EXPECT_EQ(second, first);
        EXPECT_EQ(second[0], 7);  // the pixels are whatever the block held: an output writes them all
    }
    // A new size for the same image gives the old block back and takes one of its own.
    ASSERT_EQ(again->Create(256, 256, kuvo::kFormatBGRA, nullptr, true), kuvo::kOk);
    kuvo::SizeRecord size{0, 0};
    ASSERT_EQ(again->GetSize(&size), kuvo::kOk);
    EXPECT_EQ(size.width, 256);
    EXPECT_EQ(kuvo::kept::Bytes(), kuvo::kept::Limit() ? size_t(1024) * 512 * 4 : 0u);
    kuvo::kept::Release();
}

}  // namespace
