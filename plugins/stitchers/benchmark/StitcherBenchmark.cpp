// Times the two-hemisphere stitcher and the equirectangular converter end to end as the host runs
// them (a fresh object, Stitch on a scene), on 1024-pixel shots and a 4096 x 2048 panorama. Not a
// test: run it by hand from the build's benchmarks folder.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SyntheticScene.h"
#include "TestScene.h"
#include "TestSupport.h"
#include "base/interfaces/StitcherInterface.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace {

using namespace kuvo;
using namespace kuvo::testing;

// Renders its input in memory, wraps it as host images, and has Run load a plug-in library, build
// a scene round the images and time one stitch. The two fisheye shots go through the hemisphere
// stitcher first, then a single panorama goes through the converter. Objects that come from a
// library have to be released before it is unloaded, so Run follows a fixed order at its end.
constexpr GUID CLSID_Hemi2 =
    KUVO_GUID(0xB5416457, 0x6AA7, 0x4D7F, 0xBE, 0x3C, 0x0E, 0xE1, 0xEE, 0x6B, 0x69, 0x69);
constexpr GUID CLSID_Equirect =
    KUVO_GUID(0xDAC66B73, 0x9764, 0x4011, 0x85, 0xA9, 0xF1, 0x3C, 0x9C, 0x02, 0xDC, 0xC4);

// Copies the pixels into a new BGRA image in one block, so both sides must hold w * 4 bytes a row
// with no padding between rows. The caller's buffer can go afterwards.
ComPtr<kvIImage> Image(int w, int h, const uint8_t* rows) {
    ComPtr<kvIImage> image(new ImageObject(new BufferPixmap(), true));
    image->Create(w, h, FourCC("BGRA"), nullptr, true);
    uint8_t* bits = nullptr;
    image->GetBits(&bits);
    std::memcpy(bits, rows, size_t(w) * h * 4);
    return image;
}

// Gives the seconds spent in Stitch, or -1 when the library or its factory cannot be had. A stitch
// that returns an error still gives its time; the code shows only in the printed line.
double Run(const char* folder, const char* library, const GUID& id, uint32_t type, uint32_t kind,
           const std::vector<kvIImage*>& sources) {
    HMODULE module = LoadLibraryA((ProgramDir() + "\\Plugins\\" + folder + "\\" + library + ".dll").c_str());
    auto entry = module
                     ? reinterpret_cast<kvoGetObjectFactoryFn>(GetProcAddress(module, "kvoGetObjectFactory"))
                     : nullptr;
    kvIObjectFactory* factory = nullptr;
    if (!entry || !entry(&factory) || !factory) {
        std::printf("%s: cannot load\n", library);
        return -1;
    }
    ComPtr<FakeWorkspace> host(new FakeWorkspace);
    ComPtr<TestScene> scene(new TestScene(type, uint32_t(sources.size())));
    for (uint32_t i = 0; i < sources.size(); ++i) {
        ComPtr<TestSource> source(new TestSource(sources[i], kind));
        scene->SetSourceImage(i, source.Get());
    }
    ComPtr<kvIAutoStitcher> stitcher;
    factory->CreateInstance(id, IID_kvIAutoStitcher, stitcher.PutVoid());
    stitcher->SetWorkspace(host.Get());
    // The clock starts after the library is loaded and the scene filled, so only the stitch itself
    // is measured.
    const auto start = std::chrono::steady_clock::now();
    const kvResult r = stitcher->Stitch(scene.Get());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-24s result 0x%08X  %.2f s  (%zu progress reports)\n", library, unsigned(r), seconds,
                host->reports.size());
    // The stitcher's code lives in the library: releasing it after FreeLibrary would call into
    // unmapped memory. The scene goes too, as it may still hold the stitch's result.
    stitcher.Reset();
    scene.Reset();
    factory->Release();
    FreeLibrary(module);
    return seconds;
}

}  // namespace

int main() {
    const int size = 1024;
    // With size 1024 the first three values are 440.32, 510 and 515, so the circle is not centred
    // in the shot.
    const scene::Lens lens{size * 0.43, size / 2.0 - 2, size / 2.0 + 3, 40.0, 6.0, 188.0, 1.12};
    StitchImage first, second;
    scene::RenderFisheye(lens, size, true, first);
    scene::RenderFisheye(lens, size, false, second);
    ComPtr<kvIImage> a = Image(size, size, first.Row(0)), b = Image(size, size, second.Row(0));
    Run("Stitchers", "hemi2_autostitcher", CLSID_Hemi2, FourCC("2hmi"), FourCC("fhmi"), {a.Get(), b.Get()});

    const int w = 4096, h = 2048;
    std::vector<uint8_t> pano(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pano[(size_t(y) * w + x) * 4];
            // Both axes step 2400 / 4096 = 1200 / 2048 = 0.586 units a pixel. The second
            // coordinate falls from 1200 in the top row to 0.586 in the last.
            scene::SceneColour(x * 2400.0 / w, 1200.0 - y * 1200.0 / h, p);
            p[3] = 255;
        }
    ComPtr<kvIImage> e = Image(w, h, pano.data());
    Run("Converters", "equirect_autostitcher", CLSID_Equirect, FourCC("equi"), FourCC("equi"), {e.Get()});
    return 0;
}
