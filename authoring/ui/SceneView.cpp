/*
 * Runs a form view that lists the workspace's scenes in a tree, with thumbnails of the current
 * scene's source images in the strip above it. A tree item's level tells its kind: scenes at the
 * root, their image sources below, a mixer's inner sources below those. Clicks and keys reach
 * SelectionChanged or a command, which changes the workspace's selection and current scene, then
 * the tree's marks, then the thumbnails. While busy_ or inSelection_ is set, the tree's own change
 * notifications are ignored, so code that moves the caret sets one of them first. OnInitialUpdate
 * has to run before the tree can be used, and BeginAddScenes must be paired with EndAddScenes.
 */
#include "ui/SceneView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "basic/graphic/FormatConverter.h"
#include "basic/graphic/NativePixmap.h"
#include "core/Workspace.h"
#include "data/ProgramHelpers.h"
#include "mfc/App.h"
#include "ui/AuthoringApp.h"
#include "ui/CategoryDialogs.h"
#include "ui/ImagePixmap.h"
#include "ui/PixmapDrawing.h"
#include "ui/SmallDialogs.h"

namespace kuvo {

namespace {

// The two kinds of current item handed to SetCurrentScene: kProj goes with a whole scene and index
// 0, kSimg with one source image and its position in the scene.
constexpr uint32_t kProj = FourCC("proj");
constexpr uint32_t kSimg = FourCC("simg");

// GetKeyState gives the key's state as of the message being handled, not at this instant, so a
// modifier released just after a click still counts for that click.
bool KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

// A null scene or a failed GetName gives an empty string. The text is built before the record is
// cleared, because the record's arrays are what it is built from.
String SceneName(kvISceneType* scene) {
    SafeArrayString name = {};
    if (!scene || scene->GetName(&name) < 0) return String();
    String text(name);
    name.Clear();
    return text;
}

// The pixmap of a bitmap resource converted to 32-bit 'BGRA'; null when it is missing.
std::unique_ptr<BufferPixmap> BitmapPixmap(UINT id) {
    HBITMAP bitmap = LoadBitmapResource(id);
    if (!bitmap) return nullptr;
    NativePixmap native;
    native.Attach(bitmap);
    // Without readable pixel bits there is nothing to convert, so the caller gets the same null as
    // for a missing resource.
    if (!native.GetBits()) return nullptr;
    std::unique_ptr<BufferPixmap> pixmap(
        new BufferPixmap(native.GetWidth(), native.GetHeight(), kFormatBGRA));
    ConvertPixels(native, *pixmap);
    return pixmap;
}

// Fills the 16 x 16 cell of the image list from an image of any size (nearest pixel).
HBITMAP IconBitmap(kvIImage* icon) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 16;
    // The negative height makes the bitmap top-down, so row y starts at out[y * 16] in the copy
    // loop below.
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return nullptr;
    uint32_t* out = static_cast<uint32_t*>(bits);
    // All 256 pixels (16 x 16) get the window colour first; this is what remains when there is no
    // icon image.
    std::fill(out, out + 256, ::GetSysColor(COLOR_WINDOW));
    ImagePixmap source(icon);
    if (!source.IsEmpty()) {
        std::unique_ptr<BufferPixmap> converted;
        // The loop reads through this pointer, either the source itself or its converted copy. The
        // copy is declared outside the inner block so that it outlives the loop.
        const Pixmap* from = &source;
        if (source.GetFormat() != kFormatBGRA) {
            converted.reset(
                new BufferPixmap(source.GetWidth(), source.GetHeight(), kFormatBGRA, source.IsTopDown()));
            ConvertPixels(source, *converted);
            from = converted.get();
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Scales by integer division: for an image 48 pixels wide, cell column 5 reads
                // column 5 * 48 / 16 = 15, and column 15 reads 45, so the index stays inside the
                // image.
                const uint8_t* p =
                    from->GetPixelAddress(x * from->GetWidth() / 16, y * from->GetHeight() / 16);
                // The three colour bytes are packed with the first one lowest, which is their
                // order in memory for a 32-bit DIB; the top byte stays 0.
                out[y * 16 + x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            }
    }
    return bitmap;
}

}  // namespace

// Lets the framework create the view at run time through its default constructor. The members that
// depend on the window are set later, in OnInitialUpdate.
IMPLEMENT_DYNCREATE(CSceneView, CFormView)

BEGIN_MESSAGE_MAP(CSceneView, CFormView)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_KEYDOWN()
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_NOTIFY(TVN_SELCHANGEDA, CSceneView::kTreeId, OnTreeSelChanged)
ON_NOTIFY(NM_CLICK, CSceneView::kTreeId, OnTreeClick)
ON_NOTIFY(NM_RCLICK, CSceneView::kTreeId, OnTreeRightClick)
ON_NOTIFY(TVN_KEYDOWN, CSceneView::kTreeId, OnTreeKeyDown)
ON_NOTIFY(TVN_BEGINLABELEDITA, CSceneView::kTreeId, OnTreeBeginEdit)
ON_NOTIFY(TVN_ENDLABELEDITA, CSceneView::kTreeId, OnTreeEndEdit)
ON_COMMAND(32780, OnSelectAll)
ON_UPDATE_COMMAND_UI(32780, OnUpdateSelectAll)
ON_COMMAND(32781, OnUnselectAll)
ON_UPDATE_COMMAND_UI(32781, OnUpdateUnselectAll)
ON_COMMAND(32782, OnDeleteSelected)
ON_UPDATE_COMMAND_UI(32782, OnUpdateDeleteSelected)
END_MESSAGE_MAP()

CSceneView::CSceneView() : CFormView(kTemplate) {}

CSceneView::~CSceneView() {
    // The tree does not destroy an image list it was given, so the view does. OnDestroy has
    // detached it from the tree by then.
    if (images_) ImageList_Destroy(images_);
}

// Stands in front of the tree's own window procedure and finds its view through a window property.
// Button presses are noted before the tree sees them, so the notifications that follow can use the
// position of the press. Without the property, messages go to DefWindowProc.
LRESULT CALLBACK CSceneView::TreeProc(HWND tree, UINT message, WPARAM wParam, LPARAM lParam) {
    CSceneView* view = static_cast<CSceneView*>(::GetPropA(tree, "kuvo.scenetree"));
    WNDPROC previous = view ? view->treeProc_ : nullptr;
    if (view && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN)) {
        // The casts to short keep the sign, since coordinates can be negative. The position is in
        // the tree's client coordinates, as the hit test expects.
        view->press_ = {short(LOWORD(lParam)), short(HIWORD(lParam))};
        // Starts each press afresh; OnTreeSelChanged sets the flag if this press moves the caret,
        // and OnTreeClick reads it afterwards.
        view->changedByPress_ = false;
    }
    if (view && message == WM_SETFOCUS && !::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) {
        // The tree control makes its first item the caret when it takes the focus with none; here
        // that would select a scene nobody clicked (after Ctrl+click took the last one away, the
        // window made active again selected the first scene). The focus comes without a caret.
        const bool wasBusy = view->busy_;
        // Makes SelectionChanged ignore the caret that the control may set while it handles the
        // focus message.
        view->busy_ = true;
        const LRESULT result = previous ? ::CallWindowProcA(previous, tree, message, wParam, lParam)
                                        : ::DefWindowProcA(tree, message, wParam, lParam);
        // If the control chose a caret after all, it is taken away again, and then the item's
        // selected state is cleared as well: a state mask with a zero state switches that bit off.
        if (HTREEITEM chosen = HTREEITEM(::SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0))) {
            ::SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, 0);
            TVITEMA data = {};
            data.mask = TVIF_STATE | TVIF_HANDLE;
            data.hItem = chosen;
            data.stateMask = TVIS_SELECTED;
            ::SendMessageA(tree, TVM_SETITEMA, 0, LPARAM(&data));
        }
        // The earlier value is put back rather than false, because the focus may arrive while
        // another method holds busy_ set.
        view->busy_ = wasBusy;
        return result;
    }
    // WM_NCDESTROY is the last message a window gets. The previous procedure was read above, so
    // this message still reaches it after the property is gone.
    if (message == WM_NCDESTROY) ::RemovePropA(tree, "kuvo.scenetree");
    return previous ? ::CallWindowProcA(previous, tree, message, wParam, lParam)
                    : ::DefWindowProcA(tree, message, wParam, lParam);
}

