// Frames per second of each sphere layer, single thread: 640 x 480 and 1024 x 768 views of a
// 2048-pixel stacked sphere (2000 pixels for the any-size layers, 4096 for the large-texture one).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "render/BubbleDewarp.h"

using namespace kuvo;

namespace {

// The image is declared before the bubble because members are built in declaration order and the
// bubble is given the image's address.
struct Source {
    MemoryImage image;
    MemoryBubble bubble;
    Source(int w, int h, int bpp, bool stacked) : image(w, h, bpp), bubble(&image) {
        // The fixed seed gives the same bytes on each run, so timings of different runs are taken
        // on equal pixels.
        std::mt19937 rng(1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * bpp; x += 4) {
                uint32_t r = rng();
                std::memcpy(image.PixelAt(0, y) + x, &r, std::min(4, w * bpp - x));
            }
        bubble.SetStacked(stacked);
        // A source that is not stacked holds one square, so it is mirrored to give the other
        // hemisphere something to show.
        bubble.SetMirrored(!stacked);
        bubble.SetRadius(w / 2 - 2);
    }
};

// Seconds as a double. The start point is arbitrary, so only the difference of two calls means
// anything.
double Now() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) / f.QuadPart;
}

// Draws for at least one second and at least five frames, then prints the mean. The first frame
// that fails or comes from a layer other than expect ends the run without a timing, so a figure
// never mixes layers.
void Measure(const char* name, Source& s, int w, int h, bool mmx, bool sse, int smoothing,
             RenderLayer expect) {
    MemoryImage dest(w, h, s.image.BytesPerPixel());
    CBubbleDewarp r;
    r.SetMmxFlag(mmx);
    r.SetSseFlag(sse);
    r.SetSmoothing(smoothing);
    r.SetDestination(&dest);
    r.SetSource(&s.bubble);
    int frames = 0;
    double start = Now(), end = start;
    while (end - start < 1.0 || frames < 5) {
        // Turning views, across the seam between the hemispheres half of the time.
        ViewAngles view{frames * 7.0, 10.0 * ((frames % 5) - 2), 0, 1.0};
        // Frame 3, for example, has pan 21 and tilt 10 degrees. The time of SetView is part of the
        // measured frame.
        r.SetView(0, &view);
        if (r.Render() != 0 || r.LastLayer() != expect) {
            std::printf("%-14s %4dx%-4d  not drawn by this layer\n", name, w, h);
            return;
        }
        ++frames;
        end = Now();
    }
    double ms = (end - start) * 1000.0 / frames;
    std::printf("%-14s %4dx%-4d %d bpp  %7.2f ms/frame  %7.1f fps\n", name, w, h, s.image.BytesPerPixel(), ms,
                1000.0 / ms);
}

}  // namespace

int main() {
    for (int bpp : {4, 3}) {
        // Stacked sources are twice as high as wide, one square for each hemisphere.
        Source sphere(2048, 4096, bpp, true), odd(2000, 4000, bpp, true), large(4096, 4096, bpp, false);
        const int sizes[2][2] = {{640, 480}, {1024, 768}};
        for (auto& sz : sizes) {
            Measure("plain", sphere, sz[0], sz[1], false, false, 0, RenderLayer::kTile);
            Measure("pairs (MMX)", sphere, sz[0], sz[1], true, false, 0, RenderLayer::kMmx);
            Measure("quads (SSE)", sphere, sz[0], sz[1], true, true, 0, RenderLayer::kSse);
            Measure("smoothing", sphere, sz[0], sz[1], true, true, 1, RenderLayer::kSmooth);
            Measure("any-size", odd, sz[0], sz[1], false, false, 0, RenderLayer::kAnySize);
            Measure("any-size MMX", odd, sz[0], sz[1], true, true, 0, RenderLayer::kMmxAnySize);
            Measure("large (4096)", large, sz[0], sz[1], true, true, 0, RenderLayer::kLarge);
        }
    }
    return 0;
}
