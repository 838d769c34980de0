// The main window of Scenewright on the real plug-ins: start-up, plug-in menus, the Brushes and
// Color palettes, drops, the scene list's selection and categories, and the update check's
// answers, driven by window messages on the frame the application object made.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "MainWindowSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "core/Workspace.h"
#include "ui/BrushesBar.h"
#include "ui/ColorBar.h"
#include "ui/ImageView.h"
#include "ui/SceneView.h"
#include "ui/SmallDialogs.h"

namespace kuvo::testing {
namespace {

std::string MenuItemText(HMENU menu, int position) {
    char text[256] = {};
    GetMenuStringA(menu, UINT(position), text, int(sizeof text), MF_BYPOSITION);
    return text;
}

std::string Text(HWND window, int id) {
    char text[256] = {};
    GetDlgItemTextA(window, id, text, int(sizeof text));
    return text;
}

// Types the text into the edit as a user's typing ends up: the whole text replaced at once.
void Type(HWND window, int id, const char* text) {
    SetDlgItemTextA(window, id, text);
    PumpAll();
}

// The category and type index of the first scene type with that many slots.
bool FindType(uint32_t slots, size_t* category, size_t* type) {
    const auto categories = Frame()->DropCategories();
    for (size_t c = 0; c < categories.size(); ++c)
        for (size_t t = 0; t < categories[c].types.size(); ++t)
            if (categories[c].types[t].slots == slots) {
                *category = c;
                *type = t;
                return true;
            }
    return false;
}

uint32_t TypeCode(size_t category, size_t type) {
    Workspace* ws = App().GetWorkspace();
    SceneTypeInfo info = {};
    info.size = sizeof info;
    ws->GetSceneTypeInfo(&info, uint32_t(category));
    info.name.Clear();
    FileTypeInfo t = {};
    ws->GetFileTypeInfo(&t, info.category, uint32_t(type));
    t.name.Clear();
    return t.type;
}

void CloseAllScenes() {
    Workspace* ws = App().GetWorkspace();
    ws->CancelAllTasks();
    ws->SelectScenes(nullptr, 1);
    ws->CloseScenes(nullptr);
    ws->SetCurrentScene(nullptr, FourCC("proj"), 0);
    Frame()->RebuildSceneList();
}

std::vector<std::string> SourceNames(kvISceneType* scene) {
    std::vector<std::string> names;
    uint32_t count = 0;
    scene->GetSourceImageCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        ComPtr<kvIImageSource> source;
        scene->GetSourceImage(i, source.Put());
        char name[1024] = {};
        if (source) source->GetName(name);
        const std::string path = name;
        names.push_back(path.substr(path.find_last_of('\\') + 1));
    }
    return names;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Frame(), nullptr) << "the program did not start"; }
};

TEST_F(MainWindow, StartsWithTheRealPluginsInItsMenus) {
    CMainFrame* frame = Frame();
    Workspace* ws = App().GetWorkspace();
    ASSERT_GT(ws->GetPaintToolCount(), 0u);
    HMENU bar = GetMenu(frame->m_hWnd);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(MenuItemText(bar, 4), "F&ilter");
    HMENU filters = GetSubMenu(bar, 4);
    ASSERT_GT(GetMenuItemCount(filters), 0);
    for (int i = 0; i < GetMenuItemCount(filters); ++i)
        EXPECT_NE(MenuItemText(filters, i), "No Filters Installed");
    // One item per filter command, in a submenu of its group where the group has a name.
    int commands = 0;
    for (uint32_t i = 0; i < ws->GetFilterCount(); ++i) {
        const uint32_t n = ws->GetFilterCommandCount(ws->GetFilterName(i));
        commands += ws->GetFilterName(i).empty() ? int(n) : 1;
    }
    EXPECT_EQ(GetMenuItemCount(filters), commands);
    EXPECT_EQ(MenuItemText(bar, 5), "&Properties");
    EXPECT_EQ(MenuItemText(GetSubMenu(bar, 6), 0), "Show Paint Tools");
    // Navigate and one button per paint tool.
    EXPECT_EQ(frame->PaintToolsBar().GetToolBarCtrl().GetButtonCount(), int(1 + ws->GetPaintToolCount()));
    EXPECT_TRUE(frame->PaintToolsBar().GetToolBarCtrl().IsButtonChecked(kCmdNavigate));
    // The main toolbar: its six items and a separator per metadata plug-in at least.
    EXPECT_GE(frame->MainToolBar().GetToolBarCtrl().GetButtonCount(), int(6 + ws->GetPropertyPluginCount()));
    char title[128] = {};
    GetWindowTextA(frame->m_hWnd, title, sizeof title);
    EXPECT_STRNE(title, "");
    EXPECT_EQ(App().GetVersionText(), "3.1.0.7");
}