// Hit-tests the place of the last button press instead of the present cursor position, which may
// have moved by the time a notification arrives. Returns null where there is no item; flags may be
// null if the caller does not need them.
HTREEITEM CSceneView::ItemAtPress(UINT* flags) const {
    TVHITTESTINFO hit = {};
    hit.pt = press_;
    HTREEITEM item = HTREEITEM(::SendMessageA(tree_, TVM_HITTEST, 0, LPARAM(&hit)));
    if (flags) *flags = hit.flags;
    return item;
}

void CSceneView::OnDestroy() {
    // The tree lets go of the image list while its window still exists; the list itself lives
    // until the destructor.
    if (tree_) ::SendMessageA(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    Default();
}

void CSceneView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    if (CAuthoringApp* app = CAuthoringApp::Get()) workspace_ = app->GetWorkspace();
    tree_ = ::GetDlgItem(m_hWnd, kTreeId);
    scroll_ = ::GetDlgItem(m_hWnd, kScrollId);
    // The check on treeProc_ keeps a second call from subclassing the tree again, which would
    // store TreeProc as its own previous procedure and recurse without end. The property is set
    // first so that TreeProc can find the view from its first message.
    if (tree_ && !treeProc_) {
        ::SetPropA(tree_, "kuvo.scenetree", this);
        treeProc_ = WNDPROC(::SetWindowLongPtrA(tree_, GWLP_WNDPROC, LONG_PTR(&TreeProc)));
    }
    LayoutTree();
    LoadCategories();
    placeholder_ = BitmapPixmap(kPlaceholderBitmap);
    // Image 0 serves scenes whose type has no entry and the source items; file type i gets image i
    // + 1. The numbers hold only if each ImageList_Add appends exactly one image, so a blank
    // bitmap takes the place of a missing first one.
    if (!images_) {
        images_ = ImageList_Create(16, 16, ILC_COLOR24, 1, 8);
        if (HBITMAP first = LoadBitmapResource(kItemBitmap)) {
            // ImageList_Add copies the pixels, so the bitmap is deleted right after. It works out
            // the number of images from the bitmap's width, so a bitmap wider than 16 pixels would
            // shift the numbers that follow.
            ImageList_Add(images_, first, nullptr);
            ::DeleteObject(first);
        } else {
            HBITMAP blank = IconBitmap(nullptr);
            ImageList_Add(images_, blank, nullptr);
            ::DeleteObject(blank);
        }
        if (workspace_) {
            const uint32_t count = workspace_->GetFileTypeCount(0);
            for (uint32_t i = 0; i < count; ++i) {
                FileTypeInfo type = {};
                workspace_->GetFileTypeInfo(&type, 0, i);
                HBITMAP icon = IconBitmap(type.icon);
                ImageList_Add(images_, icon, nullptr);
                ::DeleteObject(icon);
                // The offset of 1 skips image 0: the first file type, i = 0, is drawn with image
                // 1.
                imageOfType_.emplace_back(type.type, int(i) + 1);
                // The type record's name is released here, once per type, since nothing else uses
                // it.
                type.name.Clear();
            }
        }
        ::SendMessageA(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images_));
    }
}

// --- Tree items --------------------------------------------------------------------------------

bool CSceneView::IsSceneItem(HTREEITEM item) const {
    // An item without a parent is a scene. A null item is answered with false, so callers may pass
    // the result of a hit test straight in.
    return item && !::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(item));
}

// Reads the scene pointer that AddScene stored in the item. Source items were inserted with a zero
// parameter, so they give null; use SceneItemOf first to get from a source to its scene. The item
// takes no reference, so the pointer is good only while the scene itself exists.
kvISceneType* CSceneView::SceneOf(HTREEITEM item) const {
    if (!item) return nullptr;
    TVITEMA data = {};
    data.mask = TVIF_PARAM | TVIF_HANDLE;
    data.hItem = item;
    if (!::SendMessageA(tree_, TVM_GETITEMA, 0, LPARAM(&data))) return nullptr;
    return reinterpret_cast<kvISceneType*>(data.lParam);
}

// Climbs parent by parent to the root item, which for a scene item is the item itself. Null in
// gives null out.
HTREEITEM CSceneView::SceneItemOf(HTREEITEM item) const {
    while (item) {
        HTREEITEM parent = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(item)));
        if (!parent) return item;
        item = parent;
    }
    return nullptr;
}

// Compares the stored pointers along the root items and returns null if the scene has no item.
HTREEITEM CSceneView::FindSceneItem(kvISceneType* scene) const {
    for (HTREEITEM item = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item;
         item = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(item))))
        if (SceneOf(item) == scene) return item;
    return nullptr;
}

// The tree control has just one selected item, so the drop-highlight state serves as the mark for
// several selected scenes. The reply is masked again so that other state bits cannot count as a
// highlight.
bool CSceneView::IsHighlighted(HTREEITEM item) const {
    return item &&
           (::SendMessageA(tree_, TVM_GETITEMSTATE, WPARAM(item), TVIS_DROPHILITED) & TVIS_DROPHILITED);
}

