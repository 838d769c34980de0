// The registries of plug-ins by kind, built once from the plug-in manager's classes.
#include "core/PluginRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/PluginText.h"
#include "basic/simple/Exception.h"
#include "core/PluginManager.h"

namespace kuvo {

namespace {

// MakeLower works on the copy, so the text passed in keeps its case; names are shown as the
// plug-in wrote them and lowered only for comparing.
String Lower(const String& text) {
    String lower = text;
    return lower.MakeLower();
}

// True when a sorts after b by their lower-cased texts.
bool After(const String& a, const String& b) { return Lower(a).compare(Lower(b)) > 0; }

// A GUID is 16 bytes without padding, so comparing the raw bytes compares exactly its fields.
bool SameClass(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Names that begin with one or two digits get blanks in front until the number is three wide,
// so that numbered names sort by number.
String PaddedTypeName(const String& name) {
    // Counting stops at three digits, since a number that wide needs no blanks.
    size_t digits = 0;
    while (digits < name.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(name[digits])))
        ++digits;
    // "5 x" becomes "  5 x" and "12 x" becomes " 12 x", so 5 sorts before 12, and both before "100
    // x". A name that consists of digits alone is left as it is. Load strips the blanks again once
    // sorting is over.
    if ((digits == 1 || digits == 2) && name.size() > digits) return String(3 - digits, ' ') + name;
    return name;
}

// Takes the text out of a record a plug-in filled and frees the record in the same step. The
// record is empty afterwards, so call this once per record and keep the returned String.
String Text(SafeArrayString& record) {
    String text = record.Ansi();
    record.Clear();
    return text;
}

// Inserts before the first entry that sorts strictly later, so the list stays ordered without
// regard to case and equal names keep their order of registration: adding "blur" to "Blur", "Crop"
// gives "Blur", "blur", "Crop". The caller holds the lock.
template <class Entries>
void InsertByName(Entries* list, std::unique_ptr<PluginEntry> entry) {
    auto at = std::find_if(list->begin(), list->end(), [&entry](const std::unique_ptr<PluginEntry>& e) {
        return After(e->name, entry->name);
    });
    list->insert(at, std::move(entry));
}

}  // namespace

// The label records were copied in RegisterSceneType and are freed by hand here; the icon and slot
// pictures go with their ComPtrs.
PluginRegistry::SceneTypeEntry::~SceneTypeEntry() {
    for (SafeArrayString& label : slotLabels) label.Clear();
}

// Only stores what it is given; the registries are filled by Load. The mutex belongs to the caller
// and must outlive this object, because the destructor still locks it through Clear.
PluginRegistry::PluginRegistry(Mutex& lock, kvIWorkspace* host, kvIComponentManager* manager)
    : lock_(lock), host_(host), manager_(manager) {}

// The order matters: the manager frees the plug-in libraries with its last reference, and the kept
// filter, metadata and paint tool objects run code from those libraries. They have to be released
// by Clear first.
PluginRegistry::~PluginRegistry() {
    Clear();
    ReleaseManager();
}

// Drops this registry's reference to the manager, after which Load finds no class table. Kept
// plug-in objects should be gone by then, so call Clear before it, as the destructor does.
void PluginRegistry::ReleaseManager() { manager_.Reset(); }

// Adds this registry's manager and workspace to the free function of the same name. The output is
// nulled before the attempt, and no lock is taken here: creation runs plug-in code, so callers
// copy the class id under the lock and call this after leaving it.
kvResult PluginRegistry::CreatePluginObject(const GUID& classId, const GUID& iid, void** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    return kuvo::CreatePluginObject(manager_.Get(), classId, iid, host_, out);
}

// Also answers for types whose category FinishRegistration dropped, because that step leaves this
// map alone. The output is written only when the type is found.
bool PluginRegistry::FindSceneTypeClass(uint32_t typeCode, GUID* classId) {
    AutoLock lock(&lock_);
    auto it = typeClasses_.find(typeCode);
    if (it == typeClasses_.end()) return false;
    *classId = it->second;
    return true;
}

// An image kind for which no loader registered a file type is an invalid argument, not a count of
// zero, and the count is then left untouched.
kvResult PluginRegistry::GetLoadableTypeCount(uint32_t imageKind, uint32_t* count) {
    AutoLock lock(&lock_);
    auto it = loadableTypes_.find(imageKind);
    if (it == loadableTypes_.end()) return kInvalidArg;
    *count = uint32_t(it->second.size());
    return kOk;
}

// The codes stand in the order in which loaders first registered them, each once per image kind,
// however many loaders read it.
kvResult PluginRegistry::GetLoadableType(uint32_t imageKind, uint32_t index, uint32_t* fileType) {
    AutoLock lock(&lock_);
    auto it = loadableTypes_.find(imageKind);
    if (it == loadableTypes_.end() || index >= it->second.size()) return kInvalidArg;
    *fileType = it->second[index];
    return kOk;
}

// The front of a type's list is the preferred loader: the first one registered, until
// SetPreferredImageLoader moves another there.
bool PluginRegistry::FindPreferredLoader(uint32_t fileType, GUID* classId) {
    AutoLock lock(&lock_);
    auto it = loaders_.find(fileType);
    if (it == loaders_.end() || it->second.empty()) return false;
    *classId = it->second.front()->classId;
    return true;
}

// Copies the class ids, creates one trial object per class and asks it for each known plug-in
// interface; every interface it answers is registered. Entries are added to whatever the
// registries already hold, so a second Load without a Clear before it would list plug-ins twice.
void PluginRegistry::Load() {
    std::vector<GUID> classes;
    const ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    if (manager_ && manager_->GetClassTable(&table, &count) >= 0 && table)
        for (uint32_t i = 0; i < count; ++i) classes.push_back(table[i].classId);
    {
        // The lock covers just this assignment. The loop below creates and queries plug-ins
        // without it, and the Register methods take it themselves once they have read the
        // plug-in's information.
        AutoLock lock(&lock_);
        pluginClasses_ = classes;
    }
    for (const GUID& classId : classes) {
        ComPtr<kvIPlugin> plugin;
        // A class that cannot be created is skipped, yet it stays in pluginClasses_ and so still
        // counts in GetPluginCount.
        if (CreatePluginObject(classId, IID_kvIPlugin, plugin.PutVoid()) < 0 || !plugin) continue;
        // The loop does not stop at the first match: a plug-in that answers several interfaces is
        // registered once under each of them.
        for (const PluginKindEntry& kind : kPluginKinds) {
            void* object = nullptr;
            // A successful query yields a reference that the Register method called below takes
            // over. A new kind therefore needs a method that holds or releases it, or the object
            // leaks.
            if (plugin->QueryInterface(kind.iid, &object) < 0 || !object) continue;
            Guarded([&]() -> kvResult {
                // The query stored a pointer to the interface kind.iid in a void pointer, so each
                // case must cast back to exactly that interface. Conversion to the base kvIPlugin
                // may only follow after that, as in the stitcher cases.
                switch (kind.kind) {
                    case PluginKind::kSceneType:
                        RegisterSceneType(classId, static_cast<kvISceneType*>(object));
                        break;
                    case PluginKind::kImageLoader:
                        RegisterImageLoader(classId, static_cast<kvIImageLoader*>(object));
                        break;
                    case PluginKind::kAutoStitcher:
                        RegisterStitcher(&autoStitchers_, classId, static_cast<kvIAutoStitcher*>(object),
                                         false);
                        break;
                    case PluginKind::kManualStitcher:
                        RegisterStitcher(&manualStitchers_, classId, static_cast<kvIManualStitcher*>(object),
                                         true);
                        break;
                    case PluginKind::kExporter:
                        RegisterExporter(classId, static_cast<kvIExporterPlugin*>(object));
                        break;
                    // The record's name becomes the command and its text the group that the
                    // command is listed under.
                    case PluginKind::kFilter: {
                        auto* filter = static_cast<kvIFilter*>(object);
                        FilterInfo info{};
                        // The size field is filled in before each information call, here and in
                        // the Register methods, so the plug-in can tell which layout of the record
                        // it was handed.
                        info.size = sizeof info;
                        filter->GetFilterInfo(&info);
                        RegisterCommand(&filters_, classId, filter, Text(info.name), Text(info.text));
                        break;
                    }
                    case PluginKind::kMetaData: {
                        auto* metaData = static_cast<kvIMetaData*>(object);
                        MetaDataInfo info{};
                        info.size = sizeof info;
                        metaData->GetMetaDataInfo(&info);
                        RegisterCommand(&metaData_, classId, metaData, Text(info.name), Text(info.text));
                        break;
                    }
                    case PluginKind::kPaintTool:
                        RegisterPaintTool(static_cast<kvIPaintTool*>(object));
                        break;
                    case PluginKind::kWarp:
                        RegisterWarp(classId, static_cast<kvIWarp*>(object));
                        break;
                    case PluginKind::kImageMixer:
                        RegisterMixer(classId, static_cast<kvIImageMixer*>(object));
                        break;
                }
                return kOk;
            });
        }
    }
    // Has to wait until all plug-ins are registered, since a category may be fed by a loader that
    // comes later in the class table.
    FinishRegistration();
    AutoLock lock(&lock_);
    // The blanks from PaddedTypeName served only the sorted insertion. Stripping them earlier
    // would spoil the order for types still to be inserted. Blanks the plug-in itself put in front
    // of a name go as well.
    for (auto& category : types_)
        for (auto& type : category.second) type->name.erase(0, type->name.find_first_not_of(' '));
}

// Several plug-ins may serve one category. The first one defines the category's record, while the
// file types of all of them are merged into one list sorted by name. The plug-in is asked for its
// information before the lock is taken.
void PluginRegistry::RegisterSceneType(const GUID& classId, kvISceneType* sceneType) {
    ComPtr<kvISceneType> keep(sceneType);
    SceneTypeInfo info{};
    info.size = sizeof info;
    sceneType->GetSceneTypeInfo(&info);
    String name = Text(info.name);
    AutoLock lock(&lock_);
    auto same = std::find_if(
        categories_.begin(), categories_.end(),
        [&info](const std::unique_ptr<Category>& c) { return c->info.category == info.category; });
    if (same == categories_.end()) {
        auto category = std::make_unique<Category>();
        // The structure copy brings along pointers to the plug-in's arrays. They are replaced
        // below by pointers into the category's own vectors, which do not depend on the plug-in
        // object that is released at the end of this method.
        category->info = info;
        category->info.size = sizeof(SceneTypeInfo);
        category->info.name = MakeTextRecord(name);
        if (info.imageKinds)
            category->imageKinds.assign(info.imageKinds, info.imageKinds + info.imageKindCount);
        if (info.fileTypes) category->fileTypes.assign(info.fileTypes, info.fileTypes + info.fileTypeCount);
        category->info.imageKindCount = uint32_t(category->imageKinds.size());
        category->info.imageKinds = category->imageKinds.data();
        category->info.fileTypeCount = uint32_t(category->fileTypes.size());
        category->info.fileTypes = category->fileTypes.data();
        // The types are kept in types_, not in the category record, so callers of GetSceneTypeInfo
        // see no types there and use GetFileTypeCount and GetFileTypeInfo instead.
        category->info.typeCount = 0;
        category->info.types = nullptr;
        auto at = std::find_if(
            categories_.begin(), categories_.end(),
            [&name](const std::unique_ptr<Category>& c) { return After(c->info.name.Ansi(), name); });
        categories_.insert(at, std::move(category));
    }
    // Creates an empty list if the category is new, so a category without file types still has an
    // entry here.
    auto& list = types_[info.category];
    for (uint32_t i = 0; info.types && i < info.typeCount; ++i) {
        const FileTypeInfo& type = info.types[i];
        auto entry = std::make_unique<SceneTypeEntry>();
        entry->type = type.type;
        entry->name = PaddedTypeName(type.name.Ansi());
        // The entry keeps its own clones of the icon and slot pictures, independent of the
        // plug-in's originals.
        if (type.icon) type.icon->Clone(entry->icon.Put());
        for (uint32_t s = 0; s < type.slotCount; ++s) {
            // Stays null when the slot has no picture or cloning fails. It is stored anyway, so
            // that slotImages and slotLabels keep the same length and index.
            ComPtr<kvIImage> clone;
            if (type.slotImages && type.slotImages[s]) type.slotImages[s]->Clone(clone.Put());
            // The raw pointer must be read before the move on the next line empties the ComPtr.
            // slotImages is the plain array GetFileTypeInfo hands out; heldSlotImages owns the
            // references behind it.
            entry->slotImages.push_back(clone.Get());
            entry->heldSlotImages.push_back(std::move(clone));
            entry->slotLabels.push_back(type.slotLabels ? CopyTextRecord(type.slotLabels[s])
                                                        : EmptySafeArrayString());
        }
        auto at = std::find_if(list.begin(), list.end(), [&entry](const std::unique_ptr<SceneTypeEntry>& t) {
            return After(t->name, entry->name);
        });
        list.insert(at, std::move(entry));
        // One class per type code: when two plug-ins offer the same type, the one registered later
        // is found by FindSceneTypeClass, though both entries stay in the list.
        typeClasses_[type.type] = classId;
    }
}

// Fills two maps: loadableTypes_ gives the file types that can produce an image kind, loaders_
// gives the loaders for a file type. If two loaders with the same output kind both read one code,
// the first map lists it once and the second holds two entries.
void PluginRegistry::RegisterImageLoader(const GUID& classId, kvIImageLoader* loader) {
    ComPtr<kvIImageLoader> keep(loader);
    LoaderInfo info{};
    info.size = sizeof info;
    loader->GetLoaderInfo(&info);
    String name = Text(info.name);
    AutoLock lock(&lock_);
    for (uint32_t i = 0; info.suffixes && i < info.suffixCount; ++i) {
        uint32_t code = info.suffixes[i];
        auto& codes = loadableTypes_[info.outputKind];
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
        loaders_[code].push_back(std::make_unique<PluginEntry>(PluginEntry{name, classId}));
    }
}

// Appends one entry per source type, so a stitcher for three types appears in three lists. New
// entries go to the end, which leaves the first registered stitcher of a type as the preferred one
// until MovePreferred changes that.
void PluginRegistry::RegisterStitcher(StitcherRegistry* registry, const GUID& classId, kvIPlugin* stitcher,
                                      bool manual) {
    ComPtr<kvIPlugin> keep(stitcher);
    StitcherInfo info{};
    info.size = sizeof info;
    // Both stitcher kinds have the information operation in the same slot.
    if (manual)
        static_cast<kvIManualStitcher*>(stitcher)->GetStitcherInfo(&info);
    else
        static_cast<kvIAutoStitcher*>(stitcher)->GetStitcherInfo(&info);
    String name = Text(info.name);
    AutoLock lock(&lock_);
    for (uint32_t i = 0; info.sourceTypes && i < info.sourceTypeCount; ++i)
        (*registry)[info.sourceTypes[i]].push_back(std::make_unique<PluginEntry>(PluginEntry{name, classId}));
}

// Exporters form a single list sorted by name, so an exporter's index is its alphabetical
// position, not its place in the class table.
void PluginRegistry::RegisterExporter(const GUID& classId, kvIExporterPlugin* exporter) {
    ComPtr<kvIExporterPlugin> keep(exporter);
    PluginInfo info{};
    info.size = sizeof info;
    exporter->GetInfo(&info);
    String name = Text(info.name);
    AutoLock lock(&lock_);
    InsertByName(&exporters_, std::make_unique<PluginEntry>(PluginEntry{name, classId}));
}

// Keeps two levels of order: groups sorted by their text, and commands sorted by name within a
// group, both without regard to case. Filters and metadata plug-ins share this method and differ
// only in the registry passed in.
void PluginRegistry::RegisterCommand(std::vector<std::unique_ptr<CommandGroup>>* registry,
                                     const GUID& classId, kvIPlugin* object, const String& name,
                                     const String& text) {
    // The object is kept for the registry's life: it answers the command's record later.
    ComPtr<kvIPlugin> keep(object);
    AutoLock lock(&lock_);
    // The search stops at the matching group or at the first one that sorts later, so one iterator
    // serves both as the hit and as the place to insert. The next test tells the two apart.
    auto group =
        std::find_if(registry->begin(), registry->end(), [&text](const std::unique_ptr<CommandGroup>& g) {
            return Lower(g->text) == Lower(text) || After(g->text, text);
        });
    if (group == registry->end() || Lower((*group)->text) != Lower(text)) {
        auto made = std::make_unique<CommandGroup>();
        // The first plug-in decides how the group is spelled: a later "COLOR" joins an existing
        // "Color" and is listed under that text.
        made->text = text;
        // Inserting may move the vector's storage, so the iterator is replaced by the one that
        // insert returns.
        group = registry->insert(group, std::move(made));
    }
    auto& commands = (*group)->commands;
    auto entry = std::make_unique<CommandEntry>();
    entry->command = name;
    entry->classId = classId;
    entry->object = std::move(keep);
    auto at = std::find_if(commands.begin(), commands.end(), [&name](const std::unique_ptr<CommandEntry>& c) {
        return After(c->command, name);
    });
    commands.insert(at, std::move(entry));
}

// The list takes over the query's reference and keeps the object itself, not its class id;
// GetPaintTool hands out this same object. Tools stay in registration order, without sorting.
void PluginRegistry::RegisterPaintTool(kvIPaintTool* tool) {
    AutoLock lock(&lock_);
    paintTools_.emplace_back(tool);
}

// Collects the accepted image kinds first and takes the lock afterwards, so the plug-in is not
// called under it. An index whose query fails is skipped. Each kind has one warp, and the one
// registered last replaces an earlier one.
void PluginRegistry::RegisterWarp(const GUID& classId, kvIWarp* warp) {
    ComPtr<kvIWarp> keep(warp);
    uint32_t count = 0;
    warp->GetInputTypeCount(&count);
    std::vector<uint32_t> kinds;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = 0;
        if (warp->GetInputType(i, &kind) >= 0) kinds.push_back(kind);
    }
    AutoLock lock(&lock_);
    for (uint32_t kind : kinds) warps_[kind] = classId;
}