TEST_F(MainWindow, PaletteCommandsShowAndHideAndNameThemselves) {
    CMainFrame* frame = Frame();
    struct Case {
        UINT id;
        CControlBar* bar;
        const char* show;
        const char* hide;
    } cases[] = {{kCmdShowPaintTools, &frame->PaintToolsBar(), "Show Paint Tools", "Hide Paint Tools"},
                 {kCmdShowBrushes, &frame->BrushesBar(), "Show Brushes", "Hide Brushes"},
                 {kCmdShowColor, &frame->ColorBar(), "Show Color", "Hide Color"}};
    HMENU view = GetSubMenu(GetMenu(frame->m_hWnd), 6);
    for (const Case& c : cases) {
        const bool before = c.bar->IsWindowVisible() != FALSE;
        SendMessageA(frame->m_hWnd, WM_COMMAND, c.id, 0);
        PumpAll();
        EXPECT_NE(c.bar->IsWindowVisible() != FALSE, before) << c.show;
        SendMessageA(frame->m_hWnd, WM_INITMENUPOPUP, WPARAM(view), 6);
        char text[64] = {};
        GetMenuStringA(view, c.id, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, c.bar->IsWindowVisible() ? c.hide : c.show);
    }
}

TEST_F(MainWindow, BrushesGridGrowsByRowsAndScrolls) {
    CBrushesBar& bar = Frame()->BrushesBar();
    HWND scroll = GetDlgItem(bar.m_hWnd, CBrushesBar::kScrollId);
    const uint8_t grey[4] = {192, 192, 192, 0};
    const Size cell = bar.GetCellSize();
    ASSERT_GT(cell.width, 0);
    ASSERT_EQ(bar.GetItemCount(), 0);
    struct Step {
        int brushes;
        bool enabled;
        int rangeEnd;
        int rows;
    } steps[] = {{8, false, 0, 4}, {9, true, 1, 4}, {12, true, 2, 5}};
    for (const Step& step : steps) {
        while (bar.GetItemCount() < step.brushes) {
            ComPtr<Brush> brush(new Brush(grey, uint32_t(3 + bar.GetItemCount()), 50, Size(0, 0)));
            bar.AddItem(brush.Get());
        }
        EXPECT_EQ(IsWindowEnabled(scroll) != FALSE, step.enabled) << step.brushes;
        int low = -1, high = -1;
        GetScrollRange(scroll, SB_CTL, &low, &high);
        if (step.enabled) {
            EXPECT_EQ(high, step.rangeEnd) << step.brushes;
        }
        EXPECT_EQ(bar.Picture().GetHeight(), step.rows * cell.height) << step.brushes;
    }
    // Line down twice stops at the range's end; the grid's top row follows.
    SendMessageA(bar.m_hWnd, WM_VSCROLL, SB_LINEDOWN, LPARAM(scroll));
    SendMessageA(bar.m_hWnd, WM_VSCROLL, SB_LINEDOWN, LPARAM(scroll));
    SendMessageA(bar.m_hWnd, WM_VSCROLL, SB_LINEDOWN, LPARAM(scroll));
    EXPECT_EQ(bar.GetScrollPosition(), 2);
    SendMessageA(bar.m_hWnd, WM_VSCROLL, SB_TOP, LPARAM(scroll));
    EXPECT_EQ(bar.GetScrollPosition(), 0);
}

TEST_F(MainWindow, ClickingABrushMakesItTheWorkspaceBrushAndFramesIt) {
    CBrushesBar& bar = Frame()->BrushesBar();
    ASSERT_GE(bar.GetItemCount(), 2);
    HWND grid = GetDlgItem(bar.m_hWnd, CBrushesBar::kGridId);
    const Size cell = bar.GetCellSize();
    SendMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cell.width + 3, 3));
    SendMessageA(grid, WM_LBUTTONUP, 0, MAKELPARAM(cell.width + 3, 3));
    EXPECT_EQ(bar.GetSelected(), 1);
    ComPtr<kvIBrush> current;
    App().GetWorkspace()->GetBrush(current.Put());
    EXPECT_EQ(current.Get(), static_cast<kvIBrush*>(bar.GetItem(1)));
    // The frame: two black pixels deep on the cell's border, the inside left alone.
    const uint8_t* corner = bar.Picture().GetPixelAddress(cell.width + 1, 1);
    EXPECT_EQ(corner[0] | corner[1] | corner[2], 0);
    const uint8_t* inside = bar.Picture().GetPixelAddress(cell.width + 2, 2);
    const uint8_t* preview = bar.GetItem(1)->GetPreview().GetPixelAddress(2, 2);
    EXPECT_EQ(std::memcmp(inside, preview, 3), 0);
}

