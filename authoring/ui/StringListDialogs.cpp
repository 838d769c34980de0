/*
 * Runs the list dialogs for strings, suffixes and groups of output types, and carries suffixes and
 * groups into Settings. The dialogs edit lists of their own; Settings is written by
 * StoreEditedSuffixes and, after OK, by EditGroups. In the group dialog the combo picks a group,
 * and the lines of the type list carry pointers to that group's types, so the list is refilled
 * when the group changes. A type's settings come from a temporary exporter plug-in, which is
 * configured by the user and then read back.
 */
#include "ui/StringListDialogs.h"

#include <algorithm>

#include "core/Workspace.h"
#include "data/Settings.h"
#include "mfc/App.h"
#include "ui/SmallDialogs.h"

namespace kuvo {
namespace {

// The length leaves out the closing zero that LB_GETTEXT also writes, hence the extra byte, which
// TrimAtZero cuts off again. A line that does not exist gives "".
String ListLine(HWND list, int index) {
    const LRESULT length = ::SendMessageA(list, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length == LB_ERR) return String();
    String text(size_t(length) + 1, '\0');
    ::SendMessageA(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.GetBuffer()));
    return text.TrimAtZero();
}

// The selected lines of a multiple-selection list, in ascending order.
std::vector<int> SelectedLines(HWND list) {
    const LRESULT count = ::SendMessageA(list, LB_GETSELCOUNT, 0, 0);
    std::vector<int> lines(size_t(std::max<LRESULT>(count, 0)));
    if (!lines.empty())
        ::SendMessageA(list, LB_GETSELITEMS, WPARAM(lines.size()), reinterpret_cast<LPARAM>(lines.data()));
    std::sort(lines.begin(), lines.end());
    return lines;
}

void SelectEveryLine(HWND list) {
    const LRESULT count = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (count > 0) ::SendMessageA(list, LB_SELITEMRANGEEX, 0, LPARAM(count - 1));
}

void AddLine(HWND list, const String& text) {
    ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A text the user types in the one-line prompt; false when cancelled.
bool Prompt(const String& title, const String& text, CWnd* parent, String* entered) {
    CTextPromptDlg prompt("", text, title, parent);
    if (prompt.DoModal() != IDOK) return false;
    *entered = prompt.GetText();
    return true;
}

}  // namespace

// A setting whose id, size or value cannot be read is skipped and the others still go over.
// Nothing is removed from the type first.
void CopySettingsIntoType(kvIPlugin* plugin, OutputType& type) {
    uint32_t count = 0;
    if (!plugin || plugin->GetSettingCount(&count) < 0) return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, size = 0;
        if (plugin->GetSettingId(i, &id) < 0 || plugin->GetSettingSize(id, &size) < 0) continue;
        std::vector<uint8_t> value(size);
        if (plugin->GetSetting(id, value.data()) < 0) continue;
        type.SetSetting(id, value.data(), size);
    }
}

// The reverse of CopySettingsIntoType. It must run before Configure, so that the user starts from
// the type's stored values and not from those of a new plug-in.
void GiveTypeSettings(const OutputType& type, kvIPlugin* plugin) {
    if (!plugin) return;
    for (uint32_t i = 0; i < type.GetSettingCount(); ++i) {
        const uint32_t id = type.GetSettingId(i);
        plugin->SetSetting(id, type.GetSettingData(id), type.GetSettingSize(id));
    }
}

// Types remember their exporter by name, while the workspace makes exporters by index. The match
// is exact and the first one wins; -1 means no workspace or no such name.
int FindExporterByName(Workspace* workspace, const String& name) {
    if (!workspace) return -1;
    const uint32_t count = workspace->GetExporterCount();
    for (uint32_t i = 0; i < count; ++i)
        if (workspace->GetExporterName(i) == name) return int(i);
    return -1;
}

// ---- Remove String(s) From List ----

BEGIN_MESSAGE_MAP(CRemoveStringsDlg, CDialog)
ON_BN_CLICKED(CRemoveStringsDlg::kSelectAllId, OnSelectAll)
ON_BN_CLICKED(CRemoveStringsDlg::kDeleteId, OnDelete)
END_MESSAGE_MAP()

CRemoveStringsDlg::CRemoveStringsDlg(const String& title, CWnd* parent)
    : CDialog(kTemplate, parent), title_(title) {}

String CRemoveStringsDlg::GetRemovedString(int index) const {
    return index >= 0 && index < int(removed_.size()) ? removed_[size_t(index)] : String();
}

BOOL CRemoveStringsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(title_.c_str());
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    for (const String& text : strings_) AddLine(list, text);
    return TRUE;
}