void PluginRegistry::RegisterMixer(const GUID& classId, kvIImageMixer* mixer) {
    ComPtr<kvIImageMixer> keep(mixer);
    MixerInfo info{};
    info.size = sizeof info;
    mixer->GetMixerInfo(&info);
    String name = Text(info.name);
    AutoLock lock(&lock_);
    InsertByName(&mixers_, std::make_unique<PluginEntry>(PluginEntry{name, classId}));
    // Keeps the smallest source count that any mixer accepts: with mixers that need 3 and 2
    // sources, the result is 2.
    minimumMixCount_ = std::min(minimumMixCount_, info.minimumSources);
}

// Drops the categories for which no image loader exists, with their file types. A category stays
// if a loader produces one of its image kinds or reads one of its own file types.
void PluginRegistry::FinishRegistration() {
    // Declared before the lock and so destroyed after it is released: the entries hold image
    // references, which are let go outside the lock.
    std::vector<std::unique_ptr<SceneTypeEntry>> dropped;
    AutoLock lock(&lock_);
    for (auto it = categories_.begin(); it != categories_.end();) {
        const Category& category = **it;
        // Only zero or not zero matters. A file type reachable both by image kind and by its own
        // code is counted twice, which does no harm to that test.
        uint32_t count = 0;
        for (uint32_t kind : category.imageKinds) {
            auto loadable = loadableTypes_.find(kind);
            if (loadable != loadableTypes_.end()) count += uint32_t(loadable->second.size());
        }
        for (uint32_t type : category.fileTypes) {
            auto loaders = loaders_.find(type);
            if (loaders != loaders_.end() && !loaders->second.empty()) ++count;
        }
        if (count) {
            ++it;
            continue;
        }
        // No loader can feed the category: it is not offered. Its type classes stay.
        auto types = types_.find(category.info.category);
        if (types != types_.end()) {
            for (auto& type : types->second) dropped.push_back(std::move(type));
            types_.erase(types);
        }
        (*it)->info.name.Clear();
        // Erasing yields the next category, so the loop does not advance here. The category
        // reference taken above is dead from this point on.
        it = categories_.erase(it);
    }
}