TEST_F(MainWindow, OpacityFieldClampsAndSetsTheWorkspace) {
    CBrushesBar& bar = Frame()->BrushesBar();
    const struct {
        const char* typed;
        const char* shown;
        int opacity;
    } cases[] = {{"150", "100", 100}, {"-5", "0", 0}, {"42", "42", 42}, {"x", "x", 0}};
    for (const auto& c : cases) {
        Type(bar.m_hWnd, CBrushesBar::kOpacityEdit, c.typed);
        EXPECT_EQ(Text(bar.m_hWnd, CBrushesBar::kOpacityEdit), c.shown) << c.typed;
        int32_t opacity = -1;
        App().GetWorkspace()->GetOpacity(&opacity);
        EXPECT_EQ(opacity, c.opacity) << c.typed;
        EXPECT_EQ(bar.GetOpacity(), c.opacity) << c.typed;
    }
}

TEST_F(MainWindow, BrushOptionsClampTheirFieldsAndEditTheBrush) {
    CBrushesBar& bar = Frame()->BrushesBar();
    HWND grid = GetDlgItem(bar.m_hWnd, CBrushesBar::kGridId);
    const int before = bar.GetItemCount();
    DialogDriver driver;
    std::vector<std::string> seen;
    driver.Then([&](HWND dialog) {
        DialogDriver::Type(dialog, CBrushOptionsDlg::kDiameterEdit, "200");
        seen.push_back(DialogDriver::Text(dialog, CBrushOptionsDlg::kDiameterEdit));
        DialogDriver::Type(dialog, CBrushOptionsDlg::kDiameterEdit, "0");
        seen.push_back(DialogDriver::Text(dialog, CBrushOptionsDlg::kDiameterEdit));
        DialogDriver::Type(dialog, CBrushOptionsDlg::kDiameterEdit, "17");
        DialogDriver::Type(dialog, CBrushOptionsDlg::kHardnessEdit, "250");
        seen.push_back(DialogDriver::Text(dialog, CBrushOptionsDlg::kHardnessEdit));
        DialogDriver::Press(dialog, IDOK);
    });
    // A double click on brush 0 edits it.
    SendMessageA(grid, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 3));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "128");
    EXPECT_EQ(seen[1], "1");
    EXPECT_EQ(seen[2], "100");
    EXPECT_EQ(bar.GetItem(0)->GetDiameter(), 17u);
    EXPECT_EQ(bar.GetItem(0)->GetHardness(), 100u);
    EXPECT_EQ(bar.GetSelected(), 0);
    // Cancelled on the empty cell: no brush.
    SendMessageA(bar.m_hWnd, WM_VSCROLL, SB_BOTTOM, LPARAM(GetDlgItem(bar.m_hWnd, CBrushesBar::kScrollId)));
    driver.Then([](HWND dialog) { DialogDriver::Press(dialog, IDCANCEL); });
    const Size cell = bar.GetCellSize();
    const int emptyRow = before / 3 - bar.GetTopRow();
    SendMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(cell.width * (before % 3) + 2, cell.height * emptyRow + 2));
    SendMessageA(grid, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(bar.GetItemCount(), before);
}

TEST_F(MainWindow, ColorFieldsClampAndPluginColoursShowAtOnce) {
    CColorBar& bar = Frame()->ColorBar();
    Workspace* ws = App().GetWorkspace();
    ASSERT_EQ(bar.GetActive(), 0);
    const struct {
        int id;
        const char* typed;
        const char* shown;
        uint16_t value;
    } cases[] = {{CColorBar::kRedEdit, "300", "255", 255},
                 {CColorBar::kGreenEdit, "-1", "0", 0},
                 {CColorBar::kBlueEdit, "77", "77", 77}};
    for (const auto& c : cases) {
        Type(bar.m_hWnd, c.id, c.typed);
        EXPECT_EQ(Text(bar.m_hWnd, c.id), c.shown) << c.typed;
        ColorValue fore{};
        ws->GetForegroundColor(&fore);
        const uint16_t got = c.id == CColorBar::kRedEdit     ? fore.red
                             : c.id == CColorBar::kGreenEdit ? fore.green
                                                             : fore.blue;
        EXPECT_EQ(got, c.value) << c.typed;
    }
    // A plug-in (a colour picker) sets the colour through the host interface.
    const ColorValue picked{12, 34, 56};
    static_cast<kvIWorkspace*>(ws)->SetForegroundColor(&picked);
    EXPECT_EQ(Text(bar.m_hWnd, CColorBar::kRedEdit), "12");
    EXPECT_EQ(Text(bar.m_hWnd, CColorBar::kGreenEdit), "34");
    EXPECT_EQ(Text(bar.m_hWnd, CColorBar::kBlueEdit), "56");
    // A click where the foreground swatch covers the background one keeps the foreground.
    const RECT fore = bar.SwatchRect(0), back = bar.SwatchRect(1);
    const POINT shared = {(back.left + fore.right) / 2, (back.top + fore.bottom) / 2};
    SendMessageA(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(shared.x, shared.y));
    EXPECT_EQ(bar.GetActive(), 0);
    SendMessageA(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(back.right - 2, back.bottom - 2));
    EXPECT_EQ(bar.GetActive(), 1);
    ColorValue background{};
    ws->GetBackgroundColor(&background);
    EXPECT_EQ(Text(bar.m_hWnd, CColorBar::kRedEdit), std::to_string(background.red));
}

