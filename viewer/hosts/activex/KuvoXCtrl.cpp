/*
 * Connects the container, the window and the engine: dispatch calls, stored properties and window
 * messages become engine calls or go on to the host member. OnCreate attaches the engine and sets
 * host.control, and the methods that drive the engine test for these first, so calls before the
 * window exists just store values. The engine answers with messages from VN_FIRST to VN_LAST,
 * which WindowProc offers to OnNotification before its own switch; downloads report through the
 * WM_DOWNLOAD messages. The engine's tilt has the opposite sign to the control's and is negated at
 * each crossing. Controls in one process share the spin state and a list through which a new
 * navigation speed spreads.
 */
#include "KuvoXCtrl.h"

#include <olectl.h>

#include <cmath>
#include <cstring>

namespace kuvo::activex {

const CLSID CLSID_KuvoX = {0x11260943, 0x421B, 0x11D0, {0x8E, 0xAC, 0x00, 0x00, 0xC0, 0x7D, 0x88, 0xCF}};
const CLSID CLSID_KuvoXPropPage = {
    0x11260944, 0x421B, 0x11D0, {0x8E, 0xAC, 0x00, 0x00, 0xC0, 0x7D, 0x88, 0xCF}};
const GUID LIBID_KUVOXLib = {0x11260940, 0x421B, 0x11D0, {0x8E, 0xAC, 0x00, 0x00, 0xC0, 0x7D, 0x88, 0xCF}};
const IID DIID__DKuvoX = {0x11260941, 0x421B, 0x11D0, {0x8E, 0xAC, 0x00, 0x00, 0xC0, 0x7D, 0x88, 0xCF}};
const IID DIID__DKuvoXEvents = {0x11260942, 0x421B, 0x11D0, {0x8E, 0xAC, 0x00, 0x00, 0xC0, 0x7D, 0x88, 0xCF}};
const CLSID CLSID_OlderControl = {
    0x550B32CE, 0x4EDA, 0x11D2, {0xA4, 0xC7, 0x00, 0x10, 0x4B, 0x9E, 0x11, 0x79}};

namespace {

// Seconds that Now adds to the system clock; zero unless SetClockOffsetForTesting changes it.
int64_t g_clockOffset = 0;
// Shared by the controls of the process, so a turn at the top or bottom in one reverses the step
// for the others too.
SpinState g_spin;

const char kSettingsFile[] = "kuvoActivex.ini";
const char kSettingsSection[] = "KUVO ActiveX";
const char kSettingsKey[] = "Navigation Speed";

int StoredSpeed() {
    // The file name has no path, so Windows looks for it in its own folder. 50 is the speed when
    // the file or the key is missing.
    return static_cast<int>(GetPrivateProfileIntA(kSettingsSection, kSettingsKey, 50, kSettingsFile));
}

// The notifications the control answers, enabled in this order right after the attach.
const UINT kNotifications[] = {VN_SCRIPTSTARTED,  VN_SCRIPTSTOPPED,  VN_SCRIPTCOMMAND,  VN_PREREWIND,
                               VN_SCRIPTENDED,    VN_MEDIANOTFOUND,  VN_PRESTOPBKGND,   VN_PRECURSOR,
                               VN_DRAWTYPEICON,   VN_DRAWTARGETICON, VN_HSTIMER,        VN_MEDIALOADED,
                               VN_MEDIAFAILED,    VN_CONTENTSHOWN,   VN_INITVIEW,       VN_PREPAINT,
                               VN_DRAWSELECTICON, VN_ACCEPTHOTSPOT,  VN_NAVSPEEDCHANGE, VN_PREOPENMEDIA,
                               VN_PREVIEWCHANGE,  VN_DRAWLOGO};

const ControlBase::Identity kIdentity = {CLSID_KuvoX,        LIBID_KUVOXLib,      6,      2, DIID__DKuvoX,
                                         DIID__DKuvoXEvents, CLSID_KuvoXPropPage, 0x20191};

// The engine's cursor indexes and the control's cursor resources.
const struct {
    // The number the engine sends with VN_PRECURSOR; it jumps from 7 to 16, so it is looked up and
    // not used as a position. The position of a row is the index into host.cursors, which ties
    // this table to the loops over ten entries.
    int index;
    int resource;
} kCursors[10] = {{0, 269}, {1, 271}, {2, 268}, {3, 277},  {4, 270},
                  {5, 274}, {6, 267}, {7, 273}, {16, 275}, {17, 276}};

// The handle is tested first, so a control that was never attached does not load the library just
// to be told no.
bool HasEngine(const ViewerHost& h) { return h.engine && TheEngine().ok; }

}  // namespace

int64_t Now() { return static_cast<int64_t>(time(nullptr)) + g_clockOffset; }
void SetClockOffsetForTesting(int64_t seconds) { g_clockOffset = seconds; }

std::vector<KuvoXCtrl*>& KuvoXCtrl::LiveControls() {
    // A local static is built on first use, whatever the start-up order. The pointers do not own:
    // OnCreate adds them, OnDestroy and the destructor take them out.
    static std::vector<KuvoXCtrl*> live;
    return live;
}

ViewerHost::ViewerHost(KuvoXCtrl*) {
    HMODULE m = ThisModule();
    // A resource that fails to load leaves null, which the drawing and cursor code tests before
    // use.
    for (int i = 0; i < 10; ++i) cursors[i] = LoadCursorA(m, MAKEINTRESOURCEA(kCursors[i].resource));
    icons[0] = LoadIconA(m, MAKEINTRESOURCEA(231));
    icons[1] = LoadIconA(m, MAKEINTRESOURCEA(102));
    // 0x300 is the version GDI expects in a LOGPALETTE. OnDestroy passes this structure to
    // CreatePalette under that type, so its first fields must be filled as that layout demands.
    palette.version = 0x300;
    palette.count = 256;
}

ViewerHost::~ViewerHost() {
    EndDownloads();
    for (HCURSOR& c : cursors)
        if (c) DestroyCursor(c);
    for (HICON& i : icons)
        if (i) DestroyIcon(i);
}

KuvoXCtrl::KuvoXCtrl() : ControlBase(kIdentity), host(this) {
    // Read here so that a container sees the stored speed even before there is a window; OnCreate
    // passes it to the engine.
    navigationSpeed_ = static_cast<short>(StoredSpeed());
}

KuvoXCtrl::~KuvoXCtrl() {
    // Covers a control that goes away without its window cleanup; an entry left behind would be
    // followed by the next speed broadcast.
    auto& live = LiveControls();
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i] == this) live.erase(live.begin() + static_cast<long>(i));
}

