/*
 * Fills the information record from state set by the constructor and SetUp, and reads a plug-in's
 * kept settings back for its Apply. Both readers ask for the stored size first, because GetSetting
 * is given no buffer length. The two free functions make a binary metadata node and read a view
 * record back out of one.
 */
#include "MetaDataPluginBase.h"

#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"

namespace kuvo {

MetaDataPluginBase::MetaDataPluginBase() {
    RegisterInterface(IID_kvIMetaData, static_cast<kvIMetaData*>(this));
    text_ = EmptySafeArrayString();
    // Without the bitmap icon_ stays null, and GetMetaDataInfo reports a null icon.
    if (BufferPixmap* pixmap = LoadBitmapImage(101)) {
        icon_.Reset(new ImageObject(pixmap, true));
    }
}

MetaDataPluginBase::~MetaDataPluginBase() {
    icon_.Reset();
    text_.Clear();
}

void MetaDataPluginBase::SetUp(const String& menuName, const String& longName) {
    SetInfo(menuName, 1, 0, 0, 2, false);
    SetAboutInfo(103, Point(20, 50), longName, Point(-1, 215));
}

kvResult MetaDataPluginBase::GetMetaDataInfo(MetaDataInfo* info) {
    return Guarded([&]() -> kvResult {
        if (!info) return kNullPointer;
        if (info->size < 56) return kInvalidArg;
        FillTextRecord(name_, &info->name);
        FillTextRecord(text_, &info->text);
        // Lent: the caller must not release it.
        info->icon = icon_.Get();
        info->sceneTypeCount = sceneTypeCount_;
        info->sceneTypes = sceneTypes_;
        return kOk;
    });
}

kvResult MetaDataPluginBase::Edit(kvISceneType*, HWND, int32_t*) { return kSeekUnsupported; }

bool MetaDataPluginBase::KeptValue(uint32_t id, void* buffer, uint32_t size) {
    uint32_t stored = 0;
    // A size mismatch leaves the buffer untouched, so a default the caller put there stands.
    if (GetSettingSize(id, &stored) < 0 || stored != size) return false;
    return GetSetting(id, buffer) >= 0;
}

std::string MetaDataPluginBase::KeptText(uint32_t id) {
    uint32_t stored = 0;
    if (GetSettingSize(id, &stored) < 0 || stored == 0) return std::string();
    std::vector<char> bytes(stored);
    if (GetSetting(id, bytes.data()) < 0) return std::string();
    // Bounded by the stored size, so text without a terminator is taken whole.
    size_t length = 0;
    while (length < bytes.size() && bytes[length]) ++length;
    return std::string(bytes.data(), length);
}

kvIProperty* MetaDataNode(uint32_t key, const void* data, uint32_t size) {
    return PropertyNodeBinary(key, data, size);
}

bool SceneViewMetaData(kvISceneType* scene, uint32_t key, ViewRecord* view) {
    ComPtr<kvIProperty> node;
    if (scene->GetMetaData(key, node.Put()) < 0 || !node) return false;
    uint64_t size = 0;
    // GetData gets no length, so another size could overrun the record.
    if (node->GetDataSize(&size) < 0 || size != sizeof(ViewRecord)) return false;
    return node->GetData(view) >= 0;
}

}  // namespace kuvo