// Puts the registry back to its empty state, ready for another Load. Entry, icon and slot pointers
// handed out by the query methods end here.
void PluginRegistry::Clear() {
    // Everything is moved out under the lock and released after it: releasing a kept plug-in
    // object may call into its library.
    std::vector<std::unique_ptr<Category>> categories;
    std::map<uint32_t, std::vector<std::unique_ptr<SceneTypeEntry>>> types;
    std::vector<std::unique_ptr<CommandGroup>> filters, metaData;
    std::vector<ComPtr<kvIPaintTool>> tools;
    {
        AutoLock lock(&lock_);
        categories.swap(categories_);
        types.swap(types_);
        filters.swap(filters_);
        metaData.swap(metaData_);
        tools.swap(paintTools_);
        typeClasses_.clear();
        loadableTypes_.clear();
        loaders_.clear();
        autoStitchers_.clear();
        manualStitchers_.clear();
        exporters_.clear();
        warps_.clear();
        mixers_.clear();
        // Mixer indexes refer to the list just emptied, so the selection goes with it; -1 stands
        // for none.
        selectedMixer_ = -1;
        sourcesPerMix_ = -1;
        // The largest value, so that the first mixer registered replaces it in the minimum.
        minimumMixCount_ = 0xFFFFFFFFu;
        pluginClasses_.clear();
    }
    // The name records are freed by hand, as FinishRegistration does for the categories it drops.
    for (auto& category : categories) category->info.name.Clear();
}