TEST_F(MainWindow, DroppedFilesMakeScenesInCaseInsensitiveOrder) {
    CloseAllScenes();
    size_t category = 0, type = 0;
    ASSERT_TRUE(FindType(2, &category, &type));
    TestMainFrame::Chooser() = [&](HMENU) { return UINT((category + 1) * 256 + type); };
    ScratchDir dir("drops");
    const std::vector<std::string> names = {"d.bmp", "A.bmp", "C.bmp", "b.bmp"};
    for (size_t i = 0; i < names.size(); ++i) WriteShot(dir.File(names[i]), 32, 32, uint8_t(40 * i));
    // A path too long for the drop's buffer is left out, not cut into another name.
    const std::string longName = dir.Path() + "\\" + std::string(270, 'x') + ".bmp";
    std::vector<std::string> dropped;
    for (const auto& n : names) dropped.push_back(dir.File(n));
    dropped.push_back(longName);
    SendMessageA(Frame()->m_hWnd, WM_DROPFILES, WPARAM(MakeDrop(dropped)), 0);
    Workspace* ws = App().GetWorkspace();
    ASSERT_EQ(ws->GetSceneCount(), 2u);
    ComPtr<kvISceneType> first(ws->GetScene(0)), second(ws->GetScene(1));
    EXPECT_EQ(SourceNames(first.Get()), (std::vector<std::string>{"A.bmp", "b.bmp"}));
    EXPECT_EQ(SourceNames(second.Get()), (std::vector<std::string>{"C.bmp", "d.bmp"}));
    // The new scenes are selected, the last one current.
    EXPECT_EQ(ws->GetSelectedSceneCount(), 2u);
    uint32_t kind = 0, index = 0;
    ComPtr<kvISceneType> current(ws->GetCurrentScene(&kind, &index));
    EXPECT_EQ(current.Get(), second.Get());
    // Three files make one scene; the third is ignored.
    CloseAllScenes();
    dropped.resize(3);
    SendMessageA(Frame()->m_hWnd, WM_DROPFILES, WPARAM(MakeDrop(dropped)), 0);
    EXPECT_EQ(ws->GetSceneCount(), 1u);
    // Files no category takes: nothing, no menu.
    TestMainFrame::MenuTexts().clear();
    std::ofstream(dir.File("notes.zzq")) << "x";
    SendMessageA(Frame()->m_hWnd, WM_DROPFILES, WPARAM(MakeDrop({dir.File("notes.zzq")})), 0);
    EXPECT_EQ(ws->GetSceneCount(), 1u);
    EXPECT_TRUE(TestMainFrame::MenuTexts().empty());
    TestMainFrame::Chooser() = nullptr;
    CloseAllScenes();
}

// Five one-source scenes, the tree's items in order.
std::vector<HTREEITEM> FiveScenes(ScratchDir& dir) {
    CloseAllScenes();
    size_t category = 0, type = 0;
    EXPECT_TRUE(FindType(1, &category, &type));
    const uint32_t code = TypeCode(category, type);
    Workspace* ws = App().GetWorkspace();
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 5; ++i) {
        const std::string shot = dir.File("s" + std::to_string(i) + ".bmp");
        WriteShot(shot, 24, 16, uint8_t(30 * i));
        ComPtr<kvISceneType> scene(ws->CreateScene(code, ("Scene " + std::to_string(i + 1)).c_str()));
        ComPtr<kvIImageLoader> loader;
        ws->CreateImageLoader(shot.c_str(), loader.Put());
        if (scene && loader) scene->SetSourceImage(0, loader.Get());
        Frame()->AddSceneToList(scene.Get());
        items.push_back(Frame()->GetSceneView()->FindSceneItem(scene.Get()));
    }
    return items;
}