HRESULT CreateKuvoX(REFIID iid, void** out) {
    // nothrow turns a failed allocation into null, which can be reported as a result code.
    auto* control = new (std::nothrow) KuvoXCtrl();
    if (!control) return E_OUTOFMEMORY;
    const HRESULT hr = control->QueryInterface(iid, out);
    // Gives up the creator's reference. After a successful query the caller holds its own; after a
    // failed one this was the last, and the control goes away.
    control->Release();
    return hr;
}

// ---- properties and methods ----

void KuvoXCtrl::OnFileLoadChanged() {
    // An empty name closes the window instead of loading.
    if (file.empty()) {
        DestroyWindowNow();
        SetModifiedFlag();
        return;
    }
    // Without a window or an engine the name is just kept; OnCreate loads it later.
    if (!host.control || !HasEngine(host)) return;
    // A new file ends the spin of the one before.
    autoSpin = 0;
    std::string value = file;
    if (value.size() > 2 && value[2] == ':') value = "file://" + TrimLeft(value);
    host.DeleteDownloads();
    if (host.LoadByExtension(value, 0)) SetModifiedFlag();
}

void KuvoXCtrl::PutNavigationSpeed(short speed) {
    // The raw value is stored first because ApplyNavigationSpeed reads it from the member. Before
    // the window exists it stays unclamped, and OnCreate applies it then.
    navigationSpeed_ = speed;
    if (ApplyNavigationSpeed()) SetModifiedFlag();
}

int KuvoXCtrl::ApplyNavigationSpeed() {
    if (!host.control || !HasEngine(host)) return 0;
    const int speed = ClampSpeed(navigationSpeed_);
    // -1 is the one negative value ClampSpeed lets through: interaction is switched on and the
    // stored speed replaces it in the member. Other values are clamped, so 130 becomes 100 and -5
    // becomes 0.
    if (speed == -1) {
        TheEngine().kvoSetInteractState(host.engine, 1);
        navigationSpeed_ = static_cast<short>(StoredSpeed());
        return 1;
    }
    navigationSpeed_ = static_cast<short>(speed);
    TheEngine().kvoSetNavigationSpeed(host.engine, speed);
    return 1;
}

BOOL KuvoXCtrl::InteractState() {
    if (!HasEngine(host)) return 0;
    // Preset to 1, so interaction counts as on if the engine leaves the value untouched.
    int state = 1;
    TheEngine().kvoGetInteractState(host.engine, &state);
    return state;
}

void KuvoXCtrl::PutInteractState(BOOL state) {
    if (HasEngine(host) && TheEngine().kvoSetInteractState(host.engine, state) == 0) SetModifiedFlag();
}

float KuvoXCtrl::GetViewValue(int which) {
    kvoPTRZ v{};
    if (!HasEngine(host) || TheEngine().kvoGetPTRZ(host.engine, &v) != 0) return 0.0f;
    // The sign change turns the engine's tilt into the control's: -20 in the engine reads as 20.
    return static_cast<float>(which == 0 ? v.pan : which == 1 ? -v.tilt : v.zoom);
}

void KuvoXCtrl::PutViewValue(int which, float value) {
    kvoPTRZ v{};
    // The engine takes the view as a whole, so the current one is read, one value replaced and the
    // rest written back; if the read fails, nothing is set.
    if (HasEngine(host) && TheEngine().kvoGetPTRZ(host.engine, &v) == 0) {
        if (which == 0)
            v.pan = value;
        else if (which == 1)
            v.tilt = -value;
        else
            v.zoom = value;
        TheEngine().kvoSetPTRZ(host.engine, v.pan, v.tilt, v.rotate, v.zoom);
    }
    // Reached without an engine too, so the container is told of a change even when no view was
    // moved.
    SetModifiedFlag();
}

