// The dynamic range library as a client loads it: identity, configurations, the progress
// sequence, cancel, output slots and the fusion itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "XformTesting.h"
#include "runtime/ImageKinds.h"

namespace {

using namespace kuvo::testing;
using kuvo::FourCC;
using kuvo::kImageFlat;

// Drives the dynamic range transform from outside: the fixture gives each test a fresh transform
// object, the test hands image slots to Execute, then judges the result code, the recorded
// progress and the pixels read back. With no output slot the fusion replaces input 0; with one,
// the inputs must stay as they were. The progress lists are compared number by number, so a change
// in their rounding or order fails here.
const GUID kClass = KUVO_GUID(0x844AB824, 0xB1F7, 0x408D, 0xBA, 0xAB, 0x01, 0x63, 0x13, 0x6E, 0x70, 0x8D);

class DynamicRangeXformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib_.Loaded());
        t_ = lib_.Create();
        ASSERT_TRUE(t_);
    }
    // Declared before t_ on purpose: members are destroyed in reverse order, so the transform is
    // released while the library object it came from still exists.
    TransformLibrary lib_{"kvo_dyn_range_xform.dll"};
    kuvo::ComPtr<kvITransform> t_;
};

TEST_F(DynamicRangeXformTest, Identity) {
    EXPECT_TRUE(kuvo::SameGuid(lib_.ClassId(), kClass));
    EXPECT_FLOAT_EQ(lib_.ClassVersion(), 1.002f);
    InfoTexts info = ReadInfo(t_.Get());
    EXPECT_EQ(info.name, "Kuvo Dynamic Range Transform");
    EXPECT_EQ(info.version, "1.0.0.0");
    EXPECT_EQ(info.type, FourCC("drct"));
    ASSERT_EQ(info.configurations.size(), 12u);
    for (int32_t i = 0; i < 12; ++i) {
        // Six in-place configurations come first, then six with one output, and the input count
        // runs from 1 to 6 in both halves: i = 8 has 3 inputs and 1 output.
        EXPECT_EQ(info.configurations[i].inputCount, i % 6 + 1);
        EXPECT_EQ(info.configurations[i].outputCount, i < 6 ? 0 : 1);
    }
    // Starts at -1 so that a call which leaves count alone cannot pass for the answer 0.
    int32_t count = -1;
    EXPECT_EQ(t_->GetParameterCount(&count), kuvo::kOk);
    EXPECT_EQ(count, 0);
    uint32_t tag;
    EXPECT_EQ(t_->GetParameterTag(0, &tag), kuvo::kInvalidArg);
}

TEST_F(DynamicRangeXformTest, ProgressSequenceOfThreeSources) {
    // 512 x 512: 10 halvings counting the start, so 5 levels; 90 / 3 = 30 per source.
    const int32_t S = 512;
    std::vector<kuvo::ComPtr<kvIImage>> images;
    std::vector<kuvo::ImageSlot> slots;
    for (uint32_t s = 0; s < 3; ++s) {
        images.push_back(NewImage(S, S, TestPicture(S, S, s + 1)));
        slots.push_back({kImageFlat, images.back().Get()});
    }
    ProgressRecorder progress;
    ASSERT_EQ(t_->Execute(slots.data(), 3, nullptr, 0, &progress, 3), kuvo::kOk);
    // After the opening 5 each source advances by 30. Source 0 reports 12 and 20, then 20 again,
    // then 3 more for each of its 5 levels up to 35; the next one repeats these steps from 35, and
    // the last ends at 95. With the closing 100 that makes 1 + 3 x 8 + 1 = 26 reports.
    const std::vector<int32_t> expected = {5,  12, 20, 20, 23, 26, 29, 32, 35, 42, 50, 50, 53,
                                           56, 59, 62, 65, 72, 80, 80, 83, 86, 89, 92, 95, 100};
    EXPECT_EQ(progress.reports, expected);
    for (int32_t c : progress.cookies) EXPECT_EQ(c, 3);
}

