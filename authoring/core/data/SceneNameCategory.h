#pragma once
// Ready-made scene names, grouped in categories that the scene list offers on its context menu.
// Each category is a small plain TagData file (root KVRT: 'name', 'cnmd', 'scns') in the folder
// "Categories" of the program folder, named after the category.
#include <cstdint>
#include <memory>
#include <vector>

#include "basic/simple/Path.h"

namespace kuvo {

class SceneNameCategory {
public:
    // Editable, no names.
    explicit SceneNameCategory(const String& name) : name_(name) {}

    // Reads a category file. A category constructed with an empty name takes the stored one; a
    // category whose name differs from the stored one refuses the file (false, nothing changed).
    // Names are appended, so this is meant for a fresh object. False for a missing, unreadable
    // or damaged file (logged).
    bool Load(const URL& file);
    // Writes the category through a temporary file renamed over the old one. False for a
    // category without a name (nothing written) and when writing failed (logged; the old file
    // stays whole).
    bool Save(const URL& file) const;

    String GetName() const { return name_; }
    uint8_t IsEditable() const { return editable_; }
    uint32_t GetSceneNameCount() const { return uint32_t(names_.size()); }
    // The empty text when the index is not below the count.
    String GetSceneName(uint32_t index) const;
    // Appends when the category is editable (empty and repeated names included).
    void AddSceneName(const String& name);
    // The index of the first name equal to the text, or the count when there is none.
    uint32_t IndexOf(const String& name) const;
    // Removes and returns the name at the index when the category is editable and the index is
    // below the count; otherwise the empty text and no change.
    String RemoveSceneNameAt(uint32_t index);
    String RemoveSceneName(const String& name) { return RemoveSceneNameAt(IndexOf(name)); }

    // The file name of a category: the name without the characters file names cannot hold
    // (/ : * ? \ " < > |), followed by ".dat". The empty text when the name cannot be a file
    // name: nothing but blanks is left after the filter, or it names a device ("CON", "lpt1" ...).
    static String FileNameFor(const String& name);
    // Whether two category names would share one file (file names compare without case).
    static bool FileNamesCollide(const String& a, const String& b);

private:
    String name_;
    uint8_t editable_ = 1;
    std::vector<String> names_;
};

// The categories of one folder (the program folder's "Categories"): where each one's file is,
// which new names may be added beside the existing ones, and reading them all.
class SceneNameCategoryFolder {
public:
    explicit SceneNameCategoryFolder(const String& folder) : folder_(folder) {}

    // The folder of the running program's categories.
    static SceneNameCategoryFolder ForProgram();

    const String& GetFolder() const { return folder_; }
    // The category's file in the folder; false when its name cannot be a file name.
    bool PathFor(const String& name, URL& path) const;
    // Whether a new category of that name may join the existing ones: its name must make a
    // file name, and one that no existing category's file already has.
    static bool CanAdd(const String& name, const std::vector<std::unique_ptr<SceneNameCategory>>& existing);
    // Every "*.dat" file of the folder (folders skipped) read into a category constructed with an
    // empty name; the files that do not load are left out.
    std::vector<std::unique_ptr<SceneNameCategory>> LoadAll() const;
    // Creates the folder when missing and saves the category to its file.
    bool Save(const SceneNameCategory& category) const;
    // Deletes the category's file; false when there was none or it could not be deleted.
    bool Remove(const SceneNameCategory& category) const;

private:
    String folder_;
};

}  // namespace kuvo
