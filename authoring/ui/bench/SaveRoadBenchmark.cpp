// What saving through the dialogs costs on the road's scene: the road's two shots stitched once,
// then the road's two outputs (the native file and the equirectangular JPEG) exported the
// headless way (a plain sink that waits) and through the save dialog and the Saving dialog as the
// workspace's sink, alternately, a few rounds. It prints the export times, the dialogs' part of
// them, and how often progress reached the Saving dialog's window (updates a second and the
// longest gap between two), and for each round how long each output took between its first report
// and the next output's (or the task's end) on either road.
//   save_road_benchmark <front shot> <back shot> <output folder> [rounds]
// Without a window manager (Xvfb) Wine waits 2 s for one at every top-level window that is hidden
// (a closing dialog); save_road_bench.sh beside this runs it with Wine's windows unmanaged.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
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
    bool OnProgress(String, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        reports.push_back(Clock::now());
        return true;
    }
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
    // When the reports came, for the longest gap between two.
    std::vector<Clock::time_point> reports;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<int32_t> results_;
};

// When each output of a task began (its first report with a new text), handed on to the sink
// behind.
class PhaseSink : public WorkspaceSink {
public:
    explicit PhaseSink(WorkspaceSink* next) : next_(next) {}
    void OnTaskStarted() override { next_->OnTaskStarted(); }
    bool OnProgress(String text, uint32_t percent) override {
        if (!text.empty() && (phases.empty() || phases.back().second != text))
            phases.emplace_back(Clock::now(), text);
        return next_->OnProgress(text, percent);
    }
    void OnTaskFinished(int32_t result, const String* error) override {
        finished = Clock::now();
        next_->OnTaskFinished(result, error);
    }
    std::string Times() const {
        std::string line;
        for (size_t i = 0; i < phases.size(); ++i) {
            const Clock::time_point end = i + 1 < phases.size() ? phases[i + 1].first : finished;
            char part[160];
            std::snprintf(part, sizeof part, "%s%s %.3f s", i ? ", " : "", phases[i].second.c_str(),
                          Seconds(end - phases[i].first));
            line += part;
        }
        return line;
    }
    std::vector<std::pair<Clock::time_point, String>> phases;
    Clock::time_point finished;

private:
    WorkspaceSink* next_;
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

    // The longest time without a report between start and end.
    auto longestGap = [](const std::vector<Clock::time_point>& times, Clock::time_point from,
                         Clock::time_point to) {
        double gap = 0;
        Clock::time_point last = from;
        for (const auto& t : times) {
            gap = std::max(gap, Seconds(t - last));
            last = t;
        }
        return std::max(gap, Seconds(to - last));
    };
    std::vector<double> headless, dialogs, savingOnly, rates, gaps, headlessGaps;
    // The headless road's export stage.
    auto headlessRun = [&](int round) {
        ComPtr<kvIExporterPlugin> first(workspace->CreateExporter(uint32_t(native)));
        ComPtr<kvIExporterPlugin> second(workspace->CreateExporter(uint32_t(equirect)));
        PhaseSink phases(&sink);
        workspace->SetSink(&phases);
        workspace->SetOutputFolder(URL(folder + "\\"));
        workspace->AddOutput(scene.Get(), first.Get(), "Grossmugl.kvo");
        workspace->AddOutput(scene.Get(), second.Get(), "Grossmugl_equirect.jpg");
        sink.reports.clear();
        const Clock::time_point begin = Clock::now();
        workspace->QueueTask({kTaskExport, kTaskAllScenes, nullptr});
        if (sink.Wait(++tasks) < 0) return false;
        const Clock::time_point done = Clock::now();
        headless.push_back(Seconds(done - begin));
        headlessGaps.push_back(longestGap(sink.reports, begin, done));
        workspace->ClearOutputs();
        workspace->SetSink(nullptr);
        std::printf("round %d, headless: %s\n", round + 1, phases.Times().c_str());
        return true;
    };
    // The same through the windows: the save dialog's Add Outputs and OK (Yes All to the
    // overwrite question), then the Saving dialog.
    auto dialogRun = [&](int round) {
        testing::DialogDriver driver;
        CSaveDlg save(workspace.Get(), settings, folder, nullptr);
        save.currentEntry = groupEntry;
        driver.Then([&](HWND system) {
            testing::DialogDriver::Press(save.m_hWnd, CSaveDlg::kAddOutputsId);
            driver.Then([](HWND question) { testing::DialogDriver::Press(question, 4); });
            start = Clock::now();
            testing::DialogDriver::Press(system, IDOK);
        });
        if (save.DoModal() != IDOK) return false;
        const String chosen = PathFolder(static_cast<const char*>(save.GetPathName()));
        g_saving = nullptr;
        g_updates.clear();
        HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, &CountUpdates, nullptr, GetCurrentThreadId());
        driver.Then([](HWND) {});
        const Clock::time_point saving = Clock::now();
        // As RunSave does it, with the outputs' times taken on the way to the dialog.
        int result;
        Clock::time_point end;
        {
            CSavingDlg dialog(workspace.Get(), chosen, nullptr);
            PhaseSink phases(&dialog);
            workspace->SetPreferAutoStitch(1);
            workspace->SetSink(&phases);
            result = int(dialog.DoModal());
            end = Clock::now();
            workspace->SetSink(nullptr);
            workspace->ClearOutputs();
            std::printf("round %d, dialogs:  %s\n", round + 1, phases.Times().c_str());
        }
        UnhookWindowsHookEx(hook);
        if (result != CSavingDlg::kFinished) return false;
        dialogs.push_back(Seconds(end - start));
        savingOnly.push_back(Seconds(end - saving));
        rates.push_back(double(g_updates.size()) / Seconds(end - saving));
        gaps.push_back(longestGap(g_updates, saving, end));
        return true;
    };
    // Each road goes first in every other round: the 19 MB native file that the first writes is
    // still on its way to the disk while the second writes its own.
    for (int round = 0; round < rounds; ++round) {
        const bool ok =
            round % 2 == 0 ? headlessRun(round) && dialogRun(round) : dialogRun(round) && headlessRun(round);
        if (!ok) return 1;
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
    std::printf(
        "of that, the Saving dialog alone %.2f s (%+.1f %% on headless); the headless road's longest gap "
        "between reports %.2f s\n",
        median(savingOnly), 100.0 * (median(savingOnly) - h) / h, median(headlessGaps));
    return 0;
}
