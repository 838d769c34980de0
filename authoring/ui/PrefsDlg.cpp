/*
 * Fills the preferences window from the settings and the workspace and writes the edits back on
 * Apply or OK. The Application page and the preferred plug-in pages edit copies of their own; a
 * change goes through SetModified to the dialog, which enables its Apply button, and OnApply later
 * calls Apply on the pages in tab order. The preferred plug-in pages share one routine that keeps
 * a table, a key list and a choice list in step. The Plug-ins page has nothing to write: it holds
 * plug-in references while its window lives and opens the plug-ins' own preferences.
 */
#include "ui/PrefsDlg.h"

#include <commctrl.h>

#include "core/Workspace.h"
#include "ui/AboutPluginsDlg.h"
#include "ui/TextFunctions.h"

namespace kuvo {

namespace {

void InsertColumn(HWND list, int index, const char* title, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<char*>(title);
    ::SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(index), reinterpret_cast<LPARAM>(&column));
}

// LVM_SETITEMTEXTA takes the row from wParam and just the column and the text from the item, so
// iItem and mask can stay zero.
void SetCell(HWND list, int row, int column, const String& text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    ::SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// A client rectangle starts at 0,0, so its right edge is the width.
int ClientWidth(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    return r.right;
}

// Searching from -1 starts before the first row, so row 0 can be found too. The result is -1 when
// no row is selected, and callers have to allow for that.
int FirstSelectedRow(HWND list) {
    return int(::SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

}  // namespace

void CPrefsPage::SetModified() {
    if (owner_) owner_->SetModified();
}

// The Application page.

BEGIN_MESSAGE_MAP(CAppPrefsPage, CPrefsPage)
ON_BN_CLICKED(CAppPrefsPage::kStaticNamesId, OnStaticNames)
ON_BN_CLICKED(CAppPrefsPage::kFileNamesId, OnFileNames)
ON_BN_CLICKED(CAppPrefsPage::kAutoStitchId, OnAutoStitch)
ON_BN_CLICKED(CAppPrefsPage::kPreferAutoId, OnPreferAuto)
ON_BN_CLICKED(CAppPrefsPage::kPreferManualId, OnPreferManual)
ON_EN_CHANGE(CAppPrefsPage::kNameTextId, OnNameChange)
END_MESSAGE_MAP()

CAppPrefsPage::CAppPrefsPage(CPrefsDlg* owner, Settings* settings)
    : CPrefsPage(kTemplate, owner), settings_(settings) {
    // A non-zero flag counts as true here, while Apply writes back exactly 1 or 0: a stored 2
    // would become 1.
    nameText = settings->sceneNamePrefix;
    useFileNames = settings->namesFromSourceFiles != 0;
    autoStitchOnLoad = settings->autoStitchOnLoad != 0;
    preferAutoStitcher = settings->autoStitchForSaves != 0;
}

BOOL CAppPrefsPage::OnInitDialog() {
    CPrefsPage::OnInitDialog();
    // Setting an edit control's text sends EN_CHANGE before SetDlgItemText returns; the flag makes
    // OnNameChange ignore it, as it is no edit by the user.
    filling_ = true;
    // Checks one button and clears the rest of the id range, 1040 to 1041 here; the two ids must
    // stay next to each other.
    CheckRadioButton(kStaticNamesId, kFileNamesId, useFileNames ? kFileNamesId : kStaticNamesId);
    ::EnableWindow(::GetDlgItem(m_hWnd, kNameTextId), !useFileNames);
    SetDlgItemText(kNameTextId, nameText.c_str());
    CheckDlgButton(kAutoStitchId, autoStitchOnLoad ? BST_CHECKED : BST_UNCHECKED);
    CheckRadioButton(kPreferAutoId, kPreferManualId, preferAutoStitcher ? kPreferAutoId : kPreferManualId);
    filling_ = false;
    return TRUE;
}

void CAppPrefsPage::OnStaticNames() {
    useFileNames = false;
    ::EnableWindow(::GetDlgItem(m_hWnd, kNameTextId), TRUE);
    SetModified();
}

// Disables the name box but leaves nameText as it is, so going back to static names loses nothing.
void CAppPrefsPage::OnFileNames() {
    useFileNames = true;
    ::EnableWindow(::GetDlgItem(m_hWnd, kNameTextId), FALSE);
    SetModified();
}

void CAppPrefsPage::OnAutoStitch() {
    // Reads the box back rather than flipping the member, so the two cannot drift apart.
    autoStitchOnLoad = IsDlgButtonChecked(kAutoStitchId) == BST_CHECKED;
    SetModified();
}

void CAppPrefsPage::OnPreferAuto() {
    preferAutoStitcher = true;
    SetModified();
}

void CAppPrefsPage::OnPreferManual() {
    preferAutoStitcher = false;
    SetModified();
}

void CAppPrefsPage::OnNameChange() {
    if (filling_) return;
    CString text;
    GetDlgItemText(kNameTextId, text);
    const String now(static_cast<const char*>(text));
    // A notification that leaves the text as it was, such as the same text pasted over itself,
    // does not enable Apply.
    if (now == nameText) return;
    nameText = now;
    SetModified();
}

void CAppPrefsPage::Apply() {
    settings_->namesFromSourceFiles = useFileNames ? 1 : 0;
    settings_->sceneNamePrefix = nameText;
    settings_->autoStitchOnLoad = autoStitchOnLoad ? 1 : 0;
    settings_->autoStitchForSaves = preferAutoStitcher ? 1 : 0;
}

// The pages of a preferred plug-in per type code.

BEGIN_MESSAGE_MAP(CPreferredChoicePage, CPrefsPage)
ON_NOTIFY(LVN_ITEMCHANGED, CPreferredChoicePage::kListId, OnRowChanged)
END_MESSAGE_MAP()

CPreferredChoicePage::CPreferredChoicePage(UINT templateId, CPrefsDlg* owner, Workspace* workspace,
                                           Settings::ClassMap* settingsMap, int keyListId, int choiceListId)
    : CPrefsPage(templateId, owner),
      workspace_(workspace),
      settingsMap_(settingsMap),
      map_(*settingsMap),
      keyListId_(keyListId),
      choiceListId_(choiceListId) {}

// Fills the table and the key list from keys_ in one pass. Row i of the table is keys_[i], and the
// other methods use the key list's index in the same way, so that list has to keep the order of
// insertion.
BOOL CPreferredChoicePage::OnInitDialog() {
    CPrefsPage::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    HWND keyList = ::GetDlgItem(m_hWnd, keyListId_);
    HWND choiceList = ::GetDlgItem(m_hWnd, choiceListId_);
    ::SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    InsertColumn(list, 0, FirstColumn(), ClientWidth(keyList) + 3);
    InsertColumn(list, 1, SecondColumn(), ClientWidth(choiceList));
    keys_ = Keys();
    filling_ = true;
    for (size_t i = 0; i < keys_.size(); ++i) {
        // CB_ADDSTRING returns the position the string was given, and the type code is stored at
        // that position.
        const LRESULT at =
            ::SendMessageA(keyList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(keys_[i].second.c_str()));
        ::SendMessageA(keyList, CB_SETITEMDATA, WPARAM(at), LPARAM(keys_[i].first));
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = const_cast<char*>(keys_[i].second.c_str());
        ::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        const std::vector<Choice> choices = Choices(keys_[i].first);
        SetCell(list, int(i), 1, choices.empty() ? String("N/A") : choices.front().name);
    }
    filling_ = false;
    // CB_SETCURSEL sends no notification to the parent, so OnKeyChosen is called directly to
    // select row 0 and fill the choice list.
    if (!keys_.empty()) {
        ::SendMessageA(keyList, CB_SETCURSEL, 0, 0);
        OnKeyChosen();
    }
    return TRUE;
}

BOOL CPreferredChoicePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The pages' lists have different ids, so they are told apart here rather than in a map.
    if (HIWORD(wParam) == CBN_SELENDOK && int(LOWORD(wParam)) == keyListId_) {
        OnKeyChosen();
        return TRUE;
    }
    if (HIWORD(wParam) == CBN_SELENDOK && int(LOWORD(wParam)) == choiceListId_) {
        OnChoiceMade();
        return TRUE;
    }
    return CPrefsPage::OnCommand(wParam, lParam);
}

// Follows the key list: selects the same row in the table, then refills the choices. The state
// change calls OnRowChanged before SendMessage returns; filling_ stops it there, or the choices
// would be filled from both methods.
void CPreferredChoicePage::OnKeyChosen() {
    const int index = int(SendDlgItemMessage(keyListId_, CB_GETCURSEL));
    if (index < 0) return;
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    filling_ = true;
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageA(list, LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&state));
    filling_ = false;
    FillChoices(index);
}

// Rebuilds choices_ and the choice list together. Both are emptied before the index is checked, so
// -1, the result when no row is selected, leaves them empty.
void CPreferredChoicePage::FillChoices(int keyIndex) {
    HWND choiceList = ::GetDlgItem(m_hWnd, choiceListId_);
    ::SendMessageA(choiceList, CB_RESETCONTENT, 0, 0);
    choices_.clear();
    if (keyIndex < 0 || size_t(keyIndex) >= keys_.size()) return;
    const uint32_t key = keys_[size_t(keyIndex)].first;
    choices_ = Choices(key);
    // The placeholder is in the list but not in choices_, so OnChoiceMade rejects a pick of it:
    // index 0 is not below size 0.
    if (choices_.empty()) {
        ::SendMessageA(choiceList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("N/A"));
        ::SendMessageA(choiceList, CB_SETCURSEL, 0, 0);
        return;
    }
    // Choice 0 stands unless the working map names a class that is among the choices. With three
    // choices and the third one's class in the map, chosen ends as 2; a class that is not offered
    // leaves it 0.
    int chosen = 0;
    const auto entry = map_.find(key);
    for (size_t i = 0; i < choices_.size(); ++i) {
        // CB_ADDSTRING into an unsorted list appends: the entry's index is the choice's index.
        ::SendMessageA(choiceList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choices_[i].name.c_str()));
        if (entry != map_.end() && IsEqualGUID(entry->second, choices_[i].classId)) chosen = int(i);
    }
    ::SendMessageA(choiceList, CB_SETCURSEL, WPARAM(chosen), 0);
}

