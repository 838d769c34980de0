#include "api/DDView.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "api/PixelRows.h"

namespace kuvo::viewer {

namespace {

using DirectDrawCreateFunction = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

int RoundUp4(int v) { return v > 0 ? (v + 3) & ~3 : 0; }

}  // namespace

IMPLEMENT_DYNAMIC(CDDView, COurView)

// One DirectDraw object for every view of the process, made when the first view is built and
// released with the last one: the system's DirectDraw keeps state of its own per object (a hidden
// window and a device each), which several objects at once in one process do not survive here.
struct CDDView::Shared {
    HMODULE library = nullptr;
    IDirectDraw* object = nullptr;
    int users = 0;
};

CDDView::Shared& CDDView::TheShared() {
    static Shared shared;
    return shared;
}

CDDView::CDDView() {
    Shared& shared = TheShared();
    if (shared.users++ == 0) {
        // By full path from the system folder, never through the search path.
        char folder[MAX_PATH] = {};
        const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
        if (n > 0 && n < MAX_PATH - 12)
            shared.library = LoadLibraryA((std::string(folder) + "\\ddraw.dll").c_str());
        auto create = shared.library
                          ? reinterpret_cast<DirectDrawCreateFunction>(reinterpret_cast<void (*)()>(
                                GetProcAddress(shared.library, "DirectDrawCreate")))
                          : nullptr;
        if (create && FAILED(create(nullptr, &shared.object, nullptr))) shared.object = nullptr;
        if (shared.object) shared.object->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    }
    if (!shared.object) return;
    directDraw_ = ComPtr<IDirectDraw>::Share(shared.object);
    ddEnabled_ = 1;
    ddAvailable_ = 1;
}

CDDView::~CDDView() {
    ReleaseSurfaces();
    directDraw_.Reset();
    Shared& shared = TheShared();
    if (--shared.users > 0) return;
    if (shared.object) shared.object->Release();
    shared.object = nullptr;
    if (shared.library) FreeLibrary(shared.library);
    shared.library = nullptr;
}

void CDDView::ReleaseSurfaces() {
    offscreen_.Reset();
    primary_.Reset();
    surfaceWidth_ = surfaceHeight_ = surfaceBits_ = 0;
}

int CDDView::DisplayFormat() {
    if (displayProbe_) return displayProbe_();
    HDC screen = ::GetDC(m_hWnd);
    HBITMAP probe = ::CreateCompatibleBitmap(screen, 10, 10);
    // The second call writes the colour masks of a 16-bit format, or a whole colour table of
    // up to 256 entries for a palette display: room for the larger.
    struct {
        BITMAPINFOHEADER header;
        union {
            DWORD masks[3];
            RGBQUAD colours[256];
        };
    } info{};
    info.header.biSize = sizeof(info.header);
    int format = 0;
    if (probe &&
        ::GetDIBits(screen, probe, 0, 10, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS)) {
        ::GetDIBits(screen, probe, 0, 10, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
        format = info.header.biBitCount;
        if (format == 16) {
            if (info.header.biCompression == BI_RGB)
                format = 15;
            else if (info.masks[0] == 0x7C00 && info.masks[1] == 0x3E0 && info.masks[2] == 0x1F)
                format = 15;
            else if (info.masks[0] == 0xF800 && info.masks[1] == 0x7E0 && info.masks[2] == 0x1F)
                format = 16;
            else
                format = 0;
        }
    }
    if (probe) ::DeleteObject(probe);
    ::ReleaseDC(m_hWnd, screen);
    return format;
}

bool CDDView::Usable() {
    if (!ddEnabled_ || !directDraw_) return false;
    RenderContent* content = GetContent();
    const int bytes = content && !content->IsImageEmpty() ? content->MainImage()->BytesPerPixel() : 0;
    // 16-bit content is 5-5-5; palette content never goes this way; 24-bit rows are widened for
    // a 32-bit display as they are copied.
    const int display = DisplayFormat();
    const bool fits = (bytes == 2 && display == 15) || (bytes == 3 && (display == 24 || display == 32)) ||
                      (bytes == 4 && display == 32);
    if (!fits) {
        ddEnabled_ = 0;
        return false;
    }
    return true;
}

HRESULT CDDView::EnsurePrimary() {
    if (!Usable()) {
        ReleaseSurfaces();
        return 1;
    }
    if (!primary_) {
        offscreen_.Reset();
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        // No clipper: nothing is blitted onto the primary surface (the frame reaches the screen
        // through the window's device context), and a clipper bound to a child window has the
        // display copy stale screen contents over the window's parent.
        return directDraw_->CreateSurface(&desc, primary_.Put(), nullptr);
    }
    if (primary_->IsLost() != DDERR_SURFACELOST) return 0;
    const HRESULT restored = primary_->Restore();
    if (SUCCEEDED(restored)) return restored;
    ReleaseSurfaces();
    return 1;
}

int CDDView::ResizeOutput(int width, int height, int recreate) {
    if (!Usable()) {
        ddEnabled_ = 0;
        return COutput::ResizeOutput(width, height, recreate);
    }
    offscreen_.Reset();
    if (EnsurePrimary() == 1) {
        ddEnabled_ = ddAvailable_ = 0;
        return COutput::ResizeOutput(width, height, recreate);
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = DWORD(RoundUp4(width));
    desc.dwHeight = DWORD(RoundUp4(height));
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    HRESULT r = directDraw_->CreateSurface(&desc, offscreen_.Put(), nullptr);
    if (r == DDERR_OUTOFVIDEOMEMORY) {
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        r = directDraw_->CreateSurface(&desc, offscreen_.Put(), nullptr);
    }
    if (SUCCEEDED(r) && offscreen_) {
        DDBLTFX fill{};
        fill.dwSize = sizeof(fill);
        fill.dwFillColor = 0;
        r = offscreen_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
    }
    if (FAILED(r) || !offscreen_) {
        offscreen_.Reset();
        ddEnabled_ = 0;
        return COutput::ResizeOutput(width, height, recreate);
    }
    DDSURFACEDESC made{};
    made.dwSize = sizeof(made);
    offscreen_->GetSurfaceDesc(&made);
    surfaceWidth_ = int(made.dwWidth);
    surfaceHeight_ = int(made.dwHeight);
    surfaceBits_ = int(made.ddpfPixelFormat.dwRGBBitCount);
    // The back buffer takes the surface's size in the content's format; a surface whose pixels
    // are not the content's cannot take its rows.
    const int bytes =
        GetContent() && !GetContent()->IsImageEmpty() ? GetContent()->MainImage()->BytesPerPixel() : 0;
    const int result = COutput::ResizeOutput(surfaceWidth_, surfaceHeight_, recreate);
    const bool takesRows = surfaceBits_ == bytes * 8 || (bytes == 3 && surfaceBits_ == 32);
    if (result != 0 || !takesRows || Destination().Width() != surfaceWidth_ ||
        Destination().Height() != surfaceHeight_) {
        offscreen_.Reset();
        ddEnabled_ = ddAvailable_ = 0;
        return result != 0 ? result : COutput::ResizeOutput(width, height, recreate);
    }
    return 0;
}

bool CDDView::CopyToSurface() {
    if (!offscreen_ || Destination().IsEmpty()) return false;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    if (FAILED(offscreen_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr)) || !desc.lpSurface) return false;
    const int rows = std::min(int(desc.dwHeight), Destination().Height());
    const int bpp = Destination().BytesPerPixel();
    const int columns = std::min(int(desc.dwWidth), Destination().Width());
    uint8_t* surface = static_cast<uint8_t*>(desc.lpSurface);
    if (bpp == 3 && surfaceBits_ == 32) {
        WidenRows(Destination().Pixels(), Destination().Stride(), surface, int(desc.lPitch), columns, rows);
    } else {
        for (int y = 0; y < rows; ++y)
            std::memcpy(surface + size_t(y) * desc.lPitch,
                        Destination().Pixels() + size_t(y) * Destination().Stride(),
                        std::min<size_t>(size_t(desc.lPitch), size_t(columns) * bpp));
    }
    offscreen_->Unlock(nullptr);
    return true;
}

int CDDView::Render() {
    const int result = COurView::Render();
    if (result == 0 && ddEnabled_ && primary_) CopyToSurface();
    return result;
}

void CDDView::DrawOutputDD(CDC* dc, const RECT& rect) {
    if (ddEnabled_ && primary_ && EnsurePrimary() != 0) {
        ResizeOutput(Destination().Width(), Destination().Height(), 0);
        Render();
    }
    if (!(ddEnabled_ && primary_)) {
        const RECT copy = rect;
        DrawOutput(dc, copy);
        return;
    }
    if (!offscreen_) {
        DrawOverlays(dc, rect);
        return;
    }
    RECT source;
    GetClientRect(&source);
    if (rect.right - rect.left > 0 && rect.bottom - rect.top > 0)
        source = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
    source.right = std::min<LONG>(source.right, surfaceWidth_);
    source.bottom = std::min<LONG>(source.bottom, surfaceHeight_);
    // The surface goes to the screen through the device context it is painted into, in that
    // context's coordinates and clipping: a blit onto the primary surface by screen position
    // left a child window, or any window away from the screen's origin, black.
    HDC surface = nullptr;
    if (FAILED(offscreen_->GetDC(&surface)) || !surface) {
        if (offscreen_->IsLost() == DDERR_SURFACELOST) offscreen_->Restore();
        return;
    }
    // The overlays go onto the surface before it is copied, so they reach the screen with it.
    if (idleLogoShown_) {
        CDC overlay;
        overlay.Attach(surface);
        DrawOverlays(&overlay, RECT{0, 0, source.right - source.left, source.bottom - source.top});
        overlay.Detach();
    }
    ::BitBlt(*dc, rect.left, rect.top, source.right - source.left, source.bottom - source.top, surface, 0, 0,
             SRCCOPY);
    offscreen_->ReleaseDC(surface);
}

int CDDView::DrawOverlays(CDC* dc, const RECT& rect) {
    if (!ddEnabled_) return COurView::DrawOverlays(dc, rect);
    if (!idleLogoShown_) return 0;
    DrawIdleLogo(dc, rect.right - 72, rect.bottom - 64);
    return 1;
}

int CDDView::RealizePalette(CDC* dc) {
    if (!ddEnabled_ && primary_) return 0;
    return COurView::RealizePalette(dc);
}

void CDDView::OnPaint() {
    CPaintDC dc(m_hWnd);
    if (NeedsPaint(dc.m_ps)) {
        RECT r;
        GetOutputRect(&r);
        DrawOutputDD(&dc, r);
    }
}

}  // namespace kuvo::viewer
