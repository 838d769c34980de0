#pragma once
// The file manager: importers and exporters by the type formed from a file extension, and the
// copying of attributes and raw image data from an importer to an exporter.
#include <map>

#include "ComponentManager.h"

namespace kuvo {

class FileManager : public kvIFileManager, public virtual Unknown {
public:
    FileManager();
    ~FileManager() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager** out) override;
    kvResult STDMETHODCALLTYPE GetImporter(uint32_t type, kvIImporter** out) override;
    kvResult STDMETHODCALLTYPE OpenImporter(const char* path, uint32_t flag, kvIImporter** out) override;
    kvResult STDMETHODCALLTYPE GetExporter(uint32_t type, kvIExporter** out) override;
    kvResult STDMETHODCALLTYPE GetExporterForFile(const char* path, kvIExporter** out) override;
    kvResult STDMETHODCALLTYPE CopyAttributes(kvIImporter* importer, kvIExporter* exporter) override;
    kvResult STDMETHODCALLTYPE CopyImageData(kvIImporter* importer, kvIExporter* exporter) override;

    static constexpr uint32_t kBlockSize = 100000;
    // The extension's type code (lower-cased, first character in the most significant byte,
    // blank-padded; 0 for no extension or one longer than four characters) with its lowest byte
    // replaced by the given letter ('i' importer, 'e' exporter).
    static uint32_t TypeOfPath(const char* path, char letter);

private:
    void BuildRegistry();
    kvResult Create(std::map<uint32_t, GUID>& map, uint32_t type, const GUID& iid, void** out, bool* listed);

    ComPtr<ComponentManager> components_;
    std::map<uint32_t, GUID> importers_;
    std::map<uint32_t, GUID> exporters_;
};

}  // namespace kuvo