// Follows the table: moves the key list to the selected row and refills the choices.
void CPreferredChoicePage::OnRowChanged(NMHDR* header, LRESULT* result) {
    *result = 0;
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    if (filling_ || !(change->uChanged & LVIF_STATE)) return;
    // Focus changes are reported as well, but just a flip of the selected bit matters. Going from
    // LVIS_FOCUSED to LVIS_FOCUSED | LVIS_SELECTED passes, as does the reverse; gaining the focus
    // alone stops here.
    if ((change->uNewState & LVIS_SELECTED) == (change->uOldState & LVIS_SELECTED)) return;
    const int row = FirstSelectedRow(::GetDlgItem(m_hWnd, kListId));
    // Once the selection is gone, row is -1: the key list is cleared and FillChoices empties the
    // choices. CB_SETCURSEL sends no notification, so this does not come back through OnKeyChosen.
    SendDlgItemMessage(keyListId_, CB_SETCURSEL, WPARAM(row));
    FillChoices(row);
}

// Records the pick in map_ and in the table; the settings and the workspace wait for Apply. The
// range checks drop CB_ERR (-1), which either list returns when nothing is selected.
void CPreferredChoicePage::OnChoiceMade() {
    const int keyIndex = int(SendDlgItemMessage(keyListId_, CB_GETCURSEL));
    const int choice = int(SendDlgItemMessage(choiceListId_, CB_GETCURSEL));
    if (keyIndex < 0 || size_t(keyIndex) >= keys_.size() || choice < 0 || size_t(choice) >= choices_.size())
        return;
    const uint32_t key = keys_[size_t(keyIndex)].first;
    const auto entry = map_.find(key);
    if (entry != map_.end() && IsEqualGUID(entry->second, choices_[size_t(choice)].classId)) return;
    // Without an entry the key shows its first choice: choosing that again is no change either.
    if (entry == map_.end() && choice == 0) return;
    map_[key] = choices_[size_t(choice)].classId;
    SetCell(::GetDlgItem(m_hWnd, kListId), keyIndex, 1, choices_[size_t(choice)].name);
    SetModified();
}