void CSceneView::SetHighlight(HTREEITEM item, bool on) {
    if (!item) return;
    TVITEMA data = {};
    data.mask = TVIF_STATE | TVIF_HANDLE;
    data.hItem = item;
    // Switching a highlight off also clears the selected state, or the former caret item would
    // still look chosen. Switching it on leaves the selected state as it is.
    data.stateMask = TVIS_DROPHILITED | (on ? 0 : TVIS_SELECTED);
    data.state = on ? TVIS_DROPHILITED : 0;
    ::SendMessageA(tree_, TVM_SETITEMA, 0, LPARAM(&data));
}

// Adds the scene at the end of the tree with its sources below it. It does not check for an item
// that already shows the scene, so adding one twice gives two items.
void CSceneView::AddScene(kvISceneType* scene) {
    if (!scene || !tree_) return;
    uint32_t type = 0;
    scene->GetSceneType(&type);
    int image = 0;
    for (const auto& entry : imageOfType_)
        if (entry.first == type) image = entry.second;
    const String name = SceneName(scene);
    TVINSERTSTRUCTA insert = {};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = const_cast<char*>(name.c_str());
    insert.item.iImage = insert.item.iSelectedImage = image;
    // Stored as a bare pointer; SceneOf reads it back.
    insert.item.lParam = reinterpret_cast<LPARAM>(scene);
    HTREEITEM sceneItem = HTREEITEM(::SendMessageA(tree_, TVM_INSERTITEMA, 0, LPARAM(&insert)));
    uint32_t count = 0;
    scene->GetSourceImageCount(&count);
    // A source that cannot be fetched still gets an item, with empty text. Otherwise the items
    // after it would move up, and SelectionChanged, which takes an item's position among its
    // siblings as the source index, would pick the wrong image.
    for (uint32_t n = 0; n < count; ++n) {
        ComPtr<kvIImageSource> source;
        scene->GetSourceImage(n, source.Put());
        // GetName writes into a caller's buffer without being told its size, so 1024 zeroed bytes
        // are set aside; if nothing is written, the text is empty.
        std::vector<char> text(1024, 0);
        if (source) source->GetName(text.data());
        TVINSERTSTRUCTA child = {};
        child.hParent = sceneItem;
        child.hInsertAfter = TVI_LAST;
        child.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        child.item.pszText = text.data();
        HTREEITEM sourceItem = HTREEITEM(::SendMessageA(tree_, TVM_INSERTITEMA, 0, LPARAM(&child)));
        ComPtr<kvIImageMixer> mixer;
        // A source that is also a mixer gets a third level, one item per inner source.
        if (source && source->QueryInterface(IID_kvIImageMixer, mixer.PutVoid()) >= 0 && mixer) {
            uint32_t sources = 0;
            mixer->GetSourceCount(&sources);
            for (uint32_t i = 0; i < sources; ++i) {
                ComPtr<kvIImageSource> inner;
                mixer->GetSource(i, inner.Put());
                std::vector<char> innerText(1024, 0);
                if (inner) inner->GetName(innerText.data());
                // Copies the mask, the insert position, image 0 and the zero scene parameter from
                // the source item; just the parent and the text differ.
                TVINSERTSTRUCTA grandchild = child;
                grandchild.hParent = sourceItem;
                grandchild.item.pszText = innerText.data();
                ::SendMessageA(tree_, TVM_INSERTITEMA, 0, LPARAM(&grandchild));
            }
        }
    }
    if (workspace_ && workspace_->IsSceneSelected(scene)) {
        SetHighlight(sceneItem, true);
        // RebuildTree calls this with busy_ already set, so the earlier value is restored; a plain
        // false would let later insertions trigger selection handling. If several added scenes are
        // selected, the last one ends up as the caret.
        const bool wasBusy = busy_;
        busy_ = true;
        ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(sceneItem));
        busy_ = wasBusy;
    }
}

// Empties the selection in three places that must agree: the workspace, the highlights and the
// caret. The current scene is left alone; callers that want it changed do so themselves.
void CSceneView::ClearSelection() {
    if (workspace_) workspace_->SelectScenes(nullptr, 0);
    for (HTREEITEM item = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item;
         item = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(item)))) {
        SetHighlight(item, false);
        // Two levels are enough, because choosing a mixer's inner source highlights the mixer
        // source above it and not the inner item.
        for (HTREEITEM child = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(item)));
             child; child = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(child))))
            SetHighlight(child, false);
    }
    const bool wasBusy = busy_;
    busy_ = true;
    ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, 0);
    busy_ = wasBusy;
}

// Selects the scenes between two root items, both ends included, whichever comes first. With
// scenes A to D, anchor D and item B, the scan enters the range at B, marks B and C, then marks D
// and stops. A null end means the first scene. Scenes outside the range keep their state, so the
// caller clears them if needed.
void CSceneView::SelectRange(HTREEITEM anchor, HTREEITEM item) {
    HTREEITEM first = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    if (!anchor) anchor = first;
    if (!item) item = first;
    bool inside = false;
    for (HTREEITEM scan = first; scan;
         scan = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(scan)))) {
        // Both arguments have to be root items: the scan looks at siblings on the root level, so a
        // source item would never match as an end.
        const bool end = scan == anchor || scan == item;
        if (end && !inside) {
            inside = true;
        } else if (end && inside) {
            SetHighlight(scan, true);
            if (workspace_) workspace_->SelectScenes(SceneOf(scan), 1);
            break;
        }
        if (inside) {
            SetHighlight(scan, true);
            if (workspace_) workspace_->SelectScenes(SceneOf(scan), 1);
            // With both ends the same, no second end will come, so the scan must stop here after
            // one scene or it would select everything below.
            if (anchor == item) break;
        }
    }
}

// Remembers where the tree ends now, so that EndAddScenes can tell the new scenes from the old
// ones. busy_ stays set until then, which turns off selection handling for the whole batch.
void CSceneView::BeginAddScenes() {
    ClearSelection();
    noted_ = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_LASTVISIBLE, 0));
    // The last expanded item may be a source below an open scene, so it is taken back to its scene
    // item.
    noted_ = SceneItemOf(noted_);
    busy_ = true;
}

void CSceneView::EndAddScenes() {
    busy_ = false;
    // The first new scene follows the noted one; if the tree was empty before, it is the root's
    // first item. If nothing was added, this is null and the selection stays empty.
    HTREEITEM first = noted_ ? HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(noted_)))
                             : HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    noted_ = nullptr;
    if (first) {
        HTREEITEM last = first;
        for (HTREEITEM scan = first; scan;
             scan = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(scan))))
            last = scan;
        // The whole batch becomes selected, with its last scene as caret and current scene. The
        // anchor goes to its first scene, from which a later Shift+click extends.
        SelectRange(first, last);
        busy_ = true;
        ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(last));
        busy_ = false;
        anchor_ = first;
        if (workspace_) {
            kvISceneType* scene = SceneOf(last);
            workspace_->SelectScenes(scene, 1);
            workspace_->SetCurrentScene(scene, kProj, 0);
        }
    }
    UpdateThumbnails();
}

