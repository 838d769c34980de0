/*
 * Puts the host between the engine and the base view: an overridden operation sends a
 * notification, reads the host's answer, and then runs, alters or skips the base class's version.
 * Views cross to the host as records in degrees, whatever unit the caller uses, and are converted
 * back afterwards. Painting picks a device context in OnPaint and goes through PaintInto, while
 * the output rectangle, once the host sets one, replaces the base's in sizing and painting alike.
 */
#include "api/SdkView.h"

#include <cstring>

#include "api/KvoView.h"

namespace kuvo::viewer {

namespace {

// The program's ten-digit angle constants, as the render output converts.
const double kPi = 3.141592654;
// Degrees per radian: a quarter turn, 0.5 * kPi, times this gives 90.
const double kToDegrees = 1.0 / ((0.5 * kPi) * (1.0 / 90.0));

void ToDegrees(kvoPTRZ& v) {
    v.pan *= kToDegrees;
    v.tilt *= kToDegrees;
    v.rotation *= kToDegrees;
}

void ToRadians(kvoPTRZ& v) {
    v.pan /= kToDegrees;
    v.tilt /= kToDegrees;
    v.rotation /= kToDegrees;
}

::kvoPTRZ Record(const kvoPTRZ& v) { return ::kvoPTRZ{v.pan, v.tilt, v.rotation, v.zoom}; }
kvoPTRZ FromRecord(const ::kvoPTRZ& r) { return kvoPTRZ{r.pan, r.tilt, r.rotate, r.zoom}; }

}  // namespace

IMPLEMENT_DYNAMIC(CHLSdkView, CDDView)

void CHLSdkView::SetPTRZ(int inRadians, kvoPTRZ* view) {
    kvoPTRZ degrees = *view;
    if (inRadians) ToDegrees(degrees);
    ::kvoPTRZ record = Record(degrees);
    // A non-zero answer vetoes the change: neither the caller's view nor the stored one has been
    // touched yet.
    if (host_.Notify(VN_PREVIEWCHANGE, reinterpret_cast<LPARAM>(&record)) != 0) return;
    // The host may have edited the record in place, so its values replace the caller's view too,
    // in the caller's unit.
    kvoPTRZ edited = FromRecord(record);
    *view = edited;
    if (inRadians) ToRadians(*view);
    CDDView::SetPTRZ(inRadians, view);
    host_.Notify(VN_POSTVIEWCHANGE, reinterpret_cast<LPARAM>(&record));
}

kvoPTRZ* CHLSdkView::GetInitialPTRZ(kvoPTRZ* out, int inRadians) {
    CDDView::GetInitialPTRZ(out, inRadians);
    kvoPTRZ degrees = *out;
    if (inRadians) ToDegrees(degrees);
    ::kvoPTRZ record = Record(degrees);
    host_.Notify(VN_INITVIEW, reinterpret_cast<LPARAM>(&record));
    *out = FromRecord(record);
    if (inRadians) ToRadians(*out);
    return out;
}

int CHLSdkView::SetSrcImage(int flags) {
    const int result = CDDView::SetSrcImage(flags);
    if (result >= 0) host_.Notify(VN_CONTENTSHOWN, 0);
    return result;
}

RECT* CHLSdkView::GetOutputRect(RECT* out) {
    // A flag decides, not the rectangle's contents, so an empty rectangle from the host still
    // counts as set.
    if (outputRectSet_) {
        *out = outputRect_;
        return out;
    }
    return CDDView::GetOutputRect(out);
}

void CHLSdkView::SetWindowRect(const RECT* rect) {
    outputRectSet_ = rect ? 1 : 0;
    outputRect_ = rect ? *rect : RECT{};
    RECT r;
    GetOutputRect(&r);
    ResizeView(r.right - r.left, r.bottom - r.top);
}

int CHLSdkView::Render() {
    kvoPTRZ view;
    GetPTRZ(&view, 0);
    ::kvoPTRZ record = Record(view);
    // A veto answers 0, the same value as a drawn frame.
    if (host_.Notify(VN_PRERENDER, reinterpret_cast<LPARAM>(&record)) != 0) return 0;
    ::kvoPTRZ unedited = Record(view);
    // Renders the stored view: edits the host made to the pre-render record are dropped, and the
    // closing notification gets a fresh copy.
    const int result = CDDView::Render();
    host_.Notify(VN_POSTRENDER, reinterpret_cast<LPARAM>(&unedited));
    return result;
}

int CHLSdkView::RealizePalette(CDC* dc) {
    const auto record = [&](HDC hdc) {
        VN_PALETTEINFO info{};
        info.hdc = hdc;
        return info;
    };
    if (dc) {
        VN_PALETTEINFO before = record(*dc);
        if (host_.Notify(VN_PREREALIZEPAL, reinterpret_cast<LPARAM>(&before)) != 0) return 0;
        const int result = CDDView::RealizePalette(dc);
        VN_PALETTEINFO after = record(*dc);
        host_.Notify(VN_POSTREALIZEPAL, reinterpret_cast<LPARAM>(&after));
        return result;
    }
    // Without a device context the call repeats itself once with the window's own, so the host is
    // notified in that case as well.
    if (!m_hWnd) return 0;
    CClientDC client(m_hWnd);
    return RealizePalette(&client);
}

void CHLSdkView::DrawIdleLogo(CDC* dc, int x, int y) {
    if (idleLogoSuppressed_) return;
    if (host_.Notify(VN_DRAWLOGO, reinterpret_cast<LPARAM>(dc ? HDC(*dc) : nullptr)) == VN_ANSWER_NOLOGO)
        return;
    CDDView::DrawIdleLogo(dc, x, y);
}

int CHLSdkView::RefineIdle() {
    if (host_.Notify(VN_IDLEREFINE, 0) != 0) return 0;
    return CDDView::RefineIdle();
}

std::string CHLSdkView::GetLogoBitmapPath() {
    char buffer[256] = {};
    const std::string path = CDDView::GetLogoBitmapPath();
    // Copies at most 255 characters, so a path of 300 is cut and a terminating zero remains.
    std::memcpy(buffer, path.data(), std::min<size_t>(path.size(), sizeof(buffer) - 1));
    host_.Notify(VN_QUERYTEXT, reinterpret_cast<LPARAM>(buffer));
    // The host may have filled the whole buffer, so the end is set again before it is read as a
    // string.
    buffer[sizeof(buffer) - 1] = 0;
    return buffer;
}

BOOL CHLSdkView::OnEraseBkgnd(CDC* dc) {
    if (host_.Notify(VN_ERASEBKGND, reinterpret_cast<LPARAM>(dc ? HDC(*dc) : nullptr)) == VN_ANSWER_NOERASE)
        return TRUE;
    return CDDView::OnEraseBkgnd(dc);
}

void CHLSdkView::PaintInto(CDC& dc, const RECT& rect) {
    if (host_.Notify(VN_PREPAINT, reinterpret_cast<LPARAM>(HDC(dc))) != 0)
        DrawOverlays(&dc, rect);
    else
        DrawOutputDD(&dc, rect);
    host_.Notify(VN_POSTPAINT, reinterpret_cast<LPARAM>(HDC(dc)));
}

void CHLSdkView::OnPaint() {
    CContentReader* content = Document() ? Document()->GetContent() : nullptr;
    RECT rect;
    GetOutputRect(&rect);
    if (!content || content->IsEmpty() || Destination().IsEmpty() || !drawWindow_ || paletteMode ||
        usePalette) {
        CPaintDC dc(m_hWnd);
        if (NeedsPaint(dc.m_ps)) PaintInto(dc, rect);
        return;
    }
    bool needed = false;
    {
        // Constructing and destroying this paint context validates the update region; without it
        // Windows would keep sending WM_PAINT, since the drawing below goes to another window.
        CPaintDC validate(m_hWnd);
        needed = NeedsPaint(validate.m_ps) != 0;
    }
    if (!needed) return;
    HDC target = ::GetDC(drawWindow_);
    if (!target) {
        ::MessageBoxA(nullptr, "OnPaint Fail to get DC.", "Poodoo!", MB_OK);
        return;
    }
    ::MapWindowPoints(m_hWnd, drawWindow_, reinterpret_cast<POINT*>(&rect), 2);
    {
        CDC dc;
        dc.Attach(target);
        PaintInto(dc, rect);
        // Lets go of the handle before the wrapper is destroyed, because it came from GetDC and
        // must go back through ReleaseDC.
        dc.Detach();
    }
    ::ReleaseDC(drawWindow_, target);
}

}  // namespace kuvo::viewer
