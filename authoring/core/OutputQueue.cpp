/*
 * Keeps a list of output records for each scene and a running total of the queued names. Adding
 * appends a new record holding one name; removing takes names out and moves emptied or dropped
 * records to the caller. A scene has a map entry only while it has records, and count_ has to
 * follow each change to the names.
 */
#include "core/OutputQueue.h"

namespace kuvo {

void OutputQueue::Add(kvISceneType* scene, kvIExporterPlugin* exporter, const String& name) {
    auto output = std::make_unique<QueuedOutput>();
    output->exporter = ComPtr<kvIExporterPlugin>::Share(exporter);
    output->names.push_back(name);
    outputs_[scene].push_back(std::move(output));
    ++count_;
}

// Null does not mean that nothing was removed: it is also the result when the record still has
// names left.
std::unique_ptr<QueuedOutput> OutputQueue::Remove(kvISceneType* scene, kvIExporterPlugin* exporter,
                                                  const String& name) {
    auto found = outputs_.find(scene);
    if (found == outputs_.end()) return nullptr;
    auto& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
        QueuedOutput* output = it->get();
        if (output->exporter.Get() != exporter) continue;
        for (auto n = output->names.begin(); n != output->names.end(); ++n) {
            if (*n != name) continue;
            output->names.erase(n);
            --count_;
            std::unique_ptr<QueuedOutput> removed;
            if (output->names.empty()) {
                removed = std::move(*it);
                list.erase(it);
                // This ends the life of list as well, so nothing may use it afterwards.
                if (list.empty()) outputs_.erase(found);
            }
            return removed;
        }
        return nullptr;  // only the first output of that exporter is looked at
    }
    return nullptr;
}

std::vector<std::unique_ptr<QueuedOutput>> OutputQueue::RemoveFor(kvISceneType* scene) {
    std::vector<std::unique_ptr<QueuedOutput>> removed;
    for (auto it = outputs_.begin(); it != outputs_.end();) {
        if (scene && it->first != scene) {
            ++it;
            continue;
        }
        for (auto& output : it->second) {
            // Counted before the move, which leaves output null.
            count_ -= int32_t(output->names.size());
            removed.push_back(std::move(output));
        }
        it = outputs_.erase(it);
    }
    return removed;
}

std::vector<QueuedOutput> OutputQueue::GetFor(kvISceneType* scene) const {
    std::vector<QueuedOutput> copies;
    auto found = outputs_.find(scene);
    if (found != outputs_.end())
        for (const auto& output : found->second) copies.push_back(*output);
    return copies;
}

}  // namespace kuvo