// Queries.

uint32_t PluginRegistry::GetPluginCount() {
    // Counts the classes of the manager's table, including those of which Load could not create an
    // object.
    AutoLock lock(&lock_);
    return uint32_t(pluginClasses_.size());
}

// Creates a fresh object for the class and passes its reference to the caller in out->object. On a
// bad index or a failed creation the output keeps an empty name, a zero kind and a null object.
void PluginRegistry::GetPluginDescription(PluginDescription* out, uint32_t index) {
    if (!out) return;
    out->name = String();
    out->kind = GUID{};
    out->object = nullptr;
    GUID classId;
    {
        AutoLock lock(&lock_);
        if (index >= pluginClasses_.size()) return;
        classId = pluginClasses_[index];
    }
    ComPtr<kvIPlugin> plugin;
    if (CreatePluginObject(classId, IID_kvIPlugin, plugin.PutVoid()) < 0 || !plugin) return;
    PluginInfo info{};
    info.size = sizeof info;
    if (plugin->GetInfo(&info) >= 0) out->name = Text(info.name);
    // Text has already emptied the name after a successful call; this covers a GetInfo that failed
    // but had filled the name.
    info.name.Clear();
    // Reports the first interface in table order that the object answers, even if it was
    // registered under several. The queried pointer is released at once; only the interface id is
    // kept.
    for (const PluginKindEntry& kind : kPluginKinds) {
        ComPtr<kvIUnknown> object;
        if (plugin->QueryInterface(kind.iid, object.PutVoid()) >= 0 && object) {
            out->kind = kind.iid;
            break;
        }
    }
    out->object = plugin.Detach();
}

