/*
 * Turns the system's save dialog into an editor for a list of export outputs, using a child
 * template for the added controls. OnInitDialog fills the lists and OnInitDone then rearranges the
 * system dialog around the template's frame. OnAddOutputs combines the selected scenes with the
 * accepted exporter or group. An output lives in three places, the list line, the items_ entry its
 * item data points to and the workspace's queue, so adding, renaming and deleting must change them
 * together. OnFileNameOK checks the lines against the final folder before the dialog may close.
 */
#include "ui/SaveDialog.h"

#include <algorithm>
#include <cstdio>

#include "core/Workspace.h"
#include "data/OutputType.h"
#include "data/Settings.h"
#include "mfc/App.h"
#include "ui/OutputNames.h"
#include "ui/PathFunctions.h"
#include "ui/SmallDialogs.h"
#include "ui/StringListDialogs.h"

namespace kuvo {
namespace {

// AddOutputsFor compares the current suffix with this text and uses an empty suffix on a match, so
// the spelling must agree with the entry held in the settings.
constexpr const char* kNoSuffix = "No Suffix";
// Stands at index firstGroup_ while there are no groups; AcceptEntry tells it from a real group by
// the group count, not by this text.
constexpr const char* kNoGroups = "No Groups Defined";

// A null scene or a failed GetName gives an empty name. The record is cleared on either path,
// after its text has been read.
String SceneName(kvISceneType* scene) {
    SafeArrayString record = EmptySafeArrayString();
    String name;
    if (scene && scene->GetName(&record) >= 0) name = String(record);
    record.Clear();
    return name;
}

// The window's place in the client coordinates of another window.
RECT PlaceIn(HWND window, HWND in) {
    // GetWindowRect answers in screen coordinates; mapping from the null window converts the
    // rectangle's two corners as two points.
    RECT r = {};
    ::GetWindowRect(window, &r);
    ::MapWindowPoints(nullptr, in, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

String TooLongMessage(const String& path) {
    // The fixed text and two numbers of up to ten digits fit easily. The path has no such bound,
    // so it is appended outside the buffer.
    char text[160];
    std::snprintf(text, sizeof text, "The output path is %u characters long; at most %u fit:\n",
                  unsigned(path.size()), unsigned(kMaxOutputPath));
    return String(text) + ShownPath(path) + "\nPlease choose a shorter folder or name.";
}

}  // namespace

// The combo boxes report on SELENDOK, so browsing an open list changes nothing until an entry is
// accepted. Folder changes and the OK button arrive through the virtual functions instead.
BEGIN_MESSAGE_MAP(CSaveDlg, CFileDialog)
ON_WM_PAINT()
ON_WM_DESTROY()
ON_BN_CLICKED(CSaveDlg::kSelectScenesId, OnSelectAllScenes)
ON_BN_CLICKED(CSaveDlg::kSelectOutputsId, OnSelectAllOutputs)
ON_BN_CLICKED(CSaveDlg::kDeleteId, OnDelete)
ON_BN_CLICKED(CSaveDlg::kAddOutputsId, OnAddOutputs)
ON_BN_CLICKED(CSaveDlg::kEditGroupsId, OnEditGroups)
ON_BN_CLICKED(CSaveDlg::kEditSuffixesId, OnEditSuffixes)
ON_CBN_SELENDOK(CSaveDlg::kSuffixesId, OnSuffixChosen)
ON_CBN_SELENDOK(CSaveDlg::kTypesId, OnTypeChosen)
ON_LBN_SELCHANGE(CSaveDlg::kScenesId, OnScenesChanged)
ON_NOTIFY(CEditListBox::kEndEdit, CSaveDlg::kOutputsId, OnEndEdit)
ON_MESSAGE(CSaveDlg::kPlaceViewMessage, OnPlaceView)
ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
END_MESSAGE_MAP()

CSaveDlg::CSaveDlg(Workspace* workspace, Settings& settings, const String& folder, CWnd* parent)
    : CFileDialog(FALSE, nullptr, (folder + "\\junk.jnk").c_str(), OFN_HIDEREADONLY, "All Files|*.*||",
                  parent),
      workspace_(workspace),
      settings_(settings) {
    // The made-up file name passed above gives the system dialog a name to accept once its name
    // field is hidden; without one, OK would not end the dialog.
    m_ofn.Flags |= OFN_ENABLETEMPLATE;
    // OnInitDone computes the layout once for a fixed size, and nothing here lays the controls out
    // again after a resize.
    m_ofn.Flags &= ~DWORD(OFN_ENABLESIZING);
    m_ofn.lpTemplateName = MAKEINTRESOURCEA(kTemplate);
    // The outputs go below the folder view, which takes the frame's width: no places bar beside it.
    m_ofn.FlagsEx = OFN_EX_NOPLACESBAR;
}

CSaveDlg::~CSaveDlg() {
    // Covers a dialog whose OnDestroy never ran; after OnDestroy the handle is null, so the bitmap
    // is not deleted twice.
    if (arrow_) ::DeleteObject(arrow_);
}

std::vector<String> CSaveDlg::OutputNames() const {
    std::vector<String> names;
    // Without a list window the result is empty, so the names have to be read while the dialog
    // exists.
    if (!outputs_.m_hWnd) return names;
    for (int i = 0; i < outputs_.GetCount(); ++i) {
        CString line;
        outputs_.GetText(i, line);
        names.push_back(String(static_cast<const char*>(line)));
    }
    return names;
}

BOOL CSaveDlg::OnInitDialog() {
    // The controls are attached first because the filling below goes through these wrappers.
    outputs_.SubclassDlgItem(kOutputsId, this);
    types_.SubclassDlgItem(kTypesId, this);
    scenes_.SubclassDlgItem(kScenesId, this);
    addOutputs_.SubclassDlgItem(kAddOutputsId, this);
    selectScenes_.SubclassDlgItem(kSelectScenesId, this);
    suffixes_.SubclassDlgItem(kSuffixesId, this);
    frame_.SubclassDlgItem(kFrameId, this);

    // The colour mapping replaces the bitmap's greys with the system's 3D colours to match the
    // button face. The button does not take ownership, so the dialog deletes the bitmap.
    arrow_ = HBITMAP(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kArrowBitmap), IMAGE_BITMAP, 0, 0,
                                  LR_LOADMAP3DCOLORS));
    if (arrow_) addOutputs_.SetBitmap(arrow_);

