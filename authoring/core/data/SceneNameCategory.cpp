/*
 * Keeps lists of ready-made scene names and maps each list to a file of its own in one folder. A
 * category's name decides its file name, so the filter in FileNameFor stands behind saving,
 * removing and the check for new names alike. LoadAll goes the other way: it hands nameless
 * categories to Load, and each takes the name stored inside its file. The editable flag travels
 * with the file and blocks adding and removing names, but not loading or saving.
 */
#include "SceneNameCategory.h"

#include <windows.h>

#include <cctype>
#include <new>

#include "ProgramHelpers.h"
#include "ReplacingFile.h"
#include "basic/simple/Exception.h"
#include "basic/simple/TagData.h"
#include "basic/stream/input/FileInputStream.h"

namespace kuvo {

namespace {

constexpr uint32_t kRoot = MakeTag("KVRT");
constexpr uint32_t kName = MakeTag("name");
constexpr uint32_t kEditable = MakeTag("cnmd");
constexpr uint32_t kScenes = MakeTag("scns");
constexpr uint32_t kScene = MakeTag("scen");

String Lower(const String& text) {
    String lower = text;
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The system opens these names as devices whatever extension follows them.
bool IsDeviceName(const String& title) {
    // Windows ignores trailing blanks and dots when it matches a device name.
    String base = title.substr(0, title.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    // For "Com1 .old" the cut at the first dot leaves "Com1 ", the loop "Com1" and this line
    // "com1", which the test for numbered ports below matches.
    base = Lower(base);
    static const char* const kDevices[] = {"con", "prn", "aux", "nul", "clock$", "conin$", "conout$"};
    for (const char* device : kDevices)
        if (base == device) return true;
    // The length test comes first so that base[3] exists; it also lets "com10" through as an
    // ordinary name.
    if (base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
        base[3] >= '0' && base[3] <= '9')
        return true;
    return false;
}

}  // namespace

// The name and the flag are taken over before the scene list is looked up, so an object that
// returned false should be dropped, as LoadAll does.
bool SceneNameCategory::Load(const URL& file) {
    TagDocument document(kRoot);
    try {
        FileInputStream in(file);
        if (!document.Read(&in)) return false;
    } catch (const Exception& e) {
        LogException(e);
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    const TagData* name = document.FindChild(kName, 0);
    if (!name) return false;
    String stored;
    name->GetString(stored);
    if (!name_.empty() && name_ != stored) return false;
    name_ = stored;

    const TagData* editable = document.FindChild(kEditable, 0);
    if (!editable) return false;
    editable->GetUInt8(editable_);

    const TagData* scenes = document.FindChild(kScenes, 0);
    if (!scenes) return false;
    // Tag 0 matches children of any tag. The names are pushed directly because AddSceneName would
    // ignore them once the flag just read is 0.
    for (uint32_t i = 0; i < scenes->CountChildren(0); ++i) {
        String scene;
        scenes->FindChild(0, i)->GetString(scene);
        names_.push_back(scene);
    }
    return true;
}

bool SceneNameCategory::Save(const URL& file) const {
    if (name_.empty()) return false;
    TagDocument document(kRoot);
    document.AddChild(new TagData(kName, name_));
    document.AddChild(new TagData(kEditable, editable_));
    auto* scenes = new TagData(kScenes);
    for (const String& scene : names_) scenes->AddChild(new TagData(kScene, scene));
    document.AddChild(scenes);
    try {
        ReplacingFileOutput out(file);
        // Leaving without Commit makes the destructor of out delete the temporary file, so the old
        // category file stays.
        if (!document.Write(out.GetStream())) return false;
        out.Commit();
        return true;
    } catch (const Exception& e) {
        LogException(e);
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

String SceneNameCategory::GetSceneName(uint32_t index) const {
    return index < names_.size() ? names_[index] : String();
}

void SceneNameCategory::AddSceneName(const String& name) {
    if (editable_) names_.push_back(name);
}

// The count returned for an unknown name is an index that RemoveSceneNameAt refuses, so
// RemoveSceneName needs no check of its own.
uint32_t SceneNameCategory::IndexOf(const String& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return uint32_t(i);
    return uint32_t(names_.size());
}

String SceneNameCategory::RemoveSceneNameAt(uint32_t index) {
    if (!editable_ || index >= names_.size()) return String();
    String removed = names_[index];
    names_.erase(names_.begin() + index);
    return removed;
}

String SceneNameCategory::FileNameFor(const String& name) {
    static const String kIllegal = "/:*?\\\"<>|";
    String title;
    for (char c : name)
        if (kIllegal.find(c) == String::npos) title += c;
    // Blanks alone make no name a user could find again.
    if (title.find_first_not_of(' ') == String::npos || IsDeviceName(title)) return String();
    return title + ".dat";
}

// Different names can meet after the filter: "a:b" and "AB" both end up as "ab.dat" here. Names
// that give no file name never collide.
bool SceneNameCategory::FileNamesCollide(const String& a, const String& b) {
    String fa = FileNameFor(a), fb = FileNameFor(b);
    return !fa.empty() && Lower(fa) == Lower(fb);
}

SceneNameCategoryFolder SceneNameCategoryFolder::ForProgram() {
    return SceneNameCategoryFolder(GetProgramDirectory() + "\\Categories");
}

bool SceneNameCategoryFolder::PathFor(const String& name, URL& path) const {
    String file = SceneNameCategory::FileNameFor(name);
    if (file.empty()) return false;
    path = URL(folder_ + "\\" + file);
    return true;
}

bool SceneNameCategoryFolder::CanAdd(const String& name,
                                     const std::vector<std::unique_ptr<SceneNameCategory>>& existing) {
    if (SceneNameCategory::FileNameFor(name).empty()) return false;
    for (const auto& category : existing)
        if (category && SceneNameCategory::FileNamesCollide(name, category->GetName())) return false;
    return true;
}

std::vector<std::unique_ptr<SceneNameCategory>> SceneNameCategoryFolder::LoadAll() const {
    std::vector<std::unique_ptr<SceneNameCategory>> categories;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder_ + "\\*.dat").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return categories;
    do {
        // In a do loop, continue jumps to the condition, so FindNextFileA still moves on to the
        // next file.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        auto category = std::make_unique<SceneNameCategory>(String());
        if (category->Load(URL(folder_ + "\\" + found.cFileName))) categories.push_back(std::move(category));
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return categories;
}

bool SceneNameCategoryFolder::Save(const SceneNameCategory& category) const {
    URL path;
    if (!PathFor(category.GetName(), path)) return false;
    // The result is not needed: the call fails harmlessly when the folder exists, and if the
    // folder is still missing the temporary file cannot be created and Save returns false.
    CreateDirectoryA(folder_.GetText(), nullptr);
    return category.Save(path);
}

bool SceneNameCategoryFolder::Remove(const SceneNameCategory& category) const {
    URL path;
    return PathFor(category.GetName(), path) && DeleteFileA(path.GetText());
}

}  // namespace kuvo
