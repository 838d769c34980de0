// Saving: the outputs the save dialog queues for each scene and the export task that writes
// them, stitching a scene first where an exporter needs it and putting the scene back afterwards.
#include <cstdio>
#include <cstring>

#include "basic/graphic/BufferPixmap.h"
#include "core/ErrorLog.h"
#include "core/Workspace.h"
#include "runtime/ImageObject.h"

namespace kuvo {

void Workspace::AddOutput(kvISceneType* scene, kvIExporterPlugin* exporter, const String& name) {
    if (!scene || !exporter) return;
    AutoLock lock(&workspaceLock_);
    if (!scenes_.Find(scene)) return;
    outputs_.Add(scene, exporter, name);
}

void Workspace::RemoveOutput(kvISceneType* scene, kvIExporterPlugin* exporter, const String& name) {
    if (!scene || !exporter) return;
    std::unique_ptr<QueuedOutput> removed;  // released outside the lock
    AutoLock lock(&workspaceLock_);
    if (!scenes_.Find(scene)) return;
    removed = outputs_.Remove(scene, exporter, name);
}

void Workspace::SetOutputFolder(const URL& folder) {
    AutoLock lock(&workspaceLock_);
    outputs_.SetFolder(folder);
}

void Workspace::ClearOutputs() {
    std::vector<std::unique_ptr<QueuedOutput>> removed;
    AutoLock lock(&workspaceLock_);
    removed = outputs_.RemoveFor(nullptr);
}

int32_t Workspace::GetOutputCount() {
    AutoLock lock(&workspaceLock_);
    return outputs_.GetCount();
}

void Workspace::SetPreferAutoStitch(uint8_t value) {
    AutoLock lock(&workspaceLock_);
    outputs_.SetPreferAutoStitch(value);
}

bool Workspace::CanExportScene(kvIExporterPlugin* exporter, kvISceneType* scene) {
    if (!exporter || !scene) return false;
    kvResult answer = exporter->AcceptsScene(scene);
    if (answer == kOk) return true;
    uint8_t preferAuto;
    {
        AutoLock lock(&workspaceLock_);
        preferAuto = outputs_.GetPreferAutoStitch();
    }
    uint32_t kind = 0, type = 0;
    scene->GetSceneType(&type);
    if (!preferAuto && CanManualStitch(scene)) {
        ComPtr<kvIManualStitcher> stitcher(CreateManualStitcher(scene));
        if (stitcher) stitcher->GetResultType(type, &kind);
    } else {
        ComPtr<kvIAutoStitcher> stitcher(CreateAutoStitcher(scene));
        if (stitcher) stitcher->GetResultType(type, &kind);
    }
    // The probe stores a placeholder under the stitcher's kind. A real image of that kind (a scene
    // stitched before) must not be overwritten and then removed: the exporter's answer is taken
    // as it stands then, since the scene already holds what a stitch would give.
    {
        ComPtr<kvIImage> existing;
        if (kind != 0 && scene->GetKindImage(kind, existing.Put()) >= 0 && existing) return answer == kOk;
    }
    uint8_t modified = 0;
    if (scene->GetModified(&modified) < 0) return false;
    ComPtr<ImageObject> placeholder(new ImageObject(new BufferPixmap(), true));
    bool result = false;
    if (scene->SetKindImage(kind, placeholder.Get()) >= 0) {
        answer = exporter->AcceptsScene(scene);
        scene->SetKindImage(kind, nullptr);
        scene->SetModified(modified);
        result = answer == kOk;
    }
    return result;
}

int32_t Workspace::ExportScene(kvISceneType* scene) {
    std::vector<ComPtr<kvIExporterPlugin>> exporters;
    std::vector<std::vector<String>> names;
    String folder;
    uint8_t preferAuto;
    {
        AutoLock lock(&workspaceLock_);
        if (!scenes_.Find(scene)) return kInvalidArg;
        std::vector<QueuedOutput> queued = outputs_.GetFor(scene);
        if (queued.empty()) return kOk;
        for (auto& output : queued) {
            exporters.push_back(std::move(output.exporter));
            names.push_back(std::move(output.names));
        }
        folder = outputs_.GetFolder().GetText();
        preferAuto = outputs_.GetPreferAutoStitch();
    }
    uint8_t modified = 0;
    int32_t result = scene->GetModified(&modified);
    if (result < 0) {
        // Without the flag the scene could not be put back as it was: nothing is exported.
        SetTaskError("Failed to save", scene, result);
        return result;
    }

    std::unique_ptr<UndoGroup> stitchGroup;
    for (const auto& exporter : exporters) {
        if (exporter->AcceptsScene(scene) != kFail) continue;
        stitchGroup = std::make_unique<UndoGroup>("Export Stitch");
        scene->SetHostTag(reinterpret_cast<HostTag>(stitchGroup.get()));
        if (!preferAuto && CanManualStitch(scene))
            result = ManualStitch(scene);
        else
            result = AutoStitch(scene);
        scene->SetHostTag(0);
        break;
    }

    auto modsGroup = std::make_unique<UndoGroup>("Export Mods");
    scene->SetHostTag(reinterpret_cast<HostTag>(modsGroup.get()));
    if (result >= 0 && result != kNotCompleted) {
        for (size_t i = 0; i < exporters.size(); ++i) {
            if (i > 0) Sleep(100);
            kvIExporterPlugin* exporter = exporters[i].Get();
            int32_t r = exporter->AddScene(scene);
            if (r >= 0) {
                for (const String& name : names[i]) {
                    char path[kOutputNameSize] = {};
                    URL url(folder + name);
                    std::strncpy(path, url.GetText(), sizeof path - 1);
                    r = exporter->SetOutputName(0, path);
                    if (r < 0) break;
                }
            }
            if (r >= 0) r = exporter->Export();
            exporter->Reset();
            result = r;
            if (r < 0) {
                String list;
                for (const String& name : names[i]) list += name + "/";
                if (!list.empty()) list.pop_back();
                SetErrorText("Failed to save " + list + "\n" + ErrorNumber(r));
            }
            if (r < 0 || r == kNotCompleted) break;
        }
    }
    scene->SetHostTag(0);

    // Put the scene back: first what the exporters changed, then the stitch.
    modsGroup->SetClosed(1);
    modsGroup->Execute();
    modsGroup.reset();
    if (stitchGroup) {
        stitchGroup->SetClosed(1);
        stitchGroup->Execute();
        stitchGroup.reset();
    }
    if (!modified) scene->SetModified(0);
    return result;
}

}  // namespace kuvo
