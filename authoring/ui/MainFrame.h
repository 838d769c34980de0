#pragma once
// The main window of Scenewright: the scene list and the image view side by side in a splitter,
// the main toolbar, the status bar with the task pane and the three floating paint palettes; the
// plug-in commands in its menus and toolbars; dropped image files turned into scenes; the update
// check's answer; and on close the questions about running tasks and modified scenes and the
// layout kept in the settings.
#include <windows.h>

#include <memory>
#include <vector>

#include "basic/simple/String.h"
#include "data/UpdateChecker.h"
#include "mfc/Frame.h"
#include "ui/BrushesBar.h"
#include "ui/ColorBar.h"
#include "ui/PaletteBars.h"
#include "ui/TaskStatusBar.h"

namespace kuvo {

class Workspace;
class CSceneView;
class CImageView;
struct SceneTypeInfo;

// Command ids of the frame, its palettes and the menus it changes.
enum MainCommand : UINT {
    kCmdAutoStitch = 32771,
    kCmdManualStitch = 32772,
    kCmdPropertiesPlaceholder = 32778,
    kCmdSelectAll = 32780,
    kCmdUnselectAll = 32781,
    kCmdDeleteSelected = 32782,
    kCmdShowPaintTools = 32783,
    kCmdShowBrushes = 32784,
    kCmdShowColor = 32785,
    kCmdNavigate = 32786,
    kCmdPreferences = 32788,
    kCmdPaintToolOptions = 32789,
    kCmdCombine = 32790,
    kCmdAboutPlugins = 32791,
    kCmdConfigureAutoStitch = 32792,
    kCmdConfigureManualStitch = 32793,
    kCmdUserManual = 32794,
    kCmdCheckForUpdates = 32795,
    kCmdFirstFilter = 34000,
    kCmdLastFilter = 34999,
    kCmdFirstProperty = 35000,
    kCmdLastProperty = 35999,
    kCmdFirstPaintTool = 36000,
    kCmdLastPaintTool = 36999,
};

// Resource numbers of the frame.
enum MainResource : UINT {
    kMainToolbar = 128,
    kPaintToolsBar = 140,
    kBrushesBarId = 134,
    kColorBarId = 135,
};

// The choices a drop offers, worked out from the categories alone (no window needed).
struct DropCategory {
    String name;
    // The extensions of the category (rule: kinds' loader types, then its own file types).
    std::vector<String> extensions;
    struct Type {
        String name;
        uint32_t slots;
    };
    std::vector<Type> types;
};
struct DropChoice {
    UINT value;   // (category + 1) * 256 + type index; type 255 is "More..."
    String text;  // the item's text
    int submenu;  // -1: an item of the menu itself; else the index of its category's submenu
};
// Whether the files fill a type of that many slots with the category's extensions.
bool CanDropAs(const DropCategory& category, uint32_t slots, const std::vector<String>& files);
// Every choice of the pop-up menu in its order.
std::vector<DropChoice> DropChoices(const std::vector<DropCategory>& categories,
                                    const std::vector<String>& files);
// The files whose extension is one of the category's (order kept).
std::vector<String> FilterDroppedFiles(const DropCategory& category, const std::vector<String>& files);
// The dropped paths in the order scenes take them: ascending without case, equal paths in the
// order dropped.
void InsertSortedPath(std::vector<String>& paths, const String& path);

// Adds an item to a plug-in menu: into the submenu named by the group (case-sensitive; made at
// the end when missing), or into the menu itself without a group.
void AddPluginMenuItem(HMENU menu, const String& itemText, const String& groupText, UINT id);

// Whether an address from the update description may be offered: the checker's rule, and no
// program file for the browser to hand to the system.
bool IsOfferableDownloadUrl(const String& address);

// Workspace colours in the settings' packing (red in bits 16 to 23).
uint32_t PackColor(const ColorValue& colour);
ColorValue UnpackColor(uint32_t packed);

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    // The update checker's answer (wParam: user-initiated).
    static constexpr UINT kUpdateMessage = WM_USER + 1;
    // A plug-in set a colour on another thread.
    static constexpr UINT kColorMessage = WM_APP + 0x38;

    CMainFrame();
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int OnCreate(LPCREATESTRUCT cs);
    void OnClose();
    void OnDestroy();
    void OnDropFiles(HDROP drop);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);

    void OnTogglePaintTools();
    void OnToggleBrushes();
    void OnToggleColor();
    void OnUpdateTogglePaintTools(CCmdUI* ui);
    void OnUpdateToggleBrushes(CCmdUI* ui);
    void OnUpdateToggleColor(CCmdUI* ui);
    void OnCheckForUpdates() { StartUpdateCheck(true); }
    // One check of the update description; its answer comes back to this frame.
    void StartUpdateCheck(bool userRequested);

    void CheckNavigate();
    void AddSceneToList(kvISceneType* scene);
    void RebuildSceneList();
    void SelectAllScenes();
    // A plug-in set the foreground or background colour (any thread).
    void UpdateColorPalette();

    // The files of a drop (a real drop handle), as OnDropFiles takes them.
    void DropFiles(const std::vector<String>& files);
    // The categories as drops see them.
    std::vector<DropCategory> DropCategories();

    CSceneView* GetSceneView() const { return sceneView_; }
    CImageView* GetImageView() const { return imageView_; }
    CSplitterWnd& Splitter() { return splitter_; }
    CTaskStatusBar& StatusBar() { return statusBar_; }
    CToolBar& MainToolBar() { return toolBar_; }
    CPaletteToolBar& PaintToolsBar() { return paintTools_; }
    CBrushesBar& BrushesBar() { return *brushes_; }
    CColorBar& ColorBar() { return *colors_; }
    UpdateChecker* Checker() { return checker_.get(); }

    // The update check's answer (WM_USER + 1).
    void OnUpdateChecked(bool userRequested);
    // The drop's pop-up menu at the cursor: the value chosen, 0 for none.
    virtual UINT TrackDropMenu(HMENU menu);

private:
    class CheckSink : public UpdateCheckSink {
    public:
        explicit CheckSink(CMainFrame* frame) : frame_(frame) {}
        bool OnUpdateChecked(int32_t value, int32_t userRequested) override;

    private:
        CMainFrame* frame_;
    };

    void ShowFailures();
    void BuildPluginMenus();
    int ToolbarImage(CToolBar& bar, kvIImage* image);
    void StoreLayout();
    bool AskToClose();

    Workspace* workspace_ = nullptr;
    CSplitterWnd splitter_;
    CSceneView* sceneView_ = nullptr;
    CImageView* imageView_ = nullptr;
    CTaskStatusBar statusBar_;
    CToolBar toolBar_;
    CPaletteToolBar paintTools_;
    std::unique_ptr<CBrushesBar> brushes_;
    std::unique_ptr<CColorBar> colors_;
    CheckSink checkSink_{this};
    bool closing_ = false;
    // Last: its thread is waited for first when the frame goes.
    std::unique_ptr<UpdateChecker> checker_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