// map_ began as a copy of the settings' map and no entry is removed from it, so its keys are all
// written and passed to SetPreferred again, whether edited or not.
void CPreferredChoicePage::Apply() {
    for (const auto& entry : map_) {
        (*settingsMap_)[entry.first] = entry.second;
        SetPreferred(entry.first, entry.second);
    }
}

// Without a workspace the count is 0 and the page stays empty. That also protects Choices, which
// the page calls for listed keys and which uses workspace_ unchecked.
std::vector<std::pair<uint32_t, String>> CAutoStitchPrefsPage::Keys() {
    std::vector<std::pair<uint32_t, String>> keys;
    const uint32_t count = workspace_ ? workspace_->GetFileTypeCount(0) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        FileTypeInfo type{};
        workspace_->GetFileTypeInfo(&type, 0, i);
        // The text has to be taken before Clear empties the name.
        keys.emplace_back(type.type, type.name.Ansi());
        type.name.Clear();
    }
    return keys;
}

// An index for which the workspace returns null is left out, so a choice's index can differ from
// the workspace's: if entry 0 of 3 is null, choice 0 is entry 1. The class id is what identifies
// the plug-in afterwards.
std::vector<CPreferredChoicePage::Choice> CAutoStitchPrefsPage::Choices(uint32_t key) {
    std::vector<Choice> choices;
    const uint32_t count = workspace_->GetAutoStitcherCount(key);
    for (uint32_t i = 0; i < count; ++i)
        if (const PluginEntry* entry = workspace_->GetAutoStitcherInfo(i, key))
            choices.push_back({entry->name, entry->classId});
    return choices;
}