void CSceneView::RebuildTree() {
    // Deleting items moves the caret about, and those notifications must not change the
    // workspace's selection.
    busy_ = true;
    ::SendMessageA(tree_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    // The handle died with its item. SelectRange reads a null anchor as the first scene.
    anchor_ = nullptr;
    if (workspace_) {
        const uint32_t count = workspace_->GetSceneCount();
        for (uint32_t i = 0; i < count; ++i) {
            ComPtr<kvISceneType> scene(workspace_->GetScene(i));
            AddScene(scene.Get());
        }
    }
    busy_ = false;
    UpdateThumbnails();
}

void CSceneView::SelectAll() {
    if (!workspace_) return;
    busy_ = true;
    // A null scene stands for all of them, as in ClearSelection, where the same call with 0
    // deselects.
    workspace_->SelectScenes(nullptr, 1);
    uint32_t kind = 0, index = 0;
    ComPtr<kvISceneType> current(workspace_->GetCurrentScene(&kind, &index));
    // The current scene is kept if there is one; otherwise the first scene becomes current, so
    // that there is something to show in the strip.
    if (!current && workspace_->GetSceneCount() > 0) {
        current.Reset(workspace_->GetScene(0));
        workspace_->SetCurrentScene(current.Get(), kProj, 0);
    }
    for (HTREEITEM item = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item;
         item = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(item))))
        SetHighlight(item, true);
    if (HTREEITEM item = FindSceneItem(current.Get()))
        ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
    busy_ = false;
    UpdateThumbnails();
}

// --- Selection ---------------------------------------------------------------------------------

void CSceneView::OnTreeSelChanged(NMHDR* header, LRESULT* result) {
    *result = 0;
    const NMTREEVIEWA* change = reinterpret_cast<const NMTREEVIEWA*>(header);
    // Notes that the press did change the caret, so that OnTreeClick does not apply the same
    // Ctrl+click a second time, which would undo it. Changes made by the view itself do not count.
    if (!busy_ && !inSelection_) changedByPress_ = true;
    SelectionChanged(change->itemOld.hItem, change->itemNew.hItem);
}

// Turns a caret move into a change of selection. It works out which item to show, applies Ctrl
// (toggle) or Shift (range), then brings highlights, caret and current scene into line.
// OnTreeClick also calls it with the same item twice, to toggle the caret item.
void CSceneView::SelectionChanged(HTREEITEM oldItem, HTREEITEM newItem) {
    if (busy_ || inSelection_ || !newItem || !workspace_) return;
    // The steps below move the caret themselves and so cause new notifications; this flag stops
    // them from coming back in here. It must be reset on every way out, so a new early return
    // below this line has to clear it.
    inSelection_ = true;
    CWaitCursor wait;
    if (CAuthoringApp* app = CAuthoringApp::Get()) app->DeactivatePaintTool();
    const bool ctrl = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
    HTREEITEM shown = newItem;
    // A mixer's own source shows the mixer source's image.
    if (!IsSceneItem(shown)) {
        HTREEITEM parent = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(shown)));
        if (parent && !IsSceneItem(parent)) shown = parent;
    }
    uint32_t kind = kProj, index = 0;
    if (!IsSceneItem(shown)) {
        kind = kSimg;
        HTREEITEM parent = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(shown)));
        // Counts the siblings before the shown item to get its source index: the third source of a
        // scene gets index 2.
        for (HTREEITEM scan = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(parent)));
             scan && scan != shown;
             scan = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(scan))))
            ++index;
    }
    HTREEITEM oldScene = SceneItemOf(oldItem), newScene = SceneItemOf(newItem);
    HTREEITEM target = newScene;
    kvISceneType* targetScene = SceneOf(newScene);
    // With Ctrl the other scenes stay selected and just the highlight of the source left behind
    // goes. Without it, the selection is emptied first, even for Shift, so the range replaces it.
    if (ctrl) {
        if (oldItem && !IsSceneItem(oldItem)) SetHighlight(oldItem, false);
    } else {
        ClearSelection();
    }
    // A Shift+click leaves anchor_ where it is, so a second one measures its range from the same
    // scene; any other click moves the anchor.
    if (shift) {
        SelectRange(anchor_, newScene);
        workspace_->SelectScenes(targetScene, 1);
    } else {
        anchor_ = newScene;
        // Ctrl on something already marked takes it away. This has to be asked before the
        // highlights are set below, or the clicked item would always look marked.
        const bool deselect = ctrl && (IsHighlighted(shown) ||
                                       (IsSceneItem(shown) && workspace_->IsSceneSelected(targetScene)));
        if (deselect) {
            workspace_->SelectScenes(targetScene, 0);
            SetHighlight(newScene, false);
            SetHighlight(shown, false);
            target = nullptr;
            shown = nullptr;
            targetScene = nullptr;
            kind = kProj;
            index = 0;
            // After a deselection another marked scene has to become current: the first one from
            // the top, with its highlighted source if it has one. With A, B and C selected,
            // Ctrl+click on B leaves A current. If none is left, everything stays null, and the
            // caret and the current scene are cleared below.
            for (HTREEITEM scan = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); scan;
                 scan = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(scan)))) {
                if (!IsHighlighted(scan)) continue;
                target = shown = scan;
                targetScene = SceneOf(scan);
                uint32_t n = 0;
                for (HTREEITEM child =
                         HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(scan)));
                     child;
                     child = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(child))), ++n)
                    if (IsHighlighted(child)) {
                        shown = child;
                        kind = kSimg;
                        index = n;
                        break;
                    }
                workspace_->SelectScenes(targetScene, 1);
                break;
            }
        } else {
            workspace_->SelectScenes(targetScene, 1);
        }
    }
    (void)oldScene;
    SetHighlight(target, true);
    SetHighlight(shown, true);
    // The control has already put its caret on the clicked item, which may be a mixer's inner
    // source or a scene just deselected, so the caret is moved to the item really shown.
    busy_ = true;
    ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(shown));
    busy_ = false;
    uint32_t oldKind = 0, oldIndex = 0;
    // The old state is read before it is replaced. UpdateThumbnails scrolls back to the first
    // image, so it runs only when scene, kind or index differ.
    ComPtr<kvISceneType> before(workspace_->GetCurrentScene(&oldKind, &oldIndex));
    workspace_->SetCurrentScene(targetScene, kind, index);
    if (before.Get() != targetScene || oldKind != kind || oldIndex != index) UpdateThumbnails();
    inSelection_ = false;
}