    exporterCount_ = workspace_ ? int(workspace_->GetExporterCount()) : 0;
    for (int i = 0; i < exporterCount_; ++i)
        types_.AddString(workspace_->GetExporterName(uint32_t(i)).c_str());
    types_.AddString(" ");
    types_.AddString("******** Output Type Groups ********");
    // Indexes in this list carry meaning: exporters come first, then the blank, the heading and
    // the groups. With 5 exporters the blank is 5, the heading 6 and the first group 7.
    firstGroup_ = exporterCount_ + 2;
    FillGroups();

    // A remembered entry past the groups, or on the blank and the separator, is replaced.
    const int groups = int(settings_.GetGroupCount());
    // With 5 exporters and 2 groups (7 and 8), a remembered 12 becomes 5 + 1 + 2 = 8, the last
    // group. With no groups it becomes 6, the heading, which the next test turns into 0. The order
    // of the two tests therefore matters.
    int entry = std::max(currentEntry, 0);
    if (entry >= firstGroup_ + groups) entry = exporterCount_ + 1 + groups;
    if (entry >= exporterCount_ && entry < firstGroup_) entry = 0;
    currentEntry = entry;
    types_.SetCurSel(entry);

    const uint32_t count = workspace_ ? workspace_->GetSceneCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        ComPtr<kvISceneType> scene(workspace_->GetScene(i));
        scenes_.AddString(SceneName(scene.Get()).c_str());
    }
    // All scenes start selected. With no scenes the unsigned count - 1 would wrap round, hence the
    // test.
    if (count > 0) scenes_.SendMessage(LB_SELITEMRANGEEX, 0, LPARAM(count - 1));
    scenesAccepted_ = false;
    scenes_.SetTopIndex(0);
    // Outputs left from an earlier save are not this one's.
    if (workspace_) workspace_->ClearOutputs();
    FillSuffixes();
    return TRUE;
}

