#pragma once
// What the stitch transform tests share, over the transform libraries' test helpers: the library
// loaded from its kit folder, the stitcher's pictures as image objects and back, and the sphere
// image compared disc by disc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "StitchImage.h"
#include "XformTesting.h"
#include "runtime/SphereImage.h"

namespace stitchtest {

inline kuvo::ComPtr<kvIImage> ImageOf(const kuvo::StitchImage& from, bool topDown = false) {
    std::vector<uint8_t> bytes(from.Bits(), from.Bits() + from.RowBytes() * size_t(from.Height()));
    return kuvo::testing::NewImage(from.Width(), from.Height(), bytes, topDown);
}

inline kuvo::StitchImage PictureOf(kvIImage* image) {
    int32_t w = 0, h = 0;
    image->GetWidth(&w);
    image->GetHeight(&h);
    const std::vector<uint8_t> bytes = kuvo::testing::PixelsOf(image);
    kuvo::StitchImage out(w, h);
    if (!bytes.empty()) std::memcpy(out.Bits(), bytes.data(), bytes.size());
    return out;
}

// The stitch transform, created afresh for each test from the library in the kit folder.
class StitchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.Loaded());
        transform_ = library_.Create();
        ASSERT_TRUE(transform_);
    }
    void TearDown() override {
        // Nothing else may hold the transform at the end.
        if (transform_) {
            EXPECT_EQ(transform_.Detach()->Release(), 0u);
        }
    }
    void Renew() {
        transform_.Reset();
        transform_ = library_.Create();
    }
    template <class T>
    void Set(const char (&tag)[5], const T& value) {
        ASSERT_EQ(transform_->SetParameter(kuvo::FourCC(tag), &value, int32_t(sizeof value)), 0) << tag;
    }
    template <class T>
    T Get(const char (&tag)[5]) {
        T value;
        std::memset(&value, 0xCD, sizeof value);
        EXPECT_EQ(transform_->GetParameter(kuvo::FourCC(tag), &value), 0) << tag;
        return value;
    }

    kuvo::testing::TransformLibrary library_{"kvo_stitch_xform.dll"};
    kuvo::ComPtr<kvITransform> transform_;
};

// PSNR over the pixels of both squares of a sphere image (W x 2W) that lie within `reach` of the
// disc's 90-degree radius from its centre.
inline double SpherePsnr(const kuvo::StitchImage& a, const kuvo::StitchImage& b, double reach) {
    const int W = a.Width();
    const double c = kuvo::sphere::DiscCentre(W), limit = reach * kuvo::sphere::DiscRadius(W);
    double sum = 0;
    long long n = 0;
    for (int y = 0; y < 2 * W; ++y)
        for (int x = 0; x < W; ++x) {
            if (std::hypot(x - c, y % W - c) > limit) continue;
            for (int k = 0; k < 3; ++k) {
                const double d = double(a.Pixel(x, y)[k]) - b.Pixel(x, y)[k];
                sum += d * d;
                ++n;
            }
        }
    const double mse = sum / double(n ? n : 1);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The 'equi' transform's export of a sphere image: 2W x W.
inline kuvo::StitchImage ExportEquirect(const kuvo::StitchImage& sphereImage) {
    kuvo::testing::TransformLibrary equirect("kvo_equirect_xform.dll");
    kuvo::ComPtr<kvITransform> t = equirect.Create();
    kuvo::StitchImage none;
    if (!t) return none;
    kuvo::ComPtr<kvIImage> in = ImageOf(sphereImage);
    kuvo::ImageSlot input{kuvo::FourCC("vsph"), in.Get()};
    kuvo::ImageSlot output{kuvo::FourCC("equi"), nullptr};
    EXPECT_EQ(t->Execute(&input, 1, &output, 1, nullptr, 0), 0);
    if (!output.image) return none;
    kuvo::ComPtr<kvIImage> out(output.image);
    return PictureOf(out.Get());
}

}  // namespace stitchtest