uint32_t PluginRegistry::GetSceneTypeCount() {
    AutoLock lock(&lock_);
    return uint32_t(categories_.size());
}

// The caller receives its own copy of the name and has to destroy it. The image kind and file type
// arrays still point into the category and last only as long as it does. An index past the end
// gives a zeroed record.
void PluginRegistry::GetSceneTypeInfo(SceneTypeInfo* out, uint32_t index) {
    if (!out) return;
    AutoLock lock(&lock_);
    if (index >= categories_.size()) {
        *out = SceneTypeInfo{};
        return;
    }
    *out = categories_[index]->info;
    // The assignment above copied the registry's own name record along with the rest. Without this
    // replacement the caller would destroy the name that the registry still uses.
    out->name = CopyTextRecord(categories_[index]->info.name);
}

// Category 0 asks for the total over all categories, matching the running index that
// GetFileTypeInfo takes for category 0.
uint32_t PluginRegistry::GetFileTypeCount(uint32_t category) {
    AutoLock lock(&lock_);
    if (category == 0) {
        uint32_t total = 0;
        for (const auto& types : types_) total += uint32_t(types.second.size());
        return total;
    }
    auto it = types_.find(category);
    return it == types_.end() ? 0 : uint32_t(it->second.size());
}

// The name is a new record for the caller, while the icon, slot pictures and slot labels are lent
// without a reference and remain the registry's. A type that is not found leaves the output
// zeroed.
void PluginRegistry::GetFileTypeInfo(FileTypeInfo* out, uint32_t category, uint32_t index) {
    if (!out) return;
    *out = FileTypeInfo{};
    AutoLock lock(&lock_);
    const SceneTypeEntry* found = nullptr;
    // With category 0 the index runs through all lists in order of category code, not in the name
    // order of GetSceneTypeInfo. With lists of 3 and 2 types, index 4 passes the first list,
    // becomes 1 and picks the second type of the second list.
    for (const auto& types : types_) {
        if (category && types.first != category) continue;
        if (index < types.second.size()) {
            found = types.second[index].get();
            break;
        }
        // The named category was reached and is too short for the index, so searching on would be
        // pointless.
        if (category) break;
        index -= uint32_t(types.second.size());
    }
    if (!found) return;
    out->type = found->type;
    out->name = MakeTextRecord(found->name);
    out->icon = found->icon.Get();
    out->slotCount = uint32_t(found->slotImages.size());
    // The casts only satisfy the record's field types; callers must not change these arrays.
    out->slotImages = const_cast<kvIImage**>(found->slotImages.data());
    out->slotLabels = const_cast<SafeArrayString*>(found->slotLabels.data());
}

uint32_t PluginRegistry::GetImageFileTypeCount() {
    AutoLock lock(&lock_);
    return uint32_t(loaders_.size());
}

// Types are numbered by ascending code, the order of the map. An index past the end gives 0.
uint32_t PluginRegistry::GetImageFileType(uint32_t index) {
    AutoLock lock(&lock_);
    if (index >= loaders_.size()) return 0;
    auto it = loaders_.begin();
    std::advance(it, index);
    return it->first;
}

uint32_t PluginRegistry::GetImageLoaderCount(uint32_t fileType) {
    AutoLock lock(&lock_);
    auto it = loaders_.find(fileType);
    return it == loaders_.end() ? 0 : uint32_t(it->second.size());
}

// The entry belongs to the registry and must not be freed; Clear ends it. SetPreferredImageLoader
// changes its index but not its address, since the list holds pointers to entries.
const PluginEntry* PluginRegistry::GetImageLoaderInfo(uint32_t fileType, uint32_t index) {
    AutoLock lock(&lock_);
    auto it = loaders_.find(fileType);
    if (it == loaders_.end() || index >= it->second.size()) return nullptr;
    return it->second[index].get();
}

