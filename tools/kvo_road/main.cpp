// The authoring road without a window: two fisheye photographs become a two-shot fisheye scene,
// the scene is auto-stitched on the workspace's task thread, given an initial view, copyright
// texts and a reference view through the metadata plug-ins, and exported as a native panorama
// and an equirectangular JPEG into a folder; then the native file is opened again and its
// metadata read back. It prints the time of each stage and of the whole road, and its peak memory.
//   kvo_road <front shot> <back shot> <output folder>
//   kvo_road --make-shots <panorama.ppm> <output folder> [size]   (the two sample shots as BMP)
//   kvo_road --list                                                (the installed components)
#include <windows.h>
// After windows.h, which it builds on.
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Bmp24.h"
#include "KitListing.h"
#include "PanoramaShots.h"
#include "RoadExporter.h"
#include "base/ManagerLinks.h"
#include "core/Workspace.h"
#include "runtime/Managers.h"
#include "runtime/ObjectFactory.h"
#include "runtime/PropertyNode.h"
#include "runtime/Transform.h"

using namespace kuvo;

namespace {

// {3780D363-1F8E-40E4-BE5F-8E5D8ABADB80}, {66426DF6-...}, {2DD9A4A5-...}: the metadata plug-ins.
constexpr GUID CLSID_Copyright =
    KUVO_GUID(0x3780D363, 0x1F8E, 0x40E4, 0xBE, 0x5F, 0x8E, 0x5D, 0x8A, 0xBA, 0xDB, 0x80);
constexpr GUID CLSID_InitialView =
    KUVO_GUID(0x66426DF6, 0x541A, 0x4806, 0x9A, 0xBB, 0x7F, 0x7A, 0xA1, 0x9A, 0x46, 0xC4);
constexpr GUID CLSID_ReferenceView =
    KUVO_GUID(0x2DD9A4A5, 0xE762, 0x46A8, 0x9C, 0xF0, 0x4A, 0x03, 0xDB, 0xEB, 0x27, 0xEC);

const double kPi = 3.14159265358979323846;

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

// ---- The sample shots: two back-to-back fisheye photographs taken inside a panorama. ----

int MakeShots(const std::string& ppm, std::string folder, int size) {
    shots::Panorama pano;
    if (!pano.Read(ppm)) {
        std::fprintf(stderr, "kvo_road: cannot read the panorama %s\n", ppm.c_str());
        return 1;
    }
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const double s = size / 640.0;
    const shots::Lens lens{280.0 * s, 318.0 * s, 323.0 * s, 40.0, 6.0, 188.0};
    for (int shot = 0; shot < 2; ++shot) {
        const bool first = shot == 0;
        std::vector<uint8_t> bgr(size_t(size) * size * 3, 0);
        shots::TakeShot(pano, lens, size, first, false,
                        [&](int x, int y) { return &bgr[(size_t(y) * size + x) * 3]; });
        const std::string path = folder + (first ? "front.bmp" : "back.bmp");
        if (!WriteBmp24(path, size, size, 3, [&](int32_t y) { return &bgr[size_t(y) * size * 3]; })) {
            std::fprintf(stderr, "kvo_road: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

// ---- The road. ----

// Seconds since the road started, from the performance counter.
double Now() {
    static LARGE_INTEGER frequency = {}, start = {};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (!frequency.QuadPart) {
        QueryPerformanceFrequency(&frequency);
        start = now;
    }
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// The time of each stage of the road, printed on one line at its end.
class Stages {
public:
    Stages() : last_(Now()) {}
    // The stage that ends now (or at `end`, a time from Now()).
    void End(const char* name, double end = -1) {
        if (end < 0) end = Now();
        char item[64];
        std::snprintf(item, sizeof item, "%s%s %.2f s", line_.empty() ? "" : ", ", name, end - last_);
        line_ += item;
        last_ = end;
    }
    const std::string& Line() const { return line_; }

private:
    double last_;
    std::string line_;
};

class WaitingSink : public WorkspaceSink {
public:
    void OnTaskStarted() override {}
    bool OnProgress(String text, uint32_t percent) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!text.empty() && seen_.find(text) == seen_.end()) seen_[text] = Now();
        if (!text.empty() && (text != lastText_ || percent >= lastPercent_ + 25 || percent == 100)) {
            std::printf("  %s %u%%\n", text.c_str(), percent);
            std::fflush(stdout);
            lastText_ = text;
            lastPercent_ = percent;
        }
        return true;
    }
    void OnTaskFinished(int32_t result, const String* errorText) override {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(result);
        texts_.push_back(errorText ? *errorText : String());
        done_.notify_all();
    }
    // The result of the n-th task (counted from 1) once it has finished, with its error text.
    int32_t Wait(size_t n, String* text) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return results_.size() >= n; });
        *text = texts_[n - 1];
        return results_[n - 1];
    }
    // When the first report of the text came (a time from Now()), or -1.
    double FirstReport(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = seen_.find(text);
        return found == seen_.end() ? -1 : found->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, double> seen_;
    std::condition_variable done_;
    std::vector<int32_t> results_;
    std::vector<String> texts_;
    String lastText_;
    uint32_t lastPercent_ = 0;
};

int Fail(const char* what, int32_t r, const String& text = String()) {
    std::fprintf(stderr, "kvo_road: %s failed (0x%08X)%s%s\n", what, unsigned(r), text.empty() ? "" : ": ",
                 text.c_str());
    return 1;
}

// What a failed stitch lacked of the installation, in words: the build manager (looked for as
// the stitcher looks, below the program folder and in the common Kuvo folder) or its stitch
// transform; "" when both are there. The stitch's own result is a bare code.
std::string MissingForStitch() {
    kvIBuildManager* builds = nullptr;
    BuildManagerLink::Acquire(&builds);
    if (!builds)
        return "the build manager kvo_build_manager.dll is not installed: it is neither below the program "
               "folder nor in " +
               CommonKuvoFolder();
    std::string missing;
    {
        ComPtr<kvITransform> stitch;
        if (builds->CreateTransform(FourCC("stch"), stitch.Put()) < 0 || !stitch)
            missing = "the build manager " + BuildManagerLink::Link().LoadedPath() +
                      " has no stitch transform 'stch' (kvo_stitch_xform.dll in its XformKit folder)";
    }
    BuildManagerLink::Release(builds);
    return missing;
}

// Gives a plug-in object its kept values (what its dialog would have accepted).
void Keep(kvIPlugin* plugin, uint32_t key, const void* data, uint32_t size) {
    plugin->SetSetting(key, data, size);
}

std::string MetaText(kvIImporter* importer, uint32_t key) {
    ComPtr<kvIProperty> node;
    if (importer->GetAttribute(key, node.Put()) < 0 || !node) return "(missing)";
    uint64_t size = 0;
    node->GetDataSize(&size);
    std::vector<char> bytes(size_t(size) + 1, 0);
    node->GetData(bytes.data());
    return std::string(bytes.data());
}

// The exporter named so among the registered ones, else the road's own over the file kit.
kvIExporterPlugin* FindExporter(Workspace* workspace, const char* name, RoadExporter::Form form) {
    for (uint32_t i = 0; i < workspace->GetExporterCount(); ++i)
        if (workspace->GetExporterName(i) == name) {
            if (kvIExporterPlugin* exporter = workspace->CreateExporter(i)) return exporter;
        }
    std::printf("  (no \"%s\" exporter plug-in installed: the road writes this output itself)\n", name);
    auto* own = new RoadExporter(form);
    own->SetWorkspace(workspace);
    return own;
}

size_t PeakMemory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

// The road's steps on a workspace that is running: the exit status, 0 or 1 after a message on
// the error output that names what failed. Every task queued has ended when it returns.
int RoadSteps(Workspace* workspace, WaitingSink& sink, Stages& stages, const std::string& front,
              const std::string& back, const std::string& folder) {
    size_t tasks = 0;
    String text;
    ComPtr<kvISceneType> scene(workspace->CreateScene(FourCC("2hmi"), "Grossmugl"));
    if (!scene) return Fail("creating the two-shot fisheye scene", kFail);
    const std::string shots[2] = {front, back};
    for (uint32_t i = 0; i < 2; ++i) {
        ComPtr<kvIImageLoader> loader;
        kvResult r = workspace->CreateImageLoader(shots[i].c_str(), loader.Put());
        if (r < 0 || !loader) return Fail(("opening " + shots[i]).c_str(), r < 0 ? r : kFail);
        if ((r = scene->SetSourceImage(i, loader.Get())) < 0) return Fail("attaching a shot", r);
    }
    std::printf("scene \"Grossmugl\" (2-Shot Fisheye): %s, %s\n", front.c_str(), back.c_str());
    workspace->SetCurrentScene(scene.Get(), kChangeKindImage, 0);
    stages.End("open");

    workspace->QueueTask({kTaskAutoStitch, kTaskCurrentScene, nullptr});
    int32_t r = sink.Wait(++tasks, &text);
    if (r < 0) {
        Fail("stitching", r, text);
        const std::string missing = MissingForStitch();
        if (!missing.empty()) std::fprintf(stderr, "kvo_road: %s\n", missing.c_str());
        return 1;
    }
    stages.End("stitch");
    UndoCommand* top;
    {
        AutoLock lock(&workspace->Lock());
        top = workspace->SceneUndo().GetUndoAt(workspace->SceneUndo().GetUndoCount() - 1);
        text = top ? top->GetDescription() : String("(none)");
    }
    ComPtr<kvIImage> sphere;
    int32_t w = 0, h = 0;
    if (scene->GetKindImage(FourCC("vsph"), sphere.Put()) >= 0 && sphere) {
        sphere->GetWidth(&w);
        sphere->GetHeight(&h);
    }
    std::printf("stitched: sphere image %d x %d (undo \"%s\")\n", w, h, text.c_str());
    // The lens the stitch found: the first doubles of its result record in the scene.
    uint32_t resultSize = 0;
    if (scene->GetSettingSize(FourCC("stnf"), &resultSize) >= 0 && resultSize >= 6 * sizeof(double)) {
        std::vector<double> found((resultSize + sizeof(double) - 1) / sizeof(double));
        if (scene->GetSetting(FourCC("stnf"), found.data()) >= 0)
            std::printf("lens: radius %.2f, centre %.2f %.2f, roll %.2f, pan %.2f\n", found[0], found[1],
                        found[2], found[4], found[5]);
    }

    // The metadata, each through its plug-in as a set-property task.
    struct Meta {
        GUID classId;
        const char* what;
    } metas[] = {{CLSID_InitialView, "initial view"},
                 {CLSID_Copyright, "copyright"},
                 {CLSID_ReferenceView, "reference view"}};
    for (const Meta& meta : metas) {
        ComPtr<kvIMetaData> plugin;
        if (workspace->CreatePluginObject(meta.classId, IID_kvIMetaData, plugin.PutVoid()) < 0 || !plugin)
            return Fail(("creating the " + std::string(meta.what) + " plug-in").c_str(), kClassNotFound);
        if (meta.classId == CLSID_InitialView) {
            const ViewRecord view = {float(kPi / 4), 0.1f, 0.0f, 0.75f, 0};
            Keep(plugin.Get(), FourCC("invp"), &view, sizeof view);
        } else if (meta.classId == CLSID_Copyright) {
            Keep(plugin.Get(), FourCC("bnam"), "Grossmugl field", 16);
            Keep(plugin.Get(), FourCC("phot"), "Kuvo road", 10);
            Keep(plugin.Get(), FourCC("kywd"), "field\r\nlandscape", 17);
        } else {
            const uint32_t type = FourCC("horz");
            Keep(plugin.Get(), FourCC("rvpt"), &type, 4);
        }
        workspace->QueueTask({kTaskProperty, kTaskCurrentScene, plugin.Get()});
        r = sink.Wait(++tasks, &text);
        if (r < 0) return Fail(("setting the " + std::string(meta.what)).c_str(), r, text);
    }
    stages.End("metadata");
    std::printf("metadata: initial view, copyright ('bnam', 'phot', 'kywd'), reference view\n");

    uint8_t modifiedBefore = 0;
    scene->GetModified(&modifiedBefore);
    const std::string names[2] = {"Grossmugl.kvo", "Grossmugl_equirect.jpg"};
    ComPtr<kvIExporterPlugin> native(FindExporter(workspace, "Kuvo Image", RoadExporter::kNative));
    ComPtr<kvIExporterPlugin> equirect(
        FindExporter(workspace, "Equirectangular Projection", RoadExporter::kEquirectJpeg));
    workspace->SetOutputFolder(URL(folder));
    workspace->AddOutput(scene.Get(), native.Get(), names[0]);
    workspace->AddOutput(scene.Get(), equirect.Get(), names[1]);
    workspace->QueueTask({kTaskExport, kTaskCurrentScene, nullptr});
    r = sink.Wait(++tasks, &text);
    workspace->ClearOutputs();
    if (r < 0) return Fail("exporting", r, text);
    // The exporters run one after the other: the second's first report ends the first (the
    // pause the export task makes between two outputs counts to the first).
    const double second = sink.FirstReport("Saving " + names[1]);
    if (second >= 0) {
        stages.End("export native", second);
        stages.End("export equirect");
    } else {
        stages.End("export");
    }
    uint8_t modifiedAfter = 0;
    scene->GetModified(&modifiedAfter);
    for (const std::string& name : names) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExA((folder + name).c_str(), GetFileExInfoStandard, &data);
        std::printf("wrote %s%s (%lu bytes)\n", folder.c_str(), name.c_str(),
                    static_cast<unsigned long>(data.nFileSizeLow));
    }
    std::printf("modified flag: %u before the export, %u after\n", modifiedBefore, modifiedAfter);
    int status = 0;
    if (modifiedBefore != modifiedAfter) {
        std::fprintf(stderr, "kvo_road: the export changed the scene's modified flag from %u to %u\n",
                     modifiedBefore, modifiedAfter);
        status = 1;
    }

    // The native file read back through the native importer.
    kvIFileManager* files = nullptr;
    if (FileManagerLink::Acquire(&files) < 0 || !files) {
        status = Fail("finding the file manager", kNotAvailable);
    } else {
        ComPtr<kvIImporter> importer;
        if (files->GetImporter(FourCC("kvoi"), importer.Put()) >= 0 &&
            importer->OpenFile((folder + names[0]).c_str(), false) >= 0) {
            std::printf("read back: 'bnam' \"%s\", 'phot' \"%s\", 'kywd' \"%s\"\n",
                        MetaText(importer.Get(), FourCC("bnam")).c_str(),
                        MetaText(importer.Get(), FourCC("phot")).c_str(),
                        MetaText(importer.Get(), FourCC("kywd")).c_str());
            importer->Close();
        } else {
            status = Fail("opening the native file again", kFail);
        }
        importer.Reset();
        FileManagerLink::Release(files);
    }
    stages.End("read back");
    return status;
}

int Road(const std::string& front, const std::string& back, std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    CreateDirectoryA(folder.c_str(), nullptr);
    const DWORD started = GetTickCount();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);

