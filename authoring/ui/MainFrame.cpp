/*
 * Runs the main window from creation to close and turns dropped files into scenes. Creation builds
 * the panes, bars and palettes from the shared settings and numbers the plug-in commands; closing
 * asks about running tasks and modified scenes, then writes the layout back into the same
 * settings. Dropped files are sorted, matched against what each scene type accepts, offered as
 * choices whose number encodes category and type, and consumed in groups of the chosen type's slot
 * count. Update results and task failures reach the window as messages, and closing_ suppresses
 * their boxes once closing has begun.
 */
#include "ui/MainFrame.h"

#include <algorithm>
#include <cctype>

#include "basic/graphic/FormatConverter.h"
#include "core/Brush.h"
#include "core/Workspace.h"
#include "data/ProgramHelpers.h"
#include "ui/AuthoringApp.h"
#include "ui/ImagePixmap.h"
#include "ui/ImageView.h"
#include "ui/PathFunctions.h"
#include "ui/PixmapDrawing.h"
#include "ui/SceneView.h"
#include "ui/SmallDialogs.h"
#include "ui/TextFunctions.h"

namespace kuvo {

namespace {

// Choices one category may show in its submenu before "More..." stands in for the rest.
constexpr int kMaxDropChoices = 20;
// Low byte of a choice's value that means "More..." instead of a type index; DropFiles answers it
// with the selection dialog.
constexpr UINT kMoreTypes = 255;
// Menu bar positions of the plug-in menus.
constexpr int kFilterMenu = 4;
// Higher than the Filter position, so BuildPluginMenus can remove this menu without moving that
// one.
constexpr int kPropertiesMenu = 5;
// Holds only until BuildPluginMenus removes a menu to the left of it, so OnCreate uses it before
// that call.
constexpr int kViewMenu = 6;

// Lowers byte by byte; the cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes above 127 have where char is signed.
String Lower(const String& text) {
    String lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

String MenuText(HMENU menu, int position) {
    // Zero-filled, so an item without text gives an empty string; text beyond 511 characters is
    // cut.
    char text[512] = {};
    ::GetMenuStringA(menu, UINT(position), text, int(sizeof text), MF_BYPOSITION);
    return text;
}

// Copies the text before clearing the source, so a caller can empty the string an info structure
// received and keep its contents in one step.
String Take(SafeArrayString& text) {
    String result(text);
    text.Clear();
    return result;
}

// The image drawn centred on a picture of the toolbar's image size in the screen's format, its
// greys in the system's 3D colours; null when the image has no pixels.
HBITMAP ButtonBitmap(kvIImage* image, SIZE size) {
    ImagePixmap source(image);
    if (source.IsEmpty()) return nullptr;
    // The copy keeps the source's size and row order, so the conversion changes only the pixel
    // format; the colours are replaced in this copy and not in the plug-in's image.
    BufferPixmap colours(source.GetWidth(), source.GetHeight(), kFormatBGRA, source.IsTopDown());
    ConvertPixels(source, colours);
    ApplySystemColors(colours);
    HDC screen = ::GetDC(nullptr);
    // Made from the screen's context, because a new memory context holds a monochrome bitmap and
    // would give a monochrome result.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all = {0, 0, size.cx, size.cy};
    ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_BTNFACE));
    Rect drawn;
    // A picture that fits in both directions keeps its size; one that is too wide or too high goes
    // through the fitting call instead.
    if (colours.GetWidth() <= size.cx && colours.GetHeight() <= size.cy)
        DrawPixmapCentred(drawn, dc, colours, Rect(0, 0, size.cx, size.cy));
    else
        DrawPixmapFitted(drawn, dc, colours, Rect(0, 0, size.cx, size.cy));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    // The bitmap is no longer selected into any context here, and the caller takes it over.
    return bitmap;
}

// The buttons' image size of a toolbar (the bitmap size its control was given).
SIZE ImageSize(CToolBar& bar) {
    const DWORD size = DWORD(bar.GetToolBarCtrl().SendMessage(TB_GETBUTTONSIZE));
    // A button is 7 pixels larger than its image each way: a reported 23 by 22 gives 16 by 15, the
    // same size the next line falls back to when the result is not positive.
    SIZE s = {LOWORD(size) - 7, HIWORD(size) - 7};
    if (s.cx <= 0 || s.cy <= 0) s = {16, 15};
    return s;
}

// Tells by the ending, in any letter case, whether an address names a program. Query and fragment
// are cut off first, so "Setup.EXE?id=1" is compared as "setup.exe" and counts as one.
bool ProgramFileName(const String& address) {
    String path = address;
    const size_t cut = path.find_first_of("?#");
    if (cut != String::npos) path = path.substr(0, cut);
    const String lower = Lower(path);
    static const char* const kinds[] = {".exe", ".com", ".bat", ".cmd", ".scr",
                                        ".pif", ".msi", ".lnk", ".vbs", ".js"};
    for (const char* kind : kinds) {
        const size_t n = std::char_traits<char>::length(kind);
        if (lower.size() >= n && lower.compare(lower.size() - n, n, kind) == 0) return true;
    }
    return false;
}

}  // namespace

// --- What drops offer --------------------------------------------------------------------------

bool CanDropAs(const DropCategory& category, uint32_t slots, const std::vector<String>& files) {
    // Counts matching files over the whole category, because its types share one extension list
    // and differ here only in the slots they need.
    uint32_t total = 0;
    for (const String& extension : category.extensions)
        for (const String& file : files)
            if (Lower(PathExtension(file)) == Lower(extension)) ++total;
    // Enough for one scene is enough to offer the type: three matching files allow a type with two
    // slots but not one with four.
    return total >= slots;
}

