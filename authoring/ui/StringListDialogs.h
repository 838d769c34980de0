#pragma once
// The small dialogs that edit the named lists behind the save dialog and the scene view: the
// output-type groups (Edit Groups, with Add Type to Group for a new type), the file-name
// suffixes (Edit Suffixes) and a general list from which the user deletes strings (Remove
// String(s) From List). Each works on its own copies; the caller takes them back after OK.
#include <windows.h>

#include <memory>
#include <vector>

#include "basic/simple/String.h"
#include "data/OutputType.h"
#include "mfc/Dialog.h"
#include "ui/EditListBox.h"

struct kvIExporterPlugin;
struct kvIPlugin;

namespace kuvo {

class Settings;
class Workspace;

// Every setting of the plug-in copied into the type under its id (existing ids replaced); a
// setting whose id, size or value cannot be read is skipped.
void CopySettingsIntoType(kvIPlugin* plugin, OutputType& type);
// Every stored setting of the type handed to the plug-in, in id order.
void GiveTypeSettings(const OutputType& type, kvIPlugin* plugin);
// The index of the first registered exporter whose name is exactly the text, -1 when none is.
int FindExporterByName(Workspace* workspace, const String& name);

// "Remove String(s) From List": the strings in a list; Delete takes the selected lines out and
// keeps them, last line first, as the removed list.
class CRemoveStringsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 149;
    static constexpr int kListId = 1052;
    static constexpr int kSelectAllId = 1005;
    static constexpr int kDeleteId = 1011;

    CRemoveStringsDlg(const String& title, CWnd* parent);
    void AddString(const String& text) { strings_.push_back(text); }
    // The removed strings (after OK), in the order they were removed; "" out of range.
    int GetRemovedCount() const { return int(removed_.size()); }
    String GetRemovedString(int index) const;

    BOOL OnInitDialog() override;
    void OnSelectAll();
    void OnDelete();

private:
    String title_;
    std::vector<String> strings_;
    std::vector<String> removed_;
    DECLARE_MESSAGE_MAP()
};

// "Edit Suffixes": the suffixes (without "No Suffix"), with Add... and Delete.
class CEditSuffixesDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 150;
    static constexpr int kListId = 1052;
    static constexpr int kAddId = 1006;
    static constexpr int kDeleteId = 1011;
    static constexpr int kSelectAllId = 1005;

    explicit CEditSuffixesDlg(CWnd* parent);
    void AddString(const String& text) { strings_.push_back(text); }
    int GetCount() const { return int(strings_.size()); }
    // "" out of range.
    String GetString(int index) const;

    BOOL OnInitDialog() override;
    void OnAdd();
    void OnDelete();
    void OnSelectAll();

private:
    std::vector<String> strings_;
    DECLARE_MESSAGE_MAP()
};

// After Edit Suffixes ended with OK: the settings' suffixes become "No Suffix" and the returned
// strings (empty ones and repeats dropped), the last of them current.
void StoreEditedSuffixes(const CEditSuffixesDlg& dialog, Settings& settings);

// "Add Type to Group": the name and suffix of a new output type; OK only with a name.
class CAddTypeDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 159;
    static constexpr int kNameId = 1081;
    static constexpr int kSuffixId = 1009;

    explicit CAddTypeDlg(CWnd* parent);
    String typeName;
    String suffix;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnNameChange();

private:
    DECLARE_MESSAGE_MAP()
};

// "Edit Groups": the output-type groups, each a named list of types made from the registered
// exporters with their settings as the exporter's own dialog left them.
class CEditGroupsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 158;
    static constexpr int kGroupsId = 1076;
    static constexpr int kAddGroupId = 1072;
    static constexpr int kDeleteGroupId = 1077;
    static constexpr int kAvailableId = 1079;
    static constexpr int kAddToGroupId = 1080;
    static constexpr int kTypesId = 1075;
    static constexpr int kSuffixId = 1009;
    static constexpr int kSettingsId = 1082;
    static constexpr int kSelectAllId = 1005;
    static constexpr int kDeleteTypesId = 1078;
    static constexpr UINT kArrowBitmap = 158;

    CEditGroupsDlg(Workspace* workspace, CWnd* parent);
    ~CEditGroupsDlg() override;
    // Before the run: copies of the groups to edit, in order (the dialog owns them).
    void AddGroup(std::unique_ptr<OutputTypeGroup> group) { groups_.push_back(std::move(group)); }
    // After the run: the working list, handed over.
    std::vector<std::unique_ptr<OutputTypeGroup>> TakeGroups() { return std::move(groups_); }
    // The group shown, -1 for none.
    int CurrentGroup() const;

    BOOL OnInitDialog() override;
    void OnGroupChosen();
    void OnAddGroup();
    void OnDeleteGroup();
    void OnAddToGroup();
    void OnDeleteTypes();
    void OnSuffix();
    void OnTypeSettings();
    void OnSelectAll();
    void OnEndEdit(NMHDR* header, LRESULT* result);
    void OnDestroy();

private:
    void FillGroups();
    void SelectGroup(int index);
    void FillTypes();
    OutputType* CurrentType();

    Workspace* workspace_;
    std::vector<std::unique_ptr<OutputTypeGroup>> groups_;
    CEditListBox types_;
    HBITMAP arrow_ = nullptr;
    DECLARE_MESSAGE_MAP()
};

// Edit Groups over the settings' groups: the settings get the edited list after OK and keep
// theirs otherwise. The dialog's result.
INT_PTR EditGroups(Workspace* workspace, Settings& settings, CWnd* parent);

}  // namespace kuvo
