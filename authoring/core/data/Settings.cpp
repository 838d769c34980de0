/*
 * Carries the program's settings between memory and an enciphered tag document. Load deciphers and
 * reads the whole tree, then ReadTags copies values out section by section; Save builds the tree
 * with WriteTags first and only then opens the replacing file. Both sides must use the same
 * section and value tags, as a value whose chunk is not found simply keeps what it had.
 * AppSettings runs the base step first in both directions, then adds its own values to the same
 * sections and, after reading, repairs folders, palettes and suffixes that no longer make sense.
 */
#include "Settings.h"

#include <cstring>
#include <new>

#include "ProgramHelpers.h"
#include "ReplacingFile.h"
#include "basic/simple/Exception.h"
#include "basic/stream/input/DecipherInputStream.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/output/EncipherOutputStream.h"

namespace kuvo {

namespace {

constexpr uint32_t kRoot = MakeTag("KVRT");

// Sections in the order they are read and written.
constexpr uint32_t kMainWindow = MakeTag("mwin");
constexpr uint32_t kPaint = MakeTag("pant");
constexpr uint32_t kOpen = MakeTag("fopn");
constexpr uint32_t kSave = MakeTag("fsav");
constexpr uint32_t kSources = MakeTag("srcs");
constexpr uint32_t kStitch = MakeTag("stch");
constexpr uint32_t kMix = MakeTag("imix");
constexpr uint32_t kPaths = MakeTag("path");
constexpr uint32_t kAutoStitchers = MakeTag("asti");
constexpr uint32_t kManualStitchers = MakeTag("msti");
constexpr uint32_t kLoaders = MakeTag("lodr");
constexpr uint32_t kUpdate = MakeTag("updt");

// Palette flag and position tags, in palette order.
constexpr uint32_t kShownTags[Settings::kPaletteCount] = {MakeTag("shpt"), MakeTag("shbb"), MakeTag("shcb")};
// The index ties these tables to palettePosition and paletteShown, so reordering one table alone
// would hand a palette the stored values of another.
constexpr uint32_t kXTags[Settings::kPaletteCount] = {MakeTag("ptlx"), MakeTag("bblx"), MakeTag("cblx")};
constexpr uint32_t kYTags[Settings::kPaletteCount] = {MakeTag("ptly"), MakeTag("bbly"), MakeTag("cbly")};

// Passing a null list through as null lets callers look up a value in a section that may be absent
// without testing the section first.
TagData* Child(const TagData* list, uint32_t tag) { return list ? list->FindChild(tag, 0) : nullptr; }

// Each reader leaves the value as it was when the chunk is missing or of another type.
void Read(const TagData* section, uint32_t tag, int32_t& value) {
    // The type of the field passed in picks the overload and with it the getter, so changing a
    // field's type also changes which kind of chunk is accepted for it.
    if (TagData* c = Child(section, tag)) c->GetInt32(value);
}
void Read(const TagData* section, uint32_t tag, uint32_t& value) {
    if (TagData* c = Child(section, tag)) c->GetUInt32(value);
}
void Read(const TagData* section, uint32_t tag, uint8_t& value) {
    if (TagData* c = Child(section, tag)) c->GetUInt8(value);
}
void Read(const TagData* section, uint32_t tag, String& value) {
    if (TagData* c = Child(section, tag)) c->GetString(value);
}

// Class identifiers keyed by the child's tag: the first 16 data bytes of each child (a child
// too short to hold one is skipped); a key read twice keeps the later value.
void ReadClassMap(const TagData* section, Settings::ClassMap& map) {
    if (!section) return;
    // The tags are data here, not fixed names, so the children are walked with tag 0, which
    // matches them all.
    for (uint32_t i = 0; i < section->CountChildren(0); ++i) {
        const TagData* child = section->FindChild(0, i);
        GUID id;
        if (child->GetType() == kTagList || child->GetSize() < sizeof id || !child->CopyData(&id, sizeof id))
            continue;
        map[child->GetTag()] = id;
    }
}

void WriteClassMap(TagData* section, const Settings::ClassMap& map) {
    for (const auto& [key, id] : map) section->AddChild(new TagData(key, &id, sizeof id));
}

// Builds a group from one 'sgrp' chunk. Unique pointers hold the group and each type while they
// are filled, so an exception on the way frees them; release then passes the group to the caller,
// who must take ownership, as AddGroup does.
OutputTypeGroup* ReadGroup(const TagData* chunk) {
    String name;
    Read(chunk, MakeTag("name"), name);
    auto group = std::make_unique<OutputTypeGroup>(String());
    group->SetName(name);
    for (uint32_t i = 0; i < chunk->CountChildren(MakeTag("type")); ++i) {
        const TagData* typeChunk = chunk->FindChild(MakeTag("type"), i);
        auto type = std::make_unique<OutputType>(String(), String());
        String text;
        // A missing or unreadable text leaves the empty one the type was constructed with, so a
        // damaged type still loads and keeps its place in the group.
        if (TagData* c = Child(typeChunk, MakeTag("name")); c && c->GetString(text)) type->SetName(text);
        if (TagData* c = Child(typeChunk, MakeTag("xptr")); c && c->GetString(text))
            type->SetExporterName(text);
        if (TagData* c = Child(typeChunk, MakeTag("sufx")); c && c->GetString(text)) type->SetSuffix(text);
        if (const TagData* parameters = Child(typeChunk, MakeTag("prms"))) {
            for (uint32_t k = 0; k < parameters->CountChildren(0); ++k) {
                const TagData* setting = parameters->FindChild(0, k);
                // SetSetting takes a 32-bit length, so a larger chunk is skipped instead of being
                // cut.
                if (setting->GetType() == kTagList || setting->GetSize() > 0xFFFFFFFFull) continue;
                const void* data = nullptr;
                setting->GetData(&data);
                // The setting's id is the chunk's own tag. A chunk without bytes is stored as an
                // empty blob when the id is new, but removes the earlier blob when the same id
                // came before it.
                type->SetSetting(setting->GetTag(), data, data ? uint32_t(setting->GetSize()) : 0);
            }
        }
        group->AddType(type.release());
    }
    return group.release();
}

// Mirrors ReadGroup: the name, then one 'type' chunk per output type in group order, with the
// exporter's settings below 'prms'.
TagData* WriteGroup(const OutputTypeGroup& group) {
    auto* chunk = new TagData(MakeTag("sgrp"));
    chunk->AddChild(new TagData(MakeTag("name"), group.GetName()));
    for (uint32_t i = 0; i < group.GetTypeCount(); ++i) {
        const OutputType* type = group.GetType(i);
        auto* typeChunk = new TagData(MakeTag("type"));
        typeChunk->AddChild(new TagData(MakeTag("name"), type->GetName()));
        typeChunk->AddChild(new TagData(MakeTag("xptr"), type->GetExporterName()));
        typeChunk->AddChild(new TagData(MakeTag("sufx"), type->GetSuffix()));
        auto* parameters = new TagData(MakeTag("prms"));
        for (uint32_t k = 0; k < type->GetSettingCount(); ++k) {
            uint32_t id = type->GetSettingId(k);
            // An empty blob is written with null data and size 0, which ReadGroup turns back into
            // an empty blob.
            parameters->AddChild(new TagData(id, type->GetSettingData(id), type->GetSettingSize(id)));
        }
        typeChunk->AddChild(parameters);
        chunk->AddChild(typeChunk);
    }
    return chunk;
}

// An empty path is answered without asking the system; otherwise the folder counts as existing
// when its attributes can be read.
bool FolderExists(const String& folder) {
    return !folder.empty() && GetFileAttributesA(folder.GetText()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// The tree is read completely before any setting is touched, so a false from the checks below
// leaves the settings as they were. A file that cannot be opened still counts as success, with the
// defaults in place.
bool Settings::Load(const URL& file) {
    TagDocument document(kRoot);
    try {
        FileInputStream in(file);
        DecipherInputStream plain(&in, kSettingsKey.low, kSettingsKey.high);
        // The reader logs its own failures. A tree that is not a KVRT list is some other file,
        // or this file enciphered with another key, which deciphers to noise.
        if (!document.Read(&plain)) return false;
        TagData* root = document.GetRoot();
        if (root->GetTag() != kRoot || root->GetType() != kTagList) return false;
    } catch (const Exception& e) {
        // Above all the file does not exist yet: the defaults stay.
        LogException(e);
        // Drops whatever was read before the exception. The empty tree still goes through
        // ReadTags, where each missing section leaves its defaults standing.
        document.Clear();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return ReadTags(document);
}

bool Settings::Save(const URL& file) {
    TagDocument document(kRoot);
    if (!WriteTags(document)) return false;
    try {
        ReplacingFileOutput out(file);
        {
            // The cipher writes into the stream owned by out, and Commit destroys that stream.
            // Hence the inner block: the cipher is closed, and gone, before the temporary file is
            // closed and renamed.
            EncipherOutputStream cipher(out.GetStream(), kSettingsKey.low, kSettingsKey.high);
            // Returning here skips Commit, so the destructor of out removes the temporary file and
            // the old settings file remains.
            if (!document.Write(&cipher)) return false;
            cipher.Close();
        }
        out.Commit();
        return true;
    } catch (const Exception& e) {
        LogException(e);
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Suffixes and groups are appended to those already held, so this is meant for a fresh object;
// reading twice would list them twice. The plain values are just overwritten.
bool Settings::ReadTags(TagDocument& document) {
    auto section = [&](uint32_t tag) -> const TagData* { return document.FindChild(tag, 0); };

    if (const TagData* s = section(kMainWindow)) {
        Read(s, MakeTag("rtop"), mainWindowRect.top);
        Read(s, MakeTag("rlft"), mainWindowRect.left);
        Read(s, MakeTag("rbtm"), mainWindowRect.bottom);
        Read(s, MakeTag("rrit"), mainWindowRect.right);
        Read(s, MakeTag("lstw"), sceneListWidth);
    }
    if (const TagData* s = section(kPaint)) {
        for (int p = 0; p < kPaletteCount; ++p) Read(s, kShownTags[p], paletteShown[p]);
        Read(s, MakeTag("brsp"), brushScrollPosition);
        Read(s, MakeTag("slbr"), selectedBrush);
        Read(s, MakeTag("opac"), opacity);
        Read(s, MakeTag("fclr"), foregroundColor);
        Read(s, MakeTag("bclr"), backgroundColor);
        for (int p = 0; p < kPaletteCount; ++p) {
            Read(s, kXTags[p], palettePosition[p].x);
            Read(s, kYTags[p], palettePosition[p].y);
        }
        if (const TagData* list = Child(s, MakeTag("brsh"))) {
            for (uint32_t i = 0; i < list->CountChildren(MakeTag("brsh")); ++i) {
                const TagData* brush = list->FindChild(MakeTag("brsh"), i);
                // Declared inside the loop so that a brush lacking one of its values gets 1 or 100
                // and not the value of the brush before it.
                uint32_t diameter = 1, hardness = 100;
                Read(brush, MakeTag("diam"), diameter);
                Read(brush, MakeTag("hard"), hardness);
                AddBrush(diameter, hardness);
            }
        }
    }
    if (const TagData* s = section(kOpen)) {
        Read(s, MakeTag("scat"), lastSceneType);
        Read(s, MakeTag("shpv"), showPreviews);
        if (const TagData* list = Child(s, MakeTag("typs"))) {
            for (uint32_t i = 0; i < list->CountChildren(0); ++i) {
                const TagData* entry = list->FindChild(0, i);
                // Has no starting value, so it may be used only when the getter succeeds. The
                // scene type it belongs to is the entry's tag.
                uint32_t fileType;
                if (entry->GetUInt32(fileType)) fileTypeBySceneType[entry->GetTag()] = fileType;
            }
        }
    }
    if (const TagData* s = section(kSave)) {
        Read(s, MakeTag("xtyp"), lastOutputChoice);
        Read(s, MakeTag("smru"), smru);
        Read(s, MakeTag("csfx"), currentSuffix_);
        if (const TagData* list = Child(s, MakeTag("sfxs"))) {
            for (uint32_t i = 0; i < list->CountChildren(MakeTag("sufx")); ++i) {
                String suffix;
                list->FindChild(MakeTag("sufx"), i)->GetString(suffix);
                // Pushed directly and not through AddSuffix, which drops repeats and empty texts.
                // Were the stored list "a", "a", "b", AddSuffix would move "b" from position 2 to
                // 1, away from where it was when saved.
                suffixes_.push_back(suffix);
            }
        }
        if (const TagData* list = Child(s, MakeTag("grps"))) {
            for (uint32_t i = 0; i < list->CountChildren(MakeTag("sgrp")); ++i)
                AddGroup(ReadGroup(list->FindChild(MakeTag("sgrp"), i)));
        }
    }
    if (const TagData* s = section(kSources)) {
        Read(s, MakeTag("titl"), sceneNamePrefix);
        Read(s, MakeTag("tfsi"), namesFromSourceFiles);
    }
    if (const TagData* s = section(kStitch)) {
        Read(s, MakeTag("asol"), autoStitchOnLoad);
        Read(s, MakeTag("asos"), autoStitchForSaves);
    }
    if (const TagData* s = section(kMix)) {
        Read(s, MakeTag("selm"), combineMixer);
        Read(s, MakeTag("nmim"), combineCount);
    }
    if (const TagData* s = section(kPaths)) {
        Read(s, MakeTag("opdr"), openFolder);
        Read(s, MakeTag("svdr"), saveFolder);
    }
    // ReadClassMap accepts a null section, so these three need no test for a missing one.
    ReadClassMap(section(kAutoStitchers), preferredAutoStitchers);
    ReadClassMap(section(kManualStitchers), preferredManualStitchers);
    ReadClassMap(section(kLoaders), preferredLoaders);
    if (const TagData* s = section(kUpdate)) Read(s, MakeTag("ltup"), lastAnnouncedVersion);
    return true;
}

// Finds the section or creates it. AppSettings relies on this to add values to sections the base
// class has already written: a second section of the same tag would go unread, since reading takes
// the first one.
TagData* Settings::Section(TagDocument& document, uint32_t tag) {
    if (TagData* found = document.FindChild(tag, 0)) return found;
    auto* section = new TagData(tag);
    document.AddChild(section);
    return section;
}

// Writes each section with the tags ReadTags looks for. A new setting needs a line in both
// methods; files saved before it existed then leave it at its default.
bool Settings::WriteTags(TagDocument& document) {
    TagData* s = Section(document, kMainWindow);
    s->AddChild(new TagData(MakeTag("rtop"), mainWindowRect.top));
    s->AddChild(new TagData(MakeTag("rlft"), mainWindowRect.left));
    s->AddChild(new TagData(MakeTag("rbtm"), mainWindowRect.bottom));
    s->AddChild(new TagData(MakeTag("rrit"), mainWindowRect.right));
    s->AddChild(new TagData(MakeTag("lstw"), sceneListWidth));

    s = Section(document, kPaint);
    for (int p = 0; p < kPaletteCount; ++p) s->AddChild(new TagData(kShownTags[p], paletteShown[p]));
    s->AddChild(new TagData(MakeTag("brsp"), brushScrollPosition));
    s->AddChild(new TagData(MakeTag("slbr"), selectedBrush));
    s->AddChild(new TagData(MakeTag("opac"), opacity));
    s->AddChild(new TagData(MakeTag("fclr"), foregroundColor));
    s->AddChild(new TagData(MakeTag("bclr"), backgroundColor));
    for (int p = 0; p < kPaletteCount; ++p) {
        s->AddChild(new TagData(kXTags[p], palettePosition[p].x));
        s->AddChild(new TagData(kYTags[p], palettePosition[p].y));
    }
    // The list and the brushes in it carry the same tag, 'brsh', and differ only in level:
    // ReadTags first finds the list in the section, then the brushes inside the list.
    auto* brushes = new TagData(MakeTag("brsh"));
    for (const auto& [diameter, hardness] : brushes_) {
        auto* brush = new TagData(MakeTag("brsh"));
        brush->AddChild(new TagData(MakeTag("diam"), diameter));
        brush->AddChild(new TagData(MakeTag("hard"), hardness));
        brushes->AddChild(brush);
    }
    s->AddChild(brushes);

    s = Section(document, kOpen);
    s->AddChild(new TagData(MakeTag("scat"), lastSceneType));
    s->AddChild(new TagData(MakeTag("shpv"), showPreviews));
    auto* types = new TagData(MakeTag("typs"));
    // The scene type itself serves as the tag, so the map needs no separate key chunk.
    for (const auto& [sceneType, fileType] : fileTypeBySceneType)
        types->AddChild(new TagData(sceneType, fileType));
    s->AddChild(types);

    s = Section(document, kSave);
    s->AddChild(new TagData(MakeTag("xtyp"), lastOutputChoice));
    s->AddChild(new TagData(MakeTag("smru"), smru));
    s->AddChild(new TagData(MakeTag("csfx"), currentSuffix_));
    auto* suffixes = new TagData(MakeTag("sfxs"));
    for (const String& suffix : suffixes_) suffixes->AddChild(new TagData(MakeTag("sufx"), suffix));
    s->AddChild(suffixes);
    auto* groups = new TagData(MakeTag("grps"));
    for (const auto& group : groups_) groups->AddChild(WriteGroup(*group));
    s->AddChild(groups);

    s = Section(document, kSources);
    s->AddChild(new TagData(MakeTag("titl"), sceneNamePrefix));
    s->AddChild(new TagData(MakeTag("tfsi"), namesFromSourceFiles));

    s = Section(document, kStitch);
    s->AddChild(new TagData(MakeTag("asol"), autoStitchOnLoad));
    s->AddChild(new TagData(MakeTag("asos"), autoStitchForSaves));

    s = Section(document, kMix);
    s->AddChild(new TagData(MakeTag("selm"), combineMixer));
    s->AddChild(new TagData(MakeTag("nmim"), combineCount));

    s = Section(document, kPaths);
    s->AddChild(new TagData(MakeTag("opdr"), openFolder));
    s->AddChild(new TagData(MakeTag("svdr"), saveFolder));

    WriteClassMap(Section(document, kAutoStitchers), preferredAutoStitchers);
    WriteClassMap(Section(document, kManualStitchers), preferredManualStitchers);
    WriteClassMap(Section(document, kLoaders), preferredLoaders);

    Section(document, kUpdate)->AddChild(new TagData(MakeTag("ltup"), lastAnnouncedVersion));
    return true;
}

// Gives the position of the suffix whether it was added now or held before. With "No Suffix" and
// "_web" in the list, adding "_web" again returns 1 and changes nothing; an empty suffix returns
// -1.
int32_t Settings::AddSuffix(const String& suffix) {
    if (suffix.empty()) return -1;
    for (size_t i = 0; i < suffixes_.size(); ++i)
        if (suffixes_[i] == suffix) return int32_t(i);
    suffixes_.push_back(suffix);
    return int32_t(suffixes_.size() - 1);
}

String Settings::GetSuffix(uint32_t index) const {
    return index < suffixes_.size() ? suffixes_[index] : String();
}

// Takes ownership: the group must come from new and is deleted along with its list entry. Null is
// ignored.
void Settings::AddGroup(OutputTypeGroup* group) {
    if (group) groups_.emplace_back(group);
}

OutputTypeGroup* Settings::GetGroup(uint32_t index) const {
    return index < groups_.size() ? groups_[index].get() : nullptr;
}

void Settings::GetBrush(uint32_t index, uint32_t* diameter, uint32_t* hardness) const {
    // Both results are required. On a bad index or a null pointer neither is written, so the
    // caller should give them starting values.
    if (index >= brushes_.size() || !diameter || !hardness) return;
    *diameter = brushes_[index].first;
    *hardness = brushes_[index].second;
}

// Set before any loading, so the program folder stays in force when the settings file is missing
// or has no 'path' section.
AppSettings::AppSettings() {
    openFolder = GetProgramDirectory();
    saveFolder = openFolder;
}

bool AppSettings::ReadTags(TagDocument& document) {
    if (!Settings::ReadTags(document)) return false;
    // The section may be null here when the file lacks it; Read then leaves the value alone.
    Read(document.FindChild(kMainWindow, 0), MakeTag("stat"), mainWindowShowState);
    Read(document.FindChild(kPaint, 0), MakeTag("ptwd"), paintToolsWidth);

    // A folder deleted since the last run falls back to the program folder.
    if (!FolderExists(openFolder)) openFolder = GetProgramDirectory();
    // Tested apart from the open folder, so losing one of them does not reset the other.
    if (!FolderExists(saveFolder)) saveFolder = GetProgramDirectory();
    // A palette left on a monitor that is no longer attached comes back hidden at the origin.
    for (int p = 0; p < kPaletteCount; ++p) {
        POINT at = {palettePosition[p].x, palettePosition[p].y};
        // With a single monitor covering x from 0 to 1919, a palette stored at (2500, 100) lies on
        // no monitor, so it moves to (0, 0) and is hidden.
        if (!MonitorFromPoint(at, MONITOR_DEFAULTTONULL)) {
            palettePosition[p] = Point(0, 0);
            paletteShown[p] = 0;
        }
    }
    // Comes after the base class has read the stored suffixes, so the placeholder is added only
    // when there were none. It then sits at position 0, which is why 0 can be made current.
    if (GetSuffixCount() == 0) {
        AddSuffix("No Suffix");
        SetCurrentSuffix(0);
    }
    return true;
}

// The base call has to come first: it creates the sections and their common values, and the two
// lines below only add to them.
bool AppSettings::WriteTags(TagDocument& document) {
    if (!Settings::WriteTags(document)) return false;
    Section(document, kMainWindow)->AddChild(new TagData(MakeTag("stat"), mainWindowShowState));
    Section(document, kPaint)->AddChild(new TagData(MakeTag("ptwd"), paintToolsWidth));
    return true;
}

}  // namespace kuvo