// Builds the choices in category order. A value is (category + 1) * 256 plus the type index, so
// type 3 of category 1 is 2 * 256 + 3 = 515, and DropFiles gets them back as 515 / 256 - 1 = 1 and
// 515 % 256 = 3. Adding one to the category keeps every value above 0, which stands for Cancel.
std::vector<DropChoice> DropChoices(const std::vector<DropCategory>& categories,
                                    const std::vector<String>& files) {
    std::vector<DropChoice> choices;
    int submenus = 0;
    for (size_t c = 0; c < categories.size(); ++c) {
        const DropCategory& category = categories[c];
        const UINT base = UINT(c + 1) * 256;
        // A category with a single type needs no submenu: its choice carries the full text, type
        // index 0 and submenu -1.
        if (category.types.size() == 1) {
            if (CanDropAs(category, category.types[0].slots, files))
                choices.push_back({base, "Drop images as " + category.types[0].name, -1});
            continue;
        }
        std::vector<DropChoice> inside;
        for (size_t i = 0; i < category.types.size(); ++i) {
            if (!CanDropAs(category, category.types[i].slots, files)) continue;
            inside.push_back({base + UINT(i), category.types[i].name, submenus});
            // "More..." appears only if types remain after the twentieth choice. Those are not
            // tested against the files, since the dialog behind it takes over the choosing.
            if (int(inside.size()) == kMaxDropChoices && i + 1 < category.types.size()) {
                inside.push_back({base + kMoreTypes, "More...", submenus});
                break;
            }
        }
        // A category that can use none of the files takes no submenu number, so the numbers stay
        // consecutive.
        if (inside.empty()) continue;
        choices.insert(choices.end(), inside.begin(), inside.end());
        ++submenus;
    }
    return choices;
}

// Keeps the files the category accepts, in the order given, so sorted input stays sorted when it
// is dealt out to the slots.
std::vector<String> FilterDroppedFiles(const DropCategory& category, const std::vector<String>& files) {
    std::vector<String> kept;
    for (const String& file : files) {
        const String extension = Lower(PathExtension(file));
        for (const String& accepted : category.extensions)
            if (Lower(accepted) == extension) {
                kept.push_back(file);
                // Stops at the first match, so a file is kept once even if its extension is listed
                // twice.
                break;
            }
    }
    return kept;
}

// Inserts into a list that must already be in this order, which ignores case. upper_bound places a
// path after its equals, so duplicates are kept and stay in order of arrival.
void InsertSortedPath(std::vector<String>& paths, const String& path) {
    auto at = std::upper_bound(paths.begin(), paths.end(), path, [](const String& a, const String& b) {
        return ::lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });
    paths.insert(at, path);
}

// Puts an item directly into the menu, or into the submenu named after its group. The submenu is
// created by the first item of the group and found again by its text for the later ones.
void AddPluginMenuItem(HMENU menu, const String& itemText, const String& groupText, UINT id) {
    if (groupText.empty()) {
        ::AppendMenuA(menu, MF_STRING, id, itemText.c_str());
        return;
    }
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        // Null for a plain item, so an item that merely has the same text as the group is not
        // mistaken for its submenu.
        HMENU sub = ::GetSubMenu(menu, i);
        if (sub && MenuText(menu, i) == groupText) {
            ::AppendMenuA(sub, MF_STRING, id, itemText.c_str());
            return;
        }
    }
    // Once attached, the popup belongs to the parent menu and is destroyed with it.
    HMENU sub = ::CreatePopupMenu();
    ::AppendMenuA(sub, MF_STRING, id, itemText.c_str());
    ::AppendMenuA(menu, MF_POPUP, UINT_PTR(sub), groupText.c_str());
}

// Both tests must pass: the checker's own rule for addresses, and an ending that is not in the
// list of program endings.
bool IsOfferableDownloadUrl(const String& address) {
    return UpdateChecker::IsAcceptableDownloadUrl(address) && !ProgramFileName(address);
}

// Packs as 0xRRGGBB, which is not the byte order of a COLORREF. Only the low 8 bits of each
// channel are kept: red 255, green 128, blue 0 becomes 0xFF8000.
uint32_t PackColor(const ColorValue& colour) {
    return (uint32_t(colour.red & 0xFF) << 16) | (uint32_t(colour.green & 0xFF) << 8) | (colour.blue & 0xFF);
}

// The inverse of PackColor for channels from 0 to 255; bits above the lower 24 are ignored.
ColorValue UnpackColor(uint32_t packed) {
    return ColorValue{uint16_t((packed >> 16) & 0xFF), uint16_t((packed >> 8) & 0xFF),
                      uint16_t(packed & 0xFF)};
}

// --- The frame ---------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_DROPFILES()
ON_WM_KEYDOWN()
ON_COMMAND(kCmdShowPaintTools, OnTogglePaintTools)
ON_COMMAND(kCmdShowBrushes, OnToggleBrushes)
ON_COMMAND(kCmdShowColor, OnToggleColor)
ON_UPDATE_COMMAND_UI(kCmdShowPaintTools, OnUpdateTogglePaintTools)
ON_UPDATE_COMMAND_UI(kCmdShowBrushes, OnUpdateToggleBrushes)
ON_UPDATE_COMMAND_UI(kCmdShowColor, OnUpdateToggleColor)
ON_COMMAND(kCmdCheckForUpdates, OnCheckForUpdates)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
    CAuthoringApp* app = CAuthoringApp::Get();
    // May stay null, so the methods that use the workspace test it first.
    workspace_ = app ? app->GetWorkspace() : nullptr;
    // Only the objects are made here; their windows follow in OnCreate, which is why other methods
    // test m_hWnd before using the palettes.
    brushes_.reset(new CBrushesBar(workspace_));
    colors_.reset(new CColorBar(workspace_));
    checker_.reset(new UpdateChecker(URL(app ? app->UpdateDescriptionUrl() : String())));
}