BOOL KuvoXCtrl::SetPTZLimits(float panMin, float tiltMin, float zoomMin, float panMax, float tiltMax,
                             float zoomMax) {
    if (!HasEngine(host) || !host.control) return FALSE;
    // The arguments list the three minimums before the maximums, while ViewLimits pairs them, so
    // their order changes here. The limits stay in force for later view changes through
    // VN_PREVIEWCHANGE.
    host.limits = ViewLimits{panMin, panMax, tiltMin, tiltMax, zoomMin, zoomMax, true};
    kvoPTRZ v{};
    TheEngine().kvoGetPTRZ(host.engine, &v);
    // The current view is clamped at once, in the control's tilt sign, and turned back for the
    // engine. With a tiltMax of 30 an engine tilt of -45 becomes 45, then 30, and is set as -30.
    View view{v.pan, -v.tilt, v.rotate, v.zoom};
    ClampView(view, host.limits);
    return TheEngine().kvoSetPTRZ(host.engine, view.pan, -view.tilt, v.rotate, view.zoom) == 0;
}

BOOL KuvoXCtrl::SetPTZ(BOOL relative, float pan, float tilt, float zoom) {
    if (!HasEngine(host) || !host.control) return FALSE;
    kvoPTRZ v{};
    TheEngine().kvoGetPTRZ(host.engine, &v);
    // The limits are not applied here but where VN_PREVIEWCHANGE is handled. A relative tilt of 5
    // on an engine tilt of -10 gives -15, which the control shows as 15.
    ApplyPTZ(v.pan, v.tilt, v.zoom, relative != 0, pan, tilt, zoom);
    return TheEngine().kvoSetPTRZ(host.engine, v.pan, v.tilt, v.rotate, v.zoom) == 0;
}

HRESULT KuvoXCtrl::InvokeMember(DISPID id, WORD flags, DISPPARAMS* p, VARIANT* result) {
    const bool get = (flags & DISPATCH_PROPERTYGET) != 0 && p->cArgs == 0;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    UINT bad = 0;
    VARIANT arg;
    VariantInit(&arg);
    // Fetches one argument converted to the wanted type. DispGetParam counts from the left
    // although DISPPARAMS stores the arguments in reverse, and finds the value of a property put
    // under its named id. Clearing first frees a string left from the call before.
    auto argument = [&](UINT position, VARTYPE vt) {
        VariantClear(&arg);
        return DispGetParam(p, put ? DISPID_PROPERTYPUT : position, vt, &arg, &bad);
    };
    // Passes ownership of the value to the caller, or frees it when the caller wants no result; a
    // string would leak otherwise.
    auto answer = [&](VARIANT v) {
        if (result)
            *result = v;
        else
            VariantClear(&v);
        return S_OK;
    };
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = S_OK;
    switch (id) {
        case 1:  // KvoFileLoad
            if (put) {
                // A value that cannot be converted leaves before the property changes; the other
                // puts follow the same order.
                if (FAILED(hr = argument(0, VT_BSTR))) return hr;
                file = Narrow(arg.bstrVal);
                VariantClear(&arg);
                OnFileLoadChanged();
                return S_OK;
            }
            out.vt = VT_BSTR;
            out.bstrVal = SysAllocString(Wide(file).c_str());
            return answer(out);
        case 2:  // KvoAutoSpin
            if (put) {
                if (FAILED(hr = argument(0, VT_I2))) return hr;
                autoSpin = arg.iVal;
                SetModifiedFlag();
                return S_OK;
            }
            out.vt = VT_I2;
            out.iVal = autoSpin;
            return answer(out);
        case 3:  // KvoNavigationSpeed
            if (put) {
                if (FAILED(hr = argument(0, VT_I2))) return hr;
                PutNavigationSpeed(arg.iVal);
                return S_OK;
            }
            out.vt = VT_I2;
            out.iVal = navigationSpeed_;
            return answer(out);
        case 4:  // KvoInteractState
            if (put) {
                if (FAILED(hr = argument(0, VT_BOOL))) return hr;
                // VARIANT_TRUE is -1, so it is mapped to 1 for the engine.
                PutInteractState(arg.boolVal ? TRUE : FALSE);
                return S_OK;
            }
            out.vt = VT_BOOL;
            out.boolVal = InteractState() ? VARIANT_TRUE : VARIANT_FALSE;
            return answer(out);
        case 5:
        case 6:
        case 7:  // Pan, Tilt, Zoom
            if (put) {
                if (FAILED(hr = argument(0, VT_R4))) return hr;
                // The ids 5, 6 and 7 become the selectors 0, 1 and 2 for pan, tilt and zoom.
                PutViewValue(id - 5, arg.fltVal);
                return S_OK;
            }
            out.vt = VT_R4;
            out.fltVal = GetViewValue(id - 5);
            return answer(out);
        case 8: {  // KvoSetPTZLimits
            float v[6];
            // The six values are gathered before the call, so a bad one leaves the old limits in
            // force.
            for (UINT i = 0; i < 6; ++i) {
                if (FAILED(hr = argument(i, VT_R4))) return hr;
                v[i] = arg.fltVal;
            }
            out.vt = VT_BOOL;
            out.boolVal = SetPTZLimits(v[0], v[1], v[2], v[3], v[4], v[5]) ? VARIANT_TRUE : VARIANT_FALSE;
            return answer(out);
        }
        case 9: {  // KvoSetPTZ
            if (FAILED(hr = argument(0, VT_BOOL))) return hr;
            const BOOL relative = arg.boolVal ? TRUE : FALSE;
            float v[3];
            for (UINT i = 0; i < 3; ++i) {
                if (FAILED(hr = argument(i + 1, VT_R4))) return hr;
                v[i] = arg.fltVal;
            }
            out.vt = VT_BOOL;
            out.boolVal = SetPTZ(relative, v[0], v[1], v[2]) ? VARIANT_TRUE : VARIANT_FALSE;
            return answer(out);
        }
        case 102: {  // the browser's status-text event
            // ConnectBrowser registers this object as the browser's event sink, so its events come
            // through the same dispatch. A text that cannot be read is answered with S_OK, as an
            // event has no use for the error.
            if (FAILED(hr = argument(0, VT_BSTR))) return S_OK;
            const std::string text = Narrow(arg.bstrVal);
            VariantClear(&arg);
            StatusTextChange(text);
            return S_OK;
        }
        default:
            (void)get;
            return DISP_E_MEMBERNOTFOUND;
    }
}