// Moves the class to the front and keeps the order of the others: choosing C in A, B, C gives C,
// A, B. An unknown type or class changes nothing. The caller holds the lock; loaders and both
// stitcher kinds share this method.
void PluginRegistry::MovePreferred(StitcherRegistry* registry, uint32_t code, const GUID& classId) {
    auto it = registry->find(code);
    if (it == registry->end()) return;
    auto& list = it->second;
    auto entry = std::find_if(list.begin(), list.end(), [&classId](const std::unique_ptr<PluginEntry>& e) {
        return SameClass(e->classId, classId);
    });
    if (entry == list.end()) return;
    std::rotate(list.begin(), entry, entry + 1);
}

void PluginRegistry::SetPreferredImageLoader(uint32_t fileType, const GUID& classId) {
    AutoLock lock(&lock_);
    MovePreferred(&loaders_, fileType, classId);
}

uint32_t PluginRegistry::StitcherCount(const StitcherRegistry& registry, uint32_t type) {
    AutoLock lock(&lock_);
    if (type == 0) {
        uint32_t total = 0;
        for (const auto& list : registry) total += uint32_t(list.second.size());
        return total;
    }
    auto it = registry.find(type);
    return it == registry.end() ? 0 : uint32_t(it->second.size());
}

const PluginEntry* PluginRegistry::StitcherAt(const StitcherRegistry& registry, uint32_t index,
                                              uint32_t type) {
    AutoLock lock(&lock_);
    if (type == 0) {
        // The preferred stitcher of the index-th type.
        if (index >= registry.size()) return nullptr;
        auto it = registry.begin();
        std::advance(it, index);
        return it->second.empty() ? nullptr : it->second.front().get();
    }
    auto it = registry.find(type);
    if (it == registry.end() || index >= it->second.size()) return nullptr;
    return it->second[index].get();
}

uint32_t PluginRegistry::GetAutoStitcherCount(uint32_t type) { return StitcherCount(autoStitchers_, type); }
const PluginEntry* PluginRegistry::GetAutoStitcherInfo(uint32_t index, uint32_t type) {
    return StitcherAt(autoStitchers_, index, type);
}
void PluginRegistry::SetPreferredAutoStitcher(uint32_t type, const GUID& classId) {
    AutoLock lock(&lock_);
    MovePreferred(&autoStitchers_, type, classId);
}
uint32_t PluginRegistry::GetManualStitcherCount(uint32_t type) {
    return StitcherCount(manualStitchers_, type);
}
const PluginEntry* PluginRegistry::GetManualStitcherInfo(uint32_t index, uint32_t type) {
    return StitcherAt(manualStitchers_, index, type);
}
void PluginRegistry::SetPreferredManualStitcher(uint32_t type, const GUID& classId) {
    AutoLock lock(&lock_);
    MovePreferred(&manualStitchers_, type, classId);
}

// Copies the class id out, so that callers can create the object after the lock is released. A
// null classId merely asks whether a stitcher exists, as the two Has methods do.
bool PluginRegistry::FindPreferredStitcher(const StitcherRegistry& registry, uint32_t type, GUID* classId) {
    AutoLock lock(&lock_);
    // The first entry of the type's list is the preferred stitcher.
    auto it = registry.find(type);
    if (it == registry.end() || it->second.empty()) return false;
    if (classId) *classId = it->second.front()->classId;
    return true;
}

bool PluginRegistry::HasAutoStitcher(uint32_t sceneType) {
    return FindPreferredStitcher(autoStitchers_, sceneType, nullptr);
}

bool PluginRegistry::HasManualStitcher(uint32_t sceneType) {
    return FindPreferredStitcher(manualStitchers_, sceneType, nullptr);
}

// Creates a new object of the preferred class, with a reference for the caller, or returns null if
// the type has no stitcher or creation fails.
kvIAutoStitcher* PluginRegistry::CreateAutoStitcher(uint32_t sceneType) {
    GUID classId;
    if (!FindPreferredStitcher(autoStitchers_, sceneType, &classId)) return nullptr;
    kvIAutoStitcher* stitcher = nullptr;
    // The requested interface must match the type of the pointer, as the cast hides any mismatch
    // from the compiler. The same holds for the other Create methods.
    if (CreatePluginObject(classId, IID_kvIAutoStitcher, reinterpret_cast<void**>(&stitcher)) < 0)
        return nullptr;
    return stitcher;
}

kvIManualStitcher* PluginRegistry::CreateManualStitcher(uint32_t sceneType) {
    GUID classId;
    if (!FindPreferredStitcher(manualStitchers_, sceneType, &classId)) return nullptr;
    kvIManualStitcher* stitcher = nullptr;
    if (CreatePluginObject(classId, IID_kvIManualStitcher, reinterpret_cast<void**>(&stitcher)) < 0)
        return nullptr;
    return stitcher;
}

uint32_t PluginRegistry::GetExporterCount() {
    AutoLock lock(&lock_);
    return uint32_t(exporters_.size());
}

String PluginRegistry::GetExporterName(uint32_t index) {
    AutoLock lock(&lock_);
    return index < exporters_.size() ? exporters_[index]->name : String();
}

// The index is the one GetExporterName uses. The inner block ends the lock before the plug-in is
// created.
kvIExporterPlugin* PluginRegistry::CreateExporter(uint32_t index) {
    GUID classId;
    {
        AutoLock lock(&lock_);
        if (index >= exporters_.size()) return nullptr;
        classId = exporters_[index]->classId;
    }
    kvIExporterPlugin* exporter = nullptr;
    if (CreatePluginObject(classId, IID_kvIExporterPlugin, reinterpret_cast<void**>(&exporter)) < 0)
        return nullptr;
    return exporter;
}