CMainFrame::~CMainFrame() {
    // The checker's thread may still be fetching: it is waited for before anything else goes.
    checker_.reset();
    // Only the application's current main frame may disconnect the sink, so another frame's end
    // does not cut it off.
    if (CAuthoringApp* app = CAuthoringApp::Get())
        if (app->GetMainFrame() == this) app->Sink().Disconnect();
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTA& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    // Without this style the class library does not add the document's name to the caption, and
    // the title set in OnCreate stays as it is.
    cs.style &= ~DWORD(FWS_ADDTOTITLE);
    return TRUE;
}

// Runs inside CFrameWnd::OnCreate, so both panes exist by the time the rest of OnCreate continues.
BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (!splitter_.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return FALSE;
    // The list's stored width, or 200 without an application; StoreLayout writes it back on
    // closing.
    const int width = CAuthoringApp::Get() ? CAuthoringApp::Get()->Settings().sceneListWidth : 200;
    if (!splitter_.CreateView(0, 0, RUNTIME_CLASS(CSceneView), CSize(width, 100), context)) return FALSE;
    if (!splitter_.CreateView(0, 1, RUNTIME_CLASS(CImageView), CSize(100, 100), context)) return FALSE;
    sceneView_ = static_cast<CSceneView*>(splitter_.GetPane(0, 0));
    imageView_ = static_cast<CImageView*>(splitter_.GetPane(0, 1));
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    CAuthoringApp* app = CAuthoringApp::Get();
    // A reference to the program's one settings object: StoreLayout changes the same object, and
    // OnClose saves it.
    AppSettings& settings = ProgramSettings();
    // 2. The first, automatic update check.
    StartUpdateCheck(false);
    // 3, 4. Title and icons from the resource data file.
    if (app) {
        // An empty title or a missing icon leaves the window with what it already has.
        const String title = app->Resources().GetString(FourCC("titl"));
        if (!title.empty()) SetWindowText(title.c_str());
        HICON big = app->Resources().LoadIcon(FourCC("main"), Size(32, 32));
        HICON small = app->Resources().LoadIcon(FourCC("main"), Size(16, 16));
        if (big) SendMessage(WM_SETICON, ICON_BIG, LPARAM(big));
        // The large icon stands in when there is no small one.
        if (small || big) SendMessage(WM_SETICON, ICON_SMALL, LPARAM(small ? small : big));
    }
    // 5. The stored placement.
    ShowWindow(SW_RESTORE);
    const Rect& stored = settings.mainWindowRect;
    // An empty rectangle means that no placement was stored, so the default position stays.
    if (!stored.IsEmpty())
        SetWindowPos(nullptr, stored.left, stored.top, stored.right - stored.left, stored.bottom - stored.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    // Comes after the move, so a window stored as maximized still has the stored rectangle to
    // return to when it is restored.
    ShowWindow(settings.mainWindowShowState);
    // 6. The main toolbar.
    if (!toolBar_.CreateEx(
            this, TBSTYLE_FLAT,
            WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC,
            CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
        !toolBar_.LoadToolBar(kMainToolbar))
        return -1;
    if (HBITMAP bitmap = LoadBitmapResource(kMainToolbar)) toolBar_.SetBitmap(bitmap);
    // 7. The status bar with one pane for the class library's messages.
    if (!statusBar_.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR)) return -1;
    const UINT pane = ID_SEPARATOR;
    statusBar_.SetIndicators(&pane, 1);
    // 8. The Paint Tools palette.
    if (!paintTools_.CreateEx(this, TBSTYLE_FLAT,
                              WS_CHILD | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC,
                              CRect(0, 0, 0, 0), kPaintToolsBar) ||
        !paintTools_.LoadToolBar(kPaintToolsBar))
        return -1;
    if (HBITMAP bitmap = LoadBitmapResource(kPaintToolsBar)) paintTools_.SetBitmap(bitmap);
    // Puts the first button into the same kind of check group as the tool buttons added below, so
    // pressing one of them releases the others.
    paintTools_.SetButtonStyle(0, TBSTYLE_CHECKGROUP);
    CheckNavigate();
    // 9. Docking.
    EnableDocking(CBRS_ALIGN_ANY);
    statusBar_.SetPaneWidth(0, 180);
    toolBar_.EnableDocking(CBRS_ALIGN_TOP);
    DockControlBar(&toolBar_);
    // 10. Commands of plug-in kinds nobody offers.
    CMenu* menu = GetMenu();
    HMENU bar = menu ? menu->m_hMenu : nullptr;
    CToolBarCtrl& buttons = toolBar_.GetToolBarCtrl();
    // Without a workspace nothing is known about the plug-ins, so the commands stay. MF_BYCOMMAND
    // also searches the submenus, which is why the bar's handle is enough for the deletions.
    if (workspace_ && workspace_->GetMixerCount() == 0) {
        buttons.HideButton(kCmdCombine);
        if (bar) ::DeleteMenu(bar, kCmdCombine, MF_BYCOMMAND);
    }
    if (workspace_ && workspace_->GetAutoStitcherCount(0) == 0) {
        buttons.HideButton(kCmdAutoStitch);
        if (bar) ::DeleteMenu(bar, kCmdAutoStitch, MF_BYCOMMAND);
        if (bar) ::DeleteMenu(bar, kCmdConfigureAutoStitch, MF_BYCOMMAND);
    }
    if (workspace_ && workspace_->GetManualStitcherCount(0) == 0) {
        buttons.HideButton(kCmdManualStitch);
        if (bar) ::DeleteMenu(bar, kCmdManualStitch, MF_BYCOMMAND);
        if (bar) ::DeleteMenu(bar, kCmdConfigureManualStitch, MF_BYCOMMAND);
    }
    // 11. A button per paint tool.
    const uint32_t tools = workspace_ ? workspace_->GetPaintToolCount() : 0;
    const SIZE toolImage = ImageSize(paintTools_);
    for (uint32_t i = 0; i < tools; ++i) {
        ToolInfo info = {};
        // The structure's size is filled in before the workspace is asked to fill the rest.
        info.size = sizeof info;
        workspace_->GetPaintToolInfo(&info, i);
        info.name.Clear();
        // Stays 0 for a tool without a picture, whose button then shows the palette's first image.
        int image = 0;
        if (HBITMAP bitmap = ButtonBitmap(info.buttonImage, toolImage))
            image = paintTools_.GetToolBarCtrl().AddBitmap(1, bitmap);
        TBBUTTON button = {};
        button.iBitmap = image;
        // The distance from kCmdFirstPaintTool is the tool's index in the workspace, so every tool
        // gets a button, with or without a picture.
        button.idCommand = int(kCmdFirstPaintTool + i);
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = TBSTYLE_CHECKGROUP;
        paintTools_.GetToolBarCtrl().AddButtons(1, &button);
    }
    // Without paint tools the palettes have no use, so their commands leave the View menu,
    // followed by the item that is then first. This must happen before BuildPluginMenus, which may
    // remove a menu on the left and shift kViewMenu.
    if (tools == 0 && bar) {
        HMENU view = ::GetSubMenu(bar, kViewMenu);
        if (view) {
            ::DeleteMenu(view, kCmdShowBrushes, MF_BYCOMMAND);
            ::DeleteMenu(view, kCmdShowColor, MF_BYCOMMAND);
            ::DeleteMenu(view, kCmdShowPaintTools, MF_BYCOMMAND);
            ::DeleteMenu(view, 0, MF_BYPOSITION);
        }
    }
    // 12. The Paint Tools palette floats where it was.
    paintTools_.EnableDocking(0);
    paintTools_.SetWindowText("Paint Tools");
    // Indexed by the Settings palette constants, the same order in which StoreLayout fills the
    // array.
    const Point* places = settings.palettePosition;
    FloatControlBar(&paintTools_, CPoint(places[Settings::kPaintTools].x, places[Settings::kPaintTools].y));
    // The stored state counts only if there is a paint tool; the same holds for the other two
    // palettes.
    ShowControlBar(&paintTools_, settings.paletteShown[Settings::kPaintTools] && tools > 0, FALSE);
    // LM_COMMIT makes the bar keep the stored width as its horizontal layout; the floating frame
    // around it must then be laid out again to match.
    paintTools_.CalcDynamicLayout(settings.paintToolsWidth, LM_HORZ | LM_COMMIT);
    if (CFrameWnd* floating = paintTools_.GetParentFrame()) floating->RecalcLayout();
    // 13. The Brushes palette with the stored brushes.
    if (!brushes_->Create(this, CBRS_TOP, kBrushesBarId)) return -1;
    brushes_->SetWindowText("Brushes");
    brushes_->EnableDocking(0);
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // Blue, green, red and a fourth byte of 0, taken apart with the macros because a COLORREF
    // keeps red in its lowest byte.
    const uint8_t faceBytes[4] = {GetBValue(face), GetGValue(face), GetRValue(face), 0};
    for (uint32_t i = 0; i < settings.GetBrushCount(); ++i) {
        uint32_t diameter = 0, hardness = 0;
        settings.GetBrush(i, &diameter, &hardness);
        ComPtr<Brush> brush(new Brush(faceBytes, diameter, hardness, Size(0, 0)));
        brushes_->AddItem(brush.Get());
    }
    brushes_->SetOpacity(settings.opacity);
    brushes_->SetScrollPosition(settings.brushScrollPosition);
    // The stored selection is an index into the brushes just added, so it can be restored only
    // after them.
    brushes_->Select(int(settings.selectedBrush));
    FloatControlBar(brushes_.get(), CPoint(places[Settings::kBrushes].x, places[Settings::kBrushes].y));
    ShowControlBar(brushes_.get(), settings.paletteShown[Settings::kBrushes] && tools > 0, FALSE);
    // 14. The Color palette with the stored colours.
    if (!colors_->Create(this, CBRS_TOP, kColorBarId)) return -1;
    colors_->SetWindowText("Color");
    colors_->EnableDocking(0);
    // The colours are stored packed by PackColor, in an order that must match UnpackColor.
    colors_->SetForeground(UnpackColor(settings.foregroundColor));
    colors_->SetBackground(UnpackColor(settings.backgroundColor));
    FloatControlBar(colors_.get(), CPoint(places[Settings::kColor].x, places[Settings::kColor].y));
    ShowControlBar(colors_.get(), settings.paletteShown[Settings::kColor] && tools > 0, FALSE);
    // 15, 16. Drops, then the plug-in menus.
    DragAcceptFiles(TRUE);
    BuildPluginMenus();
    // 17.
    DrawMenuBar();
    if (workspace_) workspace_->SetMainWindow(m_hWnd);
    // Connected near the end, when the window and the status pane it is given both exist.
    if (app) app->Sink().Connect(m_hWnd, &statusBar_.Pane());
    PaletteSnapper::SetMainWindow(m_hWnd);
    return 0;
}

// Adds the property and filter commands of the plug-ins to their menus, and a toolbar button for
// each property with a usable icon. Both menu handles are fetched first, while the bar positions
// still hold.
void CMainFrame::BuildPluginMenus() {
    CMenu* menu = GetMenu();
    HMENU bar = menu ? menu->m_hMenu : nullptr;
    if (!bar || !workspace_) return;
    HMENU properties = ::GetSubMenu(bar, kPropertiesMenu);
    HMENU filters = ::GetSubMenu(bar, kFilterMenu);
    // Properties first: removing their menu does not move the Filter menu.
    uint32_t k = 0;
    const SIZE image = ImageSize(toolBar_);
    for (uint32_t v = 0; v < workspace_->GetPropertyPluginCount(); ++v) {
        TBBUTTON separator = {};
        separator.fsStyle = TBSTYLE_SEP;
        toolBar_.GetToolBarCtrl().AddButtons(1, &separator);
        const String name = workspace_->GetPropertyPluginName(v);
        // k runs on across the plug-ins: if the first has three properties they take 0 to 2, and
        // the second starts at 3. It advances even when no menu item or button is added, so a
        // command number depends only on the plug-ins' order.
        for (uint32_t j = 0; j < workspace_->GetPropertyCount(name); ++j, ++k) {
            MetaDataInfo info = {};
            info.size = sizeof info;
            workspace_->GetProperty(&info, name, j);
            const String itemText = Take(info.name);
            // The text is not used here, but it is cleared like the name, since each round starts
            // with a new structure.
            info.text.Clear();
            if (properties) AddPluginMenuItem(properties, itemText, name, kCmdFirstProperty + k);
            if (info.icon) {
                // A picture without pixels gives no bitmap, and the property is then reached
                // through the menu alone.
                if (HBITMAP bitmap = ButtonBitmap(info.icon, image)) {
                    TBBUTTON button = {};
                    button.iBitmap = toolBar_.GetToolBarCtrl().AddBitmap(1, bitmap);
                    button.idCommand = int(kCmdFirstProperty + k);
                    button.fsState = TBSTATE_ENABLED;
                    button.fsStyle = TBSTYLE_BUTTON;
                    toolBar_.GetToolBarCtrl().AddButtons(1, &button);
                }
            }
        }
    }
    // Counts filter commands across all filters, in the same way as k does for properties.
    uint32_t f = 0;
    for (uint32_t i = 0; i < workspace_->GetFilterCount(); ++i) {
        const String name = workspace_->GetFilterName(i);
        for (uint32_t j = 0; j < workspace_->GetFilterCommandCount(name); ++j, ++f) {
            FilterInfo info = {};
            info.size = sizeof info;
            workspace_->GetFilterCommand(&info, name, j);
            const String itemText = Take(info.name);
            info.text.Clear();
            if (filters) AddPluginMenuItem(filters, itemText, name, kCmdFirstFilter + f);
        }
    }
    if (properties) {
        // The menu's first item is a placeholder: it goes once real items follow it, and with no
        // items the whole menu leaves the bar.
        if (k > 0)
            ::DeleteMenu(properties, 0, MF_BYPOSITION);
        else
            ::DeleteMenu(bar, kPropertiesMenu, MF_BYPOSITION);
    }
    if (filters) {
        if (f > 0)
            ::DeleteMenu(filters, 0, MF_BYPOSITION);
        else
            ::DeleteMenu(bar, kFilterMenu, MF_BYPOSITION);
    }
    toolBar_.GetToolBarCtrl().AutoSize();
    RecalcLayout();
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Still passed to the base class afterwards, unlike the two messages below; a result that
    // arrives during closing is ignored.
    if (message == kUpdateMessage && !closing_) OnUpdateChecked(wParam == 1);
    if (message == FrameSink::kFailureMessage) {
        ShowFailures();
        return 0;
    }
    // Posted by UpdateColorPalette from another thread; it may arrive when the palette has no
    // window, hence the test.
    if (message == kColorMessage) {
        if (colors_ && colors_->m_hWnd) colors_->Refresh();
        return 0;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

void CMainFrame::ShowFailures() {
    CAuthoringApp* app = CAuthoringApp::Get();
    if (!app) return;
    String text;
    // Takes failures until none is left, so one message can serve several reports.
    while (app->Sink().TakeFailure(text)) {
        // While the frame closes nobody is asked: the task goes on.
        if (!closing_) MessageBox(text.c_str(), "Error", MB_OK);
        // Called whether or not a box was shown, because a task may be waiting for this signal.
        app->Sink().FailureShown();
    }
}

// Only posts the result, so the boxes are shown when the frame's own thread handles the message
// and not inside the checker's call.
bool CMainFrame::CheckSink::OnUpdateChecked(int32_t, int32_t userRequested) {
    ::PostMessageA(frame_->m_hWnd, kUpdateMessage, WPARAM(userRequested), 0);
    return true;
}

void CMainFrame::OnUpdateChecked(bool userRequested) {
    CAuthoringApp* app = CAuthoringApp::Get();
    AppSettings& settings = ProgramSettings();
    const uint32_t latest = checker_->GetLatestVersion();
    const uint32_t installed = ParseVersion(app ? app->GetVersionText().c_str() : "");
    // An automatic check stays silent about a version already announced; a check the user asked
    // for always goes on.
    if (!userRequested && settings.lastAnnouncedVersion >= latest) return;
    if (latest > installed) {
        const String address = checker_->GetDownloadUrl();
        // The address is the description's: it is shown before anything opens it, and only a web
        // address that names no program is offered at all.
        if (!IsOfferableDownloadUrl(address)) return;
        // Noted before the question, so answering Cancel also stops automatic checks from
        // announcing this version again. It is kept for the next run when OnClose saves the
        // settings.
        settings.lastAnnouncedVersion = latest;
        const String text =
            "Version " + FormatVersion(latest, 3) +
            " of the Scenewright is now available.\nWould you like to visit the Kuvo Web site to "
            "retrieve the update at this time?\n\n" +
            address;
        if (AfxMessageBox(text.c_str(), MB_OKCANCEL | MB_ICONINFORMATION) == IDOK && app)
            app->OpenWebAddress(address);
    } else if (userRequested) {
        AfxMessageBox("No new updates for the Scenewright are available at this time.",
                      MB_OK | MB_ICONINFORMATION);
    }
}

// The flag comes back through CheckSink as the message's wParam, where 1 means the user asked.
void CMainFrame::StartUpdateCheck(bool userRequested) { checker_->Start(&checkSink_, userRequested ? 1 : 0); }

void CMainFrame::OnTogglePaintTools() { ShowControlBar(&paintTools_, !paintTools_.IsWindowVisible(), FALSE); }
void CMainFrame::OnToggleBrushes() { ShowControlBar(brushes_.get(), !brushes_->IsWindowVisible(), FALSE); }
void CMainFrame::OnToggleColor() { ShowControlBar(colors_.get(), !colors_->IsWindowVisible(), FALSE); }
void CMainFrame::OnUpdateTogglePaintTools(CCmdUI* ui) {
    // The text names what the command will do next; m_hWnd is tested first because the visibility
    // query needs an existing window.
    ui->SetText(paintTools_.m_hWnd && paintTools_.IsWindowVisible() ? "Hide Paint Tools"
                                                                    : "Show Paint Tools");
    ui->Enable(TRUE);
}
void CMainFrame::OnUpdateToggleBrushes(CCmdUI* ui) {
    ui->SetText(brushes_->m_hWnd && brushes_->IsWindowVisible() ? "Hide Brushes" : "Show Brushes");
    ui->Enable(TRUE);
}
void CMainFrame::OnUpdateToggleColor(CCmdUI* ui) {
    ui->SetText(colors_->m_hWnd && colors_->IsWindowVisible() ? "Hide Color" : "Show Color");
    ui->Enable(TRUE);
}

// Serves Ctrl+A when the frame itself has the focus; the image view sends its own to
// SelectAllScenes.
void CMainFrame::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if ((key == 'A' || key == 'a') && (::GetKeyState(VK_CONTROL) & 0x8000)) SelectAllScenes();
    Default();
}

// Makes the navigate button the pressed one; without the palette's window it does nothing.
void CMainFrame::CheckNavigate() {
    if (paintTools_.m_hWnd) paintTools_.GetToolBarCtrl().CheckButton(kCmdNavigate, TRUE);
}

void CMainFrame::AddSceneToList(kvISceneType* scene) {
    if (sceneView_) sceneView_->AddScene(scene);
}
void CMainFrame::RebuildSceneList() {
    if (sceneView_) sceneView_->RebuildTree();
}
void CMainFrame::SelectAllScenes() {
    if (sceneView_) sceneView_->SelectAll();
}

// May be called from any thread: the one that owns the window refreshes the palette at once,
// another posts a message so that the drawing stays on the owning thread.
void CMainFrame::UpdateColorPalette() {
    if (!m_hWnd) return;
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) == ::GetCurrentThreadId()) {
        if (colors_ && colors_->m_hWnd) colors_->Refresh();
    } else {
        PostMessage(kColorMessage);
    }
}