namespace {

INT_PTR CALLBACK AboutBoxProc(HWND d, UINT m, WPARAM w, LPARAM) {
    // TRUE lets the dialog manager place the focus.
    if (m == WM_INITDIALOG) return TRUE;
    // Escape and the close box arrive as IDCANCEL, so they end the dialog as well.
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        EndDialog(d, LOWORD(w));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void KuvoXCtrl::OnAboutBox() {
    DialogBoxParamA(ThisModule(), MAKEINTRESOURCEA(1), Window(), AboutBoxProc, 0);
}

void KuvoXCtrl::DoPropExchange(PropExchange& px) {
    // Runs for loading and for saving. SRC and KvoFilename both exchange the file member, so their
    // order matters: KvoFilename comes last.
    px.String(L"SRC", file);
    std::string loadAll = host.loadAll ? "true" : "false";
    // The flag is kept as text. On loading, "true" in whatever case sets it; other text leaves it
    // as it was.
    if (px.String(L"loadall", loadAll) && px.Loading() && Lower(loadAll) == "true") host.loadAll = 1;
    px.String(L"language", host.language);
    px.Long(L"newtimeout", host.newPeriod);
    px.Long(L"refresh", host.refreshInterval);
    host.refreshClock = Now();
    px.String(L"KvoFilename", file);
    px.Short(L"KvoSpin", autoSpin);
}

// ---- window ----

void KuvoXCtrl::ConnectBrowser() {
    ComPtr<IServiceProvider> services;
    // A container that is no browser ends here or at the service query, and host.browser stays
    // empty. OnCreate then takes the base folder from the running program.
    if (!ClientSite() || FAILED(ClientSite()->QueryInterface(IID_IServiceProvider, services.PutVoid())))
        return;
    ComPtr<IWebBrowserApp> browser;
    // The browser's service is named by its interface.
    if (FAILED(services->QueryService(IID_IWebBrowserApp, IID_IWebBrowserApp, browser.PutVoid())) || !browser)
        return;
    ComPtr<IConnectionPointContainer> points;
    if (SUCCEEDED(browser->QueryInterface(IID_IConnectionPointContainer, points.PutVoid()))) {
        ComPtr<IConnectionPoint> point;
        // The connection holds a reference to this control until OnDestroy gives the cookie back.
        // If no connection is made the browser is still kept for its page address.
        if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents, point.Put())))
            point->Advise(static_cast<IDispatch*>(this), &host.browserCookie);
    }
    host.browser = browser;
    // Stands when the version cannot be read.
    host.browserGeneration = 4;
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA("shdocvw.dll", &unused);
    if (size) {
        std::vector<char> info(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // fixed points into info, so it is read while that buffer lives. The version's high word
        // is the major number and the low word the minor: 0x00040046 is 4.70.
        if (GetFileVersionInfoA("shdocvw.dll", 0, size, info.data()) &&
            VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
            host.browserGeneration =
                BrowserGeneration(HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS));
    }
}