// Treats the commands of all groups as one numbered list: with groups of 2 and 3 commands,
// position 3 passes the first group, becomes 1 and gives the second command of the second group. A
// position past the end gives null. The caller holds the lock.
CommandEntry* PluginRegistry::CommandAt(const std::vector<std::unique_ptr<CommandGroup>>& registry,
                                        uint32_t position) {
    for (const auto& group : registry) {
        if (position < group->commands.size()) return group->commands[position].get();
        position -= uint32_t(group->commands.size());
    }
    return nullptr;
}

// Compares the group text without lowering it, unlike RegisterCommand, so callers should pass the
// text exactly as GetFilterName or GetPropertyPluginName returned it. The caller holds the lock.
CommandEntry* PluginRegistry::CommandIn(const std::vector<std::unique_ptr<CommandGroup>>& registry,
                                        const String& group, uint32_t index) {
    for (const auto& g : registry)
        if (g->text == group) return index < g->commands.size() ? g->commands[index].get() : nullptr;
    return nullptr;
}

namespace {

// The command's current record from its registration object: the texts are new records the
// caller destroys.
void ReadFilterInfo(CommandEntry* entry, FilterInfo* out) {
    *out = FilterInfo{};
    out->size = sizeof(FilterInfo);
    // For a missing command the caller still gets a zeroed record with a valid size.
    if (!entry) return;
    ComPtr<kvIFilter> filter;
    if (entry->object->QueryInterface(IID_kvIFilter, filter.PutVoid()) < 0 || !filter) return;
    filter->GetFilterInfo(out);
    // Restores the size whatever the plug-in wrote into it.
    out->size = sizeof(FilterInfo);
}

// The metadata counterpart of ReadFilterInfo, with the same results for a missing command and the
// same ownership of the texts.
void ReadMetaDataInfo(CommandEntry* entry, MetaDataInfo* out) {
    *out = MetaDataInfo{};
    out->size = sizeof(MetaDataInfo);
    if (!entry) return;
    ComPtr<kvIMetaData> metaData;
    if (entry->object->QueryInterface(IID_kvIMetaData, metaData.PutVoid()) < 0 || !metaData) return;
    metaData->GetMetaDataInfo(out);
    out->size = sizeof(MetaDataInfo);
}

}  // namespace

// Counts the groups, not the filters in them; GetFilterCommandCount gives the number within one
// group.
uint32_t PluginRegistry::GetFilterCount() {
    AutoLock lock(&lock_);
    return uint32_t(filters_.size());
}

String PluginRegistry::GetFilterName(uint32_t index) {
    AutoLock lock(&lock_);
    return index < filters_.size() ? filters_[index]->text : String();
}

uint32_t PluginRegistry::GetFilterCommandCount(const String& group) {
    AutoLock lock(&lock_);
    for (const auto& g : filters_)
        if (g->text == group) return uint32_t(g->commands.size());
    return 0;
}

// Finds the command by group and index under the lock, then asks the plug-in for its record
// outside it, since that call runs plug-in code.
void PluginRegistry::GetFilterCommand(FilterInfo* out, const String& group, uint32_t index) {
    if (!out) return;
    CommandEntry* entry;
    {
        AutoLock lock(&lock_);
        entry = CommandIn(filters_, group, index);
    }
    ReadFilterInfo(entry, out);
}

// Takes the running position over all groups, as CommandAt counts it, where GetFilterCommand takes
// a group and an index.
void PluginRegistry::GetFilterMenuItem(FilterInfo* out, uint32_t position) {
    if (!out) return;
    CommandEntry* entry;
    {
        AutoLock lock(&lock_);
        entry = CommandAt(filters_, position);
    }
    ReadFilterInfo(entry, out);
}

// Returns a new object of the command's class, not the one kept since registration, so each caller
// works with its own filter and releases it.
kvIFilter* PluginRegistry::GetFilterByCommand(uint32_t position) {
    GUID classId;
    {
        AutoLock lock(&lock_);
        CommandEntry* entry = CommandAt(filters_, position);
        if (!entry) return nullptr;
        classId = entry->classId;
    }
    kvIFilter* filter = nullptr;
    if (CreatePluginObject(classId, IID_kvIFilter, reinterpret_cast<void**>(&filter)) < 0) return nullptr;
    return filter;
}

kvIFilter* PluginRegistry::CreateFilter(const String& groupText, uint32_t index) {
    GUID classId;
    {
        AutoLock lock(&lock_);
        CommandEntry* entry = CommandIn(filters_, groupText, index);
        if (!entry) return nullptr;
        classId = entry->classId;
    }
    kvIFilter* filter = nullptr;
    if (CreatePluginObject(classId, IID_kvIFilter, reinterpret_cast<void**>(&filter)) < 0) return nullptr;
    return filter;
}

// This and the following property methods mirror the filter methods on metaData_: the count and
// names are those of groups, and the properties are the commands within them.
uint32_t PluginRegistry::GetPropertyPluginCount() {
    AutoLock lock(&lock_);
    return uint32_t(metaData_.size());
}

String PluginRegistry::GetPropertyPluginName(uint32_t index) {
    AutoLock lock(&lock_);
    return index < metaData_.size() ? metaData_[index]->text : String();
}

uint32_t PluginRegistry::GetPropertyCount(const String& group) {
    AutoLock lock(&lock_);
    for (const auto& g : metaData_)
        if (g->text == group) return uint32_t(g->commands.size());
    return 0;
}