// --- Drops -------------------------------------------------------------------------------------

std::vector<DropCategory> CMainFrame::DropCategories() {
    // One entry per scene type, in the workspace's order and even if it accepts nothing, because
    // DropFiles uses the entry's position as the scene type's index.
    std::vector<DropCategory> categories;
    if (!workspace_) return categories;
    for (uint32_t c = 0; c < workspace_->GetSceneTypeCount(); ++c) {
        SceneTypeInfo info = {};
        info.size = sizeof info;
        workspace_->GetSceneTypeInfo(&info, c);
        DropCategory category;
        category.name = Take(info.name);
        // The pointer is tested along with the count, so a null list is treated as empty.
        for (uint32_t k = 0; k < info.imageKindCount && info.imageKinds; ++k) {
            uint32_t count = 0;
            // A kind whose types cannot be counted is left out, and the others still contribute
            // their extensions.
            if (workspace_->GetImageTypeCount(info.imageKinds[k], &count) == kFail) continue;
            for (uint32_t j = 0; j < count; ++j) {
                uint32_t type = 0;
                if (workspace_->GetImageType(info.imageKinds[k], j, &type) >= 0)
                    category.extensions.push_back(TagToText(type));
            }
        }
        for (uint32_t j = 0; j < info.fileTypeCount && info.fileTypes; ++j)
            category.extensions.push_back(TagToText(info.fileTypes[j]));
        const uint32_t types = workspace_->GetFileTypeCount(info.category);
        for (uint32_t i = 0; i < types; ++i) {
            FileTypeInfo type = {};
            workspace_->GetFileTypeInfo(&type, info.category, i);
            // Added for every index, so a position in this list is also the file type index that
            // DropFiles passes back to the workspace.
            category.types.push_back({Take(type.name), type.slotCount});
        }
        categories.push_back(std::move(category));
    }
    return categories;
}