LRESULT KuvoXCtrl::OnCreate() {
    host.control = this;
    ConnectBrowser();
    // Without a view sink the control handles the palette itself: the system colours are saved
    // here and realized again in OnDestroy.
    if (!HasViewSink()) {
        HDC dc = GetDC(Window());
        GetSystemPaletteEntries(dc, 0, 256, host.palette.entries);
        ReleaseDC(Window(), dc);
    }
    const Engine& e = TheEngine();
    // An engine that is already attached is kept, so creating the window again does not attach a
    // second one.
    if (!host.engine && e.ok) {
        e.kvoAttachKUVO(Window(), 1, 1, HasViewSink() ? 1 : 0, &host.engine);
        if (host.engine) e.kvoSetDDEnable(host.engine, 0);
    }
    if (!host.engine) {
        // Without an engine the window still comes up, but the null control makes the later calls
        // do nothing.
        host.control = nullptr;
    } else {
        // The notifications are switched on before the first load, since that load can already
        // raise them.
        for (UINT n : kNotifications) e.kvoSetNotification(host.engine, n, 1);
        e.kvoSetLanguagePath(host.engine, host.language.c_str());
        LiveControls().push_back(this);
        e.kvoSetNavigationSpeed(host.engine, navigationSpeed_);
        RECT r{};
        GetWindowRect(Window(), &r);
        bool limited = false;
        // GetWindowRect gives screen coordinates, so the size comes from the differences.
        const RECT out = OutputRect(r.right - r.left, r.bottom - r.top, &limited);
        if (limited) e.kvoSetWindowRect(host.engine, &out);
        // Initial load of the file property.
        if (!file.empty()) {
            if (file.find(":\\") == std::string::npos && file.find("://") == std::string::npos) {
                if (host.browser) {
                    std::string page = host.PageUrl();
                    const size_t p = page.find_last_of("\\/");
                    if (p != std::string::npos) page = page.substr(0, p + 1);
                    host.baseFolder = page;
                } else {
                    char path[MAX_PATH] = {};
                    GetModuleFileNameA(nullptr, path, MAX_PATH);
                    host.SetBaseFolder(path);
                }
            }
            if (host.LoadByExtension(file, 0)) SetModifiedFlag();
        }
    }
    // Settles what the direct call above left open: a value of -1 or one out of range. Without an
    // engine it returns at once.
    ApplyNavigationSpeed();
    InvalidateControl();
    return 0;
}

void KuvoXCtrl::OnDestroy() {
    // Null means that OnCreate found no engine or that the cleanup has run before.
    if (!host.control) return;
    // Ending the connection releases the browser's reference to this control; without it the two
    // would keep each other alive.
    if (host.browser && host.browserCookie) {
        ComPtr<IConnectionPointContainer> points;
        if (SUCCEEDED(host.browser->QueryInterface(IID_IConnectionPointContainer, points.PutVoid()))) {
            ComPtr<IConnectionPoint> point;
            if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents, point.Put())))
                point->Unadvise(host.browserCookie);
        }
        host.browserCookie = 0;
    }
    auto& live = LiveControls();
    // After an erase the index steps back, so the entry that moved into the gap is looked at too.
    // At index 0 the unsigned value wraps and the loop's increment brings it back to 0.
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i] == this) live.erase(live.begin() + static_cast<long>(i--));
    host.EndDownloads();
    // A negative value is a request for the stored speed, not a speed, so it must not overwrite
    // the setting.
    if (navigationSpeed_ >= 0)
        WritePrivateProfileStringA(kSettingsSection, kSettingsKey, std::to_string(navigationSpeed_).c_str(),
                                   kSettingsFile);
    if (!HasViewSink()) {
        HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&host.palette));
        if (!pal) return;
        HDC dc = GetDC(Window());
        HPALETTE old = SelectPalette(dc, pal, FALSE);
        // Realizing the saved colours puts the system palette back as it was before the engine
        // changed it.
        RealizePalette(dc);
        // The old palette is selected back before the deletion, since GDI does not free an object
        // properly while a device context uses it.
        SelectPalette(dc, old, FALSE);
        ReleaseDC(Window(), dc);
        DeleteObject(pal);
    }
    host.control = nullptr;
    host.browser.Reset();
    host.nameMap.clear();
}

bool KuvoXCtrl::HasTypeOneOrTwo() const {
    // Types 1 and 2 are what TypeOfExtension gives panoramas and .jpg pictures. A record without
    // an owner counts as well as one of this control's engine.
    for (const auto& r : host.downloads)
        if ((r->type == 1 || r->type == 2) && (!r->owner || r->owner == host.engine)) return true;
    return false;
}

void KuvoXCtrl::AutoSpinStop() {
    // Spinning ends just while interaction is on; with it off, clicks and keys leave the spin
    // running. The preset 1 means that without an engine the spin ends.
    int state = 1;
    if (HasEngine(host)) TheEngine().kvoGetInteractState(host.engine, &state);
    if (state == 1) autoSpin = 0;
}