void CRemoveStringsDlg::OnSelectAll() { SelectEveryLine(::GetDlgItem(m_hWnd, kListId)); }

void CRemoveStringsDlg::OnDelete() {
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    const std::vector<int> lines = SelectedLines(list);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        removed_.push_back(ListLine(list, *it));
        ::SendMessageA(list, LB_DELETESTRING, WPARAM(*it), 0);
    }
}

// ---- Edit Suffixes ----

BEGIN_MESSAGE_MAP(CEditSuffixesDlg, CDialog)
ON_BN_CLICKED(CEditSuffixesDlg::kAddId, OnAdd)
ON_BN_CLICKED(CEditSuffixesDlg::kDeleteId, OnDelete)
ON_BN_CLICKED(CEditSuffixesDlg::kSelectAllId, OnSelectAll)
END_MESSAGE_MAP()

CEditSuffixesDlg::CEditSuffixesDlg(CWnd* parent) : CDialog(kTemplate, parent) {}

String CEditSuffixesDlg::GetString(int index) const {
    return index >= 0 && index < int(strings_.size()) ? strings_[size_t(index)] : String();
}

BOOL CEditSuffixesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    for (const String& text : strings_) AddLine(list, text);
    return TRUE;
}

void CEditSuffixesDlg::OnAdd() {
    String text;
    if (!Prompt("New Suffix", "", this, &text) || text.empty()) return;
    strings_.push_back(text);
    AddLine(::GetDlgItem(m_hWnd, kListId), text);
}

void CEditSuffixesDlg::OnDelete() {
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    const std::vector<int> lines = SelectedLines(list);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const String text = ListLine(list, *it);
        // Found by text and not by line number, so it does not matter whether the list box keeps
        // the order of strings_. Of equal texts, one goes for each deleted line.
        auto found = std::find(strings_.begin(), strings_.end(), text);
        if (found != strings_.end()) strings_.erase(found);
        ::SendMessageA(list, LB_DELETESTRING, WPARAM(*it), 0);
    }
}

void CEditSuffixesDlg::OnSelectAll() { SelectEveryLine(::GetDlgItem(m_hWnd, kListId)); }

// "No Suffix" is put in first here, apart from the dialog's strings. The last entry then becomes
// current, which is "No Suffix" itself when the dialog holds no strings.
void StoreEditedSuffixes(const CEditSuffixesDlg& dialog, Settings& settings) {
    settings.ClearSuffixes();
    settings.AddSuffix("No Suffix");
    for (int i = 0; i < dialog.GetCount(); ++i) settings.AddSuffix(dialog.GetString(i));
    settings.SetCurrentSuffix(settings.GetSuffixCount() - 1);
}

// ---- Add Type to Group ----

BEGIN_MESSAGE_MAP(CAddTypeDlg, CDialog)
ON_EN_CHANGE(CAddTypeDlg::kNameId, OnNameChange)
END_MESSAGE_MAP()

CAddTypeDlg::CAddTypeDlg(CWnd* parent) : CDialog(kTemplate, parent) {}

BOOL CAddTypeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(kNameId, typeName.c_str());
    SetDlgItemText(kSuffixId, suffix.c_str());
    OnNameChange();
    return TRUE;
}

void CAddTypeDlg::OnNameChange() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), ::GetWindowTextLengthA(::GetDlgItem(m_hWnd, kNameId)) > 0);
}

// Reads the fields back while the controls still exist and ends the dialog itself. On a cancel the
// members keep what they held.
void CAddTypeDlg::OnOK() {
    // Enter reaches here while OK is disabled as well.
    if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, IDOK))) return;
    CString text;
    GetDlgItemText(kNameId, text);
    typeName = String(static_cast<const char*>(text));
    GetDlgItemText(kSuffixId, text);
    suffix = String(static_cast<const char*>(text));
    EndDialog(IDOK);
}

// ---- Edit Groups ----

BEGIN_MESSAGE_MAP(CEditGroupsDlg, CDialog)
ON_CBN_SELENDOK(CEditGroupsDlg::kGroupsId, OnGroupChosen)
ON_BN_CLICKED(CEditGroupsDlg::kAddGroupId, OnAddGroup)
ON_BN_CLICKED(CEditGroupsDlg::kDeleteGroupId, OnDeleteGroup)
ON_BN_CLICKED(CEditGroupsDlg::kAddToGroupId, OnAddToGroup)
ON_BN_CLICKED(CEditGroupsDlg::kDeleteTypesId, OnDeleteTypes)
ON_BN_CLICKED(CEditGroupsDlg::kSuffixId, OnSuffix)
ON_BN_CLICKED(CEditGroupsDlg::kSettingsId, OnTypeSettings)
ON_BN_CLICKED(CEditGroupsDlg::kSelectAllId, OnSelectAll)
ON_NOTIFY(CEditListBox::kEndEdit, CEditGroupsDlg::kTypesId, OnEndEdit)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CEditGroupsDlg::CEditGroupsDlg(Workspace* workspace, CWnd* parent)
    : CDialog(kTemplate, parent), workspace_(workspace) {}

