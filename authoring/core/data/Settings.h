#pragma once
// The authoring program's settings file "Scenewright.cfg": window layout, paint palettes,
// brushes, colours, folders, scene naming, output types and groups, stitch and combine options,
// preferred plug-ins and the last announced update, as one TagData tree (root KVRT) stored
// enciphered. Only the user-interface thread touches the settings.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "OutputType.h"
#include "basic/graphic/Geometry.h"
#include "basic/simple/Path.h"
#include "basic/simple/TagData.h"
#include "object/Guid.h"

namespace kuvo {

// The cipher key of the settings file, as the two 32-bit words the cipher streams take. The
// cipher only keeps the file from being read as plain text; it is no protection (this key is in
// the source), so the file holds nothing secret.
struct SettingsCipherKey {
    uint32_t low;
    uint32_t high;
};
constexpr SettingsCipherKey kSettingsKey = {0x5CE7E1A2u, 0x9B3D0F46u};

class Settings {
public:
    // Palettes in the order their flags and positions are kept.
    enum Palette { kPaintTools = 0, kBrushes = 1, kColor = 2, kPaletteCount = 3 };
    using ClassMap = std::map<uint32_t, GUID>;

    Settings() = default;
    virtual ~Settings() = default;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Reads the file into the object. A missing or unopenable file is logged and leaves the
    // defaults (true); a damaged, truncated or foreign file changes nothing and gives false.
    // The lists are appended to, so this is meant for a fresh object.
    bool Load(const URL& file);
    // Writes the object to the file through a temporary file renamed over the old one: the old
    // file stays whole when anything fails. False (logged) when the file was not written.
    bool Save(const URL& file);

    virtual bool ReadTags(TagDocument& document);
    virtual bool WriteTags(TagDocument& document);

    // Suffixes offered by the Save dialog. Adding the empty text gives -1; a text already in the
    // list gives its index and is not added again.
    int32_t AddSuffix(const String& suffix);
    void ClearSuffixes() { suffixes_.clear(); }
    uint32_t GetSuffixCount() const { return uint32_t(suffixes_.size()); }
    // The empty text when the index is not below the count.
    String GetSuffix(uint32_t index) const;
    uint32_t GetCurrentSuffix() const { return currentSuffix_; }
    void SetCurrentSuffix(uint32_t index) { currentSuffix_ = index; }

    // Output type groups, owned by the settings.
    uint32_t GetGroupCount() const { return uint32_t(groups_.size()); }
    // Appends and takes ownership (a null group is ignored).
    void AddGroup(OutputTypeGroup* group);
    // Null when the index is not below the count.
    OutputTypeGroup* GetGroup(uint32_t index) const;
    void ClearGroups() { groups_.clear(); }

    // The brushes of the "Brushes" palette.
    void AddBrush(uint32_t diameter, uint32_t hardness) { brushes_.emplace_back(diameter, hardness); }
    uint32_t GetBrushCount() const { return uint32_t(brushes_.size()); }
    // Fills both values only when the index is below the count and both pointers are given.
    void GetBrush(uint32_t index, uint32_t* diameter, uint32_t* hardness) const;
    void ClearBrushes() { brushes_.clear(); }

    // The main frame's restored position and size (right and bottom exclusive).
    Rect mainWindowRect{0, 0, 800, 600};
    int32_t sceneListWidth = 200;
    uint8_t paletteShown[kPaletteCount] = {0, 0, 0};
    Point palettePosition[kPaletteCount];
    uint32_t selectedBrush = 0xFFFFFFFFu;  // none
    int32_t brushScrollPosition = 0;
    int32_t opacity = 100;
    // Red in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
    uint32_t foregroundColor = 0x00FFFFFFu;
    uint32_t backgroundColor = 0;
    String openFolder;
    String saveFolder;
    uint32_t lastSceneType = 0;
    std::map<uint32_t, uint32_t> fileTypeBySceneType;
    uint8_t showPreviews = 1;
    int32_t smru = 10;  // kept in the file for older programs; nothing reads it
    int32_t lastOutputChoice = 0;
    String sceneNamePrefix = "Scene ";
    uint8_t namesFromSourceFiles = 0;
    int32_t nextSceneNumber = 1;  // not stored: every run starts at 1
    uint8_t autoStitchOnLoad = 1;
    // 1: scenes that must be stitched before an export use the auto stitcher; 0: the manual
    // stitcher when the scene type has one.
    uint8_t autoStitchForSaves = 1;
    int32_t combineMixer = 0;
    int32_t combineCount = 2;
    ClassMap preferredAutoStitchers;    // scene type code -> class
    ClassMap preferredManualStitchers;  // scene type code -> class
    ClassMap preferredLoaders;          // file type code -> class
    uint32_t lastAnnouncedVersion = 0;

protected:
    // The section of the document with that tag, appended as an empty list when missing.
    static TagData* Section(TagDocument& document, uint32_t tag);

private:
    uint32_t currentSuffix_ = 0;
    std::vector<String> suffixes_;
    std::vector<std::unique_ptr<OutputTypeGroup>> groups_;
    std::vector<std::pair<uint32_t, uint32_t>> brushes_;  // diameter, hardness
};

class AppSettings : public Settings {
public:
    // Both folders start as the program folder.
    AppSettings();

    bool ReadTags(TagDocument& document) override;
    bool WriteTags(TagDocument& document) override;

    // The show command of the main frame's first showing: 3 when it was maximised at close.
    int32_t mainWindowShowState = 5;
    int32_t paintToolsWidth = 1;
};

}  // namespace kuvo