void PluginRegistry::GetProperty(MetaDataInfo* out, const String& group, uint32_t index) {
    if (!out) return;
    CommandEntry* entry;
    {
        AutoLock lock(&lock_);
        entry = CommandIn(metaData_, group, index);
    }
    ReadMetaDataInfo(entry, out);
}

void PluginRegistry::GetPropertyMenuItem(MetaDataInfo* out, uint32_t position) {
    if (!out) return;
    CommandEntry* entry;
    {
        AutoLock lock(&lock_);
        entry = CommandAt(metaData_, position);
    }
    ReadMetaDataInfo(entry, out);
}

// Uses the same running position as GetPropertyMenuItem and likewise creates a new object for the
// caller.
kvIMetaData* PluginRegistry::GetPropertyPluginByCommand(uint32_t position) {
    GUID classId;
    {
        AutoLock lock(&lock_);
        CommandEntry* entry = CommandAt(metaData_, position);
        if (!entry) return nullptr;
        classId = entry->classId;
    }
    kvIMetaData* metaData = nullptr;
    if (CreatePluginObject(classId, IID_kvIMetaData, reinterpret_cast<void**>(&metaData)) < 0) return nullptr;
    return metaData;
}

kvIMetaData* PluginRegistry::CreatePropertyPlugin(const String& groupText, uint32_t index) {
    GUID classId;
    {
        AutoLock lock(&lock_);
        CommandEntry* entry = CommandIn(metaData_, groupText, index);
        if (!entry) return nullptr;
        classId = entry->classId;
    }
    kvIMetaData* plugin = nullptr;
    if (CreatePluginObject(classId, IID_kvIMetaData, reinterpret_cast<void**>(&plugin)) < 0) return nullptr;
    return plugin;
}

uint32_t PluginRegistry::GetPaintToolCount() {
    AutoLock lock(&lock_);
    return uint32_t(paintTools_.size());
}

// The tool is held by its own reference while it is asked, so the lock is already released when
// the plug-in runs. A bad index leaves a zeroed record with its size set.
void PluginRegistry::GetPaintToolInfo(ToolInfo* out, uint32_t index) {
    if (!out) return;
    *out = ToolInfo{};
    out->size = sizeof(ToolInfo);
    ComPtr<kvIPaintTool> tool(GetPaintTool(index));
    if (!tool) return;
    tool->GetToolInfo(out);
    out->size = sizeof(ToolInfo);
}

kvIPaintTool* PluginRegistry::GetPaintTool(uint32_t index) {
    AutoLock lock(&lock_);
    if (index >= paintTools_.size()) return nullptr;
    kvIPaintTool* tool = paintTools_[index].Get();
    // The reference is added while the lock is held; otherwise a Clear on another thread could
    // release the tool before the caller has it.
    tool->AddRef();
    return tool;
}

bool PluginRegistry::HasWarp(uint32_t imageKind) {
    AutoLock lock(&lock_);
    return warps_.count(imageKind) != 0;
}

// Creates a new warp on each call, or returns null when no plug-in takes this image kind.
kvIWarp* PluginRegistry::CreateWarp(uint32_t imageKind) {
    GUID classId;
    {
        AutoLock lock(&lock_);
        auto it = warps_.find(imageKind);
        if (it == warps_.end()) return nullptr;
        classId = it->second;
    }
    kvIWarp* warp = nullptr;
    if (CreatePluginObject(classId, IID_kvIWarp, reinterpret_cast<void**>(&warp)) < 0) return nullptr;
    return warp;
}

uint32_t PluginRegistry::GetMixerCount() {
    AutoLock lock(&lock_);
    return uint32_t(mixers_.size());
}

// After a Clear this is 0xFFFFFFFF until a mixer is registered, so a comparison with an actual
// source count then fails.
uint32_t PluginRegistry::GetMinimumMixCount() {
    AutoLock lock(&lock_);
    return minimumMixCount_;
}

kvIImageMixer* PluginRegistry::CreateMixer(uint32_t index) {
    GUID classId;
    {
        AutoLock lock(&lock_);
        if (index >= mixers_.size()) return nullptr;
        classId = mixers_[index]->classId;
    }
    kvIImageMixer* mixer = nullptr;
    if (CreatePluginObject(classId, IID_kvIImageMixer, reinterpret_cast<void**>(&mixer)) < 0) return nullptr;
    return mixer;
}

// Creates a mixer just to read its limits and stores the choice only if the count fits: with
// limits 2 and 4, counts 2 to 4 are accepted and 5 is refused. On failure the earlier selection
// stays. The lock is taken only to store both values together.
kvResult PluginRegistry::SelectMixer(uint32_t index, uint32_t sourcesPerMix) {
    ComPtr<kvIImageMixer> mixer(CreateMixer(index));
    if (!mixer) return kInvalidArg;
    MixerInfo info{};
    info.size = sizeof info;
    if (mixer->GetMixerInfo(&info) < 0) return kInvalidArg;
    // Only the limits are needed; the name record that came with them has to be freed.
    info.name.Clear();
    if (sourcesPerMix < info.minimumSources || sourcesPerMix > info.maximumSources) return kInvalidArg;
    AutoLock lock(&lock_);
    selectedMixer_ = int32_t(index);
    sourcesPerMix_ = int32_t(sourcesPerMix);
    return kOk;
}

// An index for CreateMixer, or -1 when nothing has been selected since the last Clear.
int32_t PluginRegistry::GetSelectedMixer() {
    AutoLock lock(&lock_);
    return selectedMixer_;
}

int32_t PluginRegistry::GetSourcesPerMix() {
    AutoLock lock(&lock_);
    return sourcesPerMix_;
}

}  // namespace kuvo