void CSceneView::OnTreeClick(NMHDR*, LRESULT* result) {
    *result = 0;
    UINT flags = 0;
    HTREEITEM item = ItemAtPress(&flags);
    // TVHT_ONITEM covers the icon, the label and the state icon. A click elsewhere, even in an
    // item's row, empties the selection.
    if (!item || !(flags & TVHT_ONITEM)) {
        OnUnselectAll();
        return;
    }
    // The tree tells nothing of a click on its caret item; Ctrl+click there still deselects.
    HTREEITEM caret = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (item == caret && !changedByPress_ && KeyDown(VK_CONTROL)) SelectionChanged(caret, caret);
    changedByPress_ = false;
}

void CSceneView::OnUnselectAll() {
    if (CAuthoringApp* app = CAuthoringApp::Get()) app->DeactivatePaintTool();
    ClearSelection();
    if (workspace_) workspace_->SetCurrentScene(nullptr, kProj, 0);
    // With no current scene UpdateThumbnails would return before its repaint, so the strip is
    // invalidated directly.
    InvalidateThumbnails();
}

void CSceneView::OnUpdateSelectAll(CCmdUI* ui) { ui->Enable(workspace_ && workspace_->GetSceneCount() > 0); }
void CSceneView::OnUpdateUnselectAll(CCmdUI* ui) {
    ui->Enable(workspace_ && workspace_->GetSelectedSceneCount() > 0);
}
void CSceneView::OnUpdateDeleteSelected(CCmdUI* ui) {
    ui->Enable(workspace_ && workspace_->GetSelectedSceneCount() > 0);
}

void CSceneView::OnDeleteSelected() { DeleteSelected(); }

// Works in two passes: first every selected scene is checked and the user asked, then the scenes
// are closed. A running task or a refusal therefore leaves all scenes as they were, even if
// earlier questions were answered with yes.
void CSceneView::DeleteSelected() {
    // While a label is being edited, the delete command belongs to the text and must not remove
    // the scene.
    if (editing_ || !workspace_) return;
    bool askMore = true;
    const uint32_t count = workspace_->GetSceneCount();
    for (uint32_t i = 0; i < count; ++i) {
        ComPtr<kvISceneType> scene(workspace_->GetScene(i));
        if (!scene || !workspace_->IsSceneSelected(scene.Get())) continue;
        if (workspace_->GetTaskCount(scene.Get()) > 0) {
            AfxMessageBox(
                "There are currently tasks running for one or more of the selected scenes.\nYou must cancel "
                "these "
                "tasks or wait for them to finish.");
            return;
        }
        if (askMore && workspace_->IsSceneModified(scene.Get())) {
            char text[1024];
            // snprintf cuts the message to the buffer, so a very long scene name shortens the
            // question instead of overrunning it.
            std::snprintf(text, sizeof text,
                          "The scene, %s, has been modified.\nAre you sure you want to delete this scene?",
                          SceneName(scene.Get()).c_str());
            CYesAllDlg ask(text, this);
            const INT_PTR answer = ask.DoModal();
            // Yes to all stops further questions, but the loop goes on, since the remaining scenes
            // may still have running tasks.
            if (answer == CYesAllDlg::kYesAll)
                askMore = false;
            else if (answer != CYesAllDlg::kYes)
                return;
        }
    }
    CWaitCursor wait;
    busy_ = true;
    if (CAuthoringApp* app = CAuthoringApp::Get()) app->DeactivatePaintTool();
    HTREEITEM caret = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
    HTREEITEM caretScene = SceneItemOf(caret);
    workspace_->CloseScenes(nullptr);
    // The items are found by their highlights, as the workspace has closed the scenes by now. They
    // are gathered first and deleted afterwards, because the walk could not go on from an item
    // that no longer exists.
    std::vector<HTREEITEM> doomed;
    for (HTREEITEM item = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item;
         item = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(item))))
        if (IsHighlighted(item)) doomed.push_back(item);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        // Handles that are about to die are dropped here, so that neither the code below nor a
        // later SelectRange uses them.
        if (*it == caretScene) caretScene = nullptr;
        if (*it == anchor_) anchor_ = nullptr;
        ::SendMessageA(tree_, TVM_DELETEITEM, 0, LPARAM(*it));
    }
    kvISceneType* next = nullptr;
    // If the caret's scene is still there it becomes selected and current; otherwise no scene is
    // current.
    if (caretScene) {
        SetHighlight(caretScene, true);
        next = SceneOf(caretScene);
        workspace_->SelectScenes(next, 1);
        ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(caretScene));
    }
    workspace_->SetCurrentScene(next, kProj, 0);
    busy_ = false;
    UpdateThumbnails();
}

// --- Keys and labels ---------------------------------------------------------------------------

void CSceneView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Handles Ctrl+A when the view itself has the focus; with the focus in the tree the key
    // arrives through OnTreeKeyDown.
    if ((key == 'A' || key == 'a') && KeyDown(VK_CONTROL)) SelectAll();
    Default();
}

void CSceneView::OnTreeKeyDown(NMHDR* header, LRESULT* result) {
    *result = 0;
    const NMTVKEYDOWN* key = reinterpret_cast<const NMTVKEYDOWN*>(header);
    if (key->wVKey == VK_DELETE) {
        DeleteSelected();
    } else if ((key->wVKey == 'A' || key->wVKey == 'a') && KeyDown(VK_CONTROL)) {
        SelectAll();
    } else if (key->wVKey == VK_F2) {
        EditCaretLabel();
    }
}