void CMainFrame::OnDropFiles(HDROP drop) {
    const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<String> files;
    for (UINT i = 0; i < count; ++i) {
        // A path longer than the buffer would be cut into the name of another file: skipped.
        const UINT length = ::DragQueryFileA(drop, i, nullptr, 0);
        // The length excludes the terminating zero, so with MAX_PATH at 260 a path of 259
        // characters still fits and one of 260 does not.
        if (length == 0 || length >= MAX_PATH) continue;
        char path[MAX_PATH] = {};
        // Accepts the path only if it was copied in full.
        if (::DragQueryFileA(drop, i, path, MAX_PATH) != length) continue;
        InsertSortedPath(files, path);
    }
    ::DragFinish(drop);
    if (!files.empty()) DropFiles(files);
}

// Works in three stages: it finds what the files could become, settles on one choice, by menu if
// there are several, and builds as many scenes as the files can fill.
void CMainFrame::DropFiles(const std::vector<String>& dropped) {
    if (!workspace_ || dropped.empty()) return;
    std::vector<String> files;
    // Sorts a copy of its own, so the result does not depend on the caller's order; the order
    // decides which file goes into which slot.
    for (const String& file : dropped) InsertSortedPath(files, file);
    const std::vector<DropCategory> categories = DropCategories();
    const std::vector<DropChoice> choices = DropChoices(categories, files);
    if (choices.empty()) return;
    // A single choice is taken without asking.
    UINT value = choices[0].value;
    if (choices.size() > 1) {
        HMENU popup = ::CreatePopupMenu();
        std::vector<HMENU> submenus;
        int shownSub = -1;
        for (const DropChoice& choice : choices) {
            if (choice.submenu < 0) {
                ::AppendMenuA(popup, MF_STRING, choice.value, choice.text.c_str());
                continue;
            }
            // The choices of one category stand together, so a changed submenu number is enough to
            // start the next popup.
            if (choice.submenu != shownSub) {
                shownSub = choice.submenu;
                submenus.push_back(::CreatePopupMenu());
                // Undoes the category part of the value, as 515 / 256 - 1 = 1.
                const size_t c = choice.value / 256 - 1;
                ::AppendMenuA(popup, MF_POPUP, UINT_PTR(submenus.back()),
                              ("Drop images as " + categories[c].name).c_str());
            }
            ::AppendMenuA(submenus.back(), MF_STRING, choice.value, choice.text.c_str());
        }
        ::AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuA(popup, MF_STRING, 0, "Cancel");
        // Gives 0 both for the Cancel item and for a menu closed without a choice. Destroying the
        // popup afterwards also destroys the submenus attached to it.
        value = TrackDropMenu(popup);
        ::DestroyMenu(popup);
    }
    if (value == 0) return;
    const size_t c = value / 256 - 1;
    UINT t = value % 256;
    // Guards the index before use, as does the test of t below, which also covers the number that
    // came from the dialog.
    if (c >= categories.size()) return;
    if (t == kMoreTypes) {
        CSelectSceneTypeDlg select(workspace_, uint32_t(c), this);
        if (select.DoModal() != IDOK || select.GetSelection() < 0) return;
        // The dialog's selection is used as the type index, in place of the "More..." marker.
        t = UINT(select.GetSelection());
    }
    if (t >= categories[c].types.size()) return;
    SceneTypeInfo info = {};
    info.size = sizeof info;
    workspace_->GetSceneTypeInfo(&info, uint32_t(c));
    info.name.Clear();
    FileTypeInfo type = {};
    workspace_->GetFileTypeInfo(&type, info.category, t);
    type.name.Clear();
    const std::vector<String> usable = FilterDroppedFiles(categories[c], files);
    const uint32_t slots = type.slotCount;
    CAuthoringApp* app = CAuthoringApp::Get();
    AppSettings& settings = ProgramSettings();
    if (sceneView_) sceneView_->BeginAddScenes();
    // Stitching follows if the setting asks for it, or else if the first scene made carries the
    // flag itself.
    bool stitch = settings.autoStitchOnLoad != 0;
    int made = 0;
    size_t next = 0;
    // With 7 usable files and 3 slots this makes two scenes from the first six and leaves the
    // seventh. Testing slots first keeps a type without slots from looping forever, and next never
    // passes the size, so the subtraction cannot wrap.
    while (slots > 0 && usable.size() - next >= slots) {
        String name;
        if (settings.namesFromSourceFiles) {
            // A scene is named after the first file of its group.
            name = PathFileTitle(usable[next]);
        } else {
            char number[16];
            // The number is used up even if creating the scene then fails.
            std::snprintf(number, sizeof number, "%d", settings.nextSceneNumber++);
            name = settings.sceneNamePrefix + number;
        }
        ComPtr<kvISceneType> scene(workspace_->CreateScene(type.type, name));
        // Leaves only the loop, so EndAddScenes still runs and the scenes already made are kept.
        if (!scene) break;
        if (made == 0 && !stitch) {
            SceneTypeInfo own = {};
            own.size = sizeof own;
            if (scene->GetSceneTypeInfo(&own) >= 0) stitch = own.flag != 0;
            own.name.Clear();
        }
        for (uint32_t i = 0; i < slots; ++i) {
            ComPtr<kvIImageLoader> loader;
            // next moves on even when no loader can be made, so that slot gets no image and the
            // following files keep their places.
            if (workspace_->CreateImageLoader(usable[next++].c_str(), loader.Put()) >= 0 && loader)
                scene->SetSourceImage(i, loader.Get());
        }
        AddSceneToList(scene.Get());
        ++made;
    }
    if (sceneView_) sceneView_->EndAddScenes();
    // Starts after the list is complete, so all new scenes are in it.
    if (made > 0 && stitch && app) app->OnAutoStitch();
}

