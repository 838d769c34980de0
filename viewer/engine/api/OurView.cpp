/*
 * Shows the render output in a window, with a logo page while there is no frame and a small idle
 * logo after a time without activity. The document's reader is wrapped in a source that the output
 * draws from; Render fills the destination bitmap, and painting copies that bitmap to the screen
 * with the overlays last. The redraw messages join the two halves: they render first and then
 * invalidate, so a plain paint reuses the last frame. View timers drive the controller, tile
 * loading and the idle logo, which share the last activity time with the key handling. OnCreate
 * has to run first, since it starts the timers and loads the icons and the logo.
 */
#include "api/OurView.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "api/EngineModule.h"
#include "api/PixelRows.h"

namespace kuvo::viewer {

namespace {

constexpr int kIdleLogoWidth = 72;  // the icons' corner: 64 x 64 at 8 pixels from the right
constexpr int kIdleLogoHeight = 64;
// The order matters: DrawIdleLogo places them top left, top right, bottom left, bottom right.
constexpr int kIconIds[4] = {226, 227, 228, 229};

// Whole seconds, the unit of every idle time in this view.
uint32_t SystemClock() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

IMPLEMENT_DYNAMIC(COurView, CView)

BEGIN_MESSAGE_MAP(COurView, CView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_VIEWREDRAW, OnViewRedraw)
ON_MESSAGE(WM_VIEWREDRAWNOW, OnViewRedrawNow)
ON_MESSAGE(WM_CLOSETOPWINDOW, OnCloseTopWindow)
ON_COMMAND(ID_VIEW_RESET, OnResetView)
ON_COMMAND(ID_HISTORY_FORWARD, OnHistoryForward)
ON_COMMAND(ID_HISTORY_BACK, OnHistoryBack){WM_COMMAND, CN_COMMAND, ID_TOGGLE_LIMITS, ID_TOGGLE_LIMITS,
                                           AFX_THUNK(t->OnToggleNavigationLimits())},
    END_MESSAGE_MAP()

