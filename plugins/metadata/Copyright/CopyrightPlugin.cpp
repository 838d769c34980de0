// The copyright plug-in: a title, a photographer and key words, kept as scene metadata texts
// that the native exporter carries into the panorama file.
#include "MetaDataPluginBase.h"
#include "plugin/PropertyNode.h"

namespace {

// {3780D363-1F8E-40E4-BE5F-8E5D8ABADB80}
constexpr GUID CLSID_CopyrightPlugin =
    KUVO_GUID(0x3780D363, 0x1F8E, 0x40E4, 0xBE, 0x5F, 0x8E, 0x5D, 0x8A, 0xBA, 0xDB, 0x80);

constexpr uint32_t kKeys[] = {kuvo::FourCC("bnam"), kuvo::FourCC("phot"), kuvo::FourCC("kywd")};

class CopyrightPlugin : public kuvo::MetaDataPluginBase {
public:
    CopyrightPlugin() { SetUp("Copyright Info...", "Copyright Info"); }

    // Every key is written, an empty text too (a node of one zero byte); the single results are
    // not checked.
    kvResult STDMETHODCALLTYPE Apply(kvISceneType* scene) override {
        return kuvo::Guarded([&]() -> kvResult {
            if (!scene) return kuvo::kNullPointer;
            for (uint32_t key : kKeys) {
                std::string text = KeptText(key);
                kuvo::ComPtr<kvIProperty> node(kuvo::PropertyNodeString(key, text.c_str()));
                if (node) scene->SetMetaData(key, node.Get());
            }
            return kuvo::kOk;
        });
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(CopyrightPlugin, CLSID_CopyrightPlugin, kuvo::kPluginClassVersion)
