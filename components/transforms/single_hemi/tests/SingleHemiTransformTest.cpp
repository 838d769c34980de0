// The single hemisphere transform: finding the lens circle, then extracting the hemisphere.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "WarpTestSupport.h"

using namespace warptest;
using kuvo::ImageSlot;

namespace {

scene::Image Photograph(int w, int h, double cx, double cy, double r) {
    scene::Image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = im.At(x, y);
            if (std::hypot(x - cx, y - cy) <= r) {
                scene::Colour((x - cx) / r, (cy - y) / r, 0.5, p);
                p[0] = uint8_t(60 + p[0] / 2);
                p[1] = uint8_t(60 + p[1] / 2);
                p[2] = uint8_t(60 + p[2] / 2);
            } else {
                p[0] = p[1] = p[2] = 6;
            }
        }
    return im;
}

}  // namespace

TEST(SingleHemi, FindsTheCircleThenExtractsWithoutSearchingAgain) {
    BuildManagerLibrary library;
    ComPtr<kvITransform> t = library.Create("shmi");
    ASSERT_TRUE(t);
    scene::Image photo = Photograph(640, 480, 322, 236, 210);
    ComPtr<kvIImage> in = ImageOf(photo);
    ImageSlot slot{FourCC("fhmi"), in.Get()};
    ComPtr<Recorder> progress(new Recorder);
    ASSERT_EQ(kuvo::kOk, t->Execute(&slot, 1, nullptr, 0, progress.Get(), 0));  // 'fcir'
    float e[4];
    ASSERT_EQ(kuvo::kOk, t->GetParameter(FourCC("elps"), e));
    EXPECT_NEAR(322, e[0], 3);
    EXPECT_NEAR(480 - 236, e[1], 3);  // counted from the bottom
    EXPECT_NEAR(205, e[2], 6);
    EXPECT_EQ(e[2], e[3]);
    EXPECT_EQ(0, progress->reports.front());
    EXPECT_EQ(100, progress->reports.back());

    // 'xhmi': the stored ellipse, one output.
    const float known[4] = {322, 480 - 236, 200, 200};
    ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("elps"), known, 16));
    for (const char* kind : {"fhmi", "vsph"}) {
        ImageSlot out{FourCC(reinterpret_cast<const char(&)[5]>(*kind)), nullptr};
        ASSERT_EQ(kuvo::kOk, t->Execute(&slot, 1, &out, 1, nullptr, 0)) << kind;
        ComPtr<kvIImage> result(out.image);
        int w, h;
        Size(result.Get(), w, h);
        const int N = (2 * int(std::lround(200 * 180.0 / 185)) + 3) & ~3;
        EXPECT_EQ(N, w);
        EXPECT_EQ(kind[0] == 'f' ? N : 2 * N, h);
        scene::Image got = ToScene(result.Get());
        EXPECT_EQ(0, got.At(0, 0)[0] | got.At(0, 0)[1] | got.At(0, h - 1)[2]);
        // The output centre shows the photograph's centre.
        const uint8_t* c = got.At(N / 2, N / 2);
        const uint8_t* p = photo.At(322, 236);
        EXPECT_NEAR(p[1], c[1], 6);
    }
    float after[4];
    t->GetParameter(FourCC("elps"), after);
    EXPECT_EQ(200.0f, after[2]);  // not searched again
}

TEST(SingleHemi, SizesAndBadParameters) {
    BuildManagerLibrary library;
    ComPtr<kvITransform> t = library.Create("shmi");
    ASSERT_TRUE(t);
    ComPtr<kvIImage> in = NewImage(600, 600);
    ImageSlot slot{FourCC("fhmi"), in.Get()};
    // Radii 1000 x 1000 with 'larc' 185: N = 2 * 973 + 3 = 1949, down to 1948.
    const float big[4] = {300, 300, 1000, 1000};
    ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("elps"), big, 16));
    ImageSlot out{FourCC("fhmi"), nullptr};
    ASSERT_EQ(kuvo::kOk, t->Execute(&slot, 1, &out, 1, nullptr, 0));
    int w, h;
    Size(out.image, w, h);
    EXPECT_EQ(1948, w);
    out.image->Release();

    const struct {
        float e[4];
        int32_t arc;
    } bad[] = {
        {{300, 300, 200, 200}, 0},    {{300, 300, 200, 200}, -10}, {{300, 300, 200, -5}, 185},
        {{300, 300, 1e9f, 200}, 185}, {{300, 300, NAN, 200}, 185}, {{300, 300, 200, 200}, 361},
    };
    // A photograph without pixels has no circle: kFail, 'elps' left as it was; a search
    // stopped by the callback gives 1.
    const float unknown[4] = {0, 0, 0, 0};
    ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("elps"), unknown, 16));
    ComPtr<kvIImage> empty = NewImage(0, 0);
    ImageSlot emptySlot{FourCC("fhmi"), empty.Get()};
    EXPECT_EQ(kuvo::kFail, t->Execute(&emptySlot, 1, nullptr, 0, nullptr, 0));
    float e[4];
    t->GetParameter(FourCC("elps"), e);
    EXPECT_EQ(0.0f, e[2]);
    ComPtr<Recorder> stop(new Recorder(1, 3));
    EXPECT_EQ(kuvo::kNotCompleted, t->Execute(&slot, 1, nullptr, 0, stop.Get(), 0));
    t->GetParameter(FourCC("elps"), e);
    EXPECT_EQ(0.0f, e[2]);

    for (size_t k = 0; k < sizeof(bad) / sizeof(bad[0]); ++k) {
        ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("elps"), bad[k].e, 16));
        ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("larc"), &bad[k].arc, 4));
        ImageSlot o{FourCC("vsph"), nullptr};
        EXPECT_EQ(kuvo::kInvalidArg, t->Execute(&slot, 1, &o, 1, nullptr, 0)) << k;
        if (o.image) o.image->Release();
    }
}