void CAutoStitchPrefsPage::SetPreferred(uint32_t key, const GUID& classId) {
    workspace_->SetPreferredAutoStitcher(key, classId);
}

// Lists the same file types as the Auto Stitch page; the two pages differ in the stitchers offered
// and in the settings map they edit.
std::vector<std::pair<uint32_t, String>> CManualStitchPrefsPage::Keys() {
    std::vector<std::pair<uint32_t, String>> keys;
    const uint32_t count = workspace_ ? workspace_->GetFileTypeCount(0) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        FileTypeInfo type{};
        workspace_->GetFileTypeInfo(&type, 0, i);
        keys.emplace_back(type.type, type.name.Ansi());
        type.name.Clear();
    }
    return keys;
}

std::vector<CPreferredChoicePage::Choice> CManualStitchPrefsPage::Choices(uint32_t key) {
    std::vector<Choice> choices;
    const uint32_t count = workspace_->GetManualStitcherCount(key);
    for (uint32_t i = 0; i < count; ++i)
        if (const PluginEntry* entry = workspace_->GetManualStitcherInfo(i, key))
            choices.push_back({entry->name, entry->classId});
    return choices;
}

void CManualStitchPrefsPage::SetPreferred(uint32_t key, const GUID& classId) {
    workspace_->SetPreferredManualStitcher(key, classId);
}

// The text shown is made from the code by TagToText, while the code itself stays the key.
std::vector<std::pair<uint32_t, String>> CFileTypesPrefsPage::Keys() {
    std::vector<std::pair<uint32_t, String>> keys;
    const uint32_t count = workspace_ ? workspace_->GetImageFileTypeCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = workspace_->GetImageFileType(i);
        keys.emplace_back(code, TagToText(code));
    }
    return keys;
}