// A click on the item as the mouse makes it (button down and up at its label), with the keys held.
void Click(HTREEITEM item, bool ctrl, bool shift) {
    HWND tree = Frame()->GetSceneView()->Tree();
    RECT r = {};
    std::memcpy(&r, &item, sizeof item);
    ASSERT_TRUE(SendMessageA(tree, TVM_GETITEMRECT, TRUE, LPARAM(&r)));
    // Near the label's start: a source's label (its file's path) runs past the tree's edge.
    const POINT point = {std::min<LONG>(r.left + 6, (r.left + r.right) / 2), (r.top + r.bottom) / 2};
    const LPARAM at = MAKELPARAM(point.x, point.y);
    TVHITTESTINFO hit = {};
    hit.pt = point;
    ASSERT_EQ(HTREEITEM(SendMessageA(tree, TVM_HITTEST, 0, LPARAM(&hit))), item)
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    const WPARAM buttons = (ctrl ? MK_CONTROL : 0) | (shift ? MK_SHIFT : 0);
    PostMessageA(tree, WM_LBUTTONDOWN, buttons | MK_LBUTTON, at);
    PostMessageA(tree, WM_LBUTTONUP, buttons, at);
    PumpAll();
    keys[VK_CONTROL] = keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

std::string Selected(const std::vector<HTREEITEM>& items) {
    std::string s;
    CSceneView* view = Frame()->GetSceneView();
    for (size_t i = 0; i < items.size(); ++i) {
        ComPtr<kvISceneType> scene(App().GetWorkspace()->GetScene(uint32_t(i)));
        const bool inWorkspace = App().GetWorkspace()->IsSceneSelected(scene.Get());
        const bool shown = view->IsHighlighted(items[i]);
        s += inWorkspace == shown ? (inWorkspace ? 'x' : '.') : '?';
    }
    return s;
}

TEST_F(MainWindow, SceneListSelectsWithCtrlAndShift) {
    ScratchDir dir("selection");
    const std::vector<HTREEITEM> items = FiveScenes(dir);
    ASSERT_EQ(items.size(), 5u);
    const struct {
        int item;
        bool ctrl, shift;
        const char* selected;
        int current;  // the scene shown, -1 none
    } steps[] = {
        {1, false, false, ".x...", 1}, {4, false, true, ".xxxx", 4}, {1, false, false, ".x...", 1},
        {0, false, true, "xx...", 0},  {3, true, false, "xx.x.", 3}, {2, false, false, "..x..", 2},
        {1, true, false, ".xx..", 1},  {2, true, false, ".x...", 1}, {1, true, false, ".....", -1},
    };
    Workspace* ws = App().GetWorkspace();
    HWND tree = Frame()->GetSceneView()->Tree();
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const auto& s = steps[i];
        Click(items[size_t(s.item)], s.ctrl, s.shift);
        EXPECT_EQ(Selected(items), s.selected) << "step " << i;
        uint32_t kind = 0, index = 0;
        ComPtr<kvISceneType> current(ws->GetCurrentScene(&kind, &index));
        ComPtr<kvISceneType> expected(s.current >= 0 ? ws->GetScene(uint32_t(s.current)) : nullptr);
        EXPECT_EQ(current.Get(), expected.Get()) << "step " << i;
    }
    // With nothing selected, the list taking the focus again (the window made active again after
    // another program) selects nothing by itself.
    SetFocus(Frame()->GetImageView()->m_hWnd);
    SetFocus(tree);
    PumpAll();
    EXPECT_EQ(Selected(items), ".....");
    {
        uint32_t kind = 0, index = 0;
        EXPECT_EQ(ComPtr<kvISceneType>(ws->GetCurrentScene(&kind, &index)).Get(), nullptr);
    }
    // A source item shows that source: kind 'simg', its position; its scene is highlighted too.
    HTREEITEM source = HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(items[2])));
    ASSERT_NE(source, nullptr);
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(items[2]));
    PumpAll();
    Click(source, false, false);
    uint32_t kind = 0, index = 7;
    ComPtr<kvISceneType> current(ws->GetCurrentScene(&kind, &index));
    ComPtr<kvISceneType> third(ws->GetScene(2));
    EXPECT_EQ(current.Get(), third.Get());
    EXPECT_EQ(kind, FourCC("simg"));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(Frame()->GetSceneView()->IsHighlighted(source));
    EXPECT_TRUE(Frame()->GetSceneView()->IsHighlighted(items[2]));
    // Ctrl+A in the image view selects every scene.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageA(Frame()->GetImageView()->m_hWnd, WM_KEYDOWN, 'A', 1);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(Selected(items), "xxxxx");
    CloseAllScenes();
}

TEST_F(MainWindow, CategoriesRefuseClashingAndDeviceNames) {
    CSceneView* view = Frame()->GetSceneView();
    const std::string folder = std::string(App().folder.c_str()) + "\\Categories";
    DialogDriver driver;
    std::vector<std::string> messages;
    auto add = [&](const char* name, bool refused) {
        driver.Then([name](HWND dialog) {
            DialogDriver::Type(dialog, CTextPromptDlg::kEditId, name);
            DialogDriver::Press(dialog, IDOK);
        });
        // A refusal is a message box: its text is read and it is closed.
        if (refused)
            driver.Then([&](HWND box) {
                messages.push_back(DialogDriver::Text(box, 0xFFFF));
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            });
        view->OnCategoryCommand(CSceneView::kAddCategory, nullptr);
        EXPECT_EQ(driver.Pending(), 0u) << name;
    };
    const size_t before = view->Categories().size();
    add("a/b:c", false);
    EXPECT_EQ(view->Categories().size(), before + 1);
    EXPECT_NE(GetFileAttributesA((folder + "\\abc.dat").c_str()), INVALID_FILE_ATTRIBUTES);
    // "abc" would overwrite the file of "a/b:c"; a device name is no file at all.
    // Each refusal costs a box: the other device and empty names are the category rules' table.
    add("abc", true);
    add("lpt1.txt", true);
    // Nothing left of it for a file name (an empty line is not accepted by the prompt at all).
    add(":/", true);
    EXPECT_EQ(view->Categories().size(), before + 1);
    EXPECT_EQ(messages.size(), 3u);
    for (const std::string& message : messages) EXPECT_NE(message, "");
    view->LoadCategories();
    EXPECT_EQ(view->Categories().size(), before + 1);
    // A file renamed by hand whose name would save over another category's file is not read.
    SceneNameCategory clash("ABC");
    ASSERT_TRUE(clash.Save(URL((folder + "\\zz renamed.dat").c_str())));
    view->LoadCategories();
    EXPECT_EQ(view->Categories().size(), before + 1);
    DeleteFileA((folder + "\\zz renamed.dat").c_str());
}