CEditGroupsDlg::~CEditGroupsDlg() {
    if (arrow_) ::DeleteObject(arrow_);
}

// The combo's index is used directly as the index in groups_, so the combo must list the groups in
// the vector's order. No window, no selection or an index past the end gives -1.
int CEditGroupsDlg::CurrentGroup() const {
    if (!m_hWnd) return -1;
    const int index = int(::SendDlgItemMessageA(m_hWnd, kGroupsId, CB_GETCURSEL, 0, 0));
    return index >= 0 && index < int(groups_.size()) ? index : -1;
}

BOOL CEditGroupsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    types_.SubclassDlgItem(kTypesId, this);
    arrow_ = HBITMAP(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kArrowBitmap), IMAGE_BITMAP, 0, 0,
                                  LR_LOADMAP3DCOLORS));
    // The button does not take over the bitmap, so arrow_ stays for this class to delete.
    if (arrow_) ::SendDlgItemMessageA(m_hWnd, kAddToGroupId, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(arrow_));
    FillGroups();
    SelectGroup(groups_.empty() ? -1 : 0);
    HWND available = ::GetDlgItem(m_hWnd, kAvailableId);
    const uint32_t count = workspace_ ? workspace_->GetExporterCount() : 0;
    // OnAddToGroup uses the line number as the exporter's index, so these lines must stay in the
    // workspace's order.
    for (uint32_t i = 0; i < count; ++i) AddLine(available, workspace_->GetExporterName(i));
    return TRUE;
}

void CEditGroupsDlg::OnDestroy() {
    if (types_.m_hWnd) types_.UnsubclassWindow();
    if (arrow_) ::DeleteObject(arrow_);
    arrow_ = nullptr;
    Default();
}

// The reset also drops the combo's selection, so callers go on to SelectGroup.
void CEditGroupsDlg::FillGroups() {
    HWND list = ::GetDlgItem(m_hWnd, kGroupsId);
    ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
    for (const auto& group : groups_)
        ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(group->GetName().c_str()));
}

// Setting the selection from code sends no notification, so OnGroupChosen does not run and the
// types are filled here. An index of -1 clears the selection and leaves the type list empty.
void CEditGroupsDlg::SelectGroup(int index) {
    ::SendDlgItemMessageA(m_hWnd, kGroupsId, CB_SETCURSEL, WPARAM(index), 0);
    FillTypes();
}

void CEditGroupsDlg::FillTypes() {
    types_.ResetContent();
    const int current = CurrentGroup();
    if (current < 0) return;
    OutputTypeGroup& group = *groups_[size_t(current)];
    for (uint32_t i = 0; i < group.GetTypeCount(); ++i) {
        OutputType* type = group.GetType(i);
        const int line = types_.AddString(type->GetName().c_str());
        // The pointer is borrowed from the group. It goes in at the line AddString returned, so it
        // stays with its name even if the list sorts.
        types_.SetItemData(line, reinterpret_cast<DWORD_PTR>(type));
    }
}

// Takes the line with the caret, not the selected ones, since several lines can be selected at
// once. Null when no group is chosen or the list is empty.
OutputType* CEditGroupsDlg::CurrentType() {
    const int line = int(types_.SendMessage(LB_GETCARETINDEX));
    if (CurrentGroup() < 0 || line < 0 || line >= types_.GetCount()) return nullptr;
    return reinterpret_cast<OutputType*>(types_.GetItemData(line));
}

void CEditGroupsDlg::OnGroupChosen() { FillTypes(); }

void CEditGroupsDlg::OnAddGroup() {
    String name;
    if (Prompt("New Group", "", this, &name) && !name.empty()) {
        groups_.push_back(std::make_unique<OutputTypeGroup>(name));
        FillGroups();
    }
    // The last group is shown afterwards, whether or not one was added.
    SelectGroup(int(groups_.size()) - 1);
}

