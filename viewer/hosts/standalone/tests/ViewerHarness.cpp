/*
 * Runs the viewer application inside a test's own process and lets the test stand in for its user,
 * printer and files. A ViewerProgram starts the application on a given command line and profile;
 * the test then posts or sends messages, calls Pump to have them handled, and reads titles, menus
 * and recent files back. Pump leaves timer messages in the queue, so time passes for the view when
 * a test sends the ticks. Panoramas to open are painted and saved here, and printing goes to a
 * bitmap in memory whose pixels and counters the test can check.
 */
#include "ViewerHarness.h"

#include <cstring>
#include <memory>

#include "bubble/BubbleFormat.h"
#include "bubble/Document.h"
#include "bubble/Records.h"
#include "mfc/App.h"

namespace kuvo::standalone::test {

namespace {
// The system's caret timer (a timer too: tests give timers themselves).
constexpr UINT kSystemTimer = 0x0118;
}  // namespace

// The profile's name has to be in place before InitInstance runs. Unless keepProfile is set the
// old file is deleted first, so settings and recent files of an earlier run cannot leak into this
// one.
ViewerProgram::ViewerProgram(const std::string& commandLine, const std::string& profile, bool keepProfile)
    : commandLine_(commandLine) {
    if (!keepProfile) DeleteFileA(profile.c_str());
    app.m_strProfileName = profile.c_str();
    app.m_pszProfileName = app.m_strProfileName;
    AfxWinInit(GetModuleHandleA(nullptr), nullptr, commandLine_.data(), SW_SHOW);
    started_ = app.InitInstance() != FALSE;
    Pump();
}

ViewerProgram::~ViewerProgram() {
    if (!closed_) Close();
    app.ExitInstance();
}

// closed_ is set before WM_CLOSE goes out, so the destructor does not close a second time after a
// test has closed the viewer itself.
void ViewerProgram::Close() {
    closed_ = true;
    if (app.m_pMainWnd && app.m_pMainWnd->m_hWnd) app.m_pMainWnd->SendMessage(WM_CLOSE);
    Pump();
    // The loop's end was asked for; this thread's next loop must not see it.
    MSG msg;
    // Pump puts a WM_QUIT it meets back into the queue, so it is still there to be taken out here.
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// Null when there is no main window or it is of another class; View and FrameWindow pass that null
// on.
CMainFrame* ViewerProgram::Frame() const { return dynamic_cast<CMainFrame*>(app.m_pMainWnd); }

CRunnerView* ViewerProgram::View() const { return Frame() ? Frame()->GetViewerView() : nullptr; }

HWND ViewerProgram::FrameWindow() const { return Frame() ? Frame()->m_hWnd : nullptr; }

std::string ViewerProgram::Title() const {
    char text[512] = {};
    if (FrameWindow()) GetWindowTextA(FrameWindow(), text, sizeof text);
    return text;
}

void ViewerProgram::Pump() {
    MSG msg;
    // The limit ends the loop even if handlers keep causing new messages, such as a window that is
    // never validated and so is asked to paint again and again.
    for (int round = 0; round < 1000; ++round) {
        // Three ranges leave out just WM_TIMER and the caret timer. Lower message numbers are
        // taken first, so messages from different ranges may be handled in another order than they
        // were posted.
        if (!PeekMessageA(&msg, nullptr, 0, WM_TIMER - 1, PM_REMOVE) &&
            !PeekMessageA(&msg, nullptr, WM_TIMER + 1, kSystemTimer - 1, PM_REMOVE) &&
            !PeekMessageA(&msg, nullptr, kSystemTimer + 1, 0xFFFF, PM_REMOVE))
            return;
        // Put back for whoever runs the next loop; going on here would fetch the same message
        // again each round.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));
            return;
        }
        if (!CWinThread::PreTranslateForThread(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// Gives the item's MF_ flags, or -1 without a menu or item. As -1 has every bit set, a test like
// "& MF_GRAYED" is also true for a missing item.
int ViewerProgram::MenuState(UINT id) {
    HMENU bar = GetMenu(FrameWindow());
    // A frame window with no menu attached still has its items checked, through the handle the
    // frame keeps.
    if (!bar && Frame()) bar = Frame()->menu;
    if (!bar) return -1;
    // Every pop-up is about to open, as the user opens them in turn: their items' states are
    // brought up to date.
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
        HMENU popup = GetSubMenu(bar, i);
        SendMessageA(FrameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), i);
        for (int j = 0; j < GetMenuItemCount(popup); ++j)
            if (HMENU inner = GetSubMenu(popup, j))
                SendMessageA(FrameWindow(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(inner), j);
    }
    const UINT state = GetMenuState(bar, id, MF_BYCOMMAND);
    return state == UINT(-1) ? -1 : int(state);
}

std::vector<std::string> ViewerProgram::RecentFiles() const {
    std::vector<std::string> files;
    CRecentFileList* list = const_cast<CViewerApp&>(app).GetRecentFileList();
    for (int i = 0; list && i < list->GetCount(); ++i) files.push_back((*list)[i].GetString());
    return files;
}

POINT HotSpotPoint(CRunnerView* view) {
    RECT client;
    GetClientRect(view->m_hWnd, &client);
    // Probes every eighth pixel from (4, 4), row by row, and returns the first hit; a spot
    // narrower or lower than 8 pixels can fall between the probes.
    for (int y = 4; y < client.bottom; y += 8)
        for (int x = 4; x < client.right; x += 8) {
            int hit = 0;
            kvoHotSpotInfo info{};
            if (kvoHitTest(view->engine, x, y, &hit, &info) == KVO_OK && hit) return {x, y};
        }
    return {-1, -1};
}

// The messages are only posted: nothing happens until the caller pumps.
void DoubleClick(HWND window, POINT at) {
    const LPARAM p = MAKELPARAM(at.x, at.y);
    PostMessageA(window, WM_MOUSEMOVE, 0, p);
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, p);
    PostMessageA(window, WM_LBUTTONUP, 0, p);
    PostMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON, p);
    PostMessageA(window, WM_LBUTTONUP, 0, p);
}

NoWindowManager::NoWindowManager(const std::string& program)
    : key_("Software\\Wine\\AppDefaults\\" + program) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\X11 Driver").c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // A setting of the user's own stays as it was.
    char before[16] = {};
    DWORD size = sizeof before - 1;
    hadValue_ = RegQueryValueExA(key, "Managed", nullptr, nullptr, reinterpret_cast<BYTE*>(before), &size) ==
                ERROR_SUCCESS;
    before_ = before;
    RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(key);
}

namespace {
// Deletes the key when nothing is left in it.
void DeleteIfEmpty(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    // Starting at 1 keeps the key if the query fails and leaves the counts untouched.
    DWORD subkeys = 1, values = 1;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(key);
    if (subkeys == 0 && values == 0) RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
}
}  // namespace

NoWindowManager::~NoWindowManager() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (key_ + "\\X11 Driver").c_str(), 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
        if (hadValue_)
            RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(before_.c_str()),
                           DWORD(before_.size() + 1));
        else
            RegDeleteValueA(key, "Managed");
        RegCloseKey(key);
    }
    // The inner key goes first, since while it exists it counts as a subkey of the outer one.
    DeleteIfEmpty(key_ + "\\X11 Driver");
    DeleteIfEmpty(key_);
}