std::vector<CPreferredChoicePage::Choice> CFileTypesPrefsPage::Choices(uint32_t key) {
    std::vector<Choice> choices;
    const uint32_t count = workspace_->GetImageLoaderCount(key);
    // GetImageLoaderInfo takes the key before the index, the reverse of the stitcher getters. Both
    // values are uint32_t, so the compiler would not notice a swap.
    for (uint32_t i = 0; i < count; ++i)
        if (const PluginEntry* entry = workspace_->GetImageLoaderInfo(key, i))
            choices.push_back({entry->name, entry->classId});
    return choices;
}

void CFileTypesPrefsPage::SetPreferred(uint32_t key, const GUID& classId) {
    workspace_->SetPreferredImageLoader(key, classId);
}

// The Plug-ins page.

BEGIN_MESSAGE_MAP(CPluginPrefsPage, CPrefsPage)
ON_BN_CLICKED(CPluginPrefsPage::kShowPrefsId, OnShowPrefs)
ON_NOTIFY(LVN_ITEMCHANGED, CPluginPrefsPage::kListId, OnRowChanged)
ON_NOTIFY(NM_DBLCLK, CPluginPrefsPage::kListId, OnDoubleClick)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPluginPrefsPage::CPluginPrefsPage(CPrefsDlg* owner, Workspace* workspace)
    : CPrefsPage(kTemplate, owner), workspace_(workspace) {}

// A row keeps its plug-in's pointer in lParam, and with it the reference that came in the
// description, until OnDestroy releases it.
BOOL CPluginPrefsPage::OnInitDialog() {
    CPrefsPage::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    InsertColumn(list, 0, "Plugins", ClientWidth(list) - 17);
    const uint32_t count = workspace_ ? workspace_->GetPluginCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        PluginDescription description{};
        workspace_->GetPluginDescription(&description, i);
        const String text = PluginLineText(description.kind, description.name, PrefixStyle::kPreferencesList);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = int(i);
        item.pszText = const_cast<char*>(text.c_str());
        item.lParam = reinterpret_cast<LPARAM>(description.object);
        // A row that was refused (-1) cannot carry the reference to OnDestroy, so it is released
        // at once.
        if (::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)) < 0 &&
            description.object)
            description.object->Release();
    }
    return TRUE;
}

// A null plug-in or a failed GetInfo counts as having no preferences. The size is set before the
// call, and the name is cleared on failure too, in case it was already filled.
bool CPluginPrefsPage::HasPreferences(kvIPlugin* plugin) {
    if (!plugin) return false;
    PluginInfo info{};
    info.size = sizeof info;
    const bool ok = plugin->GetInfo(&info) >= 0;
    info.name.Clear();
    return ok && info.hasPreferences != 0;
}

// The pointer is borrowed: the row keeps the reference, so callers must not release it. It is null
// when no row is selected.
kvIPlugin* CPluginPrefsPage::SelectedPlugin() {
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    const int row = FirstSelectedRow(list);
    if (row < 0) return nullptr;
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    ::SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return reinterpret_cast<kvIPlugin*>(item.lParam);
}

// Asks about the row selected now rather than the one reported, so the button is also disabled
// when the selection disappears.
void CPluginPrefsPage::OnRowChanged(NMHDR*, LRESULT* result) {
    *result = 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, kShowPrefsId), HasPreferences(SelectedPlugin()));
}

// Needs no check of its own: OnShowPrefs returns when no row is selected or the plug-in has no
// preferences.
void CPluginPrefsPage::OnDoubleClick(NMHDR*, LRESULT* result) {
    *result = 0;
    OnShowPrefs();
}

// ShowPreferences may run a message loop of its own, in which another click could arrive here;
// showing_ drops it, so a second call cannot start inside the first.
void CPluginPrefsPage::OnShowPrefs() {
    if (showing_) return;
    kvIPlugin* plugin = SelectedPlugin();
    if (!HasPreferences(plugin)) return;
    showing_ = true;
    plugin->ShowPreferences(m_hWnd);
    showing_ = false;
}

