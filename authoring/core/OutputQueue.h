#pragma once
// The outputs the save dialog queues for each open scene (an exporter and the file names it
// writes, relative to the output folder) and the settings of the export task.
//
// No lock of its own: the workspace calls it only under the workspace lock. Records handed back
// hold exporter references and are let go by the caller after the lock.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/simple/Path.h"
#include "basic/simple/String.h"

namespace kuvo {

struct QueuedOutput {
    ComPtr<kvIExporterPlugin> exporter;
    std::vector<String> names;  // relative to the output folder
};

class OutputQueue {
public:
    void Add(kvISceneType* scene, kvIExporterPlugin* exporter, const String& name);
    // Only the scene's first output of that exporter is looked at; its record is handed back
    // when the last name went.
    std::unique_ptr<QueuedOutput> Remove(kvISceneType* scene, kvIExporterPlugin* exporter,
                                         const String& name);
    // Every output of the scene (a closed scene), or of every scene with null.
    std::vector<std::unique_ptr<QueuedOutput>> RemoveFor(kvISceneType* scene);
    // Copies of the scene's outputs, in queue order.
    std::vector<QueuedOutput> GetFor(kvISceneType* scene) const;
    // Names queued over all scenes.
    int32_t GetCount() const { return count_; }

    void SetFolder(const URL& folder) { folder_ = folder; }
    const URL& GetFolder() const { return folder_; }
    void SetPreferAutoStitch(uint8_t value) { preferAutoStitch_ = value; }
    uint8_t GetPreferAutoStitch() const { return preferAutoStitch_; }

private:
    std::map<kvISceneType*, std::vector<std::unique_ptr<QueuedOutput>>> outputs_;  // no references
    int32_t count_ = 0;
    URL folder_;
    uint8_t preferAutoStitch_ = 1;
};

}  // namespace kuvo
