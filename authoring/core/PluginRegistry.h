#pragma once
// The registries of plug-ins by kind, built once from the plug-in manager's classes: scene types
// and their categories, image loaders by file type, auto and manual stitchers by scene type,
// exporters, filter and metadata commands, paint tools, warps by image kind and mixers. The
// registry owns the plug-in manager and makes every plug-in object, handing each the host.
//
// Locks: the owner's lock (the workspace lock) guards every list here, the preferred orders and
// the mixer selection; each operation takes it for its bookkeeping only. Plug-in objects are
// made, asked and released outside it.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/String.h"

namespace kuvo {

// A registered plug-in: its name and class, for CreatePluginObject.
struct PluginEntry {
    String name;
    GUID classId;
};

// A filter or metadata command: the object made at registration is kept and asked again for its
// information record whenever the command's record is wanted.
struct CommandEntry {
    String command;
    GUID classId;
    ComPtr<kvIPlugin> object;  // the kvIFilter or kvIMetaData interface
};

struct CommandGroup {
    String text;
    std::vector<std::unique_ptr<CommandEntry>> commands;
};

// For the About Plug-ins list: the kind identifier is all zero when the plug-in answers no kind,
// the object (a reference for the caller) null when it cannot be created.
struct PluginDescription {
    String name;
    GUID kind;
    kvIPlugin* object;
};

class PluginRegistry {
public:
    // lock: the owner's lock, which guards the lists. host: the host interface every object made
    // here receives (not held). Takes over one reference of the manager.
    PluginRegistry(Mutex& lock, kvIWorkspace* host, kvIComponentManager* manager);
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    kvIComponentManager* GetManager() const { return manager_.Get(); }  // no reference added
    // Lets go of the manager, which frees its libraries: every object made here is gone by then.
    void ReleaseManager();

    // Every class of the manager's table is asked for the ten kinds in the order of
    // kPluginKinds; categories no loader feeds are dropped afterwards.
    void Load();
    // Empties every list; the kept objects are released outside the lock.
    void Clear();

    kvResult CreatePluginObject(const GUID& classId, const GUID& iid, void** out);
    uint32_t GetPluginCount();
    void GetPluginDescription(PluginDescription* out, uint32_t index);

    uint32_t GetSceneTypeCount();
    void GetSceneTypeInfo(SceneTypeInfo* out, uint32_t index);
    uint32_t GetFileTypeCount(uint32_t category);
    void GetFileTypeInfo(FileTypeInfo* out, uint32_t category, uint32_t index);
    // The class that makes scenes of the type code; false when none does.
    bool FindSceneTypeClass(uint32_t typeCode, GUID* classId);

    uint32_t GetImageFileTypeCount();
    uint32_t GetImageFileType(uint32_t index);
    uint32_t GetImageLoaderCount(uint32_t fileType);
    const PluginEntry* GetImageLoaderInfo(uint32_t fileType, uint32_t index);
    void SetPreferredImageLoader(uint32_t fileType, const GUID& classId);
    // The file types whose loaders give images of the kind: kInvalidArg when none does.
    kvResult GetLoadableTypeCount(uint32_t imageKind, uint32_t* count);
    kvResult GetLoadableType(uint32_t imageKind, uint32_t index, uint32_t* fileType);
    // The preferred loader of the file type; false when there is none.
    bool FindPreferredLoader(uint32_t fileType, GUID* classId);

    uint32_t GetAutoStitcherCount(uint32_t type);
    const PluginEntry* GetAutoStitcherInfo(uint32_t index, uint32_t type);
    void SetPreferredAutoStitcher(uint32_t type, const GUID& classId);
    uint32_t GetManualStitcherCount(uint32_t type);
    const PluginEntry* GetManualStitcherInfo(uint32_t index, uint32_t type);
    void SetPreferredManualStitcher(uint32_t type, const GUID& classId);
    // The preferred stitcher of the scene type, a new object (one reference for the caller), or null.
    kvIAutoStitcher* CreateAutoStitcher(uint32_t sceneType);
    kvIManualStitcher* CreateManualStitcher(uint32_t sceneType);
    bool HasAutoStitcher(uint32_t sceneType);
    bool HasManualStitcher(uint32_t sceneType);

    uint32_t GetExporterCount();
    String GetExporterName(uint32_t index);
    kvIExporterPlugin* CreateExporter(uint32_t index);

    uint32_t GetFilterCount();
    String GetFilterName(uint32_t index);
    uint32_t GetFilterCommandCount(const String& group);
    void GetFilterCommand(FilterInfo* out, const String& group, uint32_t index);
    void GetFilterMenuItem(FilterInfo* out, uint32_t position);
    kvIFilter* GetFilterByCommand(uint32_t position);
    // The index-th command of the group whose text equals groupText byte for byte.
    kvIFilter* CreateFilter(const String& groupText, uint32_t index);