void CSceneView::EditCaretLabel() {
    HTREEITEM caret = HTREEITEM(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
    // This only asks for the edit; OnTreeBeginEdit may still refuse it, for example on a source
    // item.
    if (caret) ::SendMessageA(tree_, TVM_EDITLABELA, 0, LPARAM(caret));
}

// A result of TRUE refuses the edit. With Ctrl or Shift held, the click was meant for selecting;
// sources have no name to change here, and with several scenes selected it would not be clear
// which one is meant.
void CSceneView::OnTreeBeginEdit(NMHDR* header, LRESULT* result) {
    const NMTVDISPINFOA* info = reinterpret_cast<const NMTVDISPINFOA*>(header);
    HTREEITEM item = info->item.hItem;
    const bool refused = KeyDown(VK_CONTROL) || KeyDown(VK_SHIFT) || !IsSceneItem(item) ||
                         (workspace_ && workspace_->GetSelectedSceneCount() > 1);
    if (refused) {
        *result = TRUE;
        return;
    }
    *result = FALSE;
    // The edit control exists already when this notification comes, so it can be subclassed here.
    // As with the tree, the property is set before the procedure is replaced.
    edit_ = HWND(::SendMessageA(tree_, TVM_GETEDITCONTROL, 0, 0));
    if (edit_) {
        ::SetPropA(edit_, "kuvo.sceneview", this);
        editProc_ = WNDPROC(::SetWindowLongPtrA(edit_, GWLP_WNDPROC, LONG_PTR(&LabelEditProc)));
        ::SetFocus(edit_);
    }
    // Holds off DeleteSelected until OnTreeEndEdit.
    editing_ = true;
}

LRESULT CALLBACK CSceneView::LabelEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    CSceneView* view = static_cast<CSceneView*>(::GetPropA(edit, "kuvo.sceneview"));
    WNDPROC previous = view ? view->editProc_ : nullptr;
    // Claims all keys for the edit control; otherwise the form's dialog handling would take Enter
    // and Escape before they got here.
    if (view && message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    if (view && (message == WM_KEYDOWN || message == WM_KEYUP) && wParam == VK_RETURN) {
        // Enter ends the edit: the focus goes back to the tree, which takes the text.
        ::SetFocus(view->tree_);
        return 0;
    }
    if (message == WM_NCDESTROY) ::RemovePropA(edit, "kuvo.sceneview");
    return previous ? ::CallWindowProcA(previous, edit, message, wParam, lParam)
                    : ::DefWindowProcA(edit, message, wParam, lParam);
}

void CSceneView::OnTreeEndEdit(NMHDR* header, LRESULT* result) {
    const NMTVDISPINFOA* info = reinterpret_cast<const NMTVDISPINFOA*>(header);
    // The control's own procedure is put back before editProc_ is forgotten; LabelEditProc would
    // otherwise have no previous procedure to pass messages to.
    if (edit_ && editProc_) {
        ::SetWindowLongPtrA(edit_, GWLP_WNDPROC, LONG_PTR(editProc_));
        ::RemovePropA(edit_, "kuvo.sceneview");
    }
    edit_ = nullptr;
    editProc_ = nullptr;
    editing_ = false;
    *result = FALSE;
    // The text is null when the edit was cancelled, and then the old label stays.
    if (info->item.pszText && IsSceneItem(info->item.hItem)) {
        RenameScene(info->item.hItem, info->item.pszText);
        *result = TRUE;
    }
}

// Gives the scene a new name and sets the item's label to match. Both the label edit and the
// category menu end here; the menu has no edit that would change the label by itself.
void CSceneView::RenameScene(HTREEITEM item, const String& name) {
    kvISceneType* scene = SceneOf(item);
    if (!scene) return;
    // The scene takes the record and destroys its arrays; only the 8-bit part is given.
    SafeArrayString text = EmptySafeArrayString();
    text.length = int32_t(name.size());
    text.AllocateAnsi();
    // Copies exactly length bytes; the length is carried in the record, so no terminator is added.
    // If the allocation gave null, the copy is skipped.
    if (text.ansiText) std::memcpy(text.ansiText, name.c_str(), name.size());
    scene->SetName(text);
    TVITEMA data = {};
    data.mask = TVIF_TEXT | TVIF_HANDLE;
    data.hItem = item;
    data.pszText = const_cast<char*>(name.c_str());
    ::SendMessageA(tree_, TVM_SETITEMA, 0, LPARAM(&data));
}

// --- Categories --------------------------------------------------------------------------------

void CSceneView::LoadCategories() {
    categories_.clear();
    CAuthoringApp* app = CAuthoringApp::Get();
    SceneNameCategoryFolder folder(String(app ? app->ProgramFolder() : GetProgramDirectory()) +
                                   "\\Categories");
    for (auto& category : folder.LoadAll()) {
        // Popup ids have room for this many categories and names.
        if (categories_.size() >= kMaxCategories) break;
        // A category with too many names is left out whole, not shortened: saving a shortened one
        // later would lose the names cut off.
        if (category->GetSceneNameCount() > kMaxNames) continue;
        // A file renamed by hand may hold a name whose own file is another category's: saving
        // one would overwrite the other, so the first found is kept.
        if (!SceneNameCategoryFolder::CanAdd(category->GetName(), categories_)) continue;
        categories_.push_back(std::move(category));
    }
}

bool CSceneView::SaveCategory(const SceneNameCategory& category) {
    CAuthoringApp* app = CAuthoringApp::Get();
    SceneNameCategoryFolder folder(String(app ? app->ProgramFolder() : GetProgramDirectory()) +
                                   "\\Categories");
    return folder.Save(category);
}

// Builds the popup whose ids OnCategoryCommand takes apart again: the high byte is the category's
// position plus 1, the low byte the name's position. The fourth name of the second category gets
// 0x200 | 3 = 0x203. The low bytes 0xFF and 0xFE are kept for adding and removing names. The
// caller destroys the menu, which takes the submenus with it.
HMENU CSceneView::BuildCategoryMenu() const {
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuA(menu, MF_STRING, kAddCategory, "Add Scene Name Category...");
    ::AppendMenuA(menu, MF_STRING, kRemoveCategory, "Remove Scene Name Category...");
    ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    for (size_t c = 0; c < categories_.size(); ++c) {
        const SceneNameCategory& category = *categories_[c];
        const UINT k = UINT(c + 1) << 8;
        HMENU sub = ::CreatePopupMenu();
        if (category.IsEditable()) {
            ::AppendMenuA(sub, MF_STRING, k | 0xFF, "Add Scene Name...");
            ::AppendMenuA(sub, MF_STRING, k | 0xFE, "Remove Scene Name...");
            ::AppendMenuA(sub, MF_SEPARATOR, 0, nullptr);
        }
        // The limit on j keeps names out of the two low bytes kept for commands, even if a
        // category has grown.
        for (uint32_t j = 0; j < category.GetSceneNameCount() && j < kMaxNames; ++j)
            ::AppendMenuA(sub, MF_STRING, k | j, category.GetSceneName(j).c_str());
        ::AppendMenuA(menu, MF_POPUP, UINT_PTR(sub), category.GetName().c_str());
    }
    return menu;
}

void CSceneView::OnTreeRightClick(NMHDR*, LRESULT* result) {
    *result = TRUE;  // the tree's own handling is suppressed
    HTREEITEM item = ItemAtPress(nullptr);
    if (!IsSceneItem(item)) return;
    POINT screen = press_;
    ::ClientToScreen(tree_, &screen);
    HMENU menu = BuildCategoryMenu();
    // With TPM_RETURNCMD the chosen id comes back as the result instead of as a command message; 0
    // means the menu was closed without a choice.
    const UINT id =
        UINT(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x,
                              screen.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(menu);
    if (id) OnCategoryCommand(id, item);
}

// Carries out a choice from BuildCategoryMenu. The add and remove ids are tested first, since they
// do not follow the scheme of category and name bytes.
void CSceneView::OnCategoryCommand(UINT id, HTREEITEM sceneItem) {
    if (id == kAddCategory) {
        if (categories_.size() >= kMaxCategories) {
            AfxMessageBox(
                "A maximum of 254 Scene Name Categories are allowed.\nTo add another, first remove a "
                "category.");
            return;
        }
        CTextPromptDlg prompt("Enter new Scene Category", "", "New Scene Category", this);
        if (prompt.DoModal() != IDOK) return;
        const String name = prompt.GetText();
        // Two names of one file would overwrite each other; a device name is no file at all.
        if (!SceneNameCategoryFolder::CanAdd(name, categories_)) {
            AfxMessageBox(
                "A Scene Name Category of that name cannot be added.\nIts name must make a file name that no "
                "other "
                "category uses.");
            return;
        }
        categories_.emplace_back(new SceneNameCategory(name));
        SaveCategory(*categories_.back());
        return;
    }
    if (id == kRemoveCategory) {
        std::vector<String> names;
        for (const auto& category : categories_) names.push_back(category->GetName());
        std::vector<String> removed;
        if (!RunRemoveStrings("Remove Scene Name Category", names, removed, this)) return;
        CAuthoringApp* app = CAuthoringApp::Get();
        SceneNameCategoryFolder folder(String(app ? app->ProgramFolder() : GetProgramDirectory()) +
                                       "\\Categories");
        for (const String& name : removed) {
            for (auto it = categories_.begin(); it != categories_.end(); ++it) {
                if ((*it)->GetName() != name) continue;
                // The file is removed while the category still exists, as erase destroys it. The
                // loop must then stop, because erase makes the iterator invalid.
                folder.Remove(**it);
                categories_.erase(it);
                break;
            }
        }
        return;
    }
    // Splits the id: 0x203 gives k = 2 and j = 3, so categories_[1] and its fourth name. A k of 0
    // or beyond the list belongs to no category and is ignored.
    const size_t k = size_t(id >> 8);
    const UINT j = id & 0xFF;
    if (k < 1 || k > categories_.size()) return;
    SceneNameCategory& category = *categories_[k - 1];
    if (j == 0xFF) {
        if (category.GetSceneNameCount() >= kMaxNames) {
            AfxMessageBox("A maximum of 254 Scene Names are allowed.\nTo add another, first remove a name.");
            return;
        }
        CTextPromptDlg prompt("Enter new Scene Name", "", "New Scene Name", this);
        if (prompt.DoModal() != IDOK) return;
        category.AddSceneName(prompt.GetText());
        SaveCategory(category);
    } else if (j == 0xFE) {
        // The names are copied into a list of their own, so the category can be changed while the
        // removed ones are walked.
        std::vector<String> names;
        for (uint32_t i = 0; i < category.GetSceneNameCount(); ++i) names.push_back(category.GetSceneName(i));
        std::vector<String> removed;
        RunRemoveStrings("Remove Scene Name", names, removed, this);
        for (const String& name : removed) category.RemoveSceneName(name);
        SaveCategory(category);
    } else if (j < category.GetSceneNameCount()) {
        // Choosing a name from the menu gives it to the scene that was right-clicked, which need
        // not be the selected one.
        RenameScene(sceneItem, category.GetSceneName(j));
    }
}

// --- Layout and thumbnails ---------------------------------------------------------------------

ThumbnailLayout LayOutThumbnails(int clientWidth, int clientHeight, int treeHeight, int imageWidth,
                                 int imageHeight, uint32_t sources, int scrollBarHeight) {
    // Takes as an example a gap and margin of 10, a client area of 410 x 420, a tree 300 high and
    // five images of 200 x 100. The space is 390 x 100, the scale min(1.95, 1.0) = 1 and the
    // fitted width 200. Then 400 / (100 + 10) gives 3 visible, so a scroll bar is needed, and each
    // cell is 400 / 3 - 10 = 123 wide.
    ThumbnailLayout layout;
    const int gap = CSceneView::kGap, margin = CSceneView::kMargin;
    const int availableWidth = clientWidth - 2 * gap;
    const int availableHeight = clientHeight - treeHeight - 2 * margin;
    // A scene without sources has nothing to scale by: no thumbnail, no division by zero.
    if (sources == 0 || availableWidth <= 0 || availableHeight <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return layout;
    const double scale = std::min(double(availableWidth) / imageWidth, double(availableHeight) / imageHeight);
    const int fitWidth = int(imageWidth * scale + 0.5);
    // Counts with half the fitted width, so cells may narrow to about half before images are left
    // to the scroll bar.
    int visible = (clientWidth - gap) / (fitWidth / 2 + gap);
    // At least 1, as the width is divided by this count below, and at most the number of sources.
    // With two sources in the example, two cells of 400 / 2 - 10 = 190 fill the row.
    visible = std::max(1, std::min(visible, int(sources)));
    layout.visible = visible;
    layout.scrollBar = visible < int(sources);
    layout.width = (clientWidth - gap) / visible - gap;
    layout.height = availableHeight - (layout.scrollBar ? scrollBarHeight : 0);
    // A cell that the scroll bar leaves no room for gives the same empty layout as a scene without
    // sources.
    if (layout.width <= 0 || layout.height <= 0) layout = ThumbnailLayout();
    return layout;
}

// The tree's top edge in the view's client coordinates, which is also the height of the strip for
// the thumbnails. Without a tree it is 0.
int CSceneView::TreeTop() const {
    if (!tree_) return 0;
    RECT r;
    ::GetWindowRect(tree_, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r.top;
}

void CSceneView::LayoutTree() {
    if (!tree_) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The top edge stays where it is; the other three sides are placed one pixel outside the
    // client area, so the tree's border is hidden there.
    const int top = TreeTop();
    ::SetWindowPos(tree_, nullptr, -1, top, client.right + 2, client.bottom + 1 - top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (scroll_) {
        RECT bar;
        ::GetWindowRect(scroll_, &bar);
        ::SetWindowPos(scroll_, nullptr, 0, 0, client.right, bar.bottom - bar.top,
                       SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    }
}

void CSceneView::OnSize(UINT type, int cx, int cy) {
    Default();
    // A size message can come before OnInitialUpdate has found the tree.
    if (!tree_) return;
    LayoutTree();
    RECT r;
    ::GetWindowRect(tree_, &r);
    const int width = r.right - r.left;
    // Just the width matters: LayoutTree makes the tree follow the client height, so the space
    // above it stays the same when only the height changes.
    if (width != treeWidth_) {
        treeWidth_ = width;
        UpdateThumbnails();
    }
}

bool CSceneView::ScrollBarShown() const { return scroll_ && ::IsWindowVisible(scroll_); }

// Works out the thumbnail layout for the current scene, sets up the scroll bar and asks for a
// repaint. Call it when the scene, its sources or the width change. It starts again at the first
// image, and without a current scene it changes nothing.
void CSceneView::UpdateThumbnails() {
    if (!workspace_ || !tree_) return;
    uint32_t kind = 0, index = 0;
    ComPtr<kvISceneType> scene(workspace_->GetCurrentScene(&kind, &index));
    if (!scene) return;
    RECT client, treeRect, bar = {0, 0, 0, 0};
    ::GetClientRect(m_hWnd, &client);
    ::GetWindowRect(tree_, &treeRect);
    if (scroll_) ::GetWindowRect(scroll_, &bar);
    uint32_t sources = 0;
    scene->GetSourceImageCount(&sources);
    int32_t imageWidth = 0, imageHeight = 0;
    // The first source's image gives the proportions for the whole row; OnPaint fits the others
    // into cells of the same size.
    if (sources > 0) {
        ComPtr<kvIImageSource> first;
        scene->GetSourceImage(0, first.Put());
        ComPtr<kvIImage> image;
        if (first && first->GetImage(image.Put()) >= 0 && image) {
            image->GetWidth(&imageWidth);
            image->GetHeight(&imageHeight);
        }
    }
    // Without a usable first image the placeholder's size is used, since that is what OnPaint
    // draws instead.
    if ((imageWidth <= 0 || imageHeight <= 0) && placeholder_) {
        imageWidth = placeholder_->GetWidth();
        imageHeight = placeholder_->GetHeight();
    }
    const ThumbnailLayout layout =
        LayOutThumbnails(client.right, client.bottom, treeRect.bottom - treeRect.top, imageWidth, imageHeight,
                         sources, bar.bottom - bar.top);
    visible_ = layout.visible;
    thumbWidth_ = layout.width;
    thumbHeight_ = layout.height;
    scrollPos_ = 0;
    if (scroll_) {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_POS;
        // The position is the index of the first visible image, so its highest value is the
        // sources that do not fit: five sources with three visible give 0 to 2.
        info.nMax = layout.visible > 0 ? int(sources) - layout.visible : 0;
        ::SetScrollInfo(scroll_, SB_CTL, &info, TRUE);
        ::ShowWindow(scroll_, layout.scrollBar ? SW_SHOWNA : SW_HIDE);
    }
    InvalidateThumbnails();
}

void CSceneView::InvalidateThumbnails() {
    if (!m_hWnd) return;
    RECT r;
    ::GetClientRect(m_hWnd, &r);
    // Stops at the tree's top edge, so the tree is not repainted with the strip.
    r.bottom = TreeTop();
    ::InvalidateRect(m_hWnd, &r, TRUE);
}

void CSceneView::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // Messages from other scroll bars, or without a control, are not for the thumbnails.
    if (!bar || bar->m_hWnd != scroll_) return;
    int minimum = 0, maximum = 0;
    ::GetScrollRange(scroll_, SB_CTL, &minimum, &maximum);
    int position = ::GetScrollPos(scroll_, SB_CTL);
    switch (code) {
        case SB_LINELEFT:
            --position;
            break;
        case SB_LINERIGHT:
            ++position;
            break;
        case SB_PAGELEFT:
            // A page is the number of images in view; the clamp below catches a step past either
            // end.
            position -= visible_;
            break;
        case SB_PAGERIGHT:
            position += visible_;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            position = int(pos);
            break;
        case SB_LEFT:
            position = minimum;
            break;
        case SB_RIGHT:
            position = maximum;
            break;
        default:
            // Other codes, such as the one that ends a scroll, move nothing and need no repaint.
            return;
    }
    position = std::max(minimum, std::min(maximum, position));
    ::SetScrollPos(scroll_, SB_CTL, position, TRUE);
    scrollPos_ = position;
    InvalidateThumbnails();
}

BOOL CSceneView::OnEraseBkgnd(CDC* dc) {
    if (workspace_) {
        uint32_t kind = 0, index = 0;
        ComPtr<kvISceneType> scene(workspace_->GetCurrentScene(&kind, &index));
        // With thumbnails to show, the background is left to OnPaint, which fills just the parts
        // around them; erasing first would make the images flicker.
        if (scene && visible_ > 0) return TRUE;
    }
    RECT r;
    ::GetClientRect(m_hWnd, &r);
    r.bottom = TreeTop();
    ::FillRect(dc->m_hDC, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    return TRUE;
}

void CSceneView::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    ComPtr<kvISceneType> scene;
    uint32_t kind = 0, index = 0;
    if (workspace_) scene.Reset(workspace_->GetCurrentScene(&kind, &index));
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int top = TreeTop();
    // The strip to paint reaches down to the tree, or to the scroll bar's top edge while the bar
    // is shown.
    RECT area = {0, 0, client.right, top};
    if (scroll_ && ::IsWindowVisible(scroll_)) {
        RECT bar;
        ::GetWindowRect(scroll_, &bar);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
        if (bar.top < area.bottom && bar.top > 0) area.bottom = bar.top;
    }
    // Starts as the whole strip. What gets drawn is cut out of it, and the remainder is filled at
    // the end, so images and background are not painted over each other. Without a scene it is
    // filled entirely.
    HRGN rest = ::CreateRectRgnIndirect(&area);
    if (scene && thumbWidth_ > 0 && thumbHeight_ > 0) {
        CWaitCursor wait;
        uint32_t sources = 0;
        scene->GetSourceImageCount(&sources);
        // The end is clamped to the present number of sources, which may have dropped since the
        // layout was made.
        const uint32_t end = std::min(uint32_t(scrollPos_ + visible_), sources);
        for (uint32_t n = uint32_t(scrollPos_); n < end; ++n) {
            // Cells are counted from the first visible image. With a gap of 10 and a width of 123,
            // the third cell starts at 10 + 2 * 133 = 276.
            const int shown = int(n) - scrollPos_;
            const Rect cell(kGap + shown * (thumbWidth_ + kGap), kMargin,
                            kGap + shown * (thumbWidth_ + kGap) + thumbWidth_, kMargin + thumbHeight_);
            ComPtr<kvIImageSource> source;
            scene->GetSourceImage(n, source.Put());
            ComPtr<kvIImage> image;
            // Declared inside the loop so that it starts empty for each source: a width of 0 after
            // the first attempt means nothing was drawn, and the placeholder takes its place.
            Rect drawn;
            if (source && source->GetImage(image.Put()) >= 0 && image) {
                ImagePixmap pixmap(image.Get());
                if (!pixmap.IsEmpty()) DrawPixmapFitted(drawn, dc, pixmap, cell);
            }
            if (drawn.GetWidth() <= 0 && placeholder_) DrawPixmapFitted(drawn, dc, *placeholder_, cell);
            if (drawn.GetWidth() > 0) {
                HRGN piece = ::CreateRectRgn(drawn.left, drawn.top, drawn.right, drawn.bottom - 1);
                ::CombineRgn(rest, rest, piece, RGN_DIFF);
                ::DeleteObject(piece);
            }
        }
    }
    ::FillRgn(dc, rest, ::GetSysColorBrush(COLOR_BTNFACE));
    ::DeleteObject(rest);
    ::EndPaint(m_hWnd, &ps);
}

}  // namespace kuvo
