#pragma once
// What the metadata plug-ins share: the kvIMetaData information record with the icon of bitmap
// 101, and the plug-in's kept values. A plug-in keeps what its dialog accepted in its own
// settings (kvIPlugin SetSetting, by the metadata key), so that a host without a window can give
// the same values through SetSetting; Apply writes them into one scene.
#include <string>
#include <vector>

#include "base/PluginBase.h"
#include "base/interfaces/MetaDataInterface.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "runtime/ViewRecord.h"

namespace kuvo {

class MetaDataPluginBase : public PluginObject<kvIMetaData> {
public:
    MetaDataPluginBase();
    ~MetaDataPluginBase() override;

    kvResult STDMETHODCALLTYPE GetMetaDataInfo(MetaDataInfo* info) override;
    // A plug-in without a dialog offers nothing: kSeekUnsupported. Each plug-in of this family runs its
    // own dialog (template 102 of its library) in its Edit.
    kvResult STDMETHODCALLTYPE Edit(kvISceneType* scene, HWND parent, int32_t* scope) override;

protected:
    // Sets the information record and about image every plug-in of this family shares.
    void SetUp(const String& menuName, const String& longName);
    // A kept value of exactly size bytes; false when none is kept.
    bool KeptValue(uint32_t id, void* buffer, uint32_t size);
    // A kept text (the setting's bytes up to the first zero); empty when none is kept.
    std::string KeptText(uint32_t id);

    ComPtr<kvIImage> icon_;
    SafeArrayString text_;
    uint32_t sceneTypeCount_ = 0;
    const uint32_t* sceneTypes_ = nullptr;
};

// The scope an accepted dialog reports: every selected scene with "Apply to all selected scenes",
// else the current one (a null scope is left alone).
inline void SetScope(int32_t* scope, bool applyAll) {
    if (scope) *scope = applyAll ? kScopeSelectedScenes : kScopeCurrentScene;
}
constexpr float kDegreesPerRadian = 57.2957795130823208768f;
constexpr float kRadiansPerDegree = 0.01745329251994329577f;

// A new property node of type 'bin ' holding the bytes (one reference), or null.
kvIProperty* MetaDataNode(uint32_t key, const void* data, uint32_t size);
// The scene's metadata view record when it holds exactly 20 bytes.
bool SceneViewMetaData(kvISceneType* scene, uint32_t key, ViewRecord* view);

}  // namespace kuvo
