#include "ui/OpenDlg.h"

#include <commctrl.h>
#include <dlgs.h>

#include <algorithm>
#include <cstring>

#include "core/Workspace.h"
#include "data/Settings.h"
#include "mfc/App.h"
#include "ui/PathFunctions.h"
#include "ui/TextFunctions.h"

namespace kuvo {

namespace {

// The longest path a loader is given (the system's MAX_PATH less its terminator).
constexpr size_t kLongestPath = 259;

RECT ChildRectIn(HWND control, HWND parent) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

BEGIN_MESSAGE_MAP(COpenDlg, CFileDialog)
ON_BN_CLICKED(COpenDlg::kPreviewsId, OnShowPreviews)
ON_CBN_SELENDOK(COpenDlg::kSceneTypeId, OnSceneTypeChosen)
ON_BN_CLICKED(COpenDlg::kAddFilesId, OnAddFiles)
ON_BN_CLICKED(COpenDlg::kClearFilesId, OnClearFiles)
ON_BN_CLICKED(COpenDlg::kOpenId, OnOpen)
ON_WM_DESTROY()
END_MESSAGE_MAP()

COpenDlg::COpenDlg(Workspace* workspace, Settings* settings, const String& folder, CWnd* parent)
    : CFileDialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, nullptr, parent),
      workspace_(workspace),
      settings_(settings),
      strip_(workspace),
      buffer_(kBufferSize, '\0') {
    BuildFilter();
    if (!filterText_.empty()) {
        filter_ = filterText_.c_str();
        filter_.Replace('|', '\0');
        m_ofn.lpstrFilter = filter_;
    }
    const String initial = folder + "\\junk.jnk";
    lstrcpynA(buffer_.data(), initial.c_str(), int(buffer_.size()));
    m_ofn.lpstrFile = buffer_.data();
    m_ofn.nMaxFile = kBufferSize;
    m_ofn.Flags |= OFN_ALLOWMULTISELECT | OFN_ENABLETEMPLATE;
    m_ofn.Flags &= ~DWORD(OFN_ENABLESIZING);
    m_ofn.lpTemplateName = MAKEINTRESOURCEA(kTemplate);

    // The remembered category, when it is still registered and has an entry in the list.
    const uint32_t remembered = settings_ ? settings_->lastSceneType : 0;
    category_ = filterCategories_.empty() ? 0 : filterCategories_.front();
    for (size_t entry = 0; entry < filterCategories_.size(); ++entry)
        if (CategoryCodeAt(filterCategories_[entry]) == remembered) {
            category_ = filterCategories_[entry];
            m_ofn.nFilterIndex = DWORD(entry + 1);
            break;
        }
    showPreviews_ = settings_ ? settings_->showPreviews != 0 : true;
}

COpenDlg::~COpenDlg() = default;

uint32_t COpenDlg::CategoryCodeAt(int index) const {
    if (!workspace_ || index < 0 || uint32_t(index) >= workspace_->GetSceneTypeCount()) return 0;
    SceneTypeInfo info{};
    info.size = sizeof info;
    workspace_->GetSceneTypeInfo(&info, uint32_t(index));
    info.name.Clear();
    return info.category;
}

void COpenDlg::BuildFilter() {
    filterText_.clear();
    filterCategories_.clear();
    if (!workspace_) return;
    const uint32_t count = workspace_->GetSceneTypeCount();
    for (uint32_t c = 0; c < count; ++c) {
        SceneTypeInfo info{};
        info.size = sizeof info;
        workspace_->GetSceneTypeInfo(&info, c);
        String run;
        for (uint32_t k = 0; k < info.imageKindCount && info.imageKinds; ++k) {
            uint32_t types = 0;
            workspace_->GetImageTypeCount(info.imageKinds[k], &types);
            for (uint32_t t = 0; t < types; ++t) {
                uint32_t code = 0;
                if (workspace_->GetImageType(info.imageKinds[k], t, &code) >= 0)
                    run += "*." + TagToText(code) + ";";
            }
        }
        for (uint32_t t = 0; t < info.fileTypeCount && info.fileTypes; ++t)
            run += "*." + TagToText(info.fileTypes[t]) + ";";
        // A category without a pattern has no entry; the entries remember their categories so
        // that the list and the category indices stay aligned.
        if (!run.empty()) {
            filterText_ += info.name.Ansi() + "|" + run + "|";
            filterCategories_.push_back(int(c));
        }
        info.name.Clear();
    }
    if (!filterText_.empty()) filterText_ += "|";
}

int COpenDlg::FilterSelectionToCategory(int selection) const {
    if (selection < 0 || size_t(selection) >= filterCategories_.size()) return -1;
    return filterCategories_[size_t(selection)];
}

BOOL COpenDlg::OnInitDialog() {
    CFileDialog::OnInitDialog();
    CheckDlgButton(kPreviewsId, showPreviews_ ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void COpenDlg::OnInitDone() {
    HWND system = ::GetParent(m_hWnd);
    CWnd* nameBox = GetSystemControl(edt1);
    HWND add = ::GetDlgItem(m_hWnd, kAddFilesId);
    // The panel's first row goes where the file-name box was; the dialog loses that height.
    if (nameBox && add) {
        const RECT box = ChildRectIn(nameBox->m_hWnd, system);
        const RECT button = ChildRectIn(add, system);
        const int shift = button.top - box.top;
        if (shift > 0) {
            const RECT panel = ChildRectIn(m_hWnd, system);
            ::SetWindowPos(m_hWnd, nullptr, panel.left, panel.top - shift, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            RECT outer;
            ::GetWindowRect(system, &outer);
            ::SetWindowPos(system, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top - shift,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    HWND place = ::GetDlgItem(m_hWnd, kStripPlaceId);
    RECT stripRect{};
    if (place) {
        stripRect = ChildRectIn(place, m_hWnd);
        strip_.Create(stripRect, this);
    }
    if (CWnd* types = GetSystemControl(cmb1)) {
        if (HWND spot = ::GetDlgItem(m_hWnd, kCategoryPlaceId)) {
            const RECT r = ChildRectIn(spot, system);
            ::SetWindowPos(types->m_hWnd, HWND_TOP, r.left, r.top, r.right - r.left, 0,
                           SWP_NOSIZE | SWP_NOACTIVATE);
            // Its width too: the list is the Scene Category list from here on.
            RECT own;
            ::GetWindowRect(types->m_hWnd, &own);
            ::SetWindowPos(types->m_hWnd, HWND_TOP, r.left, r.top, r.right - r.left, own.bottom - own.top,
                           SWP_NOACTIVATE);
        }
    }
    if (CWnd* cancel = GetSystemControl(IDCANCEL)) {
        if (HWND open = ::GetDlgItem(m_hWnd, kOpenId)) {
            const RECT o = ChildRectIn(open, system);
            RECT c;
            ::GetWindowRect(cancel->m_hWnd, &c);
            const int width = c.right - c.left;
            ::SetWindowPos(cancel->m_hWnd, HWND_TOP, o.left - 7 - width, o.top, 0, 0,
                           SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    for (int id : {edt1, stc3, stc2, IDOK})
        if (CWnd* control = GetSystemControl(id)) control->ShowWindow(SW_HIDE);
    FitSystemDialog();
    // The file list as wide as the strip below it (after the dialog grew: a system dialog lays
    // its list out again when it is resized).
    if (CWnd* list = GetSystemControl(lst1)) {
        const RECT r = ChildRectIn(list->m_hWnd, system);
        ::SetWindowPos(list->m_hWnd, nullptr, 0, 0, stripRect.right - stripRect.left, r.bottom - r.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FillSceneTypes();
    ApplySceneType(false);
    strip_.SetShowPreviews(showPreviews_);
    ::EnableWindow(::GetDlgItem(m_hWnd, kOpenId), FALSE);
}

namespace {

struct PlacesSearch {
    HWND system;
    RECT list;
    std::vector<HWND> bars;
};

BOOL CALLBACK FindPlacesBar(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<PlacesSearch*>(data);
    char name[32] = {};
    ::GetClassNameA(window, name, sizeof name);
    if (::GetParent(window) != search->system || lstrcmpiA(name, TOOLBARCLASSNAMEA) != 0) return TRUE;
    const RECT r = ChildRectIn(window, search->system);
    // The bar of places left of the file list (a toolbar above it is the dialog's own).
    if (r.right <= search->list.left && r.bottom > search->list.bottom) search->bars.push_back(window);
    return TRUE;
}

}  // namespace

void COpenDlg::FitSystemDialog() {
    HWND system = ::GetParent(m_hWnd);
    CWnd* list = GetSystemControl(lst1);
    // A system dialog with a bar of places beside the file list (Wine's does) lets the bar run
    // down into the panel moved up under the list: it ends with the list.
    if (list) {
        PlacesSearch search{system, ChildRectIn(list->m_hWnd, system), {}};
        ::EnumChildWindows(system, &FindPlacesBar, reinterpret_cast<LPARAM>(&search));
        for (HWND bar : search.bars) {
            const RECT r = ChildRectIn(bar, system);
            ::SetWindowPos(bar, nullptr, 0, 0, r.right - r.left, search.list.bottom - r.top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // The system dialog made the panel as wide as itself; the panel takes its template's width
    // back (its widest control and a margin), then the dialog grows to the wider of the panel and
    // the widened file list.
    int panelWidth = 0;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        panelWidth = std::max<int>(panelWidth, ChildRectIn(child, m_hWnd).right + 8);
    RECT panel;
    ::GetClientRect(m_hWnd, &panel);
    if (panelWidth > panel.right)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, panelWidth, panel.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    ::GetClientRect(system, &client);
    const int needed = ChildRectIn(m_hWnd, system).right + 8;
    if (needed > client.right) {
        RECT outer;
        ::GetWindowRect(system, &outer);
        ::SetWindowPos(system, nullptr, 0, 0, outer.right - outer.left + needed - client.right,
                       outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void COpenDlg::OnTypeChange() {
    CWnd* types = GetSystemControl(cmb1);
    if (!types) return;
    const int category = FilterSelectionToCategory(int(::SendMessageA(types->m_hWnd, CB_GETCURSEL, 0, 0)));
    if (category < 0 || category == category_) return;
    category_ = category;
    FillSceneTypes();
    ApplySceneType(false);
    ::EnableWindow(::GetDlgItem(m_hWnd, kOpenId), FALSE);
}

void COpenDlg::FillSceneTypes() {
    HWND list = ::GetDlgItem(m_hWnd, kSceneTypeId);
    ::SendMessageA(list, CB_RESETCONTENT, 0, 0);
    if (!workspace_) return;
    const uint32_t code = CategoryCodeAt(category_);
    const uint32_t remembered =
        settings_ && settings_->fileTypeBySceneType.count(code) ? settings_->fileTypeBySceneType[code] : 0;
    const uint32_t count = workspace_->GetFileTypeCount(code);
    int chosen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        FileTypeInfo type{};
        workspace_->GetFileTypeInfo(&type, code, i);
        const std::string name = type.name.Ansi();
        ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (type.type == remembered && remembered != 0) chosen = int(i);
        type.name.Clear();
    }
    ::SendMessageA(list, CB_SETCURSEL, WPARAM(chosen), 0);
}

void COpenDlg::ApplySceneType(bool keepFiles) {
    sceneType_ = int(SendDlgItemMessage(kSceneTypeId, CB_GETCURSEL));
    if (sceneType_ < 0) sceneType_ = 0;
    FileTypeInfo type{};
    const uint32_t code = CategoryCodeAt(category_);
    if (workspace_ && uint32_t(sceneType_) < workspace_->GetFileTypeCount(code))
        workspace_->GetFileTypeInfo(&type, code, uint32_t(sceneType_));
    strip_.SetLayout(type, keepFiles);
    if (settings_ && type.type != 0) settings_->fileTypeBySceneType[code] = type.type;
    type.name.Clear();
}

void COpenDlg::UpdateOpenButton() { ::EnableWindow(::GetDlgItem(m_hWnd, kOpenId), strip_.AllSlotsFilled()); }

void COpenDlg::PlaceFile(const String& path, int slot) {
    // A path no loader can be given whole is said so rather than cut.
    if (path.size() > kLongestPath) {
        refusal_ = "The file name is too long to be opened:\n" + path;
        AfxMessageBox(refusal_.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    strip_.SetSlotFile(path, slot);
}

namespace {

// The bytes the system needs in the name buffer for the typed names: the folder and each name
// with its terminator, and the list's own terminator.
size_t NeededBuffer(const String& folder, const String& typed) {
    size_t need = folder.size() + 2;
    size_t names = 0;
    for (size_t at = typed.find('"'); at != String::npos; at = typed.find('"', at + 1)) {
        const size_t end = typed.find('"', at + 1);
        if (end == String::npos) break;
        need += end - at;  // the name and its terminator
        ++names;
        at = end;
    }
    if (names == 0) need += typed.size() + 1;
    return need;
}

}  // namespace

BOOL COpenDlg::OnFileNameOK() {
    // A selection longer than the name buffer is not always reported by the system, which may
    // hand over a list cut part-way: measured against the typed names, it is refused whole and
    // the dialog stays open for a smaller one.
    if (HWND system = ::GetParent(m_hWnd)) {
        const int typedSize = int(::SendMessageA(system, CDM_GETSPEC, 0, 0));
        const int folderSize = int(::SendMessageA(system, CDM_GETFOLDERPATH, 0, 0));
        if (typedSize > 0 && folderSize > 0) {
            std::vector<char> typed(size_t(typedSize) + 1), folder(size_t(folderSize) + 1);
            ::SendMessageA(system, CDM_GETSPEC, WPARAM(typed.size()), LPARAM(typed.data()));
            ::SendMessageA(system, CDM_GETFOLDERPATH, WPARAM(folder.size()), LPARAM(folder.data()));
            if (NeededBuffer(folder.data(), typed.data()) > kBufferSize) {
                AfxMessageBox("Too many files were selected at once.\nPlease select fewer files.",
                              MB_OK | MB_ICONEXCLAMATION);
                return TRUE;
            }
        }
    }
    std::vector<String> paths;
    for (const CString& p : GetPathNames()) paths.push_back(String(static_cast<const char*>(p)));
    if (adding_) {
        // Sorted without regard to case; equal names keep the order of the selection.
        std::vector<String> sorted;
        for (const String& p : paths) {
            auto at = sorted.begin();
            while (at != sorted.end() && lstrcmpiA(at->c_str(), p.c_str()) <= 0) ++at;
            sorted.insert(at, p);
        }
        bool switched = false;
        for (size_t i = 0; i < sorted.size(); ++i) {
            int free = -1;
            for (int s = 0; s < strip_.GetSlotCount(); ++s)
                if (strip_.GetSlotFileName(s).empty()) {
                    free = s;
                    break;
                }
            if (free >= 0) {
                PlaceFile(sorted[i], free);
                continue;
            }
            if (switched || !workspace_) break;
            // The scene type with the fewest slots that takes the files still to place.
            const uint32_t need = uint32_t(strip_.GetSlotCount()) + uint32_t(sorted.size() - i);
            const uint32_t code = CategoryCodeAt(category_);
            const uint32_t count = workspace_->GetFileTypeCount(code);
            int best = -1;
            uint32_t bestSlots = 0;
            for (uint32_t t = 0; t < count; ++t) {
                FileTypeInfo type{};
                workspace_->GetFileTypeInfo(&type, code, t);
                type.name.Clear();
                if (type.slotCount >= need && (best < 0 || type.slotCount < bestSlots)) {
                    best = int(t);
                    bestSlots = type.slotCount;
                }
            }
            if (best < 0) break;
            SendDlgItemMessage(kSceneTypeId, CB_SETCURSEL, WPARAM(best));
            ApplySceneType(true);
            switched = true;
            --i;  // the same path again, into the new type's first free slot
        }
    } else if (!paths.empty()) {
        const int before = strip_.GetSelectedSlot();
        PlaceFile(paths.front(), -1);
        if (before == 0) {
            String previous = static_cast<const char*>(GetPathName());
            if (previous.empty()) previous = paths.front();
            for (int s = 1; s < strip_.GetSlotCount(); ++s) {
                if (!strip_.GetSlotFileName(s).empty()) break;
                const String next = GetNextSequenceFileName(previous);
                if (next.empty()) break;
                PlaceFile(next, -1);
                previous = next;
            }
        }
    }
    UpdateOpenButton();
    // The system dialog stays open: only the Open button ends it.
    return TRUE;
}

void COpenDlg::OnShowPreviews() {
    showPreviews_ = IsDlgButtonChecked(kPreviewsId) == BST_CHECKED;
    strip_.SetShowPreviews(showPreviews_);
}

void COpenDlg::OnSceneTypeChosen() { ApplySceneType(false); }

void COpenDlg::OnAddFiles() {
    adding_ = true;
    HWND system = ::GetParent(m_hWnd);
    HWND ok = ::GetDlgItem(system, IDOK);
    ::SendMessageA(system, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    adding_ = false;
}

void COpenDlg::OnClearFiles() {
    strip_.ResetSlots(false);
    UpdateOpenButton();
}

void COpenDlg::OnOpen() {
    for (int s = 0; s < strip_.GetSlotCount(); ++s)
        if (strip_.GetSlotFileName(s).empty()) return;
    EndDialog(IDOK);
}

void COpenDlg::OnDestroy() {
    if (CWnd* types = GetSystemControl(cmb1)) {
        const int category =
            FilterSelectionToCategory(int(::SendMessageA(types->m_hWnd, CB_GETCURSEL, 0, 0)));
        if (category >= 0) category_ = category;
    }
    const int type = int(SendDlgItemMessage(kSceneTypeId, CB_GETCURSEL));
    if (type >= 0) sceneType_ = type;
    Default();
}

String COpenDlg::GetSlotFileName(int index) const { return strip_.GetSlotFileName(index); }
kvIImageLoader* COpenDlg::GetSlotLoader(int index) const { return strip_.GetSlotLoader(index); }
int COpenDlg::GetSlotCount() const { return strip_.GetSlotCount(); }
uint32_t COpenDlg::GetCategoryCode() const { return CategoryCodeAt(category_); }

uint32_t COpenDlg::GetSceneTypeCode() const {
    if (!workspace_) return 0;
    const uint32_t code = CategoryCodeAt(category_);
    if (sceneType_ < 0 || uint32_t(sceneType_) >= workspace_->GetFileTypeCount(code)) return 0;
    FileTypeInfo type{};
    workspace_->GetFileTypeInfo(&type, code, uint32_t(sceneType_));
    type.name.Clear();
    return type.type;
}

}  // namespace kuvo