bool WritePanorama(const std::string& path, const PanoramaSpec& spec) {
    kuvo::CDib image(true);
    BITMAPINFOHEADER h{};
    h.biWidth = spec.width;
    h.biHeight = spec.height;
    h.biBitCount = 24;
    image.Create(h, nullptr, nullptr, false);
    for (int y = 0; y < spec.height; ++y) {
        uint8_t* p = image.PixelAt(0, y);
        for (int x = 0; x < spec.width; ++x, p += 3) {
            p[0] = uint8_t((x * 255) / std::max(1, spec.width - 1));
            p[1] = uint8_t((y * 255) / std::max(1, spec.height - 1));
            // A checkerboard of 16-pixel squares. The seed shifts its parity: the top left square
            // is 40 with seed 0 and 220 with seed 1, so two panoramas can be told apart.
            p[2] = uint8_t((x / 16 + y / 16 + spec.seed) % 2 ? 220 : 40);
        }
    }
    CBubSave doc;
    doc.SetImage(image, nullptr);
    BubbleHeader& header = doc.Header();
    header.signature = kBubbleSignature;
    header.version = 6;
    std::strncpy(header.name, spec.name.c_str(), sizeof header.name - 1);
    std::strcpy(header.photographer, "Viewer tests");
    std::strncpy(header.keywords, spec.keywords.c_str(), sizeof header.keywords - 1);
    int x = 4;
    for (const HotSpotSpec& s : spec.hotSpots) {
        auto hot = std::make_unique<HotSpot>();
        hot->kind = s.kind;
        hot->name = s.target;
        // A spot without a region gets a 12 x 12 square. x advances for each spot, so the first
        // would start at 4, the second at 20, with 4 pixels between them.
        const RECT r = IsRectEmpty(&s.region) ? RECT{x, 8, x + 12, 20} : s.region;
        hot->region1 = {r.left, r.top, r.right, r.bottom};
        hot->StoreFormat(3);
        // Every point of the mask is set, so the whole rectangle is hot.
        hot->mask1.Resize(r.right - r.left, r.bottom - r.top);
        for (int my = 0; my < r.bottom - r.top; ++my)
            for (int mx = 0; mx < r.right - r.left; ++mx) hot->mask1.Set(mx, my);
        hot->text = "to " + s.target;
        doc.HotSpots().push_back(std::move(hot));
        x += 16;
    }
    if (spec.thumbnail && doc.MakeThumbnail(1) != kOk) doc.MakeThumbnail(0);
    return doc.SaveFile(path.c_str(), 32, 153, 90) != 0;
}