    Stages stages;
    WaitingSink sink;
    ComPtr<Workspace> workspace(new Workspace());
    workspace->Initialize(Path(temp), "Kuvo Scenewright", 1, "1.1.0.0");
    workspace->SetSink(&sink);
    stages.End("start");
    // However the steps end, the workspace's task thread is stopped and the workspace goes.
    const int status = RoadSteps(workspace.Get(), sink, stages, front, back, folder);
    workspace->SetSink(nullptr);
    workspace->Shutdown();
    workspace.Reset();
    stages.End("shut down");
    if (!stages.Line().empty()) std::printf("stages: %s\n", stages.Line().c_str());
    std::printf("road: %.2f s, peak memory %.0f MiB\n", double(GetTickCount() - started) / 1000.0,
                double(PeakMemory()) / (1024.0 * 1024.0));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        std::string common = ProgramFolder() + "..\\CommonFiles\\Kuvo";
        ListKit(common + "\\XformKit");
        ListKit(common + "\\FileKit");
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--make-shots") == 0)
        return MakeShots(argv[2], argv[3],
                         argc >= 5 ? std::max(64, std::min(8192, std::atoi(argv[4]))) : 2048);
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: kvo_road <front shot> <back shot> <output folder>\n"
                     "       kvo_road --make-shots <panorama.ppm> <output folder> [size]\n"
                     "       kvo_road --list\n");
        return 2;
    }
    return Road(argv[1], argv[2], argv[3]);
}