void KuvoXCtrl::HoverStatus(int x, int y) {
    if (WaitCursorActive()) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        return;
    }
    RECT client{};
    GetClientRect(Window(), &client);
    // The same rectangle the engine draws in, so over the grey margins the arrow replaces whatever
    // cursor the engine chose.
    const RECT out = OutputRect(client.right, client.bottom, nullptr);
    const POINT pt{x, y};
    if (!PtInRect(&out, pt)) SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (!HasEngine(host) || !host.control) return;
    // Starts at 0, so a test that reports nothing counts as no hit.
    int hit = 0;
    kvoHotSpotInfo info{};
    TheEngine().kvoHitTest(host.engine, x, y, &hit, &info);
    const int t = info.target.type;
    if (hit && t != 24 && t != 0 && t != 9 && t != 10 && t != 20) {
        // strnlen stops at the array's end, as a name that fills it has no terminator.
        std::string name(info.target.name, strnlen(info.target.name, sizeof info.target.name));
        host.Resolve(name, std::string());
        g_statusText = name;
        host.SetStatusMode(5);
    } else {
        host.SetStatusMode(6);
    }
}

void KuvoXCtrl::Spin() {
    // With autoSpin at zero the timer ticks pass without effect.
    if (!HasEngine(host) || !autoSpin) return;
    kvoPTRZ v{};
    if (TheEngine().kvoGetPTRZ(host.engine, &v) != 0) return;
    // Starts from the view just read, so a step continues from wherever the view was moved in
    // between.
    AutoSpinStep(g_spin, v.pan, v.tilt);
    TheEngine().kvoSetPTRZ(host.engine, v.pan, v.tilt, v.rotate, v.zoom);
}

LRESULT KuvoXCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND w = Window();
    // A notification that OnNotification does not know falls through to the switch and ends in the
    // default handling.
    if (message >= VN_FIRST && message <= VN_LAST) {
        bool handled = false;
        const LRESULT r = OnNotification(message, lParam, handled);
        if (handled) return r;
    }
    switch (message) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_KEYDOWN:
            // A press ends the spin and then shares the handling below; releases and double clicks
            // enter after this call and leave the spin alone.
            AutoSpinStop();
            [[fallthrough]];
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_KEYUP: {
            // The right button no longer moves and resizes the control: a page's layout is its own.
            const bool busy = HasTypeOneOrTwo();
            if (message == WM_KEYDOWN || message == WM_KEYUP) {
                // Keys are swallowed while a panorama or picture loads or the wait cursor is
                // shown. Mouse buttons still reach the default handling.
                if (busy || WaitCursorActive()) return 0;
            } else if (busy && WaitCursorActive()) {
                SetCursor(LoadCursor(nullptr, IDC_WAIT));
            }
            return DefWindowProcA(w, message, wParam, lParam);
        }
        case WM_SETCURSOR:
            if (WaitCursorActive()) {
                SetCursor(LoadCursor(nullptr, IDC_WAIT));
                // The default handling is skipped because it would put the window class's cursor
                // back.
                return FALSE;
            }
            return DefWindowProcA(w, message, wParam, lParam);
        case WM_MOUSEMOVE:
            // The cast to short keeps the sign: with the mouse captured, a point left of the
            // window arrives as 65531 and means -5.
            HoverStatus(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            return DefWindowProcA(w, message, wParam, lParam);
        case WM_WINDOWPOSCHANGING: {
            // The default handling comes first because it can still change the size in lParam,
            // which is read afterwards.
            const LRESULT r = DefWindowProcA(w, message, wParam, lParam);
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            // With SWP_NOSIZE set, cx and cy carry no size, so a plain move must not touch the
            // rectangle.
            if (HasEngine(host) && host.control && pos && !(pos->flags & SWP_NOSIZE)) {
                bool limited = false;
                const RECT out = OutputRect(pos->cx, pos->cy, &limited);
                // Null takes the limit off again once the window has become small enough.
                TheEngine().kvoSetWindowRect(host.engine, limited ? &out : nullptr);
            }
            return r;
        }
        case WM_NCPAINT:
            if (HasEngine(host)) TheEngine().kvoRealizePal(host.engine);
            return 0;
        case WM_TIMER:
            // The host sees each timer first; the ids 101 to 103 also move the spin.
            host.OnDownloadTimer(wParam);
            if (wParam >= 101 && wParam <= 103) Spin();
            return DefWindowProcA(w, message, wParam, lParam);
        case WM_USER + 1:
            if (HasEngine(host)) {
                // Posted by another control of the process from its VN_NAVSPEEDCHANGE branch. The
                // speed is taken over without being posted on from here.
                navigationSpeed_ = static_cast<short>(lParam);
                TheEngine().kvoSetNavigationSpeed(host.engine, static_cast<int>(lParam));
            }
            return 0;
        // The download messages carry their DataPath in lParam, except the failure, which hands
        // over just the number in wParam.
        case WM_DOWNLOADDONE:
            return host.OnDownloadDone(reinterpret_cast<DataPath*>(lParam));
        case WM_DOWNLOADDATA:
            return host.OnDownloadData(reinterpret_cast<DataPath*>(lParam));
        case WM_DOWNLOADFAILED:
            return host.OnDownloadFailed(static_cast<int>(wParam));
        case WM_DOWNLOADABORTED:
            return host.OnDownloadAborted(reinterpret_cast<DataPath*>(lParam));
        case WM_DOWNLOADRELEASE:
            return host.OnDownloadRelease(reinterpret_cast<DataPath*>(lParam));
        case WM_DOWNLOADPROGRESS:
            return host.OnDownloadProgress(static_cast<int>(wParam), reinterpret_cast<DataPath*>(lParam));
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Drawing is done around the engine's own paint notifications. This pair just marks
            // the area as painted; without it Windows would send the message over and over.
            BeginPaint(w, &ps);
            EndPaint(w, &ps);
            return 0;
        }
        default:
            return DefWindowProcA(w, message, wParam, lParam);
    }
}

