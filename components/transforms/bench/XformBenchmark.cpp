// Times each transform library on a 4096 x 2048 'BGRA' image on one thread and prints Mpixel/s
// beside a plain memory copy of the same image, so the distance to the memory bound shows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"
#include "runtime/Transform.h"

namespace {

using kuvo::FourCC;
constexpr int32_t kWidth = 4096, kHeight = 2048;
// 4096 x 2048 is 8.388608 million pixels, so a run of 8 ms counts as about 1049 Mpixel/s.
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

// The steady clock never steps back, so a change of the system time during a run cannot distort
// the difference.
double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Noise from a generator that wraps modulo 2^32, plus a ramp along the row. The halved top byte
// gives at most 127 and column 4095 / 32 gives 127, so the sum peaks at 254 and never wraps in the
// byte. The column comes from i / 4, which takes 4 bytes a pixel and rows without padding. The
// same seed repeats the same picture.
void Fill(uint8_t* p, size_t bytes, uint32_t seed) {
    uint32_t s = seed;
    for (size_t i = 0; i < bytes; ++i) {
        s = s * 1664525u + 1013904223u;
        p[i] = uint8_t((s >> 24) / 2 + ((i / 4) % kWidth) / 32);
    }
}

kuvo::ComPtr<kvIImage> NewPicture(uint32_t seed) {
    auto* pixmap = new kuvo::BufferPixmap(kWidth, kHeight, kuvo::kFormatBGRA, true);
    Fill(pixmap->GetBits(), size_t(pixmap->GetRowBytes()) * kHeight, seed);
    return kuvo::ComPtr<kvIImage>(new kuvo::ImageObject(pixmap, true));
}

// The value is kept as raw bytes, so one list can hold parameters of different types and Time
// passes them on without knowing which.
struct Setting {
    uint32_t tag;
    std::vector<uint8_t> value;
};

// Copies the object's memory as it lies, so T must be plain data without pointers. The size
// follows from T, which is why the callers spell out int32_t(40): it yields exactly 4 bytes.
template <class T>
std::vector<uint8_t> Bytes(const T& v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

struct Case {
    const char* label;
    const char* file;
    std::vector<Setting> settings;
    int32_t inputs;
};

// Best of `runs`, in seconds; -1 when the transform could not run.
double Time(const Case& c, int runs) {
    HMODULE module = LoadLibraryA((std::string(KUVO_XFORMKIT_DIR) + "\\" + c.file).c_str());
    if (!module) return -1;
    // GetProcAddress gives null for a missing export, so the pointer is tested before the call
    // below.
    auto get =
        reinterpret_cast<kvResult (*)(kvIObjectFactory**)>(GetProcAddress(module, "kvoGetObjectFactory"));
    kvIObjectFactory* factory = nullptr;
    double best = -1;
    if (get && get(&factory) && factory) {
        const kuvo::ClassDescriptor* table = nullptr;
        uint32_t count = 0;
        // Declared inside this block so that the transform and the pictures are released before
        // the factory and before FreeLibrary; a release after the unload would run code that is no
        // longer mapped.
        kuvo::ComPtr<kvITransform> t;
        // The count is tested before table[0] is read; only the library's first class is timed.
        if (kuvo::Succeeded(factory->GetClassTable(&table, &count)) && count &&
            kuvo::Succeeded(factory->CreateInstance(table[0].classId, kuvo::IID_kvITransform, t.PutVoid()))) {
            for (const Setting& s : c.settings)
                t->SetParameter(s.tag, s.value.data(), int32_t(s.value.size()));
            std::vector<kuvo::ComPtr<kvIImage>> images;
            std::vector<kuvo::ImageSlot> slots;
            for (int32_t i = 0; i < c.inputs; ++i) {
                // Seeds start at 1 and differ per input, so two sources are not identical. The
                // slot holds a bare pointer, and `images` keeps the object alive through the runs.
                images.push_back(NewPicture(uint32_t(i + 1)));
                slots.push_back({FourCC("flat"), images.back().Get()});
            }
            for (int r = 0; r < runs; ++r) {
                auto start = std::chrono::steady_clock::now();
                kvResult result = t->Execute(slots.data(), c.inputs, nullptr, 0, nullptr, 0);
                double s = Seconds(start);
                // Any result other than kOk ends the runs. Times already measured still count; if
                // the first run fails, best stays -1.
                if (result != kuvo::kOk) {
                    std::printf("  %s: result 0x%08X\n", c.label, unsigned(result));
                    break;
                }
                // The negative start value needs its own test, since min would otherwise keep -1.
                best = best < 0 ? s : std::min(best, s);
            }
        }
        factory->Release();
    }
    FreeLibrary(module);
    return best;
}

}  // namespace

int main() {
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8_t> a(bytes), b(bytes);
    Fill(a.data(), bytes, 7);
    std::memcpy(b.data(), a.data(), bytes);  // touch both once
    // The copy is timed before and after the transforms and its best time kept, so a busy
    // moment of the machine does not flatter the transforms.
    auto timeCopy = [&](double best) {
        for (int r = 0; r < 20; ++r) {
            auto start = std::chrono::steady_clock::now();
            std::memcpy(b.data(), a.data(), bytes);
            best = std::min(best, Seconds(start));
        }
        return best;
    };
    // The start value of 1e9 seconds loses to the first real copy; the later call starts from this
    // result, so the minimum spans both rounds.
    double copy = timeCopy(1e9);
    std::printf("%dx%d 'BGRA', one thread, best of several runs, in-place configuration without callback\n",
                kWidth, kHeight);
    // Handed over as raw bytes: five 4-byte fields, 20 bytes without padding, so order and widths
    // matter.
    struct LevelsRecord {
        int32_t inputBlack;
        float gamma;
        int32_t inputWhite, outputBlack, outputWhite;
    };
    const LevelsRecord curve{20, 1.4f, 230, 10, 250};
    const uint32_t levl = FourCC("levl");
    const Case cases[] = {
        {"brightness +40", "kvo_brightness_xform.dll", {{levl, Bytes(int32_t(40))}}, 1},
        {"contrast +40", "kvo_contrast_xform.dll", {{levl, Bytes(int32_t(40))}}, 1},
        {"hue +60", "kvo_hue_xform.dll", {{levl, Bytes(int32_t(60))}}, 1},
        {"saturation +40", "kvo_saturation_xform.dll", {{levl, Bytes(int32_t(40))}}, 1},
        {"levels",
         "kvo_levels_xform.dll",
         {{FourCC("rlev"), Bytes(curve)}, {FourCC("glev"), Bytes(curve)}, {FourCC("blev"), Bytes(curve)}},
         1},
        {"sharpen 3", "kvo_sharpen_xform.dll", {{levl, Bytes(int32_t(3))}}, 1},
        {"blur 1", "kvo_blur_xform.dll", {{levl, Bytes(int32_t(1))}}, 1},
        {"blur 5", "kvo_blur_xform.dll", {{levl, Bytes(int32_t(5))}}, 1},
        {"dynamic range, 2 sources", "kvo_dyn_range_xform.dll", {}, 2},
    };
    std::vector<double> times;
    // One entry is added per case, failed ones included, so times[i] belongs to cases[i].
    for (const Case& c : cases) times.push_back(Time(c, c.inputs > 1 ? 2 : 8));
    copy = timeCopy(copy);
    const double copyRate = kMegapixels / copy;
    std::printf("%-28s %10.1f Mpixel/s  (%.2f ms)\n", "memcpy", copyRate, copy * 1e3);
    for (size_t i = 0; i < times.size(); ++i) {
        // Tested before the division, as -1 would print a negative rate.
        if (times[i] < 0) {
            std::printf("%-28s failed\n", cases[i].label);
            continue;
        }
        // With a copy of 4 ms and a transform of 8 ms, the rates are 2097.2 and 1048.6, printed as
        // 0.50 of memcpy.
        const double rate = kMegapixels / times[i];
        std::printf("%-28s %10.1f Mpixel/s  (%.2f ms, %.2f of memcpy)\n", cases[i].label, rate,
                    times[i] * 1e3, rate / copyRate);
    }
    return 0;
}