UINT CMainFrame::TrackDropMenu(HMENU menu) {
    POINT at;
    ::GetCursorPos(&at);
    // TPM_RETURNCMD returns the chosen number instead of sending it as a command, so the values
    // cannot trigger the frame's own commands.
    return UINT(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN, at.x, at.y, 0, m_hWnd, nullptr));
}

// --- Closing -----------------------------------------------------------------------------------

bool CMainFrame::AskToClose() {
    CAuthoringApp* app = CAuthoringApp::Get();
    if (workspace_ && workspace_->GetTaskCount(nullptr) > 0 &&
        AfxMessageBox("There are tasks currently running.\nAre you sure you want to exit?", MB_YESNO) !=
            IDYES)
        return false;
    // Comes after the task question, so a refusal there leaves painting untouched; a refusal in
    // the loop below has to reactivate the tool.
    if (app) app->EndPaintSession();
    if (!workspace_) return true;
    const uint32_t count = workspace_->GetSceneCount();
    for (uint32_t i = 0; i < count; ++i) {
        ComPtr<kvISceneType> scene(workspace_->GetScene(i));
        if (!scene || !workspace_->IsSceneModified(scene.Get())) continue;
        SafeArrayString name = {};
        scene->GetName(&name);
        char text[1024];
        // A very long name is cut to fit the buffer, still with its terminating zero.
        std::snprintf(text, sizeof text, "The scene, %s, has been modified.\nAre you sure you want to exit?",
                      Take(name).c_str());
        CYesAllDlg ask(text, this);
        const INT_PTR answer = ask.DoModal();
        if (answer == CYesAllDlg::kYesAll) break;
        // Anything but Yes counts as a refusal, including closing the dialog.
        if (answer != CYesAllDlg::kYes) {
            if (app) app->ReactivatePaintTool(0);
            return false;
        }
    }
    return true;
}