// ---- notifications ----

LRESULT KuvoXCtrl::OnDrawTargetIcon(VN_HOTSPOTDRAW* d) {
    LRESULT answer = 0;
    if (IsNewHotSpot(d->hotSpot.value, host.newPeriod, Now())) {
        if (d->hdc && host.icons[1]) DrawIcon(d->hdc, d->x, d->y, host.icons[1]);
        // The answer depends on the hot spot's age alone, so it is 1 even when no icon could be
        // drawn.
        answer = 1;
    }
    // Written into the structure the sender passed, so the new type is there when the call
    // returns.
    if (d->hotSpot.target.type == 8) d->hotSpot.target.type = 1;
    return answer;
}

LRESULT KuvoXCtrl::OnPrePaint(HDC hdc) {
    if (!HasEngine(host) || !host.control || !hdc) return 0;
    // The palette states: VN_INITVIEW sets 1 with a view sink, OnGetColorSet then sets 2, and the
    // next paint realizes the palette and sets 4. Without a sink VN_INITVIEW goes straight to 2. A
    // changed ambient palette sets 3, which brings the realizing round again.
    if (host.paintState == 2 || host.paintState == 3) {
        TheEngine().kvoRealizePal(host.engine);
        host.paintState = 4;
    }
    RECT client{};
    // A memory or metafile context belongs to no window; the control's own size is used then.
    GetClientRect(WindowFromDC(hdc) ? WindowFromDC(hdc) : Window(), &client);
    const int W = client.right, H = client.bottom;
    LRESULT answer = 0;
    // Colour depth is bits times planes: four planes of one bit make 4. A device that reports 0
    // but has a palette of 256 entries is taken as 8 below.
    int depth = GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES);
    if (depth == 0 && (GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE) && GetDeviceCaps(hdc, SIZEPALETTE) == 256)
        depth = 8;
    // States 2 and 3 have just become 4, so on a palette display this paints black while state 1
    // still waits for the container to fetch the colours.
    if (depth <= 8 && host.paintState != 0 && host.paintState != 4) {
        HGDIOBJ old = SelectObject(hdc, GetStockObject(BLACK_BRUSH));
        Rectangle(hdc, 0, 0, W, H);
        SelectObject(hdc, old);
        answer = 1;
    }
    RECT bands[4];
    if (MarginBands(W, H, bands)) {
        HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
        // Rectangle draws its outline with the pen, so the pen has the fill's grey or the bands
        // would show a frame.
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
        HGDIOBJ oldBrush = SelectObject(hdc, grey), oldPen = SelectObject(hdc, pen);
        for (const RECT& b : bands) Rectangle(hdc, b.left, b.top, b.right, b.bottom);
        // Brush and pen are swapped out before they are deleted, as GDI does not free objects
        // still in use.
        SelectObject(hdc, oldBrush);
        SelectObject(hdc, oldPen);
        DeleteObject(grey);
        DeleteObject(pen);
    }
    return answer;
}