TEST_F(DynamicRangeXformTest, SmallImagesUseTwoLevels) {
    // One-pixel images and strips have nothing left to halve in at least one direction, yet must
    // report just like 16 x 16.
    for (auto dims : {std::pair<int32_t, int32_t>{16, 16}, {8, 8}, {1, 1}, {1, 9}, {9, 1}, {2, 3}}) {
        const int32_t w = dims.first, h = dims.second;
        kuvo::ComPtr<kvIImage> a = NewImage(w, h, TestPicture(w, h, 1));
        kuvo::ComPtr<kvIImage> b = NewImage(w, h, TestPicture(w, h, 2));
        kuvo::ImageSlot in[2] = {{kImageFlat, a.Get()}, {kImageFlat, b.Get()}};
        ProgressRecorder progress;
        ASSERT_EQ(t_->Execute(in, 2, nullptr, 0, &progress, 0), kuvo::kOk) << w << "x" << h;
        // 45 per source; two levels report 27 + 22 x lv / 2.
        EXPECT_EQ(progress.reports, (std::vector<int32_t>{5, 16, 27, 27, 38, 50, 61, 72, 72, 83, 95, 100}))
            << w << "x" << h;
    }
}

TEST_F(DynamicRangeXformTest, EqualExposuresGiveThePictureBack) {
    const int32_t W = 64, H = 48;
    const std::vector<uint8_t> picture = TestPicture(W, H, 4);
    kuvo::ComPtr<kvIImage> a = NewImage(W, H, picture), b = NewImage(W, H, picture, false);
    kuvo::ImageSlot in[2] = {{kImageFlat, a.Get()}, {kImageFlat, b.Get()}};
    ASSERT_EQ(t_->Execute(in, 2, nullptr, 0, nullptr, 0), kuvo::kOk);
    const std::vector<uint8_t> out = PixelsOf(a.Get());
    int worst = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(out[i + k]) - int(picture[i + k])));
        ASSERT_EQ(out[i + 3], 0) << "the fused image's fourth byte is 0";
    }
    EXPECT_LE(worst, 4) << "only the colour-difference rounding may differ";
    EXPECT_EQ(PixelsOf(b.Get()), picture) << "only input 0 receives the result";
}

// Detail on the left in one exposure, on the right in the other: the fusion keeps both.
TEST_F(DynamicRangeXformTest, KeepsTheStrongerDetail) {
    const int32_t W = 128, H = 64;
    std::vector<uint8_t> left = Uniform(W, H, 120, 120, 120), right = left;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Blocks of 2 x 2 pixels alternate between 200 and 40, so every second horizontal step
            // is 160 and the mean step is 80.
            const uint8_t v = ((x / 2 + y / 2) & 1) ? 200 : 40;
            uint8_t* p = &(x < W / 2 ? left : right)[(size_t(y) * W + x) * 4];
            p[0] = p[1] = p[2] = v;
        }
    kuvo::ComPtr<kvIImage> a = NewImage(W, H, left), b = NewImage(W, H, right);
    kuvo::ImageSlot in[2] = {{kImageFlat, a.Get()}, {kImageFlat, b.Get()}};
    // A null image makes the transform create one. No ComPtr owns the pointer in the slot, so the
    // test releases it by hand and expects 0: nobody else may still hold it.
    kuvo::ImageSlot out{kImageFlat, nullptr};
    ASSERT_EQ(t_->Execute(in, 2, &out, 1, nullptr, 0), kuvo::kOk);
    ASSERT_NE(out.image, nullptr);
    const std::vector<uint8_t> fused = PixelsOf(out.image);
    EXPECT_EQ(out.image->Release(), 0u);
    // Mean horizontal step of the green channel, away from the middle and the edges.
    auto detail = [&](int32_t x0, int32_t x1) {
        double sum = 0;
        int n = 0;
        for (int32_t y = 8; y < H - 8; ++y)
            for (int32_t x = x0; x < x1; ++x, ++n)
                sum += std::abs(int(fused[(size_t(y) * W + x + 1) * 4 + 1]) -
                                int(fused[(size_t(y) * W + x) * 4 + 1]));
        return sum / n;
    };
    // A plain average with the flat 120 would turn 200 and 40 into 160 and 80, a mean step of 40.
    // Asking for more than 40 shows that the detailed source outweighs the flat one.
    EXPECT_GT(detail(8, W / 2 - 8), 40.0);
    EXPECT_GT(detail(W / 2 + 8, W - 8), 40.0);
    EXPECT_EQ(PixelsOf(a.Get()), left);
}