void CMainFrame::StoreLayout() {
    AppSettings& settings = ProgramSettings();
    // Read before the window is restored, which would lose the maximized state; the restore is
    // needed so that the rectangle below is the normal one.
    settings.mainWindowShowState = IsZoomed() ? SW_MAXIMIZE : SW_RESTORE;
    ShowWindow(SW_RESTORE);
    RECT r;
    GetWindowRect(&r);
    settings.mainWindowRect = Rect(r.left, r.top, r.right, r.bottom);
    if (sceneView_ && sceneView_->m_hWnd) {
        RECT list;
        sceneView_->GetWindowRect(&list);
        settings.sceneListWidth = list.right - list.left;
    }
    // The order must match the Settings palette indexes, by which OnCreate reads these arrays.
    CControlBar* bars[3] = {&paintTools_, brushes_.get(), colors_.get()};
    for (int i = 0; i < 3; ++i) {
        settings.paletteShown[i] = bars[i]->m_hWnd && bars[i]->IsWindowVisible() ? 1 : 0;
        HWND parent = bars[i]->m_hWnd ? ::GetParent(bars[i]->m_hWnd) : nullptr;
        // A floating bar sits in a dock bar, which sits in the small frame window, so the position
        // on screen is that of the parent's parent.
        HWND floating = parent ? ::GetParent(parent) : nullptr;
        if (!floating) continue;
        RECT place;
        ::GetWindowRect(floating, &place);
        settings.palettePosition[i] = Point(place.left, place.top);
        if (i == Settings::kPaintTools) settings.paintToolsWidth = place.right - place.left;
    }
    // Emptied first, since the palette's whole list is written anew and would otherwise be added
    // to the stored one.
    settings.ClearBrushes();
    for (int i = 0; i < brushes_->GetItemCount(); ++i)
        settings.AddBrush(brushes_->GetItem(i)->GetDiameter(), brushes_->GetItem(i)->GetHardness());
    // A negative index survives the cast, because OnCreate casts the value back to int.
    settings.selectedBrush = uint32_t(brushes_->GetSelected());
    settings.brushScrollPosition = brushes_->GetScrollPosition();
    settings.opacity = brushes_->GetOpacity();
    // Without a workspace the stored colours stay as they were.
    if (workspace_) {
        ColorValue colour{};
        workspace_->GetForegroundColor(&colour);
        settings.foregroundColor = PackColor(colour);
        workspace_->GetBackgroundColor(&colour);
        settings.backgroundColor = PackColor(colour);
    }
}