LRESULT KuvoXCtrl::OnNotification(UINT message, LPARAM lParam, bool& handled) {
    // Assumed for the cases below; the default branch alone takes it back, and WindowProc then
    // goes on.
    handled = true;
    const Engine& e = TheEngine();
    switch (message) {
        case VN_PRECURSOR: {
            if (WaitCursorActive()) {
                SetCursor(LoadCursor(nullptr, IDC_WAIT));
                return 1;
            }
            if (LOWORD(lParam) != 8) return 0;
            const int index = HIWORD(lParam);
            // The answer is 1 even if the index is not in the table; the cursor then stays as it
            // is.
            for (int i = 0; i < 10; ++i)
                if (kCursors[i].index == index && host.cursors[i]) SetCursor(host.cursors[i]);
            return 1;
        }
        case VN_DRAWTYPEICON:
        case VN_DRAWSELECTICON: {
            auto* d = reinterpret_cast<VN_HOTSPOTDRAW*>(lParam);
            if (!d || d->hotSpot.target.type != 8) return 0;
            if (d->hdc && host.icons[0]) DrawIcon(d->hdc, d->x, d->y, host.icons[0]);
            return 1;
        }
        case VN_DRAWTARGETICON: {
            auto* d = reinterpret_cast<VN_HOTSPOTDRAW*>(lParam);
            return d ? OnDrawTargetIcon(d) : 0;
        }
        case VN_ACCEPTHOTSPOT: {
            const auto* info = reinterpret_cast<const kvoHotSpotInfo*>(lParam);
            return info && info->target.type == 8 ? 1 : 0;
        }
        case VN_PREPAINT:
            return OnPrePaint(reinterpret_cast<HDC>(lParam));
        case VN_INITVIEW:
            if (!host.control) return 0;
            if (HasViewSink()) {
                host.paintState = 1;
                // Tells the container that the whole view changed, so that it draws again and can
                // ask for the colours through OnGetColorSet.
                ViewSink()->OnViewChange(DVASPECT_CONTENT, -1);
            } else {
                host.paintState = 2;
            }
            return 0;
        case VN_PREVIEWCHANGE: {
            auto* m = reinterpret_cast<kvoMediaInfo*>(lParam);
            if (!m) return 0;
            // Clamped in the control's tilt sign and written back in the engine's, so the engine
            // finds the limited view in its own structure. While the limits are off the values
            // come back unchanged.
            View v{m->view.pan, -m->view.tilt, m->view.rotate, m->view.zoom};
            ClampView(v, host.limits);
            m->view.pan = v.pan;
            m->view.tilt = -v.tilt;
            m->view.zoom = v.zoom;
            return 0;
        }
        case VN_DRAWLOGO:
            return autoSpin ? VN_ANSWER_NOLOGO : 0;
        case VN_PRESTOPBKGND: {
            for (const auto& r : host.downloads) {
                // Preloads are passed over; the first other type 4 download of this engine, or
                // without an owner, settles the answer.
                if (r->type == 4 && !r->preload && (!r->owner || r->owner == host.engine))
                    return (lParam == 0 && (r->flags & 0x10)) ? 0 : 1;
            }
            return 0;
        }
        case VN_HSTIMER:
            // The period in days, read by OnDrawTargetIcon when it decides whether a hot spot is
            // new.
            host.newPeriod = static_cast<long>(lParam);
            return 1;
        case VN_NAVSPEEDCHANGE:
            if (!host.control) return 0;
            navigationSpeed_ = static_cast<short>(lParam);
            // Posted and not sent, so the notification returns without waiting for the other
            // windows. This control is left out because its engine already has the speed.
            for (KuvoXCtrl* other : LiveControls())
                if (other != this && other->Window()) PostMessageA(other->Window(), WM_USER + 1, 0, lParam);
            return 0;
        case VN_PREOPENMEDIA:
            return host.OnPreOpenMedia(reinterpret_cast<kvoMediaInfo*>(lParam));
        case VN_MEDIANOTFOUND:
            return host.OnMediaNotFound(reinterpret_cast<kvoMediaInfo*>(lParam));
        case VN_MEDIALOADED:
            return host.OnMediaLoaded(static_cast<int>(lParam));
        case VN_MEDIAFAILED:
            return host.OnMediaFailed(static_cast<int>(lParam));
        case VN_CONTENTSHOWN:
            return host.OnContentShown();
        case VN_SCRIPTCOMMAND:
            return host.OnScriptCommand(reinterpret_cast<kvoScriptCmd*>(lParam));
        case VN_PREREWIND:
            return host.OnPreRewind();
        case VN_SCRIPTSTARTED:
        case VN_SCRIPTSTOPPED:
            return 1;
        case VN_SCRIPTENDED:
            return 0;
        default:
            (void)e;
            handled = false;
            return 0;
    }
}

bool KuvoXCtrl::OnGetColorSet(LOGPALETTE** set) {
    if (!HasEngine(host) || host.paintState == 0) return false;
    RGBQUAD quads[256];
    // Tells the engine how many entries fit and comes back as the number it filled in, which is
    // capped again before it is used as a size.
    int count = 256;
    if (TheEngine().kvoGetPalette(host.engine, quads, &count) != 0 || count <= 0) return false;
    if (count > 256) count = 256;
    // LOGPALETTE already contains one entry, so count - 1 are added: 256 colours take 8 + 255 * 4
    // = 1028 bytes.
    const size_t bytes = sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(count - 1);
    // The container receives this block and frees it with the COM task allocator, so new or malloc
    // would not fit.
    auto* pal = static_cast<LOGPALETTE*>(CoTaskMemAlloc(bytes));
    if (!pal) return false;
    pal->palVersion = 0x300;
    pal->palNumEntries = static_cast<WORD>(count);
    // RGBQUAD stores blue first and PALETTEENTRY red first, so the colours are moved by name and
    // not as a block.
    for (int i = 0; i < count; ++i)
        pal->palPalEntry[i] = PALETTEENTRY{quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue, 0};
    *set = pal;
    // The container now has the colours; state 2 makes the repaint requested below realize them.
    host.paintState = 2;
    InvalidateControl();
    return true;
}

void KuvoXCtrl::OnAmbientChange(DISPID id) {
    // Up to state 1 no colours have been handed over, so there is nothing to realize again.
    if (id == DISPID_AMBIENT_PALETTE && HasEngine(host) && host.control && host.paintState > 1) {
        host.paintState = 3;
        InvalidateControl();
    }
}

}  // namespace kuvo::activex