        COurView::COurView()
    : logo_(1), clock_(&SystemClock) {
    // An hour back: the idle logo is due at the first tick.
    lastActivity_ = Now() - 3600;
}

// The present section goes first, while its device context can still release the bitmap.
COurView::~COurView() {
    FreePresentSection();
    for (HICON& icon : icons_) {
        if (icon) DestroyIcon(icon);
        icon = nullptr;
    }
    // The window stays the host's: the object lets go of it without destroying it.
    if (m_hWnd) UnsubclassWindow();
}

// An empty function puts the system clock back. The last activity is taken anew because another
// clock may count from another origin, and a time from the old one would make the idle difference
// meaningless.
void COurView::SetClock(std::function<uint32_t()> clock) {
    clock_ = clock ? std::move(clock) : std::function<uint32_t()>(&SystemClock);
    lastActivity_ = Now() - 3600;
}

// ---- the render output's slots ----

RenderContent* COurView::GetContent() {
    COurDoc* doc = Document();
    CContentReader* reader = doc ? doc->GetContent() : nullptr;
    if (!reader) return nullptr;
    // The source is kept as long as the document answers the same reader and is rebuilt when the
    // reader changes. Callers use source_ only after this method has answered non-null, which ties
    // it to the current reader.
    if (!source_ || &source_->Reader() != reader) {
        source_ = std::make_unique<CContentSource>(*reader);
        source_->Refresh();
    }
    return source_.get();
}

// Client coordinates, so left and top are 0; without a window the rectangle stays empty.
RECT* COurView::GetOutputRect(RECT* out) {
    *out = RECT{};
    if (m_hWnd) ::GetClientRect(m_hWnd, out);
    return out;
}

void COurView::SetDefaultPTRZ(int inRadians, const kvoPTRZ* view) {
    COutput::SetDefaultPTRZ(inRadians, view);
    if (source_) source_->Store();
}

// The result is also kept in lastRender_, because SetSrcImage needs the outcome of a render that
// is started by a message inside the base call and not by itself.
int COurView::Render() {
    RenderContent* content = GetContent();
    // The worker of a download may replace the image block meanwhile: the frame is drawn under
    // the image's lock.
    CDib::Guard hold(content ? static_cast<const CDib*>(&source_->Reader()) : nullptr);
    lastRender_ = COutput::Render();
    return lastRender_;
}

// Takes the document's content into the output and realizes its colours. The old colour table is
// copied before the base call, since that call may replace the destination bitmap the table
// belongs to.
int COurView::SetSrcImage(int flags) {
    RGBQUAD saved[256] = {};
    int savedCount = 0;
    if (const RGBQUAD* entries = Destination().PaletteEntries(&savedCount))
        std::copy(entries, entries + savedCount, saved);
    const bool hadOutput = OutputReady() && !Destination().IsEmpty();
    if (GetContent()) source_->Refresh();
    contentShown_ = 1;
    // Cleared before the base call, so that the result of an earlier frame is not taken for the
    // outcome of this one.
    lastRender_ = kNotRendered;
    const int result = COutput::SetSrcImage(flags);
    // Running out of memory is not treated as a refusal here: contentShown_ stays 1 and the checks
    // below go by the output that exists.
    if (result < 0 && result != kWinOutOfMemory) {
        contentShown_ = 0;
        return result;
    }
    // The first frame is drawn as the content is taken (the redraw the output sends): content
    // the renderer cannot draw at all is refused, never reported as shown with nothing on the
    // screen.
    if (lastRender_ > 0 && !(flags & 0x40)) {
        contentShown_ = 0;
        Destination().Free();
        return kLayoutRefused;
    }
    if (!OutputReady() || Destination().IsEmpty()) return 0;
    // With flag 0x40 neither the first-frame check nor the colour change below applies; the
    // palette is realized only when there was no output before the call.
    if (flags & 0x40) {
        if (!hadOutput) RealizePalette(nullptr);
        return 0;
    }
    // A palette image whose colours change shows one black frame rather than a frame in the new
    // indices with the old colours.
    int count = 0;
    const RGBQUAD* entries = Destination().PaletteEntries(&count);
    if (Destination().BytesPerPixel() == 1 && entries && savedCount == count &&
        std::memcmp(entries, saved, sizeof(RGBQUAD) * count) != 0) {
        // Both the colours and the pixels are copied, because the steps below overwrite the
        // destination's own table and rows before the new frame is put back.
        std::vector<RGBQUAD> fresh(entries, entries + count);
        const size_t bytes = static_cast<size_t>(Destination().Stride()) * Destination().Height();
        std::vector<uint8_t> kept(Destination().Pixels(), Destination().Pixels() + bytes);
        // 768 is above the largest possible sum, 765, so the first entry is always taken; on a tie
        // the lower index stays. Sums of 765, 0 and 10 choose index 1.
        int black = 0, darkest = 3 * 256;
        for (int i = 0; i < count; ++i) {
            const int sum = fresh[i].rgbRed + fresh[i].rgbGreen + fresh[i].rgbBlue;
            if (sum < darkest) darkest = sum, black = i;
        }
        std::memset(Destination().Pixels(), black, bytes);
        Destination().SetPaletteEntries(saved, savedCount);
        OnPaint();
        Destination().SetPaletteEntries(fresh.data(), count);
        std::copy(kept.begin(), kept.end(), Destination().Pixels());
    }
    // This also invalidates the window, which brings the finished frame to the screen.
    RealizePalette(nullptr);
    return 0;
}

// WM_PAINT is sent and not left to the queue, so the window has handled it when this returns.
void COurView::RepaintNow() {
    if (!m_hWnd) return;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    ::SendMessageA(m_hWnd, WM_PAINT, 0, 0);
}

// Sent, not posted: the frame is rendered before the caller goes on, which SetSrcImage relies on
// when it reads lastRender_.
void COurView::RequestRedraw() {
    if (m_hWnd) ::SendMessageA(m_hWnd, WM_VIEWREDRAW, 0, 0);
}

void COurView::ReportError(const std::string& text) {
    COutput::ReportError(text);
    if (COurDoc* doc = Document()) doc->ReportError(text.c_str());
}

// ---- drawing ----

void COurView::DrawDib(HDC dc, const BITMAPINFO* info, const void* bits, int x, int y, int width,
                       int height) {
    ::SetDIBitsToDevice(dc, x, y, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bits, info,
                        DIB_RGB_COLORS);
}

// The old bitmap is selected back first because GDI does not delete a bitmap that is still
// selected into a device context. A half-built section is accepted too, as DrawWidened calls this
// when creation fails.
void COurView::FreePresentSection() {
    if (presentDC_) {
        ::SelectObject(presentDC_, presentOld_);
        ::DeleteDC(presentDC_);
    }
    if (presentBitmap_) ::DeleteObject(presentBitmap_);
    presentDC_ = nullptr;
    presentBitmap_ = nullptr;
    presentOld_ = nullptr;
    presentBits_ = nullptr;
    presentWidth_ = presentHeight_ = 0;
}

// Copies a 24-bit frame to a 32-bit screen through a section of the screen's depth. False means
// nothing was drawn, and DrawOutput then falls back to DrawDib; other frame depths and devices
// such as printers take that way.
bool COurView::DrawWidened(HDC dc, int x, int y) {
    OutputBitmap& frame = Destination();
    if (frame.BytesPerPixel() != 3 || ::GetDeviceCaps(dc, TECHNOLOGY) != DT_RASDISPLAY ||
        ::GetDeviceCaps(dc, BITSPIXEL) != 32 || ::GetDeviceCaps(dc, PLANES) != 1)
        return false;
    const int width = frame.Width(), height = frame.Height();
    // The section is kept between paints and rebuilt only when the frame's size changes.
    if (width != presentWidth_ || height != presentHeight_ || !presentDC_) {
        FreePresentSection();
        BITMAPINFO info{};
        // The negative height makes the section top-down, its first row being the top one. Rows of
        // 32-bit pixels need no padding, so 640 pixels take exactly 2560 bytes, the 4 * width
        // passed to WidenRows.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        presentBitmap_ = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        presentDC_ = presentBitmap_ ? ::CreateCompatibleDC(nullptr) : nullptr;
        if (!presentDC_ || !bits) {
            FreePresentSection();
            return false;
        }
        presentOld_ = ::SelectObject(presentDC_, presentBitmap_);
        presentBits_ = static_cast<uint8_t*>(bits);
        presentWidth_ = width;
        presentHeight_ = height;
    }
    // Nothing of GDI's may still be writing the section when its rows are replaced.
    ::GdiFlush();
    WidenRows(frame.Pixels(), frame.Stride(), presentBits_, 4 * width, width, height);
    return ::BitBlt(dc, x, y, width, height, presentDC_, 0, 0, SRCCOPY) != FALSE;
}

// A null dc means the window's own client area: a device context is made for it and the method
// calls itself. Failing to get one answers 0 instead of throwing.
int COurView::RealizePalette(CDC* dc) {
    if (!dc) {
        if (!m_hWnd) return 0;
        try {
            CClientDC client(m_hWnd);
            return RealizePalette(&client);
        } catch (...) {
            return 0;
        }
    }
    const bool output = OutputReady() && !Destination().IsEmpty();
    if (usePalette) {
        int count = 0;
        // The colours come from the frame when there is one, otherwise from the logo, which is
        // what the window shows then.
        const RGBQUAD* entries = output ? Destination().PaletteEntries(&count) : logo_.GetColours();
        if (!output && entries) count = logo_.GetColourCount();
        if (entries && count > 0) {
            // LOGPALETTE already holds one entry, so the block has room for one more than needed:
            // 8 + 4 * 256 = 1032 bytes for 256 colours.
            std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * count);
            auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
            logical->palVersion = 0x300;
            logical->palNumEntries = WORD(count);
            ToPaletteEntries(entries, logical->palPalEntry, count);
            HPALETTE palette = ::CreatePalette(logical);
            HPALETTE old = ::SelectPalette(*dc, palette, backgroundPalette ? TRUE : FALSE);
            ::RealizePalette(*dc);
            ::SelectPalette(*dc, old, TRUE);
            ::DeleteObject(palette);
        }
    }
    // Done even when no palette is in use, because SetSrcImage and ResizeView end with this call
    // and count on the repaint.
    if (output) ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return 1;
}

// Fills only the area around the centred logo, so the logo's place is not flashed white before
// DrawLogoBitmap covers it. Both methods must centre the logo in the same way.
void COurView::EraseBackground(CDC* dc) {
    RECT r;
    GetOutputRect(&r);
    HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    if (logo_.IsEmpty()) {
        ::FillRect(*dc, &r, white);
        return;
    }
    const int w = logo_.GetWidth(), h = logo_.GetHeight();
    const int x = r.left + (r.right - r.left - w) / 2, y = r.top + (r.bottom - r.top - h) / 2;
    // For a 640 x 480 window and a 200 x 100 logo, x is 220 and y is 190: the top band ends at
    // 190, the side bands cover 0 to 220 and 420 to 640, and the bottom band starts at 290.
    const RECT bands[4] = {{r.left, r.top, r.right, y},
                           {r.left, y, x, y + h},
                           {x + w, y, r.right, y + h},
                           {r.left, y + h, r.right, r.bottom}};
    // A logo larger than the window gives bands of negative size, which are skipped.
    for (const RECT& band : bands)
        if (band.right > band.left && band.bottom > band.top) ::FillRect(*dc, &band, white);
}

void COurView::DrawLogoBitmap(CDC* dc) {
    if (logo_.IsEmpty()) return;
    RECT r;
    GetOutputRect(&r);
    const int w = logo_.GetWidth(), h = logo_.GetHeight();
    DrawDib(*dc, reinterpret_cast<const BITMAPINFO*>(logo_.GetPackedDib()), logo_.GetBits(),
            r.left + (r.right - r.left - w) / 2, r.top + (r.bottom - r.top - h) / 2, w, h);
}

void COurView::DrawIdleLogo(CDC* dc, int x, int y) {
    if (idleLogoSuppressed_) return;
    // Four icons of 32 pixels form one 64 x 64 picture.
    const POINT at[4] = {{x, y}, {x + 32, y}, {x, y + 32}, {x + 32, y + 32}};
    for (int i = 0; i < 4; ++i)
        if (icons_[i]) ::DrawIcon(*dc, at[i].x, at[i].y, icons_[i]);
}

void COurView::DrawOutput(CDC* dc, const RECT& rect) {
    if (!OutputReady() || Destination().IsEmpty()) {
        OnEraseBkgnd(dc);
        return;
    }
    if (!DrawWidened(*dc, rect.left, rect.top)) {
        const BITMAPINFO* info = Destination().PackedDib();
        DrawDib(*dc, info, Destination().Pixels(), rect.left, rect.top, Destination().Width(),
                Destination().Height());
    }
    // The overlays come after the frame, which would otherwise cover them.
    DrawOverlays(dc, rect);
}

// Answers 1 when the idle logo was due and its drawing was called for, else 0.
int COurView::DrawOverlays(CDC* dc, const RECT& rect) {
    if (!OutputReady() || Destination().IsEmpty() || !idleLogoShown_) return 0;
    DrawIdleLogo(dc, rect.right - kIdleLogoWidth, rect.bottom - kIdleLogoHeight);
    return 1;
}

// Answers 1 to paint now, or 0 when a larger area was invalidated instead and a new paint will
// follow. In a 640 x 480 window the logo covers 568 to 632 across and 416 to 480 down; a paint of
// (600, 400)-(640, 480) cuts it and is replaced by (568, 400)-(640, 480).
int COurView::NeedsPaint(const PAINTSTRUCT& paint) {
    if (!idleLogoShown_) return 1;
    RECT out;
    GetOutputRect(&out);
    const RECT logo{out.right - kIdleLogoWidth, out.bottom - kIdleLogoHeight, out.right - 8, out.bottom};
    RECT common;
    if (!::IntersectRect(&common, &logo, &paint.rcPaint)) return 1;
    RECT both;
    ::UnionRect(&both, &logo, &paint.rcPaint);
    // This ends the exchange: the paint of the union contains the whole logo, so it is accepted
    // the second time.
    if (::EqualRect(&both, &paint.rcPaint) || ::EqualRect(&both, &logo)) return 1;
    // A paint that cuts through the logo becomes one paint of the union.
    const POINT corners[4] = {{both.left, both.top},
                              {both.right - 1, both.top},
                              {both.left, both.bottom - 1},
                              {both.right - 1, both.bottom - 1}};
    // If another window covers a corner, the system would clip the larger paint again and it might
    // never reach the full union, so the paint is done as it is. Right and bottom lie just outside
    // a rectangle, hence the - 1.
    for (POINT p : corners) {
        ::ClientToScreen(m_hWnd, &p);
        if (::WindowFromPoint(p) != m_hWnd) return 1;
    }
    ::InvalidateRect(m_hWnd, &both, paint.fErase);
    return 0;
}

// ---- sizes, timers, the logo ----

void COurView::ResizeView(int, int) {
    // The size comes from the output rectangle and not from the message's numbers.
    RECT r;
    GetOutputRect(&r);
    RenderContent* content = GetContent();
    // Without shown content only the logo page is there, and it needs a repaint to be centred
    // again.
    if (!content || content->IsImageEmpty() || !contentShown_) {
        if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    ResizeOutput(r.right - r.left, r.bottom - r.top, 1);
    // The current view is read and set again on the resized output, both times in the same unit,
    // before the new frame is rendered.
    kvoPTRZ view;
    GetPTRZ(&view, 1);
    SetPTRZ(1, &view);
    ::SendMessageA(m_hWnd, WM_VIEWREDRAW, 0, 0);
    RealizePalette(nullptr);
}

int COurView::StartTimers() {
    for (UINT_PTR id = kFirstViewTimer; id <= kLastViewTimer; ++id) {
        // Timer 103 runs only on processors with MMX and timer 104 only on those with SSE.
        if (id == 103 && !IsProcessorFeaturePresent(PF_MMX_INSTRUCTIONS_AVAILABLE)) continue;
        if (id == 104 && !IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE)) continue;
        ::SetTimer(m_hWnd, id, kViewTimerPeriod, nullptr);
    }
    return 1;
}

void COurView::KillTimers() {
    if (!m_hWnd) return;
    // The whole range is stopped, including timers that StartTimers left out; killing a timer that
    // was not set does no harm.
    for (UINT_PTR id = kFirstViewTimer; id <= kLastViewTimer; ++id) ::KillTimer(m_hWnd, id);
}

// Asks for at most one tile per call, near the source pixel behind output point (0, 0), so that a
// timer tick stays short. The sign of the depth chooses the side passed to ToSourcePixel. The
// answer tells whether tiles are still being loaded.
int COurView::RefineIdle() {
    RenderContent* content = GetContent();
    if (!content) return 0;
    CContentReader& reader = source_->Reader();
    if (!reader.IsLoadingTiles()) return 0;
    double u = 0, v = 0;
    const double depth = GetRenderer()->MapPoint(0.0, 0.0, &u, &v);
    CPointD p{u, v};
    if (reader.ToSourcePixel(p, depth >= 0.0 ? 1 : 0)) reader.LoadTileNear(p);
    return reader.IsLoadingTiles();
}

// The section is the program's file name with its extension, for example Viewer.exe for
// C:\Apps\Viewer.exe. The ini name has no path, so Windows looks in its own directory. An empty
// answer means no bitmap is set.
std::string COurView::GetLogoBitmapPath() {
    char program[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string section = program;
    const size_t cut = section.find_last_of("\\/");
    if (cut != std::string::npos) section.erase(0, cut + 1);
    while (!section.empty() && section.back() == ' ') section.pop_back();
    char path[MAX_PATH + 1] = {};
    ::GetPrivateProfileStringA(section.c_str(), "Bitmap", "", path, MAX_PATH, "bubsdk.ini");
    return path;
}

void COurView::LoadLogoBitmap() {
    logo_.Free();
    const std::string path = GetLogoBitmapPath();
    if (!path.empty()) {
        // A bitmap file: its file header, then the packed bitmap; only a palette image replaces
        // the engine's logo, so nothing else is made an image.
        std::vector<uint8_t> bytes;
        CFile file;
        if (file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
            const uint64_t length = file.GetLength();
            // Files of 64 MB or more are ignored, and a short read counts as no file.
            if (length < (64u << 20)) {
                bytes.resize(static_cast<size_t>(length));
                if (file.Read(bytes.data(), UINT(bytes.size())) != bytes.size()) bytes.clear();
            }
        }
        const size_t front = sizeof(BITMAPFILEHEADER);
        if (bytes.size() > front + sizeof(BITMAPINFOHEADER) && bytes[0] == 'B' && bytes[1] == 'M') {
            BITMAPINFOHEADER h;
            std::memcpy(&h, bytes.data() + front, sizeof(h));
            // In an 8-bit bitmap a colour count of 0 means the full 256.
            const uint64_t colours = h.biClrUsed ? h.biClrUsed : 256;
            // Widened before the sign is changed, since the lowest 32-bit value has no positive
            // counterpart; a negative height marks a top-down bitmap.
            const uint64_t rows = uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
            const uint64_t table = front + uint64_t(h.biSize);
            // The rows are expected directly after the colour table; the offset in the file header
            // is not read. With a 40-byte header and 256 colours they start at 14 + 40 + 1024 =
            // 1078.
            const uint64_t pixels = table + 4 * colours;
            if (h.biSize >= sizeof(h) && h.biBitCount == 8 && h.biCompression == BI_RGB && colours <= 256 &&
                h.biWidth > 0 && h.biWidth <= 65535 && rows > 0 && rows <= 65535 &&
                pixels + uint64_t(StrideOf(8, h.biWidth)) * rows <= bytes.size()) {
                // The copy holds just the basic header, so a longer header's size must not stay in
                // it; the table was already located with the original size.
                h.biSize = sizeof(h);
                h.biClrUsed = DWORD(colours);
                logo_.Create(h, reinterpret_cast<const RGBQUAD*>(bytes.data() + table), bytes.data() + pixels,
                             0);
            }
        }
        // Only a palette image replaces the engine's logo.
        if (!logo_.IsEmpty() && logo_.GetBytesPerPixel() != 1) logo_.Free();
    }
    // The engine's own bitmap resource (type 2 is RT_BITMAP) stands in when no file was accepted.
    // If that fails too, the logo stays empty and EraseBackground fills the whole window white.
    if (logo_.IsEmpty()) {
        HMODULE module = EngineModule();
        if (HRSRC found = ::FindResourceA(module, "LOGO", MAKEINTRESOURCEA(2))) {
            CDib resource(::LoadResource(module, found), 1);
            if (!resource.IsEmpty()) logo_.Assign(resource);
        }
    }
}

// ---- messages ----

int COurView::OnCreate(LPCREATESTRUCT cs) {
    // A null cs skips the base class and does only this view's own set-up.
    if (cs && CView::OnCreate(cs) == -1) return -1;
    if (!StartTimers()) return -1;
    HMODULE module = EngineModule();
    for (int i = 0; i < 4; ++i) icons_[i] = ::LoadIconA(module, MAKEINTRESOURCEA(kIconIds[i]));
    LoadLogoBitmap();
    return 0;
}

void COurView::OnDestroy() {
    // Stopped while the window still exists, as the timers belong to its handle.
    KillTimers();
    CView::OnDestroy();
}

void COurView::OnSize(UINT, int cx, int cy) {
    Default();
    ResizeView(cx, cy);
}

void COurView::OnPaint() {
    // Constructing the paint context validates the old update area, so an area NeedsPaint
    // invalidates afterwards stays pending and brings a new WM_PAINT.
    CPaintDC dc(m_hWnd);
    if (NeedsPaint(dc.m_ps)) {
        RECT r;
        GetOutputRect(&r);
        DrawOutput(&dc, r);
    }
}

// Answers TRUE in every case, which keeps Windows from painting a background of its own over the
// frame.
BOOL COurView::OnEraseBkgnd(CDC* dc) {
    if (!OutputReady() && Destination().IsEmpty()) {
        EraseBackground(dc);
        DrawLogoBitmap(dc);
    }
    return TRUE;
}

BOOL COurView::OnSetCursor(CWnd*, UINT, UINT) {
    if (!OutputReady() || Destination().IsEmpty()) return BOOL(Default());
    // The default handling, which would set the window class's cursor, is left out over a frame.
    return FALSE;
}

void COurView::OnTimer(UINT_PTR id) {
    // The controller goes first because its answer steers the rest: 1 asks for a new frame, and
    // any non-zero answer counts as activity.
    lastTickAnswer_ = ControllerTick(id);
    if (id >= kFirstViewTimer && id <= kLastViewTimer) {
        if (!OutputReady() || Destination().IsEmpty()) return;
        // Refining takes the place of the redraw on this tick; a view that may refine posts none
        // here.
        if (CanRefine())
            RefineIdle();
        else if (lastTickAnswer_ == 1)
            ::PostMessageA(m_hWnd, WM_VIEWREDRAW, 0, 0);
    }
    if (lastTickAnswer_ != 0) {
        lastActivity_ = Now();
        idleLogoShown_ = 0;
    } else {
        RenderContent* content = GetContent();
        const uint32_t delay = content ? source_->Reader().GetContentHeader().logo : 0;
        // A content header with a logo delay of 0 uses the default. With a delay of 30 and the
        // last activity at 1000, the logo appears at the first tick from 1030 on.
        const uint32_t threshold = delay != 0 ? delay : kDefaultIdleLogoDelay;
        // The flag test keeps a logo that is already up from invalidating the window on every
        // tick.
        if (Now() - lastActivity_ >= threshold && !idleLogoShown_) {
            idleLogoShown_ = 1;
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        }
    }
    Default();
}

// Restarts the idle time and posts a redraw, whose fresh frame wipes the idle logo off the screen.
void COurView::Activity() {
    lastActivity_ = Now();
    idleLogoShown_ = 0;
    ::PostMessageA(m_hWnd, WM_VIEWREDRAW, 0, 0);
}

void COurView::OnKeyDown(UINT key, UINT, UINT) {
    // B and F walk the history and never reach the controller.
    if (key == 'B' || key == 'F') {
        ::PostMessageA(m_hWnd, WM_COMMAND, key == 'B' ? ID_HISTORY_BACK : ID_HISTORY_FORWARD, 0);
        return;
    }
    // Keys reach the controller only while a frame exists, and only those it answers count as
    // activity.
    if (OutputReady() && !Destination().IsEmpty() && ControllerKey(key)) Activity();
    Default();
}

void COurView::OnResetView() {
    ResetPTRZ();
    Activity();
}

void COurView::OnHistoryForward() {
    COurDoc* doc = Document();
    CMediaItem item, back;
    if (!doc || !doc->History().Forward(item)) return;
    // Flag 0x4 is cleared and 0x8 set for a history step, so flags of 0x5 become 0x9.
    item.flags = (item.flags & ~0x4u) | 0x8u;
    // The history has already moved; if the item does not open, the step is undone so that the
    // position still matches what is shown. The item handed back by the undo is not needed.
    if (doc->OpenMediaItem(item) != 0) doc->History().Back(back);
}

void COurView::OnHistoryBack() {
    COurDoc* doc = Document();
    CMediaItem item, forward;
    if (!doc || !doc->History().Back(item)) return;
    item.flags = (item.flags & ~0x4u) | 0x8u;
    // The mirror of the forward step: a failed open moves the history forward again.
    if (doc->OpenMediaItem(item) != 0) doc->History().Forward(forward);
}

LRESULT COurView::OnToggleNavigationLimits() {
    int pan = 0, tilt = 0, zoom = 0;
    GetNavigationLimits(&pan, &tilt, &zoom);
    // Each limit is inverted on its own, so 1, 0, 1 becomes 0, 1, 0. The answer is the new state
    // of the zoom limit.
    SetNavigationLimits(!pan, !tilt, !zoom);
    return !zoom;
}

// Renders at once but leaves the copy to the screen to the next WM_PAINT.
LRESULT COurView::OnViewRedraw(WPARAM, LPARAM) {
    Render();
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return 0;
}

LRESULT COurView::OnViewRedrawNow(WPARAM w, LPARAM l) {
    OnViewRedraw(w, l);
    // Painting directly puts the new frame on the screen before this returns, using the area just
    // invalidated.
    OnPaint();
    return 0;
}

LRESULT COurView::OnCloseTopWindow(WPARAM, LPARAM) {
    // Climbs from the view to the outermost window, so the whole top window is destroyed and not
    // just the view.
    HWND top = m_hWnd;
    while (HWND parent = ::GetParent(top)) top = parent;
    ::DestroyWindow(top);
    return 0;
}

}  // namespace kuvo::viewer