CapturePrinter::CapturePrinter(int pageWidth, int pageHeight, int dpi, bool stretchDib)
    : width_(pageWidth), height_(pageHeight), dpi_(dpi), stretchDib_(stretchDib) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pageWidth;
    // A negative height makes the bitmap top-down, so pixel (x, y) lies at y * width + x; at 32
    // bits the rows need no padding.
    info.bmiHeader.biHeight = -pageHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t*>(bits);
    // White paper: Painted takes whatever is not white as printed.
    if (bits_) std::memset(bits_, 0xFF, size_t(pageWidth) * size_t(pageHeight) * 4);
}

CapturePrinter::~CapturePrinter() {
    // The DC must let go of the bitmap first, because GDI does not delete a bitmap that is still
    // selected.
    if (dc_) Release(dc_);
    if (bitmap_) DeleteObject(bitmap_);
}

// Cancelled choices count in chosen too; the null DC stands for a dialog the user dismissed.
HDC CapturePrinter::Choose(HWND) {
    ++chosen;
    if (cancel) return nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
    return dc_;
}

void CapturePrinter::Release(HDC dc) {
    // A foreign or already released DC is ignored, so released counts real releases.
    if (dc != dc_ || !dc_) return;
    ++released;
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    dc_ = nullptr;
}

// Page size and resolution are the test's: 2550 x 3300 at 300 dpi acts as a page of 8.5 x 11
// inches. Other questions go to the memory DC.
int CapturePrinter::Caps(HDC dc, int index) {
    switch (index) {
        case HORZRES:
            return width_;
        case VERTRES:
            return height_;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return dpi_;
        case RASTERCAPS:
            return RC_BITBLT | (stretchDib_ ? RC_STRETCHDIB : 0);
        default:
            return GetDeviceCaps(dc, index);
    }
}

int CapturePrinter::StartDocument(HDC, const DOCINFOA* info) {
    documentName = info && info->lpszDocName ? info->lpszDocName : "";
    // Runs before the failure check, so the name and the callback are seen even when the document
    // then fails to start.
    if (onStartDocument) onStartDocument();
    if (failStep == "startdoc") return 0;
    ++documents;
    return 1;
}

int CapturePrinter::StartPage(HDC) { return failStep == "startpage" ? 0 : 1; }

int CapturePrinter::EndPage(HDC) {
    if (failStep == "endpage") return 0;
    // Counted at its end: a page that was started but failed to end is not in pages.
    ++pages;
    return 1;
}

int CapturePrinter::EndDocument(HDC) { return failStep == "enddoc" ? 0 : 1; }

uint32_t CapturePrinter::Pixel(int x, int y) const {
    // GDI may batch drawing, so it is flushed before the bits are read directly. The mask drops
    // the unused top byte, leaving 0xRRGGBB.
    GdiFlush();
    return bits_[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFF;
}

RECT CapturePrinter::Painted() const {
    GdiFlush();
    // Starts inside out so the first painted pixel sets all four sides; a blank page returns it
    // unchanged, with left beyond right. Right and bottom are exclusive: a single pixel at (5, 7)
    // gives {5, 7, 6, 8}.
    RECT r{width_, height_, 0, 0};
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if ((bits_[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFF) != 0xFFFFFF) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

}  // namespace kuvo::standalone::test