void CMainFrame::OnClose() {
    // The questions below run their own message loops, so a second close request can arrive while
    // one is open; it is ignored.
    if (closing_) return;
    closing_ = true;
    if (!AskToClose()) {
        // Lets update and failure boxes appear again after the user has chosen to stay.
        closing_ = false;
        return;
    }
    CAuthoringApp* app = CAuthoringApp::Get();
    if (app) app->DeactivatePaintTool();
    if (workspace_) workspace_->SetSink(nullptr);
    // A task that waits for its failure box goes on; later reports find nobody.
    if (app) app->Sink().Disconnect();
    // Must run while the window and palettes still exist, so before the base class destroys the
    // frame.
    StoreLayout();
    // An empty path means there is nowhere to save, and the layout is then not written.
    if (app && !app->GetSettingsPath().empty()) ProgramSettings().Save(URL(app->GetSettingsPath()));
    CFrameWnd::OnClose();
}

void CMainFrame::OnDestroy() {
    if (CAuthoringApp* app = CAuthoringApp::Get()) {
        // Also covers a window destroyed without OnClose. After a normal close this disconnects a
        // second time, and the destructor may do so again, so Disconnect has to stand being
        // repeated.
        if (app->GetMainFrame() == this) app->Sink().Disconnect();
    }
    if (workspace_) workspace_->SetMainWindow(nullptr);
    CFrameWnd::OnDestroy();
}

}  // namespace kuvo
