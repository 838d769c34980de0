// The suite's main road as far as it is built, without a window: a panorama scene becomes the
// sphere image through the 'equi' transform of the build manager, is saved as a native panorama
// file through the file manager's exporter and opened again through its importer.
//   kvo_demo [output.kvo] [--list]
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "KitListing.h"
#include "basic/graphic/BufferPixmap.h"
#include "object/Result.h"
#include "runtime/FCWPixmap.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "runtime/ObjectFactory.h"
#include "runtime/Transform.h"

using kuvo::ComPtr;
using kuvo::FourCC;
using kuvo::ListKit;

namespace {

// Cuts the path twice: "C:\stage\Scenewright\kvo_demo.exe" becomes "C:\stage\Scenewright", then
// "C:\stage". The result has no trailing backslash, so callers add their own.
std::string StageFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    s = s.substr(0, s.find_last_of('\\'));     // the program folder
    return s.substr(0, s.find_last_of('\\'));  // the stage above it
}

// A scene that shows where it is looked at: a longitude/latitude grid over smooth colour.
ComPtr<kvIImage> MakeScene(int width) {
    // 360 by 180 degrees needs a 2:1 picture.
    int height = width / 2;
    auto* pixmap = new kuvo::BufferPixmap(width, height, FourCC("BGRA"));
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<uint8_t*>(pixmap->GetPixelAddress(0, y));
        // Measured at pixel centres, so no row falls exactly on a pole: of 1024 rows, row 0 is at
        // about +89.9 degrees and the last at about -89.9.
        double lat = (0.5 - (y + 0.5) / height) * pi;
        for (int x = 0; x < width; ++x) {
            double lon = ((x + 0.5) / width - 0.5) * 2 * pi;
            // A pixel is on the grid when its angle is less than 0.6 degrees past a multiple of
            // 15. At 2048 pixels for 360 degrees that makes lines some 3.4 pixels wide, and twice
            // that at zero, where fabs folds both sides together.
            bool grid = std::fmod(std::fabs(lon * 180 / pi), 15.0) < 0.6 ||
                        std::fmod(std::fabs(lat * 180 / pi), 15.0) < 0.6;
            uint8_t* p = row + 4 * x;
            // 128 + 127 * sin stays within 1 to 255, so the cast to a byte cannot wrap.
            p[0] = grid ? 255 : uint8_t(128 + 127 * std::sin(lon));
            p[1] = grid ? 255 : uint8_t(128 + 127 * std::sin(lat * 2));
            p[2] = grid ? 255 : uint8_t(128 + 127 * std::cos(lon + lat));
            p[3] = 255;
        }
    }
    return ComPtr<kvIImage>(new kuvo::ImageObject(pixmap, true));
}

