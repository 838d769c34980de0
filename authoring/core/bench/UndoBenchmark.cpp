// Change recording, Undo and Redo and swap-out/reload throughput on one 4096 x 8192 'BGRA'
// scene (128 MiB of pixels), with the process's peak memory and the bytes on disk.
#include <windows.h>
// after windows.h
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basic/simple/DesCipher.h"
#include "core/Workspace.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo {
namespace {

// Times recording a whole-image change, undoing and redoing it, and saving and reloading the
// scene, then the cipher by itself as a yardstick. Run does the phases in order on one workspace,
// and each builds on the state the last one left. A second thread samples the process's memory
// into g_peak throughout, and the peak is reset before each scene phase so that the printed figure
// belongs to it. Files are counted in a temporary folder used for both undo data and the swap
// file.
constexpr int32_t kWidth = 4096, kHeight = 8192;
// Sizes are printed in these binary units, but rates in MB of 1e6 bytes, so the 128 MiB image
// counts as about 134 MB.
constexpr double kMiB = 1024.0 * 1024.0;

// The smallest scene the benchmark needs: it registers a single type and then takes that type
// itself.
class BenchScene : public SceneTypeBase<kvISceneType> {
public:
    BenchScene() {
        SetCategory(FourCC("bcat"), "Bench", 0);
        AddTypeEntry(FourCC("bsce"), "Bench scene", 0, 1, 0, {{0, "Image"}});
        SetSceneType(FourCC("bsce"));
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The process's committed private memory, summed over its address space.
double CommittedMiB() {
    uint64_t total = 0;
    MEMORY_BASIC_INFORMATION info{};
    // Walks the address space region by region, each step starting where the last region ended,
    // until VirtualQuery refuses an address beyond the usable range.
    for (uint8_t* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<uint8_t*>(info.BaseAddress) + info.RegionSize) {
        // Mapped files and loaded modules are left out, as they are not private memory.
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        if (info.RegionSize == 0) break;
    }
    return double(total) / kMiB;
}

// The peak of it, sampled every few milliseconds (Wine does not keep the peak commit).
std::atomic<double> g_peak{0};
std::atomic<bool> g_sampling{true};
// Runs on its own thread until g_sampling is cleared. A peak shorter than the pause between two
// samples can be missed.
void Sample() {
    while (g_sampling) {
        double now = CommittedMiB();
        if (now > g_peak) g_peak = now;
        Sleep(2);
    }
}
double PeakMiB() { return g_peak.load(); }
// Starts from what is committed now and not from 0, so a phase's peak includes the memory already
// held when it began.
void ResetPeak() { g_peak = CommittedMiB(); }

// The pattern is appended directly, so the folder must end in a backslash. No matching file gives
// 0.
uint64_t FolderBytes(const std::string& folder) {
    uint64_t total = 0;
    WIN32_FIND_DATAA found{};
    HANDLE h = FindFirstFileA((folder + "*.tmp").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    // The first file was already delivered by FindFirstFileA, so it is added before the next is
    // asked for. The two halves of the size are joined to 64 bits.
    do total += (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    while (FindNextFileA(h, &found));
    FindClose(h);
    return total;
}

// Flips every byte, alpha included, in the scene's own image, so no pixel stays as it was and the
// recording has the whole image to deal with.
void Invert(kvISceneType* scene) {
    ComPtr<kvIImage> image;
    scene->GetKindImage(kImageSphere, image.Put());
    ImagePixmap view(image.Get());
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* p = view.GetPixelAddress(0, y);
        for (int32_t x = 0; x < kWidth * 4; ++x) p[x] = uint8_t(~p[x]);
    }
}

int Run() {
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "kvo_undo_bench\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // Set before the workspace exists, so that the undo files land where FolderBytes looks for
    // them.
    SetUndoFolder(URL(folder.c_str()));
    ComPtr<Workspace> workspace(new Workspace());
    ComPtr<BenchScene> scene(new BenchScene);
    scene->SetWorkspace(workspace.Get());
    {
        ComPtr<kvIImage> image(new ImageObject(new BufferPixmap, true));
        image->Create(kWidth, kHeight, kFormatBGRA, nullptr, true);
        ImagePixmap view(image.Get());
        // Each row is filled with the low byte of its number, for example 44 for row 300.
        for (int32_t y = 0; y < kHeight; ++y) std::memset(view.GetPixelAddress(0, y), y & 0xFF, kWidth * 4);
        scene->SetKindImage(kImageSphere, image.Get());
    }
    workspace->AddScene(0, scene.Get());
    ResetPeak();  // the first sample, before the sampler thread takes any
    std::thread sampler(Sample);
    const double imageMiB = double(kWidth) * kHeight * 4 / kMiB;
    std::printf("image: %d x %d BGRA, %.0f MiB; peak before: %.0f MiB\n", kWidth, kHeight, imageMiB,
                PeakMiB());

    // A whole-image filter in one task group: begin (copy), change, end (compare, write).
    Sleep(10);
    ResetPeak();
    auto* group = new UndoGroup("Invert");
    // The group is on the undo stack before anything is recorded, and the stack is what Undo and
    // Redo work on later.
    workspace->SceneUndo().Push(group);
    // The tag carries the group's address, which ties the changes that follow to this group until
    // it is set back to 0.
    scene->SetHostTag(reinterpret_cast<HostTag>(group));
    auto t = std::chrono::steady_clock::now();
    scene->BeginChange(kChangeKindImage, kImageSphere);
    const double begin = Seconds(t);
    // Lies between the two timings, so the cost of changing the pixels is in neither figure.
    Invert(scene.Get());
    t = std::chrono::steady_clock::now();
    scene->EndChange(kChangeKindImage, kImageSphere, 1);
    const double end = Seconds(t);
    scene->SetHostTag(0);
    group->SetClosed(1);
    std::printf("record: begin %.3f s, end %.3f s (%.0f MB/s); disk %.0f MiB; peak %.0f MiB (%.2f images)\n",
                begin, end, imageMiB * kMiB / 1e6 / end, FolderBytes(folder) / kMiB, PeakMiB(),
                PeakMiB() / imageMiB);

    ResetPeak();
    t = std::chrono::steady_clock::now();
    // Undo must come before Redo, which needs an undone group to bring back. The disk figure is
    // taken after both.
    workspace->SceneUndo().Undo();
    const double undo = Seconds(t);
    t = std::chrono::steady_clock::now();
    workspace->SceneUndo().Redo();
    const double redo = Seconds(t);
    std::printf("undo %.3f s, redo %.3f s; disk %.0f MiB; peak %.0f MiB (%.2f images)\n", undo, redo,
                FolderBytes(folder) / kMiB, PeakMiB(), PeakMiB() / imageMiB);

    ResetPeak();
    // The name ends in .tmp and lies in the undo folder, so FolderBytes counts the swap file along
    // with the undo files.
    const std::string swap = folder + "bench_.tmp";
    t = std::chrono::steady_clock::now();
    kvResult saved = scene->Save(swap.c_str());
    const double out = Seconds(t);
    // Read after the save and before the reload, outside both timings.
    const double swapMiB = FolderBytes(folder) / kMiB;
    t = std::chrono::steady_clock::now();
    uint32_t count = 0;
    // This plain query is the call timed as the reload; the count itself is only printed.
    scene->GetKindCount(&count);
    const double in = Seconds(t);
    std::printf(
        "swap-out 0x%08X %.3f s (%.0f MB/s), reload %.3f s (%.0f MB/s), %u kinds; disk with swap file %.0f "
        "MiB; "
        "peak %.0f MiB (%.2f images)\n",
        unsigned(saved), out, imageMiB * kMiB / 1e6 / out, in, imageMiB * kMiB / 1e6 / in, count, swapMiB,
        PeakMiB(), PeakMiB() / imageMiB);

    // The cipher alone over as many bytes, for comparison.
    {
        // As many bytes as the image has, 4096 * 8192 * 4 = 134217728, which still fits the 32-bit
        // length passed to the cipher.
        std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4, 0x5A);
        DesCipher cipher(0x12345678, 0x9ABCDEF0);
        t = std::chrono::steady_clock::now();
        cipher.EncipherBuffer(bytes.data(), uint32_t(bytes.size()));
        const double alone = Seconds(t);
        t = std::chrono::steady_clock::now();
        // The time includes allocating the second buffer, not just moving the bytes.
        std::vector<uint8_t> copy(bytes);
        const double copied = Seconds(t);
        t = std::chrono::steady_clock::now();
        // Only the first 16 MiB are enciphered in blocks of 8 bytes; the rate printed below is
        // worked out from that amount.
        for (size_t at = 0; at + 8 <= (16u << 20); at += 8) cipher.EncipherBlock(bytes.data() + at);
        const double single = Seconds(t);
        // Buffers shorter than the parallel split stay on the caller's thread.
        t = std::chrono::steady_clock::now();
        constexpr uint32_t kPiece = 512u << 10;
        // Makes 128 calls of 512 KiB, 64 MiB in all, and its rate uses that figure.
        for (size_t at = 0; at < (64u << 20); at += kPiece) cipher.EncipherBuffer(bytes.data() + at, kPiece);
        const double oneThread = Seconds(t);
        std::printf("cipher on one thread: %.0f MB/s a block at a time, %.0f MB/s in 512 KiB buffers (%s)\n",
                    16.0 * kMiB / 1e6 / single, 64.0 * kMiB / 1e6 / oneThread,
                    __builtin_cpu_supports("avx2") ? "256-block slices, AVX2" : "128-block slices");
        std::printf("cipher alone %.3f s (%.0f MB/s); one memory copy %.3f s\n", alone,
                    bytes.size() / 1e6 / alone, copied);
    }

    g_sampling = false;
    // The thread must be joined before its object goes out of scope, or the program would be
    // terminated.
    sampler.join();
    workspace->Shutdown();
    scene.Reset();
    workspace.Reset();
    SetUndoFolder(URL());
    // Removes the folder only if it is empty, so it comes last, after the workspace and scene have
    // been released.
    RemoveDirectoryA(folder.c_str());
    return 0;
}

}  // namespace
}  // namespace kuvo

int main() { return kuvo::Run(); }