// A category holds at most 254 names: a file with more is not read (its ids would reach the
// category commands), and Add Scene Name... on a full one says so and adds nothing.
TEST_F(MainWindow, CategoryNamesStopAt254) {
    CSceneView* view = Frame()->GetSceneView();
    const std::string folder = std::string(App().folder.c_str()) + "\\Categories";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (int count : {254, 255}) {
        SceneNameCategory category(("Full " + std::to_string(count)).c_str());
        for (int i = 0; i < count; ++i) category.AddSceneName(("Name " + std::to_string(i)).c_str());
        ASSERT_TRUE(category.Save(URL((folder + "\\full" + std::to_string(count) + ".dat").c_str())));
    }
    view->LoadCategories();
    size_t full = 0;
    bool over = false;
    for (size_t k = 0; k < view->Categories().size(); ++k) {
        if (view->Categories()[k]->GetName() == "Full 254") full = k + 1;
        if (view->Categories()[k]->GetName() == "Full 255") over = true;
    }
    ASSERT_NE(full, 0u);
    EXPECT_FALSE(over);
    DialogDriver driver;
    std::string message;
    driver.Then([&](HWND box) {
        message = DialogDriver::Text(box, 0xFFFF);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    view->OnCategoryCommand(UINT(full << 8 | 0xFF), nullptr);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_NE(message.find("254"), std::string::npos) << message;
    EXPECT_EQ(view->Categories()[full - 1]->GetSceneNameCount(), 254u);
    for (int count : {254, 255}) DeleteFileA((folder + "\\full" + std::to_string(count) + ".dat").c_str());
    view->LoadCategories();
}

TEST_F(MainWindow, CategoryPopupHoldsAtMost254Categories) {
    CSceneView* view = Frame()->GetSceneView();
    const std::string folder = std::string(App().folder.c_str()) + "\\Categories";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (int i = 0; i < 260; ++i) {
        SceneNameCategory category(("Many " + std::to_string(i)).c_str());
        category.AddSceneName("x");
        ASSERT_TRUE(category.Save(URL((folder + "\\many" + std::to_string(i) + ".dat").c_str())));
    }
    view->LoadCategories();
    EXPECT_EQ(view->Categories().size(), CSceneView::kMaxCategories);
    // Every id of the popup is distinct and none reaches the category commands.
    HMENU menu = view->BuildCategoryMenu();
    std::vector<UINT> ids;
    for (int i = 3; i < GetMenuItemCount(menu); ++i) {
        HMENU sub = GetSubMenu(menu, i);
        for (int j = 0; j < GetMenuItemCount(sub); ++j)
            if (GetMenuItemID(sub, j) != UINT(-1) && GetMenuItemID(sub, j) != 0)
                ids.push_back(GetMenuItemID(sub, j));
    }
    DestroyMenu(menu);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_LT(ids.back(), CSceneView::kRemoveCategory);
    DialogDriver driver;
    std::string message;
    driver.Then([&](HWND box) {
        message = DialogDriver::Text(box, 0xFFFF);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    view->OnCategoryCommand(CSceneView::kAddCategory, nullptr);
    EXPECT_NE(message.find("254"), std::string::npos) << message;
    for (int i = 0; i < 260; ++i) DeleteFileA((folder + "\\many" + std::to_string(i) + ".dat").c_str());
    view->LoadCategories();
}

// Remove Category lists the categories; those deleted there lose their files, the rest stay, and
// Cancel removes nothing.
TEST_F(MainWindow, RemoveCategoryDeletesTheChosenCategoriesFiles) {
    CSceneView* view = Frame()->GetSceneView();
    const std::string folder = std::string(App().folder.c_str()) + "\\Categories";
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* name : {"Rooms", "Gardens", "Halls"}) {
        SceneNameCategory category(name);
        category.AddSceneName("x");
        ASSERT_TRUE(category.Save(URL((folder + "\\" + name + ".dat").c_str())));
    }
    view->LoadCategories();
    ASSERT_EQ(view->Categories().size(), 3u);
    auto run = [&](bool ok) {
        std::vector<std::string> lines;
        DialogDriver driver;
        driver.Then([&, ok](HWND dialog) {
            HWND list = GetDlgItem(dialog, 1052);
            for (int i = 0; i < int(SendMessageA(list, LB_GETCOUNT, 0, 0)); ++i) {
                char text[64] = {};
                SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
                lines.push_back(text);
                if (lines.back() != "Gardens") SendMessageA(list, LB_SETSEL, TRUE, LPARAM(i));
            }
            DialogDriver::Press(dialog, 1011);
            DialogDriver::Press(dialog, ok ? IDOK : IDCANCEL);
        });
        view->OnCategoryCommand(CSceneView::kRemoveCategory, nullptr);
        EXPECT_EQ(driver.Pending(), 0u);
        return lines;
    };
    EXPECT_EQ(run(false).size(), 3u);
    EXPECT_EQ(view->Categories().size(), 3u);
    EXPECT_EQ(run(true).size(), 3u);
    ASSERT_EQ(view->Categories().size(), 1u);
    EXPECT_EQ(std::string(view->Categories()[0]->GetName().c_str()), "Gardens");
    for (const char* gone : {"Rooms", "Halls"})
        EXPECT_EQ(GetFileAttributesA((folder + "\\" + gone + ".dat").c_str()), INVALID_FILE_ATTRIBUTES)
            << gone;
    EXPECT_NE(GetFileAttributesA((folder + "\\Gardens.dat").c_str()), INVALID_FILE_ATTRIBUTES);
    view->LoadCategories();
    EXPECT_EQ(view->Categories().size(), 1u);
    RemoveTree(folder);
    view->LoadCategories();
}

// The start-up picture: the program's bitmap at its own size on the top of the screen, centred,
// painted in its colours (the bitmap's top row is the dark blue of its sky); it goes at its tick
// or at a click, and can be shown again.
TEST_F(MainWindow, SplashShowsItsPictureAndGoesAtItsTickOrAClick) {
    CSplashWnd& splash = App().Splash();
    std::unique_ptr<BufferPixmap> picture = ProgramBitmapPixmap(CAuthoringApp::kSplashBitmap);
    ASSERT_TRUE(picture);
    for (bool click : {false, true}) {
        ASSERT_TRUE(splash.Show(picture.get(), click ? 0 : 300, false, nullptr));
        RECT client = {}, window = {};
        splash.GetClientRect(&client);
        splash.GetWindowRect(&window);
        EXPECT_EQ(client.right, picture->GetWidth());
        EXPECT_EQ(client.bottom, picture->GetHeight());
        EXPECT_NEAR((window.left + window.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
        EXPECT_NEAR((window.top + window.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
        EXPECT_TRUE(GetWindowLongA(splash.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
        HDC dc = GetDC(splash.m_hWnd);
        const COLORREF top = GetPixel(dc, 100, 0);
        ReleaseDC(splash.m_hWnd, dc);
        EXPECT_EQ(top, RGB(18, 32, 84)) << std::hex << top;
        if (click) {
            SendMessageA(splash.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
            EXPECT_EQ(splash.m_hWnd, nullptr);
        } else {
            // The tick: this pump lets timers through.
            const DWORD start = GetTickCount();
            MSG msg;
            while (splash.m_hWnd && GetTickCount() - start < 3000)
                if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&msg);
                else
                    Sleep(5);
            EXPECT_EQ(splash.m_hWnd, nullptr);
            EXPECT_GE(GetTickCount() - start, 250u);
        }
    }
}

// A display of 15 bits per pixel refuses the start with its message before anything is made
// (the program started here at 16).
TEST_F(MainWindow, ADisplayOfFifteenBitsRefusesTheStart) {
    DialogDriver driver;
    std::string message;
    driver.Then([&](HWND box) {
        message = DialogDriver::Text(box, 0xFFFF);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    App().bits = 15;
    const BOOL started = App().InitInstance();
    App().bits = 16;
    EXPECT_FALSE(started);
    EXPECT_EQ(driver.Pending(), 0u);
    EXPECT_EQ(message, "Your display must be in 16-bit color\nor higher to run the Scenewright.");
    EXPECT_EQ(App().GetMainFrame(), Frame());
}

// Stored stitcher choices: one naming a stitcher that is gone is replaced by the present
// preferred one; one for a scene type without any stitcher stays as it was.
TEST_F(MainWindow, AStoredStitcherThatIsGoneIsRewritten) {
    Workspace* ws = App().GetWorkspace();
    const PluginEntry* present = ws->GetAutoStitcherInfo(0, FourCC("2hmi"));
    ASSERT_NE(present, nullptr);
    const GUID gone = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    AppSettings& settings = ProgramSettings();
    const auto kept = settings.preferredAutoStitchers;
    settings.preferredAutoStitchers[FourCC("2hmi")] = gone;
    settings.preferredAutoStitchers[FourCC("zzzz")] = gone;
    App().PushPreferredPlugins();
    App().WritePreferredPluginsBack();
    EXPECT_TRUE(IsEqualGUID(settings.preferredAutoStitchers[FourCC("2hmi")], present->classId));
    EXPECT_TRUE(IsEqualGUID(ws->GetAutoStitcherInfo(0, FourCC("2hmi"))->classId, present->classId));
    EXPECT_TRUE(IsEqualGUID(settings.preferredAutoStitchers[FourCC("zzzz")], gone));
    settings.preferredAutoStitchers = kept;
}

// Holds every task at its start until the test lets it go: a task queued or running that the
// test controls.
class HoldingSink : public WorkspaceSink {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void OnTaskStarted() override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }
    bool OnProgress(String, uint32_t) override { return true; }
    void OnTaskFinished(int32_t, const String*) override { finished_ = true; }
    // A task leaves the queue before its sink hears of its end: a sink put back once the count is
    // zero could still be told, and the program's own sink then shows its failure box.
    bool Finished() const { return finished_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::atomic<bool> finished_{false};
};

// Delete Selected over three selected scenes, the second and third modified: Cancel keeps all
// three; a task for the third refuses the whole deletion with its message, also after Yes All;
// Yes All asks once and deletes all three.
TEST_F(MainWindow, DeleteSelectedAsksForModifiedScenesAndRefusesScenesWithTasks) {
    ScratchDir dir("delete");
    FiveScenes(dir);
    Workspace* ws = App().GetWorkspace();
    CSceneView* view = Frame()->GetSceneView();
    // A 2-Shot Fisheye scene last, which a stitch task can be held for.
    ComPtr<kvISceneType> stitchable(ws->CreateScene(FourCC("2hmi"), "Stitchable"));
    ASSERT_TRUE(stitchable);
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const std::string shot = dir.File("h" + std::to_string(slot) + ".bmp");
        WriteShot(shot, 32, 32, uint8_t(60 * slot));
        ComPtr<kvIImageLoader> loader;
        ws->CreateImageLoader(shot.c_str(), loader.Put());
        if (loader) stitchable->SetSourceImage(slot, loader.Get());
    }
    Frame()->AddSceneToList(stitchable.Get());
    std::vector<ComPtr<kvISceneType>> scenes;
    std::vector<HTREEITEM> items;
    for (uint32_t i = 0; i < ws->GetSceneCount(); ++i) {
        scenes.emplace_back(ws->GetScene(i));
        items.push_back(view->FindSceneItem(scenes.back().Get()));
    }
    ASSERT_EQ(scenes.size(), 6u);
    ASSERT_EQ(scenes[5].Get(), stitchable.Get());
    scenes[1]->SetModified(1);
    scenes[5]->SetModified(1);
    auto select = [&] {
        Click(items[0], false, false);
        Click(items[1], true, false);
        Click(items[5], true, false);
        ASSERT_EQ(Selected(items), "xx...x");
    };
    select();
    std::vector<std::string> asked;
    auto run = [&](std::vector<int> answers) {
        DialogDriver driver;
        for (int answer : answers)
            driver.Then([&, answer](HWND dialog) {
                char text[512] = {};
                GetWindowTextA(dialog, text, int(sizeof text));
                asked.push_back(text);
                PostMessageA(dialog, WM_COMMAND, WPARAM(answer), 0);
            });
        view->OnDeleteSelected();
        PumpAll();
        EXPECT_EQ(driver.Pending(), 0u);
    };
    run({IDCANCEL});
    EXPECT_EQ(ws->GetSceneCount(), 6u);
    // The third scene's stitch, held at its start.
    HoldingSink holding;
    ws->SetSink(&holding);
    ws->SelectScenes(nullptr, 0);
    ws->SelectScenes(stitchable.Get(), 1);
    ws->QueueTask({kTaskAutoStitch, kTaskSelectedScenes, nullptr});
    const bool held = PumpUntil([&] { return ws->GetTaskCount(stitchable.Get()) > 0; }, 5000);
    EXPECT_TRUE(held);
    select();
    asked.clear();
    run({CYesAllDlg::kYesAll, IDOK});
    EXPECT_EQ(ws->GetSceneCount(), 6u);
    EXPECT_EQ(asked.size(), 2u);
    holding.Open();
    EXPECT_TRUE(PumpUntil([&] { return ws->GetTaskCount(nullptr) == 0 && holding.Finished(); }, 20000));
    ws->SetSink(&App().Sink());
    scenes[5]->SetModified(1);
    select();
    asked.clear();
    run({CYesAllDlg::kYesAll});
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(ws->GetSceneCount(), 3u);
    CloseAllScenes();
}

}  // namespace
}  // namespace kuvo::testing
