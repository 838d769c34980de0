// What saving through the dialogs costs on the road's scene: the road's two shots stitched once,
// then the road's two outputs (the native file and the equirectangular JPEG) exported the
// headless way (a plain sink that waits) and through the save dialog and the Saving dialog as the
// workspace's sink, alternately, a few rounds. It prints the export times, the dialogs' part of
// them, and how often progress reached the Saving dialog's window (updates a second and the
// longest gap between two).
//   save_road_benchmark <front shot> <back shot> <output folder> [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "core/Workspace.h"
#include "data/OutputType.h"
#include "data/Settings.h"
#include "ui/PathFunctions.h"
#include "ui/SaveDialog.h"
#include "ui/SavingDialog.h"
#include "ui/StringListDialogs.h"

namespace {

using namespace kuvo;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class WaitingSink : public WorkspaceSink {
public:
    void OnTaskStarted() override {}
    bool OnProgress(String, uint32_t) override { return true; }
    void OnTaskFinished(int32_t result, const String*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(result);
        done_.notify_all();
    }
    int32_t Wait(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return results_.size() >= n; });
        return results_[n - 1];
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<int32_t> results_;
};

// The update messages the Saving dialog's window takes from its queue, with their times.
HWND g_saving = nullptr;
std::vector<Clock::time_point> g_updates;
LRESULT CALLBACK CountUpdates(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == CSavingDlg::kProgressMessage &&
        (!g_saving || msg->hwnd == g_saving)) {
        g_saving = msg->hwnd;
        g_updates.push_back(Clock::now());
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: save_road_benchmark <front shot> <back shot> <output folder> [rounds]\n");
        return 2;
    }
    const std::string front = argv[1], back = argv[2];
    std::string folder = argv[3];
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    CreateDirectoryA(folder.c_str(), nullptr);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    ComPtr<Workspace> workspace(new Workspace());
    workspace->Initialize(Path(temp), "Kuvo Scenewright", 1, "1.1.0.0");
    WaitingSink sink;
    size_t tasks = 0;
    workspace->SetSink(&sink);
    ComPtr<kvISceneType> scene(workspace->CreateScene(FourCC("2hmi"), "Grossmugl"));
    if (!scene) return 1;
    const std::string shots[2] = {front, back};
    for (uint32_t i = 0; i < 2; ++i) {
        ComPtr<kvIImageLoader> loader;
        if (workspace->CreateImageLoader(shots[i].c_str(), loader.Put()) < 0 || !loader) {
            std::fprintf(stderr, "save_road_benchmark: cannot open %s\n", shots[i].c_str());
            return 1;
        }
        scene->SetSourceImage(i, loader.Get());
    }
    workspace->SetCurrentScene(scene.Get(), kChangeSourceImage, 0);
    Clock::time_point start = Clock::now();
    workspace->QueueTask({kTaskAutoStitch, kTaskCurrentScene, nullptr});
    if (sink.Wait(++tasks) < 0) {
        std::fprintf(stderr, "save_road_benchmark: the stitch failed\n");
        return 1;
    }
    std::printf("stitch %.2f s\n", Seconds(Clock::now() - start));

    const int native = FindExporterByName(workspace.Get(), "Kuvo Image");
    const int equirect = FindExporterByName(workspace.Get(), "Equirectangular Projection");
    if (native < 0 || equirect < 0) {
        std::fprintf(stderr,
                     "save_road_benchmark: the native and equirectangular exporters are not installed\n");
        return 1;
    }
    // The dialogs add the road's outputs as one group, with the exporters' defaults.
    Settings settings;
    settings.AddSuffix("No Suffix");
    auto* group = new OutputTypeGroup("Road");
    group->AddType(new OutputType("Native", "Kuvo Image"));
    auto* picture = new OutputType("Picture", "Equirectangular Projection");
    picture->SetSuffix("_equirect");
    group->AddType(picture);
    settings.AddGroup(group);
    const int groupEntry = int(workspace->GetExporterCount()) + 2;

    std::vector<double> headless, dialogs, rates, gaps;
    for (int round = 0; round < rounds; ++round) {
        // The headless road's export stage.
        ComPtr<kvIExporterPlugin> first(workspace->CreateExporter(uint32_t(native)));
        ComPtr<kvIExporterPlugin> second(workspace->CreateExporter(uint32_t(equirect)));
        workspace->SetSink(&sink);
        workspace->SetOutputFolder(URL(folder + "\\"));
        workspace->AddOutput(scene.Get(), first.Get(), "Grossmugl.kvo");
        workspace->AddOutput(scene.Get(), second.Get(), "Grossmugl_equirect.jpg");
        start = Clock::now();
        workspace->QueueTask({kTaskExport, kTaskAllScenes, nullptr});
        if (sink.Wait(++tasks) < 0) return 1;
        headless.push_back(Seconds(Clock::now() - start));
        workspace->ClearOutputs();
        workspace->SetSink(nullptr);

        // The same through the windows: the save dialog's Add Outputs and OK (Yes All to the
        // overwrite question), then the Saving dialog.
        testing::DialogDriver driver;
        CSaveDlg save(workspace.Get(), settings, folder, nullptr);
        save.currentEntry = groupEntry;
        driver.Then([&](HWND system) {
            testing::DialogDriver::Press(save.m_hWnd, CSaveDlg::kAddOutputsId);
            driver.Then([](HWND question) { testing::DialogDriver::Press(question, 4); });
            start = Clock::now();
            testing::DialogDriver::Press(system, IDOK);
        });
        if (save.DoModal() != IDOK) return 1;
        const String chosen = PathFolder(static_cast<const char*>(save.GetPathName()));
        g_saving = nullptr;
        g_updates.clear();
        HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, &CountUpdates, nullptr, GetCurrentThreadId());
        driver.Then([](HWND) {});
        const Clock::time_point saving = Clock::now();
        const int result = RunSave(workspace.Get(), chosen, 1, nullptr, nullptr);
        const Clock::time_point end = Clock::now();
        UnhookWindowsHookEx(hook);
        if (result != CSavingDlg::kFinished) return 1;
        dialogs.push_back(Seconds(end - start));
        rates.push_back(double(g_updates.size()) / Seconds(end - saving));
        double gap = 0;
        Clock::time_point last = saving;
        for (const auto& t : g_updates) {
            gap = std::max(gap, Seconds(t - last));
            last = t;
        }
        gaps.push_back(std::max(gap, Seconds(end - last)));
    }
    workspace->Shutdown();

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double h = median(headless), d = median(dialogs);
    std::printf(
        "export stage, median of %d rounds: headless %.2f s, through the dialogs %.2f s (%+.1f %%; goal "
        "under "
        "5 %%)\n",
        rounds, h, d, 100.0 * (d - h) / h);
    std::printf(
        "progress at the Saving dialog: %.1f updates a second (median), longest gap %.2f s (goal: at least "
        "10 a second)\n",
        median(rates), median(gaps));
    return 0;
}