TEST_F(DynamicRangeXformTest, SlotsCancelAndSizes) {
    const int32_t W = 40, H = 30;
    const std::vector<uint8_t> picture = TestPicture(W, H, 6), second = TestPicture(W, H, 8);
    kuvo::ComPtr<kvIImage> a = NewImage(W, H, picture), b = NewImage(W, H, second);
    kuvo::ImageSlot in[2] = {{kImageFlat, a.Get()}, {kImageFlat, b.Get()}};

    // The fusion into an output image, and the same into an image without pixels.
    kuvo::ComPtr<kvIImage> sized = NewImage(W, H, Uniform(W, H, 1, 1, 1));
    kuvo::ImageSlot out{kImageFlat, sized.Get()};
    ASSERT_EQ(t_->Execute(in, 2, &out, 1, nullptr, 0), kuvo::kOk);
    const std::vector<uint8_t> fused = PixelsOf(sized.Get());
    EXPECT_EQ(PixelsOf(a.Get()), picture);
    kuvo::ComPtr<kvIImage> empty = NewEmptyImage();
    kuvo::ImageSlot outEmpty{kImageFlat, empty.Get()};
    ASSERT_EQ(t_->Execute(in, 2, &outEmpty, 1, nullptr, 0), kuvo::kOk);
    // An image without pixels is given the size of the inputs, and its bytes must equal those of
    // the ready-made output.
    EXPECT_EQ(PixelsOf(empty.Get()), fused);

    // Cancel at each report leaves input 0 as it was.
    for (int32_t at : {0, 3, 11}) {
        for (int32_t answer : {1, -3}) {
            ProgressRecorder stop;
            stop.answerAt = at;
            stop.answer = answer;
            // A positive and a negative answer both stop the run. answerAt counts from 0, so
            // stopping at 3 gives 4 reports, and none may follow.
            EXPECT_EQ(t_->Execute(in, 2, nullptr, 0, &stop, 0), kuvo::kNotCompleted) << at;
            EXPECT_EQ(int32_t(stop.reports.size()), at + 1);
            EXPECT_EQ(PixelsOf(a.Get()), picture);
        }
    }
    // Unequal inputs, an output of another size, too many inputs, no pixels.
    kuvo::ComPtr<kvIImage> small = NewImage(W - 1, H, TestPicture(W - 1, H));
    kuvo::ImageSlot mixed[2] = {{kImageFlat, a.Get()}, {kImageFlat, small.Get()}};
    EXPECT_EQ(t_->Execute(mixed, 2, nullptr, 0, nullptr, 0), kuvo::kInvalidArg);
    kuvo::ImageSlot outSmall{kImageFlat, small.Get()};
    EXPECT_EQ(t_->Execute(in, 2, &outSmall, 1, nullptr, 0), kuvo::kInvalidArg);
    // The configurations end at 6 inputs. The slots share one valid image, so that the count alone
    // is at fault.
    std::vector<kuvo::ImageSlot> seven(7, kuvo::ImageSlot{kImageFlat, a.Get()});
    EXPECT_EQ(t_->Execute(seven.data(), 7, nullptr, 0, nullptr, 0), kuvo::kInvalidArg);
    kuvo::ComPtr<kvIImage> none = NewEmptyImage();
    kuvo::ImageSlot noPixels{kImageFlat, none.Get()};
    EXPECT_EQ(t_->Execute(&noPixels, 1, nullptr, 0, nullptr, 0), kuvo::kInvalidArg);
    kuvo::ImageSlot equi{FourCC("equi"), a.Get()};
    EXPECT_EQ(t_->Execute(&equi, 1, nullptr, 0, nullptr, 0), kuvo::kInvalidArg);
    EXPECT_EQ(PixelsOf(a.Get()), picture);
    EXPECT_EQ(PixelsOf(small.Get()), TestPicture(W - 1, H));
}

}  // namespace