// WM_DESTROY reaches a window before its children are destroyed, so the list still has its rows
// and their pointers. Releasing them any later would be too late to find them.
void CPluginPrefsPage::OnDestroy() {
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    const int count = int(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        ::SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        if (auto* plugin = reinterpret_cast<kvIPlugin*>(item.lParam)) plugin->Release();
    }
    Default();
}

// The dialog.

BEGIN_MESSAGE_MAP(CPrefsDlg, CDialog)
ON_BN_CLICKED(CPrefsDlg::kApplyId, OnApply)
ON_NOTIFY(TCN_SELCHANGE, CPrefsDlg::kTabId, OnTabChanged)
END_MESSAGE_MAP()

CPrefsDlg::CPrefsDlg(Workspace* workspace, Settings* settings, CWnd* parent)
    : CDialog(kTemplate, parent), workspace_(workspace), settings_(settings) {}

CPrefsDlg::~CPrefsDlg() = default;

// Creates the five pages up front, so edits on one survive a switch to another. Index i means the
// same page in pages_, templates and kTabNames; adding or moving a page means changing all three
// together.
BOOL CPrefsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    pages_[0] = std::make_unique<CAppPrefsPage>(this, settings_);
    pages_[1] = std::make_unique<CAutoStitchPrefsPage>(this, workspace_, settings_);
    pages_[2] = std::make_unique<CManualStitchPrefsPage>(this, workspace_, settings_);
    pages_[3] = std::make_unique<CFileTypesPrefsPage>(this, workspace_, settings_);
    pages_[4] = std::make_unique<CPluginPrefsPage>(this, workspace_);
    const UINT templates[5] = {CAppPrefsPage::kTemplate, CAutoStitchPrefsPage::kTemplate,
                               CManualStitchPrefsPage::kTemplate, CFileTypesPrefsPage::kTemplate,
                               CPluginPrefsPage::kTemplate};
    for (int i = 0; i < 5; ++i) pages_[i]->Create(templates[i], this);
    HWND tab = ::GetDlgItem(m_hWnd, kTabId);
    for (int i = 0; i < 5; ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(kTabNames[i]);
        ::SendMessageA(tab, TCM_INSERTITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
    // The tab height can be read once a tab exists. With the tab control at 7,7 in the dialog and
    // a first tab from 2 to 20, the pages go to x = 7 + 1 = 8 and y = 7 + 18 + 3 = 28.
    RECT header{};
    ::SendMessageA(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&header));
    POINT origin{0, 0};
    ::MapWindowPoints(tab, m_hWnd, &origin, 1);
    for (auto& page : pages_)
        ::SetWindowPos(page->m_hWnd, HWND_TOP, origin.x + 1, origin.y + (header.bottom - header.top) + 3, 0,
                       0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowPage(0);
    ::EnableWindow(::GetDlgItem(m_hWnd, kApplyId), FALSE);
    return TRUE;
}

// A page without a window is passed over, and an index of -1 hides them all.
void CPrefsDlg::ShowPage(int index) {
    for (int i = 0; i < 5; ++i)
        if (pages_[i] && pages_[i]->m_hWnd) ::ShowWindow(pages_[i]->m_hWnd, i == index ? SW_SHOW : SW_HIDE);
    shown_ = index;
}

// TCN_SELCHANGE comes after the selection has moved, so TCM_GETCURSEL gives the new tab.
void CPrefsDlg::OnTabChanged(NMHDR*, LRESULT* result) {
    *result = 0;
    ShowPage(int(SendDlgItemMessage(kTabId, TCM_GETCURSEL)));
}

void CPrefsDlg::SetModified() { ::EnableWindow(::GetDlgItem(m_hWnd, kApplyId), TRUE); }

// Hidden pages are applied too, since their edits stay in them while another tab is shown.
void CPrefsDlg::OnApply() {
    for (auto& page : pages_)
        if (page) page->Apply();
    ::EnableWindow(::GetDlgItem(m_hWnd, kApplyId), FALSE);
}

// Applies even when the Apply button is disabled; the pages then write the values they already
// hold.
void CPrefsDlg::OnOK() {
    OnApply();
    EndDialog(IDOK);
}

}  // namespace kuvo
