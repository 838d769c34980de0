#pragma once
// The road's own writer of its two outputs, used only when the exporter plug-ins of that name are
// not installed: the scene's sphere image as a native panorama file (with the scene's metadata
// as the file's attributes) or rendered by 'equi' as an equirectangular JPEG, through the file
// kit's exporters. It answers AcceptsScene like the exporters do: kFail until the scene
// holds a sphere image, so the export task stitches first.
#include <string>

#include "base/PluginBase.h"
#include "base/interfaces/ExporterInterface.h"
#include "base/interfaces/SceneTypeInterface.h"

namespace kuvo {

class RoadExporter : public PluginObject<kvIExporterPlugin> {
public:
    enum Form { kNative, kEquirectJpeg };
    explicit RoadExporter(Form form);
    ~RoadExporter() override;

    kvResult STDMETHODCALLTYPE GetExporterInfo(ExporterInfo* info) override;
    kvResult STDMETHODCALLTYPE Configure(HWND) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetOutputCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetOutputFileName(uint32_t, SafeArrayString, SafeArrayString,
                                                 SafeArrayString*) override {
        return kSeekUnsupported;
    }
    kvResult STDMETHODCALLTYPE AddScene(kvISceneType* scene) override;
    kvResult STDMETHODCALLTYPE SetOutputName(uint32_t index, const char* path) override;
    kvResult STDMETHODCALLTYPE AcceptsScene(kvISceneType* scene) override;
    kvResult STDMETHODCALLTYPE Export() override;
    kvResult STDMETHODCALLTYPE Reset() override;

private:
    kvResult Write();
    Form form_;
    ComPtr<kvISceneType> scene_;  // while added
    std::string path_;
};

}  // namespace kuvo