// The output is cleared as it is painted. Into an output of the size already, full of other
// bytes, a whole run gives the bytes of a run into a new image, and a run stopped early leaves
// each row it did not paint cleared, as a clear before the run did: a row of each square holds
// either the whole run's bytes or zeros.
TEST(SingleHemi, AReusedOutputIsClearedWhereverItIsNotPainted) {
    BuildManagerLibrary library;
    ComPtr<kvITransform> t = library.Create("shmi");
    ASSERT_TRUE(t);
    scene::Image photo = Photograph(640, 480, 322, 236, 210);
    ComPtr<kvIImage> in = ImageOf(photo);
    ImageSlot slot{FourCC("fhmi"), in.Get()};
    const float known[4] = {322, 480 - 236, 200, 200};
    ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("elps"), known, 16));
    for (const char* kind : {"fhmi", "vsph"}) {
        const uint32_t type = FourCC(reinterpret_cast<const char(&)[5]>(*kind));
        ImageSlot fresh{type, nullptr};
        ASSERT_EQ(kuvo::kOk, t->Execute(&slot, 1, &fresh, 1, nullptr, 0)) << kind;
        ComPtr<kvIImage> made(fresh.image);
        const scene::Image whole = ToScene(made.Get());
        ComPtr<kvIImage> reused = NewImage(whole.width, whole.height);
        const auto dirty = [&] {
            scene::Image junk(whole.width, whole.height);
            std::fill(junk.pixels.begin(), junk.pixels.end(), uint8_t(0xAB));
            kuvo::DewarpPixmap view(reused.Get());
            view.Rows().CopyFrom(junk.Rows());
        };
        dirty();
        ImageSlot again{type, reused.Get()};
        ASSERT_EQ(kuvo::kOk, t->Execute(&slot, 1, &again, 1, nullptr, 0)) << kind;
        EXPECT_TRUE(ToScene(reused.Get()).pixels == whole.pixels) << kind;

        // Stopped on one processor, so that the rows after the stop are never started (on more,
        // the workers may have painted them all before the caller's report).
        dirty();
        DWORD_PTR process = 0, system = 0;
        ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process & ~(process - 1)));
        ComPtr<Recorder> stop(new Recorder(1, 3));
        const kvResult stopped = t->Execute(&slot, 1, &again, 1, stop.Get(), 0);
        SetProcessAffinityMask(GetCurrentProcess(), process);
        ASSERT_EQ(kuvo::kNotCompleted, stopped) << kind;
        scene::Image got = ToScene(reused.Get());
        // From the second pixel on: the first of the top and bottom rows is cleared only at the
        // end of a whole run.
        const size_t rowBytes = size_t(whole.width) * 4;
        int painted = 0, cleared = 0;
        for (int y = 0; y < whole.height; ++y) {
            const uint8_t* row = got.At(1, y);
            const uint8_t* want = &whole.pixels[size_t(y) * rowBytes + 4];
            const bool same = std::equal(row, row + rowBytes - 4, want);
            const bool zero = std::all_of(row, row + rowBytes - 4, [](uint8_t b) { return b == 0; });
            EXPECT_TRUE(same || zero) << kind << " row " << y;
            painted += same && !zero;
            cleared += zero && !same;
        }
        EXPECT_GT(painted, 0) << kind;
        EXPECT_GT(cleared, whole.height / 2) << kind;  // stopped after a few rows of the top
    }
}