void CEditGroupsDlg::OnDeleteGroup() {
    const int current = CurrentGroup();
    if (current < 0) return;
    if (AfxMessageBox("Are you sure you want to delete this group?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The type list still points into the erased group until SelectGroup refills it, so nothing
    // may use its item data in between.
    groups_.erase(groups_.begin() + current);
    FillGroups();
    // The next group moves into the place: of three groups, deleting 0 selects 0 and deleting 2
    // selects 1. Deleting the only one gives -1.
    SelectGroup(std::min(current, int(groups_.size()) - 1));
}

// The type joins the group only at the very end, so a cancelled name or a configuration that fails
// leaves the group as it was.
void CEditGroupsDlg::OnAddToGroup() {
    const int current = CurrentGroup();
    const int exporter = int(::SendDlgItemMessageA(m_hWnd, kAvailableId, LB_GETCURSEL, 0, 0));
    if (current < 0 || exporter < 0 || !workspace_) return;
    OutputTypeGroup& group = *groups_[size_t(current)];
    const String exporterName = workspace_->GetExporterName(uint32_t(exporter));
    // One dialog object serves all rounds, so after a name clash the typed name and suffix are
    // shown again.
    CAddTypeDlg add(this);
    add.typeName = exporterName;
    for (;;) {
        if (add.DoModal() != IDOK) return;
        bool taken = false;
        for (uint32_t i = 0; i < group.GetTypeCount(); ++i)
            if (group.GetType(i)->GetName() == add.typeName) taken = true;
        if (!taken) break;
        AfxMessageBox(
            "A type with the specified name is already included in this group.\nPlease specify a unique name "
            "for this type.");
    }
    ComPtr<kvIExporterPlugin> plugin(workspace_->CreateExporter(uint32_t(exporter)));
    if (!plugin) return;
    const kvResult answer = plugin->Configure(m_hWnd);
    if (answer < 0 || answer == 1) return;
    auto type = std::make_unique<OutputType>(add.typeName, exporterName);
    type->SetSuffix(add.suffix);
    CopySettingsIntoType(plugin.Get(), *type);
    group.AddType(type.release());
    FillTypes();
}

void CEditGroupsDlg::OnDeleteTypes() {
    const int current = CurrentGroup();
    if (current < 0) return;
    OutputTypeGroup& group = *groups_[size_t(current)];
    const std::vector<int> lines = SelectedLines(types_.m_hWnd);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        group.RemoveType(reinterpret_cast<const OutputType*>(types_.GetItemData(*it)));
        types_.DeleteString(UINT(*it));
    }
}

void CEditGroupsDlg::OnSuffix() {
    OutputType* type = CurrentType();
    if (!type) return;
    String suffix;
    if (Prompt("Edit Suffix", type->GetSuffix(), this, &suffix)) type->SetSuffix(suffix);
}

void CEditGroupsDlg::OnTypeSettings() {
    OutputType* type = CurrentType();
    if (!type) return;
    const int exporter = FindExporterByName(workspace_, type->GetExporterName());
    if (exporter < 0) return;
    ComPtr<kvIExporterPlugin> plugin(workspace_->CreateExporter(uint32_t(exporter)));
    if (!plugin) return;
    GiveTypeSettings(*type, plugin.Get());
    const kvResult answer = plugin->Configure(m_hWnd);
    if (answer < 0 || answer == 1) return;
    // Reached only after an accepted configuration; until then the changes live in the temporary
    // plug-in alone.
    CopySettingsIntoType(plugin.Get(), *type);
}

void CEditGroupsDlg::OnSelectAll() { SelectEveryLine(types_.m_hWnd); }

void CEditGroupsDlg::OnEndEdit(NMHDR* header, LRESULT* result) {
    const auto* notify = reinterpret_cast<const EditListNotify*>(header);
    const int line = types_.EditedLine();
    if (line >= 0 && line < types_.GetCount())
        if (auto* type = reinterpret_cast<OutputType*>(types_.GetItemData(line))) type->SetName(notify->text);
    *result = 1;
}

// The dialog gets copies of the groups, and the list in settings is replaced only on OK. Groups go
// over in the dialog's order, and release gives each one to settings.
INT_PTR EditGroups(Workspace* workspace, Settings& settings, CWnd* parent) {
    CEditGroupsDlg dialog(workspace, parent);
    for (uint32_t i = 0; i < settings.GetGroupCount(); ++i)
        dialog.AddGroup(std::make_unique<OutputTypeGroup>(*settings.GetGroup(i)));
    const INT_PTR result = dialog.DoModal();
    if (result == IDOK) {
        settings.ClearGroups();
        for (auto& group : dialog.TakeGroups()) settings.AddGroup(group.release());
    }
    return result;
}

}  // namespace kuvo
