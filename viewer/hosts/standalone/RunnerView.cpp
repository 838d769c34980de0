/*
 * Connects the engine to the document and view: the document asks for loads, and the engine
 * reports back through notices that the view answers. For an item shown alone, OnPreOpenMedia
 * hides the hot spot targets, OnPostOpenMedia moves the file trail and usually the title, and
 * OnInitView prunes hot spots and restores the targets. OnOpenDocument takes a copy of the trail
 * before loading, so that a failed load can be rolled back although these notices have already
 * changed it. The menu commands mostly read a state from the engine and set its opposite, and
 * their update handlers ask the engine again instead of keeping copies.
 */
#include "RunnerView.h"

#include <cstdio>
#include <cstring>

#include "MainFrame.h"
#include "ViewerDialogs.h"
#include "ViewerIds.h"
#include "mfc/App.h"

namespace kuvo::standalone {

// A bare file name, so the private profile calls look for it in the Windows directory. OnCreate
// reads the speed there and OnNavSpeedChange writes it.
const char* const kSpeedFile = "kvoviewer.exe";
const char* const kSpeedSection = "KUVO Standalone Viewer";
const char* const kSpeedKey = "Navigation Speed";

namespace {

// Media types and flags of the engine's items.
constexpr int kPanorama = 1;
constexpr int kPicture = 2;
constexpr int kScript = 7;
constexpr int kProgram = 9;
constexpr int kExit = 20;
constexpr int kPlacedFlags = 0x800 | 0x1000;  // a picture placed in the view, not shown alone
constexpr int kTargetsShownFlag = 0x400;
constexpr int kTargetsHiddenFlag = 0x40000;
constexpr int kKeepTitleFlags = 0x4 | 0x8;
// Script states.
constexpr int kScriptPlaying = 2;
constexpr int kScriptPaused = 8;

// A panorama always counts; a picture counts only with neither placing flag set, so 0x800 alone is
// enough to rule it out.
bool ShownAlone(const kvoMediaInfo& m) {
    return m.type == kPanorama || (m.type == kPicture && !(m.flags & kPlacedFlags));
}

// Stops at the end of the array, so a name that fills it without a terminating zero is still read
// within bounds.
std::string Name(const kvoMediaInfo& m) { return std::string(m.name, strnlen(m.name, sizeof m.name)); }

bool IsFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// --- The document ------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CRunnerDoc, CDocument)

CRunnerView* CRunnerDoc::GetViewerView() const {
    return m_viewList.empty() ? nullptr : dynamic_cast<CRunnerView*>(m_viewList.front());
}

BOOL CRunnerDoc::OnOpenDocument(const char* path) {
    CRunnerView* view = GetViewerView();
    if (!view) return FALSE;
    // The engine's notices during the load move the trail and the title on to the file it tries;
    // a load that fails goes back to what was shown before it.
    const FileTrail before = view->files;
    // The direction is read before the load because a load may drop the content it belongs to.
    kvoPTRZ direction{};
    const bool hadDirection = kvoGetPTRZ(view->engine, &direction) == KVO_OK;
    const int r = kvoLoad(view->engine, path, 0);
    if (r == KVO_OK) {
        view->SetLoadedFile(path);
        return TRUE;
    }
    // A file refused past its header leaves the engine without content: the panorama shown
    // before comes back as the user left it.
    int loaded = 0;
    // Reloads only when the engine reports that nothing is loaded: after a missing file, for
    // example, the old panorama may still be there and is left alone. The direction is set only if
    // the reload worked and the direction had been read.
    if (!before.Current().empty() && kvoIsKUVOLoaded(view->engine, &loaded) == KVO_OK && !loaded &&
        kvoLoad(view->engine, before.Current().c_str(), 0) == KVO_OK && hadDirection)
        kvoSetPTRZ(view->engine, direction.pan, direction.tilt, direction.rotate, direction.zoom);
    // Comes after the reload, whose own notices change the trail and title once more.
    view->RevertAfterFailedLoad(before, path);
    // KVO_OPENED_ONE is rolled back like the other results, but without a message box.
    if (r != KVO_OPENED_ONE)
        MessageBoxA(nullptr, LoadFailureMessage(r, path).c_str(), nullptr,
                    MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    return FALSE;
}

// --- The view ----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CRunnerView, CView)

BEGIN_MESSAGE_MAP(CRunnerView, CView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_MOUSEACTIVATE()
ON_MESSAGE(VN_CONTEXTMENU, OnContextMenuNotice)
ON_MESSAGE(VN_PREOPENMEDIA, OnPreOpenMedia)
ON_MESSAGE(VN_MEDIANOTFOUND, OnMediaNotFound)
ON_MESSAGE(VN_POSTOPENMEDIA, OnPostOpenMedia)
ON_MESSAGE(VN_INITVIEW, OnInitView)
ON_MESSAGE(VN_MEDIAFAILED, OnMediaFailed)
ON_MESSAGE(VN_NAVSPEEDCHANGE, OnNavSpeedChange)
ON_COMMAND(ID_KUVO_INFO, OnKuvoInfo)
ON_UPDATE_COMMAND_UI(ID_KUVO_INFO, OnUpdateKuvoInfo)
ON_COMMAND(ID_SHOW_TARGETS, OnShowTargets)
ON_UPDATE_COMMAND_UI(ID_SHOW_TARGETS, OnUpdateShowTargets)
ON_COMMAND(ID_DISABLE_HOTSPOTS, OnDisableHotSpots)
ON_UPDATE_COMMAND_UI(ID_DISABLE_HOTSPOTS, OnUpdateDisableHotSpots)
ON_COMMAND(ID_RESUME_SCRIPT, OnResumeScript)
ON_UPDATE_COMMAND_UI(ID_RESUME_SCRIPT, OnUpdateResumeScript)
ON_COMMAND(ID_REWIND_SCRIPT, OnRewindScript)
ON_UPDATE_COMMAND_UI(ID_REWIND_SCRIPT, OnUpdateRewindScript)
ON_COMMAND(ID_BACKGROUND_MUSIC, OnBackgroundMusic)
ON_UPDATE_COMMAND_UI(ID_BACKGROUND_MUSIC, OnUpdateBackgroundMusic)
ON_COMMAND(ID_PRINT_3X4, OnPrint3x4)
ON_UPDATE_COMMAND_UI(ID_PRINT_3X4, OnUpdatePrint)
ON_COMMAND(ID_PRINT_FULLSIZE, OnPrintFullSize)
ON_UPDATE_COMMAND_UI(ID_PRINT_FULLSIZE, OnUpdatePrint)
ON_COMMAND(ID_FULL_SCREEN, OnFullScreen)
ON_COMMAND(ID_CONTEXT_OPEN, OnContextOpen)
ON_COMMAND(ID_CONTEXT_EXIT, OnContextExit)
END_MESSAGE_MAP()

CRunnerView::CRunnerView() = default;
CRunnerView::~CRunnerView() = default;

BOOL CRunnerView::PreCreateWindow(CREATESTRUCTA& cs) {
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                       static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    if (!CView::PreCreateWindow(cs)) return FALSE;
    // 640 x 480, centred on the desktop in full screen, else in the frame's client area (the
    // frame's layout sizes it from there).
    RECT r = CMainFrame::FullScreenViewRect();
    // Null when the parent handle has no permanent window object or belongs to another class; the
    // view is then placed as in a windowed frame.
    auto* frame = dynamic_cast<CMainFrame*>(CWnd::FromHandlePermanent(cs.hwndParent));
    if (!frame || !frame->fullScreen) {
        RECT client{};
        if (cs.hwndParent) ::GetClientRect(cs.hwndParent, &client);
        // In a client area of 1000 x 700 the origin is (180, 110) and the view ends at (820, 590).
        const POINT o = CentredOrigin(640, 480, {client.right, client.bottom});
        r = {o.x, o.y, o.x + 640, o.y + 480};
    }
    cs.x = r.left;
    cs.y = r.top;
    cs.cx = 640;
    cs.cy = 480;
    return TRUE;
}

int CRunnerView::OnCreate(LPCREATESTRUCT cs) {
    if (CView::OnCreate(cs) == -1) return -1;
    // Returning -1 makes the window creation fail. The handle is nulled so that OnDestroy does not
    // detach an engine that was never attached.
    if (kvoAttachKUVO(m_hWnd, 1, 1, 0, &engine) != KVO_OK) {
        engine = nullptr;
        return -1;
    }
    // These are the notices the message map has handlers for; a new one needs both an entry there
    // and its switch here.
    for (UINT n : {VN_CONTEXTMENU, VN_PREOPENMEDIA, VN_MEDIANOTFOUND, VN_POSTOPENMEDIA, VN_INITVIEW,
                   VN_MEDIAFAILED, VN_NAVSPEEDCHANGE})
        kvoSetNotification(engine, n, 1);
    navigationSpeed = int(GetPrivateProfileIntA(kSpeedSection, kSpeedKey, 50, kSpeedFile));
    kvoSetNavigationSpeed(engine, navigationSpeed);
    return 0;
}

void CRunnerView::OnDestroy() {
    // The engine lets go of the window as it is destroyed; detaching first is harmless.
    if (engine) kvoDetachKUVO(engine);
    engine = nullptr;
    CView::OnDestroy();
}

int CRunnerView::OnMouseActivate(CWnd* top, UINT hitTest, UINT message) {
    Invalidate(TRUE);
    kvoRealizePal(engine);
    return CView::OnMouseActivate(top, hitTest, message);
}

// Null counts as no file. The print commands are enabled by this name, so an empty one turns them
// off.
void CRunnerView::SetLoadedFile(const char* path) { files.SetLoaded(path ? path : ""); }

void CRunnerView::RevertAfterFailedLoad(const FileTrail& before, const char* failed) {
    // The notices may have named the failed file the current one (the post-open notice comes
    // after a failed attempt too) or not (a missing file): the panorama shown before the load is
    // the one to go back to either way, and a file that failed is no recent file.
    if (CWinApp* app = AfxGetApp())
        if (CRecentFileList* recent = app->GetRecentFileList()) {
            char full[MAX_PATH] = {};
            // The recent list holds full paths, so the failed name is expanded before it is
            // compared; if that fails, the name is used as given.
            if (!GetFullPathNameA(failed, MAX_PATH, full, nullptr)) lstrcpynA(full, failed, MAX_PATH);
            // Runs from the end because Remove shifts the later entries down. The file shown
            // before keeps its entry even when it is the one that has just failed to load again.
            for (int i = recent->GetCount() - 1; i >= 0; --i)
                if ((*recent)[i].CompareNoCase(full) == 0 &&
                    (*recent)[i].CompareNoCase(before.Current().c_str()) != 0)
                    recent->Remove(i);
        }
    files = before;
    // Nothing was shown before the load, so there is no path to go back to and the title is left
    // as it is.
    if (before.Current().empty()) return;
    if (CDocument* doc = GetDocument()) doc->SetPathName(before.Current().c_str(), TRUE);
    // The trail's loaded file becomes the current one, which may differ from it after a jump,
    // since the current one is what OnOpenDocument reloads.
    SetLoadedFile(before.Current().c_str());
}

LRESULT CRunnerView::OnContextMenuNotice(WPARAM, LPARAM lParam) {
    auto* record = reinterpret_cast<VN_CONTEXTMENUINFO*>(lParam);
    if (!record || !record->menu) return 0;
    int loaded = 0;
    // The engine's popup is extended in place. The separator is added only when content is loaded.
    if (kvoIsKUVOLoaded(engine, &loaded) == KVO_OK && loaded)
        ::AppendMenuA(record->menu, MF_SEPARATOR, 0, nullptr);
    auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame());
    const bool full = frame && frame->fullScreen;
    ::AppendMenuA(record->menu, MF_STRING | (full ? MF_CHECKED : 0), ID_FULL_SCREEN, "&Full Screen");
    // Full screen has no menu bar, so opening a file and leaving the viewer are offered here.
    if (full) {
        ::AppendMenuA(record->menu, MF_STRING, ID_CONTEXT_OPEN, "&Open File");
        ::AppendMenuA(record->menu, MF_STRING, ID_CONTEXT_EXIT, "E&xit");
    }
    return 0;
}

LRESULT CRunnerView::OnPreOpenMedia(WPARAM, LPARAM lParam) {
    auto* m = reinterpret_cast<kvoMediaInfo*>(lParam);
    // Forgets the item missed last time, so that OnPostOpenMedia compares only against a miss
    // reported since this notice.
    missingMedia = kvoMediaInfo{};
    if (!m) return 0;
    if (m->type == kProgram || m->type == kExit) {
        std::string question;
        if (m->type == kProgram) {
            question =
                "This panorama wants to start the program\n\n" + Name(*m) + "\n\nDo you want to run it?";
        } else {
            question = "This panorama wants to close the viewer.\n\nDo you want the viewer to close?";
        }
        // No is the default button, so a hasty Enter refuses. Only an explicit Yes returns the
        // permitting answer.
        const int answer = AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        return answer == IDYES ? VN_ANSWER_PERMITTED : 0;
    }
    if (ShownAlone(*m)) {
        int shown = 0;
        if (kvoGetTargetState(engine, &shown) != KVO_OK) shown = 0;
        // The targets are to show if they show now or the item asks for it, unless the item hides
        // them: flags 0x400 give 1 and 0x400 with 0x40000 give 0. OnInitView applies the value.
        savedTargetState =
            (shown || (m->flags & kTargetsShownFlag)) && !(m->flags & kTargetsHiddenFlag) ? 1 : 0;
        kvoSetTargetState(engine, 0);
        // Cleared in the engine's own record, so that the item's flag does not ask for the targets
        // while they are held back.
        m->flags &= ~kTargetsShownFlag;
    }
    return 0;
}

LRESULT CRunnerView::OnMediaNotFound(WPARAM, LPARAM lParam) {
    if (auto* m = reinterpret_cast<const kvoMediaInfo*>(lParam)) missingMedia = *m;
    return 0;
}

LRESULT CRunnerView::OnPostOpenMedia(WPARAM, LPARAM lParam) {
    auto* m = reinterpret_cast<const kvoMediaInfo*>(lParam);
    // A missing item gets this notice too. The whole record is compared byte for byte with the one
    // OnMediaNotFound kept, and a match leaves trail and title alone.
    if (!m || std::memcmp(m, &missingMedia, sizeof missingMedia) == 0) return 0;
    CDocument* doc = GetDocument();
    const std::string name = Name(*m);
    // A script changes the document's path and title but not the trail, so reloading and printing
    // stay with the panorama.
    if (m->type == kScript) {
        if (doc) doc->SetPathName(name.c_str(), TRUE);
    } else if (ShownAlone(*m)) {
        files.MovedTo(name);
        // Both bits are needed to keep the title: 0x4 alone still changes it, 0x4 with 0x8 does
        // not. The trail moves on either way.
        if ((m->flags & kKeepTitleFlags) != kKeepTitleFlags && doc) doc->SetPathName(name.c_str(), TRUE);
    }
    return 0;
}

LRESULT CRunnerView::OnInitView(WPARAM, LPARAM) {
    int count = 0;
    if (kvoGetHotSpotCount(engine, &count) != KVO_OK) count = 0;
    // The index advances only when a hot spot stays. After a removal the next one is expected at
    // the same index: with three, removing index 0 leaves two and looks at 0 again. A failed read
    // or removal steps on, so the loop ends.
    for (int i = 0; i < count;) {
        kvoHotSpotInfo info{};
        if (kvoGetHotSpotInfo(engine, i, &info) != KVO_OK) {
            ++i;
            continue;
        }
        info.target.name[sizeof info.target.name - 1] = '\0';
        const HotSpotFate fate = FateOf(info.target.type);
        // The disk is consulted only for the fate that depends on the target file.
        const bool remove = fate == HotSpotFate::kRemove || (fate == HotSpotFate::kKeepIfTargetExists &&
                                                             !IsFile(TargetFile(info.target.name)));
        if (remove && kvoRemoveHotSpot(engine, i) == KVO_OK) {
            --count;
        } else {
            ++i;
        }
    }
    // Comes after the pruning, so that removed hot spots do not show up. The saved value serves
    // once and is then reset to 0.
    kvoSetTargetState(engine, savedTargetState);
    savedTargetState = 0;
    return 0;
}

LRESULT CRunnerView::OnMediaFailed(WPARAM, LPARAM) {
    if (CDocument* doc = GetDocument()) doc->SetTitle("File");
    return 0;
}

LRESULT CRunnerView::OnNavSpeedChange(WPARAM, LPARAM speed) {
    navigationSpeed = int(speed);
    // Room for the longest 32-bit value, -2147483648, which takes 11 characters and the
    // terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(speed));
    WritePrivateProfileStringA(kSpeedSection, kSpeedKey, text, kSpeedFile);
    return 0;
}

void CRunnerView::OnKuvoInfo() {
    kvoContentInfo info{};
    if (kvoGetKUVOInfo(engine, &info) != KVO_OK) return;
    CContentInfoDlg dialog(info, this);
    dialog.DoModal();
}

void CRunnerView::OnUpdateKuvoInfo(CCmdUI* ui) {
    int loaded = 0;
    ui->Enable(kvoIsKUVOLoaded(engine, &loaded) == KVO_OK && loaded);
}

void CRunnerView::OnShowTargets() {
    // Starts at 0, so if the state cannot be read the command switches the targets on.
    int shown = 0;
    kvoGetTargetState(engine, &shown);
    kvoSetTargetState(engine, !shown);
    Invalidate(FALSE);
}

void CRunnerView::OnUpdateShowTargets(CCmdUI* ui) {
    int count = 0, shown = 0;
    ui->Enable(kvoGetHotSpotCount(engine, &count) == KVO_OK && count > 0);
    ui->SetCheck(kvoGetTargetState(engine, &shown) == KVO_OK && shown ? 1 : 0);
}

void CRunnerView::OnDisableHotSpots() {
    int enabled = 0;
    kvoGetHotSpotsEnable(engine, &enabled);
    kvoSetHotSpotsEnable(engine, !enabled);
    Invalidate(FALSE);
}

void CRunnerView::OnUpdateDisableHotSpots(CCmdUI* ui) {
    int count = 0, enabled = 0;
    ui->Enable(kvoGetHotSpotCount(engine, &count) == KVO_OK && count > 0);
    // The check means disabled, the opposite of the engine's flag; a state that cannot be read
    // also shows as checked.
    ui->SetCheck(kvoGetHotSpotsEnable(engine, &enabled) != KVO_OK || !enabled ? 1 : 0);
}

void CRunnerView::OnResumeScript() { kvoSetScriptState(engine, kScriptPlaying); }

void CRunnerView::OnUpdateResumeScript(CCmdUI* ui) {
    int state = 0;
    // Resuming is offered only from the paused state; rewinding needs no more than a readable
    // script state.
    ui->Enable(kvoGetScriptState(engine, &state) == KVO_OK && state == kScriptPaused);
}

void CRunnerView::OnRewindScript() { kvoRewindScript(engine); }

void CRunnerView::OnUpdateRewindScript(CCmdUI* ui) {
    int state = 0;
    ui->Enable(kvoGetScriptState(engine, &state) == KVO_OK);
}

void CRunnerView::OnBackgroundMusic() {
    int muted = 0;
    kvoGetMuteState(engine, &muted);
    kvoMuteBackGndSnd(engine, !muted);
    Invalidate(FALSE);
}

void CRunnerView::OnUpdateBackgroundMusic(CCmdUI* ui) {
    int muted = 0;
    const bool known = kvoGetMuteState(engine, &muted) == KVO_OK;
    ui->Enable(known);
    // The check means the music is audible, so it is the inverse of the mute state.
    ui->SetCheck(known && !muted ? 1 : 0);
}

// Tests the same name that both print commands test before they start a job.
void CRunnerView::OnUpdatePrint(CCmdUI* ui) { ui->Enable(!files.Loaded().empty()); }

void CRunnerView::OnFullScreen() {
    if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame())) frame->ToggleFullScreen();
}

void CRunnerView::OnContextOpen() {
    // Posted and not sent, so the command runs after this handler has returned.
    if (CFrameWnd* frame = GetParentFrame()) frame->PostMessage(WM_COMMAND, ID_FILE_OPEN);
}

void CRunnerView::OnContextExit() {
    if (CFrameWnd* frame = GetParentFrame()) frame->PostMessage(WM_COMMAND, ID_APP_EXIT);
}

}  // namespace kuvo::standalone
