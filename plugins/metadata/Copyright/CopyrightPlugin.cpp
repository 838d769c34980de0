// The copyright plug-in: a title, a photographer and key words, kept as scene metadata texts
// that the native exporter carries into the panorama file.
#include <cstring>
#include <vector>

#include "MetaDataPluginBase.h"
#include "dialogs/ViewDialogs.h"
#include "runtime/PropertyNode.h"

namespace {

// {3780D363-1F8E-40E4-BE5F-8E5D8ABADB80}
constexpr GUID CLSID_CopyrightPlugin =
    KUVO_GUID(0x3780D363, 0x1F8E, 0x40E4, 0xBE, 0x5F, 0x8E, 0x5D, 0x8A, 0xBA, 0xDB, 0x80);

constexpr uint32_t kKeys[] = {kuvo::FourCC("bnam"), kuvo::FourCC("phot"), kuvo::FourCC("kywd")};

// The scene's text under the key: the node's bytes up to the first zero, empty without a node.
std::string SceneText(kvISceneType* scene, uint32_t key) {
    kuvo::ComPtr<kvIProperty> node;
    if (scene->GetMetaData(key, node.Put()) < 0 || !node) return std::string();
    uint64_t size = 0;
    if (node->GetDataSize(&size) < 0 || size == 0 || size > (1u << 20)) return std::string();
    std::vector<char> bytes(size_t(size), '\0');
    if (node->GetData(bytes.data()) < 0) return std::string();
    return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

class CopyrightPlugin : public kuvo::MetaDataPluginBase {
public:
    CopyrightPlugin() { SetUp("Copyright Info...", "Copyright Info"); }

    // The scene's three texts in the dialog; OK keeps what the fields hold.
    kvResult STDMETHODCALLTYPE Edit(kvISceneType* scene, HWND parent, int32_t* scope) override {
        return kuvo::Guarded([&]() -> kvResult {
            if (!scene) return kuvo::kInvalidArg;
            kuvo::CopyrightDialog dialog(parent);
            dialog.name = SceneText(scene, kKeys[0]);
            dialog.photographer = SceneText(scene, kKeys[1]);
            dialog.keyWords = SceneText(scene, kKeys[2]);
            if (dialog.DoModal() != IDOK) return kuvo::kNotCompleted;
            const std::string* texts[3] = {&dialog.name, &dialog.photographer, &dialog.keyWords};
            for (int i = 0; i < 3; ++i)
                SetSetting(kKeys[i], texts[i]->c_str(), uint32_t(texts[i]->size() + 1));
            kuvo::SetScope(scope, dialog.applyAll);
            return kuvo::kOk;
        });
    }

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
