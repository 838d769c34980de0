#pragma once
// The scene list, the left pane of the main window: a tree with one item per open scene and its
// source images below it, and above the tree the current scene's sources as a row of
// thumbnails. Scene items are shown selected by the drop-highlight state (several at once); the
// Workspace keeps the selection and the current scene. A right click on a scene offers the
// scene-name categories of the program's "Categories" folder.
#include <windows.h>

#include <memory>
#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "data/SceneNameCategory.h"
#include "mfc/DocView.h"

struct kvISceneType;

namespace kuvo {

class Workspace;

// Where the thumbnails of a scene's sources go: how many are shown, their cell size and whether
// the scroll bar is needed. No source, or no room, gives none (the area is only cleared).
struct ThumbnailLayout {
    int visible = 0;
    int width = 0;
    int height = 0;
    bool scrollBar = false;
};
// From the view's client size, the tree's height, the first source's image size (the
// placeholder's when it has none), the number of sources and the scroll bar's height.
ThumbnailLayout LayOutThumbnails(int clientWidth, int clientHeight, int treeHeight, int imageWidth,
                                 int imageHeight, uint32_t sources, int scrollBarHeight);

class CSceneView : public CFormView {
    DECLARE_DYNCREATE(CSceneView)
public:
    static constexpr UINT kTemplate = 101;
    static constexpr int kTreeId = 1000;
    static constexpr int kScrollId = 1084;
    static constexpr UINT kItemBitmap = 131;
    static constexpr UINT kPlaceholderBitmap = 150;
    static constexpr int kGap = 7;
    static constexpr int kMargin = 5;
    // Categories and names a category popup can number (its ids are 16 bits).
    static constexpr size_t kMaxCategories = 254;
    static constexpr uint32_t kMaxNames = 254;
    // Popup ids of the category commands.
    static constexpr UINT kAddCategory = 0xFFFF;
    static constexpr UINT kRemoveCategory = 0xFFFE;

    CSceneView();
    ~CSceneView() override;

    void OnInitialUpdate() override;

    void AddScene(kvISceneType* scene);
    void BeginAddScenes();
    void EndAddScenes();
    void RebuildTree();
    void SelectAll();
    void UpdateThumbnails();
    void InvalidateThumbnails();

    // Commands.
    void OnSelectAll() { SelectAll(); }
    void OnUpdateSelectAll(CCmdUI* ui);
    void OnUnselectAll();
    void OnUpdateUnselectAll(CCmdUI* ui);
    void OnDeleteSelected();
    void OnUpdateDeleteSelected(CCmdUI* ui);
    // A chosen command of the category popup.
    void OnCategoryCommand(UINT id, HTREEITEM sceneItem);

    // What tests and the frame read.
    HWND Tree() const { return tree_; }
    int VisibleThumbnails() const { return visible_; }
    int ThumbnailWidth() const { return thumbWidth_; }
    int ThumbnailHeight() const { return thumbHeight_; }
    int ScrollPosition() const { return scrollPos_; }
    bool ScrollBarShown() const;
    const std::vector<std::unique_ptr<SceneNameCategory>>& Categories() const { return categories_; }
    void LoadCategories();
    // The popup of a scene item (the caller destroys it).
    HMENU BuildCategoryMenu() const;
    // The item of a scene, or null.
    HTREEITEM FindSceneItem(kvISceneType* scene) const;
    bool IsHighlighted(HTREEITEM item) const;

    // Messages.
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnTreeSelChanged(NMHDR* header, LRESULT* result);
    void OnTreeClick(NMHDR* header, LRESULT* result);
    void OnTreeRightClick(NMHDR* header, LRESULT* result);
    void OnTreeKeyDown(NMHDR* header, LRESULT* result);
    void OnTreeBeginEdit(NMHDR* header, LRESULT* result);
    void OnTreeEndEdit(NMHDR* header, LRESULT* result);
    void OnDestroy();

private:
    bool IsSceneItem(HTREEITEM item) const;
    kvISceneType* SceneOf(HTREEITEM item) const;
    HTREEITEM SceneItemOf(HTREEITEM item) const;
    void SetHighlight(HTREEITEM item, bool on);
    void ClearSelection();
    void SelectRange(HTREEITEM anchor, HTREEITEM item);
    void SelectionChanged(HTREEITEM oldItem, HTREEITEM newItem);
    void LayoutTree();
    int TreeTop() const;
    void DeleteSelected();
    void EditCaretLabel();
    void RenameScene(HTREEITEM item, const String& name);
    bool SaveCategory(const SceneNameCategory& category);
    static LRESULT CALLBACK LabelEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
    // Keeps where the last button went down on the tree (its notifications carry no point).
    static LRESULT CALLBACK TreeProc(HWND tree, UINT message, WPARAM wParam, LPARAM lParam);
    HTREEITEM ItemAtPress(UINT* flags) const;

    Workspace* workspace_ = nullptr;
    HWND tree_ = nullptr;
    HWND scroll_ = nullptr;
    HIMAGELIST images_ = nullptr;
    std::vector<std::pair<uint32_t, int>> imageOfType_;
    std::unique_ptr<BufferPixmap> placeholder_;
    std::vector<std::unique_ptr<SceneNameCategory>> categories_;
    HTREEITEM anchor_ = nullptr;
    HTREEITEM noted_ = nullptr;
    WNDPROC editProc_ = nullptr;
    WNDPROC treeProc_ = nullptr;
    POINT press_ = {0, 0};
    // A press on the tree changed its selection (a click on the caret item changes nothing).
    bool changedByPress_ = false;
    HWND edit_ = nullptr;
    int visible_ = 0;
    int thumbWidth_ = 0;
    int thumbHeight_ = 0;
    int scrollPos_ = 0;
    int treeWidth_ = -1;
    bool busy_ = false;
    bool inSelection_ = false;
    bool editing_ = false;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