// Gives the likeness of two images in decibels, from the mean squared difference of their colour
// bytes. Both must hold four bytes a pixel. Images of different or empty size give -1, which
// main's threshold rejects like any poor match.
double Psnr(kvIImage* a, kvIImage* b) {
    int32_t wa = 0, ha = 0, wb = 0, hb = 0;
    a->GetWidth(&wa);
    a->GetHeight(&ha);
    b->GetWidth(&wb);
    b->GetHeight(&hb);
    if (wa != wb || ha != hb || wa <= 0 || ha <= 0) return -1;
    kuvo::FCWPixmap pa(a), pb(b);
    double sum = 0;
    long long samples = 0;
    for (int y = 0; y < ha; ++y) {
        auto* ra = static_cast<const uint8_t*>(pa.GetPixelAddress(0, y));
        auto* rb = static_cast<const uint8_t*>(pb.GetPixelAddress(0, y));
        // Only inside the two hemisphere circles: what lies outside is fill.
        double dy = (y % wa) + 0.5 - wa / 2.0;
        for (int x = 0; x < wa; ++x) {
            double dx = x + 0.5 - wa / 2.0;
            // The sphere image is two squares, one above the other, so dy starts again at row wa:
            // with wa = 1024, row 1030 counts as row 6 of the lower circle. The radius is taken 2
            // pixels short (510 instead of 512) to keep the blended rim out of the sum.
            if (dx * dx + dy * dy > (wa / 2.0 - 2) * (wa / 2.0 - 2)) continue;
            ++samples;
            // Only the three colour bytes count; the fourth is left out, which is why the mean
            // divides by samples * 3.
            for (int c = 0; c < 3; ++c) {
                double d = double(ra[4 * x + c]) - double(rb[4 * x + c]);
                sum += d * d;
            }
        }
    }
    double mse = sum / (double(samples) * 3);
    // Identical images would divide by zero, so they get a fixed 99. A mean squared error of about
    // 65 gives 65025 / 65 = 1000, or 30 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

int Fail(const char* what, kvResult r) {
    std::fprintf(stderr, "kvo_demo: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(uint32_t(r)));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string stage = StageFolder();
    std::string common = stage + "\\CommonFiles\\Kuvo";
    std::string output = stage + "\\panorama.kvo";
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        // Any other argument is taken as the output path, and the last one wins.
        if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else
            output = argv[i];
    }
    // Listing does not end the run; the demo goes on afterwards.
    if (list) {
        ListKit(common + "\\XformKit");
        ListKit(common + "\\FileKit");
    }

    HMODULE buildLib = LoadLibraryA((common + "\\kvo_build_manager.dll").c_str());
    HMODULE fileLib = LoadLibraryA((common + "\\kvo_file_manager.dll").c_str());
    if (!buildLib || !fileLib) return Fail("loading the managers", kuvo::kNotAvailable);
    auto getBuild = reinterpret_cast<kvoGetBuildManagerFn>(GetProcAddress(buildLib, "kvoGetBuildManager"));
    auto getFile = reinterpret_cast<kvoGetFileManagerFn>(GetProcAddress(fileLib, "kvoGetFileManager"));
    int status = 0;
    {
        // The inner block makes these pointers, and all objects obtained through them, go away
        // before FreeLibrary below. Releasing them later would call into unloaded code.
        ComPtr<kvIBuildManager> builds;
        ComPtr<kvIFileManager> files;
        // These two functions report failure as 0, while the interface methods below are compared
        // with kOk; the two tests are not interchangeable.
        if (!getBuild || getBuild(builds.Put()) == 0 || !getFile || getFile(files.Put()) == 0)
            return Fail("creating the managers", kuvo::kFail);

        uint32_t count = 0;
        builds->GetTransformCount(&count);
        std::printf("build manager: %u transform types\n", count);

        ComPtr<kvITransform> equi;
        kvResult r = builds->CreateTransform(FourCC("equi"), equi.Put());
        if (r != kuvo::kOk) return Fail("creating the 'equi' transform", r);

        const int width = 2048;
        ComPtr<kvIImage> scene = MakeScene(width);
        // Starts without pixels; Create below gives it 1024 x 2048, room for two 1024-pixel
        // hemispheres.
        ComPtr<kvIImage> sphere(new kuvo::ImageObject(new kuvo::BufferPixmap(), true));
        if ((r = sphere->Create(width / 2, width, FourCC("BGRA"), nullptr, true)) != kuvo::kOk)
            return Fail("making the sphere image", r);
        // The kinds in the slots tell the transform which way to go: 'equi' in and 'vsph' out
        // here. The slots carry plain pointers, so scene and sphere must stay alive through
        // Execute.
        kuvo::ImageSlot in{FourCC("equi"), scene.Get()}, out{FourCC("vsph"), sphere.Get()};
        DWORD started = GetTickCount();
        if ((r = equi->Execute(&in, 1, &out, 1, nullptr, 0)) != kuvo::kOk) return Fail("'equi' to 'vsph'", r);
        std::printf("equirect %dx%d -> sphere %dx%d in %lu ms\n", width, width / 2, width / 2, width,
                    static_cast<unsigned long>(GetTickCount() - started));

        ComPtr<kvIExporter> exporter;
        if ((r = files->GetExporter(FourCC("kvoe"), exporter.Put())) != kuvo::kOk)
            return Fail("finding the native exporter", r);
        uint8_t quality = 90;
        // Set before the image is handed over and saved. The result is not checked, so an exporter
        // that refuses the setting does not stop the demo.
        exporter->SetProperty(FourCC("cmpl"), &quality, 1);
        if ((r = exporter->WriteImage(sphere.Get())) != kuvo::kOk) return Fail("handing the image over", r);
        if ((r = exporter->ExportFile(output.c_str())) != kuvo::kOk) return Fail("saving", r);
        std::printf("saved %s\n", output.c_str());

        ComPtr<kvIImporter> importer;
        if ((r = files->GetImporter(FourCC("kvoi"), importer.Put())) != kuvo::kOk)
            return Fail("finding the native importer", r);
        if ((r = importer->OpenFile(output.c_str(), false)) != kuvo::kOk)
            return Fail("opening the saved file", r);
        ComPtr<kvIImage> back;
        if ((r = importer->GetImage(0, back.Put())) != kuvo::kOk) return Fail("reading the image", r);
        // Compared with the sphere and not with the scene, so the figure shows the loss from
        // saving and opening, without the transform's resampling.
        double psnr = Psnr(sphere.Get(), back.Get());
        std::printf("opened again: PSNR %.1f dB against the saved sphere (inside the hemispheres)\n", psnr);
        // A poor match still runs to the end and shows only in the exit status.
        if (psnr < 30) status = 1;
    }
    FreeLibrary(fileLib);
    FreeLibrary(buildLib);
    return status;
}