    uint32_t GetPropertyPluginCount();
    String GetPropertyPluginName(uint32_t index);
    uint32_t GetPropertyCount(const String& group);
    void GetProperty(MetaDataInfo* out, const String& group, uint32_t index);
    void GetPropertyMenuItem(MetaDataInfo* out, uint32_t position);
    kvIMetaData* GetPropertyPluginByCommand(uint32_t position);
    kvIMetaData* CreatePropertyPlugin(const String& groupText, uint32_t index);

    uint32_t GetPaintToolCount();
    void GetPaintToolInfo(ToolInfo* out, uint32_t index);
    kvIPaintTool* GetPaintTool(uint32_t index);  // a reference added; null past the count

    bool HasWarp(uint32_t imageKind);
    kvIWarp* CreateWarp(uint32_t imageKind);

    uint32_t GetMixerCount();
    uint32_t GetMinimumMixCount();
    kvIImageMixer* CreateMixer(uint32_t index);
    kvResult SelectMixer(uint32_t index, uint32_t sourcesPerMix);
    int32_t GetSelectedMixer();
    int32_t GetSourcesPerMix();

private:
    using StitcherRegistry = std::map<uint32_t, std::vector<std::unique_ptr<PluginEntry>>>;
    struct Category {
        SceneTypeInfo info;  // the name is owned, the arrays point into the vectors
        std::vector<uint32_t> imageKinds;
        std::vector<uint32_t> fileTypes;
    };
    struct SceneTypeEntry {
        uint32_t type;
        String name;
        ComPtr<kvIImage> icon;
        std::vector<ComPtr<kvIImage>> heldSlotImages;
        std::vector<kvIImage*> slotImages;  // the held images, lent as an array
        std::vector<SafeArrayString> slotLabels;
        ~SceneTypeEntry();
    };

    void RegisterSceneType(const GUID& classId, kvISceneType* sceneType);
    void RegisterImageLoader(const GUID& classId, kvIImageLoader* loader);
    void RegisterStitcher(StitcherRegistry* registry, const GUID& classId, kvIPlugin* stitcher, bool manual);
    void RegisterExporter(const GUID& classId, kvIExporterPlugin* exporter);
    void RegisterCommand(std::vector<std::unique_ptr<CommandGroup>>* registry, const GUID& classId,
                         kvIPlugin* object, const String& name, const String& text);
    void RegisterPaintTool(kvIPaintTool* tool);
    void RegisterWarp(const GUID& classId, kvIWarp* warp);
    void RegisterMixer(const GUID& classId, kvIImageMixer* mixer);
    void FinishRegistration();
    uint32_t StitcherCount(const StitcherRegistry& registry, uint32_t type);
    const PluginEntry* StitcherAt(const StitcherRegistry& registry, uint32_t index, uint32_t type);
    bool FindPreferredStitcher(const StitcherRegistry& registry, uint32_t type, GUID* classId);
    static CommandEntry* CommandAt(const std::vector<std::unique_ptr<CommandGroup>>& registry,
                                   uint32_t position);
    static CommandEntry* CommandIn(const std::vector<std::unique_ptr<CommandGroup>>& registry,
                                   const String& group, uint32_t index);
    static void MovePreferred(StitcherRegistry* registry, uint32_t code, const GUID& classId);

    Mutex& lock_;
    kvIWorkspace* host_;
    ComPtr<kvIComponentManager> manager_;
    std::map<uint32_t, GUID> typeClasses_;
    std::vector<std::unique_ptr<Category>> categories_;
    std::map<uint32_t, std::vector<std::unique_ptr<SceneTypeEntry>>> types_;
    std::map<uint32_t, std::vector<uint32_t>> loadableTypes_;
    std::map<uint32_t, std::vector<std::unique_ptr<PluginEntry>>> loaders_;
    StitcherRegistry autoStitchers_;
    StitcherRegistry manualStitchers_;
    std::vector<std::unique_ptr<PluginEntry>> exporters_;
    std::vector<std::unique_ptr<CommandGroup>> filters_;
    std::vector<std::unique_ptr<CommandGroup>> metaData_;
    std::vector<ComPtr<kvIPaintTool>> paintTools_;
    std::map<uint32_t, GUID> warps_;
    std::vector<std::unique_ptr<PluginEntry>> mixers_;
    int32_t selectedMixer_ = -1;
    int32_t sourcesPerMix_ = -1;
    uint32_t minimumMixCount_ = 0xFFFFFFFFu;
    std::vector<GUID> pluginClasses_;
};

}  // namespace kuvo