void CSaveDlg::OnInitDone() {
    // The template is a child of the system dialog, so the system's own controls and the outer
    // frame are reached through the parent.
    HWND system = ::GetParent(m_hWnd);
    for (int id : {1090, 1152, 1089, 1136}) HideControl(id);

    // The template takes the place of the hidden fields; the dialog shrinks by as much.
    RECT frame = PlaceIn(frame_.m_hWnd, system);
    RECT name = frame;
    if (CWnd* field = GetSystemControl(1152)) name = PlaceIn(field->m_hWnd, system);
    // If the name field starts at 260 and the frame at 300, d is 40: the template moves up by 40
    // and a client height of 500 becomes 460. When the field is not found, name equals frame, d is
    // 0 and nothing shifts.
    const int d = frame.top - name.top;
    const RECT child = PlaceIn(m_hWnd, system);
    // This is a client size; the system window's own styles are then used to add its border and
    // caption.
    RECT outer = {0, 0, child.right - child.left, (child.bottom - child.top) - d};
    ::AdjustWindowRectEx(&outer, DWORD(::GetWindowLongPtrA(system, GWL_STYLE)), FALSE,
                         DWORD(::GetWindowLongPtrA(system, GWL_EXSTYLE)));
    ::SetWindowPos(system, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(m_hWnd, nullptr, child.left, child.top - d, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame moved up with the template, so it is measured again before the view and the
    // buttons are aligned to it.
    frame = PlaceIn(frame_.m_hWnd, system);

    // Kept in members because PlaceFolderView runs again on later folder changes.
    viewLeft_ = frame.left;
    viewWidth_ = frame.right - frame.left;
    PlaceFolderView();
    // The system may lay out its view again once the first folder is shown.
    ::PostMessageA(m_hWnd, kPlaceViewMessage, 0, 0);

    HWND ok = ::GetDlgItem(system, IDOK);
    HWND cancel = ::GetDlgItem(system, IDCANCEL);
    const RECT okPlace = PlaceIn(ok, system);
    const RECT cancelPlace = PlaceIn(cancel, system);
    const int okWidth = okPlace.right - okPlace.left, okHeight = okPlace.bottom - okPlace.top;
    // The buttons go below the frame, flush with its right edge. With the edge at 500 and both
    // buttons 75 wide, OK starts at 425 and Cancel at 340. OK stays disabled until EnableOk finds
    // a line in the list.
    const int top = frame.bottom + 10;
    ::MoveWindow(ok, frame.right - okWidth, top, okWidth, okHeight, TRUE);
    ::EnableWindow(ok, FALSE);
    const int cancelWidth = cancelPlace.right - cancelPlace.left;
    ::MoveWindow(cancel, frame.right - okWidth - 10 - cancelWidth, top, cancelWidth,
                 cancelPlace.bottom - cancelPlace.top, TRUE);

    // Centred over the program's main window (the screen when there is none).
    RECT over = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (CWnd* main = AfxGetMainWnd())
        if (main->m_hWnd && ::IsWindowVisible(main->m_hWnd)) ::GetWindowRect(main->m_hWnd, &over);
    // Measured after the resize above, so the centring uses the final size.
    RECT self = {};
    ::GetWindowRect(system, &self);
    const int w = self.right - self.left, h = self.bottom - self.top;
    ::SetWindowPos(system, nullptr, over.left + ((over.right - over.left) - w) / 2,
                   over.top + ((over.bottom - over.top) - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSaveDlg::PlaceFolderView() {
    // The width is 0 until OnInitDone has measured the frame; a folder change before that must not
    // shrink the view to nothing.
    if (viewWidth_ <= 0) return;
    HWND system = ::GetParent(m_hWnd);
    // The shell's view, and the placeholder list whose place the system gives a new view.
    HWND views[2] = {nullptr, ::GetDlgItem(system, 1120)};
    if (CWnd* view = GetSystemControl(1120)) views[0] = view->m_hWnd;
    for (HWND view : views) {
        if (!view) continue;
        const RECT place = PlaceIn(view, system);
        // Just the left edge and the width are imposed; top and height stay as the system set
        // them. A view already in place is left alone, which avoids a needless repaint.
        if (place.left == viewLeft_ && place.right - place.left == viewWidth_) continue;
        ::MoveWindow(view, viewLeft_, place.top, viewWidth_, place.bottom - place.top, TRUE);
    }
}

void CSaveDlg::OnFolderChange() { PlaceFolderView(); }

LRESULT CSaveDlg::OnPlaceView(WPARAM, LPARAM) {
    PlaceFolderView();
    return 0;
}

void CSaveDlg::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    // The paint and print paths share one drawing routine, which takes the device context in
    // wParam as WM_PRINTCLIENT does.
    OnPrintClient(WPARAM(dc), 0);
    ::EndPaint(m_hWnd, &paint);
}

LRESULT CSaveDlg::OnPrintClient(WPARAM dc, LPARAM) {
    RECT r;
    ::GetClientRect(m_hWnd, &r);
    ::DrawEdge(HDC(dc), &r, EDGE_SUNKEN, BF_RECT);
    return 0;
}

void CSaveDlg::OnDestroy() {
    // The workspace's queued outputs stay for the Saving dialog; only the lines' items go.
    if (outputs_.m_hWnd)
        for (int i = 0; i < outputs_.GetCount(); ++i) outputs_.SetItemData(i, 0);
    // The item data was zeroed first because the child list still exists at this point and would
    // otherwise point to freed items.
    items_.clear();
    if (arrow_) ::DeleteObject(arrow_);
    arrow_ = nullptr;
    Default();
}

String CSaveDlg::Folder() const {
    // Trailing backslashes are removed because callers add their own: "C:\" becomes "C:", and
    // joining gives "C:\name" again.
    String folder = static_cast<const char*>(GetFolderPath());
    if (folder.empty()) folder = PathFolder(static_cast<const char*>(GetPathName()));
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

void CSaveDlg::OnSelectAllScenes() {
    if (scenes_.GetCount() > 0) scenes_.SendMessage(LB_SELITEMRANGEEX, 0, LPARAM(scenes_.GetCount() - 1));
    // A changed selection has to pass AddOutputsFor's export check again.
    scenesAccepted_ = false;
}

void CSaveDlg::OnSelectAllOutputs() {
    if (outputs_.GetCount() > 0) outputs_.SendMessage(LB_SELITEMRANGEEX, 0, LPARAM(outputs_.GetCount() - 1));
}

void CSaveDlg::OnScenesChanged() { scenesAccepted_ = false; }

void CSaveDlg::EnableOk() {
    ::EnableWindow(::GetDlgItem(::GetParent(m_hWnd), IDOK), outputs_.GetCount() > 0);
}

void CSaveDlg::RemoveLine(int line) {
    auto* item = reinterpret_cast<OutputListItem*>(outputs_.GetItemData(line));
    // The workspace finds the queued output by the item's three values, so this comes before the
    // item is freed. A line without item data is just deleted from the list.
    if (item && workspace_) workspace_->RemoveOutput(item->scene, item->exporter, item->name);
    outputs_.DeleteString(UINT(line));
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [item](const std::unique_ptr<OutputListItem>& p) { return p.get() == item; }),
                 items_.end());
}

void CSaveDlg::OnDelete() {
    const int count = outputs_.GetSelCount();
    // GetSelCount can return a negative error value, which must not become a huge vector size.
    std::vector<int> lines(size_t(std::max(count, 0)));
    if (count > 0) outputs_.GetSelItems(count, lines.data());
    std::sort(lines.begin(), lines.end());
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) RemoveLine(*it);
    EnableOk();
}

void CSaveDlg::OnAddOutputs() {
    if (!workspace_) return;
    const int count = scenes_.GetSelCount();
    if (count <= 0) return;
    std::vector<int> scenes(static_cast<size_t>(count));
    scenes_.GetSelItems(count, scenes.data());
    std::sort(scenes.begin(), scenes.end());
    // Uses the last accepted entry, not the combo box's selection. An index between the exporters
    // and the groups matches neither branch and adds nothing.
    const int entry = currentEntry;
    if (entry < exporterCount_) {
        ComPtr<kvIExporterPlugin> exporter(workspace_->CreateExporter(uint32_t(entry)));
        if (exporter) AddOutputsFor(exporter.Get(), nullptr, scenes);
    } else if (entry >= firstGroup_) {
        if (OutputTypeGroup* group = settings_.GetGroup(uint32_t(entry - firstGroup_))) {
            for (uint32_t i = 0; i < group->GetTypeCount(); ++i) {
                const OutputType* type = group->GetType(i);
                const int index = FindExporterByName(workspace_, type->GetExporterName());
                // A type whose exporter is not found is skipped; the group's other types are still
                // tried.
                if (index < 0) continue;
                ComPtr<kvIExporterPlugin> exporter(workspace_->CreateExporter(uint32_t(index)));
                if (exporter) AddOutputsFor(exporter.Get(), type, scenes);
            }
        }
    }
    EnableOk();
}

bool CSaveDlg::AddOutputsFor(kvIExporterPlugin* exporter, const OutputType* type,
                             const std::vector<int>& scenes) {
    std::vector<ComPtr<kvISceneType>> chosen;
    for (int index : scenes) chosen.emplace_back(workspace_->GetScene(uint32_t(index)));
    // One unsuitable scene refuses the whole request before any line is added. Once the scenes
    // pass, the flag spares the next request this check until the selection or the entry changes.
    if (!scenesAccepted_) {
        CWaitCursor wait;
        for (const auto& scene : chosen) {
            if (!scene || !workspace_->CanExportScene(exporter, scene.Get())) {
                AfxMessageBox("One or more selected scenes cannot be saved with the selected exporter.");
                return false;
            }
        }
        scenesAccepted_ = true;
    }
    String suffix;
    if (type) {
        GiveTypeSettings(*type, exporter);
        suffix = type->GetSuffix();
    } else {
        const kvResult answer = exporter->Configure(m_hWnd);
        // An answer of 1 is not negative, so a test for failure alone would go on to add outputs.
        if (answer < 0 || answer == 1) return false;
        suffix = settings_.GetSuffix(settings_.GetCurrentSuffix());
        if (suffix == kNoSuffix) suffix.clear();
    }
    String refused;
    {
        CWaitCursor wait;
        const String folder = Folder();
        for (const auto& scene : chosen) {
            // Names are made inside the loop that adds the lines, so OutputName already sees the
            // earlier scenes' names as taken.
            const String name = OutputName(scene.Get(), exporter, suffix, nullptr);
            if (name.empty()) continue;
            // A path the system cannot hold whole is refused here, not cut when written.
            const String path = folder + "\\" + name;
            // A path of exactly kMaxOutputPath characters is accepted. Longer ones are skipped
            // while the other scenes go on, and the first is reported after the loop.
            if (path.size() > kMaxOutputPath) {
                if (refused.empty()) refused = path;
                continue;
            }
            // The list keeps a raw pointer to this item. Holding it through unique_ptr keeps its
            // address fixed when the vector grows.
            items_.push_back(std::make_unique<OutputListItem>(OutputListItem{scene.Get(), exporter, name}));
            OutputListItem* item = items_.back().get();
            workspace_->AddOutput(item->scene, item->exporter, item->name);
            const int line = outputs_.AddString(name.c_str());
            outputs_.SetItemData(line, reinterpret_cast<DWORD_PTR>(item));
        }
    }
    outputs_.SetTopIndex(std::max(outputs_.GetCount() - 1, 0));
    if (!refused.empty()) AfxMessageBox(TooLongMessage(refused).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return true;
}

// Asks the exporter for a file name, cleans it and makes it differ from the names in the list. A
// null `except` compares against every line.
String CSaveDlg::OutputName(kvISceneType* scene, kvIExporterPlugin* exporter, const String& suffix,
                            const OutputListItem* except) const {
    SafeArrayString fileName = EmptySafeArrayString();
    String name;
    if (exporter->GetOutputFileName(0, SceneName(scene).ToSafeArrayString(), suffix.ToSafeArrayString(),
                                    &fileName) >= 0)
        name = String(fileName);
    fileName.Clear();
    name = CleanOutputName(name);
    // Returned before the name is made unique, so that the caller can recognise an empty name and
    // skip the scene.
    if (name.empty()) return name;
    std::vector<String> taken;
    for (int i = 0; i < outputs_.GetCount(); ++i) {
        if (except && reinterpret_cast<const OutputListItem*>(outputs_.GetItemData(i)) == except) continue;
        CString line;
        outputs_.GetText(i, line);
        taken.push_back(String(static_cast<const char*>(line)));
    }
    return UniqueOutputName(name, taken);
}

void CSaveDlg::OnSuffixChosen() {
    const int index = suffixes_.GetCurSel();
    // The index is valid for the settings too because FillSuffixes adds the entries in their
    // order; a negative one means no selection.
    if (index >= 0) settings_.SetCurrentSuffix(uint32_t(index));
}

// Accepts real exporters and groups; for the blank, the heading or the no-groups placeholder the
// combo box goes back to the last accepted entry. With 5 exporters, choosing 5 or 6 snaps back.
void CSaveDlg::AcceptEntry(int index) {
    const bool exporter = index >= 0 && index < exporterCount_;
    const bool group = index >= firstGroup_ && settings_.GetGroupCount() > 0;
    if ((exporter || group) && index < types_.GetCount()) {
        // The export check was made for the previous entry, so it does not count for the new one.
        if (index != currentEntry) scenesAccepted_ = false;
        currentEntry = index;
    }
    types_.SetCurSel(currentEntry);
}

void CSaveDlg::OnTypeChosen() { AcceptEntry(types_.GetCurSel()); }

// Rebuilds the part of the list from firstGroup_ on; the exporters, the blank and the heading keep
// their places, so their indexes stay valid.
void CSaveDlg::FillGroups() {
    while (types_.GetCount() > firstGroup_) types_.DeleteString(UINT(firstGroup_));
    const uint32_t groups = settings_.GetGroupCount();
    if (groups == 0) types_.AddString(kNoGroups);
    for (uint32_t i = 0; i < groups; ++i) types_.AddString(settings_.GetGroup(i)->GetName().c_str());
}

void CSaveDlg::FillSuffixes() {
    suffixes_.ResetContent();
    for (uint32_t i = 0; i < settings_.GetSuffixCount(); ++i)
        suffixes_.AddString(settings_.GetSuffix(i).c_str());
    suffixes_.SetCurSel(int(settings_.GetCurrentSuffix()));
}

void CSaveDlg::OnEditGroups() {
    if (EditGroups(workspace_, settings_, this) != IDOK) return;
    FillGroups();
    // The last line is the last group, which becomes the accepted entry. With no groups it is the
    // placeholder, which AcceptEntry does not take.
    AcceptEntry(types_.GetCount() - 1);
}

void CSaveDlg::OnEditSuffixes() {
    CEditSuffixesDlg dialog(this);
    // Starts at 1: entry 0 is not offered for editing.
    for (uint32_t i = 1; i < settings_.GetSuffixCount(); ++i) dialog.AddString(settings_.GetSuffix(i));
    if (dialog.DoModal() != IDOK) return;
    StoreEditedSuffixes(dialog, settings_);
    // Indexes in the combo box stand for settings entries, so the list is rebuilt after the edit.
    FillSuffixes();
}

void CSaveDlg::OnEndEdit(NMHDR* header, LRESULT* result) {
    const auto* notify = reinterpret_cast<const EditListNotify*>(header);
    *result = 0;
    const int line = outputs_.EditedLine();
    auto* item = line >= 0 ? reinterpret_cast<OutputListItem*>(outputs_.GetItemData(line)) : nullptr;
    if (!item || !workspace_) return;
    // A typed name is cleaned and made unique as a new one is: two lines never write one file,
    // and no name leaves the folder or names a stream of another file.
    String name = CleanOutputName(notify->text);
    // A name with nothing left after cleaning is ignored and the output keeps its old one.
    if (name.empty()) return;
    std::vector<String> taken;
    for (int i = 0; i < outputs_.GetCount(); ++i) {
        // The edited line is left out, or a name kept unchanged would clash with itself.
        if (i == line) continue;
        CString other;
        outputs_.GetText(i, other);
        taken.push_back(String(static_cast<const char*>(other)));
    }
    name = UniqueOutputName(name, taken);
    const String path = Folder() + "\\" + name;
    if (path.size() > kMaxOutputPath) {
        AfxMessageBox(TooLongMessage(path).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The item's exporter pointer owns no reference. Removing the output may release the last one,
    // so this holds the exporter until AddOutput has queued it again.
    ComPtr<kvIExporterPlugin> hold = ComPtr<kvIExporterPlugin>::Share(item->exporter);
    workspace_->RemoveOutput(item->scene, item->exporter, item->name);
    // Changed between the two calls: RemoveOutput needs the old name to find the output, AddOutput
    // the new one.
    item->name = name;
    workspace_->AddOutput(item->scene, item->exporter, item->name);
    // The line shows the name as it will be written, which may differ from what was typed.
    outputs_.ReplaceLine(line, name.c_str());
}

BOOL CSaveDlg::OnFileNameOK() {
    // TRUE keeps the dialog open, FALSE lets it close.
    if (outputs_.GetCount() == 0) return TRUE;
    const String folder = PathFolder(static_cast<const char*>(GetPathName()));
    for (int i = 0; i < outputs_.GetCount(); ++i) {
        CString line;
        outputs_.GetText(i, line);
        const String path = folder + "\\" + static_cast<const char*>(line);
        // The folder may have changed since the line was added.
        if (path.size() > kMaxOutputPath) {
            AfxMessageBox(TooLongMessage(path).c_str(), MB_OK | MB_ICONEXCLAMATION);
            return TRUE;
        }
    }
    // A second pass, so that no overwrite question is asked before every path is known to fit.
    for (int i = 0; i < outputs_.GetCount(); ++i) {
        CString line;
        outputs_.GetText(i, line);
        const String path = folder + "\\" + static_cast<const char*>(line);
        if (!FileExists(path)) continue;
        CYesAllDlg question("The following file already exists:\n" + ShownPath(path) +
                                "\nAre you sure you want to overwrite this file?",
                            this);
        const INT_PTR answer = question.DoModal();
        // Yes to all accepts the remaining files unasked. Plain Yes moves on to the next file, and
        // any other answer returns to the dialog with the lines unchanged.
        if (answer == CYesAllDlg::kYesAll) return FALSE;
        if (answer != CYesAllDlg::kYes) return TRUE;
    }
    return FALSE;
}

}  // namespace kuvo
