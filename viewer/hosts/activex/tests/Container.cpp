/*
 * Plays the page's side for a control under test. The control asks the site for a service, the
 * site passes the query on to the browser or its hyperlink frame, and navigations and status texts
 * that arrive there are recorded instead of being carried out. Page parameters come from the
 * property bag as text. A successful interface query adds a reference that the caller has to
 * release. CallByName works in the other direction and calls into the control through IDispatch.
 */
#include "Container.h"

#include <exdispid.h>

namespace kuvo::activex::testing {

namespace {

std::string Narrow(const wchar_t* s) {
    std::string out;
    if (s)
        for (; *s; ++s) out += static_cast<char>(*s < 128 ? *s : '?');
    return out;
}

}  // namespace

STDMETHODIMP FakeBrowser::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The class inherits IUnknown three times, and COM compares IUnknown pointers to tell objects
    // apart, so every query for it has to go through the same base.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser || iid == IID_IWebBrowserApp)
        *out = static_cast<IWebBrowserApp*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IConnectionPoint)
        *out = static_cast<IConnectionPoint*>(this);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeHlinkFrame::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IHlinkFrame) return E_NOINTERFACE;
    *out = static_cast<IHlinkFrame*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeHlinkFrame::GetBrowseContext(IHlinkBrowseContext** context) {
    if (!context) return E_POINTER;
    *context = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FakeHlinkFrame::Navigate(DWORD flags, LPBC, IBindStatusCallback*, IHlink* link) {
    // Starts with empty names, so a null link or a failed query below is still recorded, with its
    // flags.
    Navigation n{std::string(), std::string(), flags};
    if (link) {
        LPWSTR target = nullptr, location = nullptr, frame = nullptr;
        if (SUCCEEDED(link->GetStringReference(HLINKGETREF_DEFAULT, &target, &location))) {
            n.target = Narrow(target);
            CoTaskMemFree(target);
            CoTaskMemFree(location);
        }
        if (SUCCEEDED(link->GetTargetFrameName(&frame))) {
            n.frame = Narrow(frame);
            CoTaskMemFree(frame);
        }
    }
    navigations.push_back(n);
    return S_OK;
}

STDMETHODIMP FakeBrowser::Navigate(BSTR url, VARIANT*, VARIANT* frame, VARIANT*, VARIANT*) {
    navigations.push_back(
        {Narrow(url), frame && frame->vt == VT_BSTR ? Narrow(frame->bstrVal) : std::string()});
    return S_OK;
}

STDMETHODIMP FakeBrowser::get_LocationURL(BSTR* url) {
    if (!url) return E_POINTER;
    *url = SysAllocString(std::wstring(location.begin(), location.end()).c_str());
    return S_OK;
}

STDMETHODIMP FakeBrowser::put_StatusText(BSTR text) {
    statusTexts.push_back(Narrow(text));
    return S_OK;
}

STDMETHODIMP FakeBrowser::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (iid != DIID_DWebBrowserEvents) return CONNECT_E_NOCONNECTION;
    *point = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeBrowser::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    // The query leaves its reference in events, the single slot for a sink, which keeps the sink
    // alive until Unadvise.
    if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents, events.PutVoid())))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = 7;
    return S_OK;
}

STDMETHODIMP FakeBrowser::Unadvise(DWORD cookie) {
    if (cookie != 7) return CONNECT_E_NOCONNECTION;
    events.Reset();
    return S_OK;
}

STDMETHODIMP PropertyBag::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyBag) {
        *out = static_cast<IPropertyBag*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP PropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
    if (!name || !value) return E_POINTER;
    // The map compares exactly: a parameter stored as "SRC" is not found as "src".
    const auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    // The type set on entry is the caller's request, saved before VariantInit wipes it.
    // VariantInit frees nothing, so the variant must not own a string or object on entry.
    const VARTYPE wanted = value->vt;
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(it->second.c_str());
    // Converts in place: L"30" asked for as VT_I4 becomes 30, and text that does not convert
    // returns the failure code.
    if (wanted != VT_EMPTY && wanted != VT_BSTR) return VariantChangeType(value, value, 0, wanted);
    return S_OK;
}

STDMETHODIMP PropertyBag::Write(LPCOLESTR name, VARIANT* value) {
    if (!name || !value) return E_POINTER;
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, value, 0, VT_BSTR))) return E_FAIL;
    values[name] = text.bstrVal ? text.bstrVal : L"";
    VariantClear(&text);
    return S_OK;
}

Site::Site(int width, int height, FakeBrowser* b) : browser(b) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "KuvoXTestContainer";
    // A second Site in the process finds the class already registered; the failed call is ignored
    // and the existing class serves.
    RegisterClassA(&wc);
    RECT frame{0, 0, width, height};
    window = CreateWindowExA(0, wc.lpszClassName, "KuvoX test container", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                             frame.right, frame.bottom, nullptr, nullptr, wc.hInstance, nullptr);
    // Shown without activation: Wine waits two seconds for a window manager to withdraw an
    // activated top-level window when it goes, and this display has none.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    position = frame;
}

Site::~Site() {
    // Child windows go with it, so the control has to be closed before its site is destroyed.
    if (window) DestroyWindow(window);
}

STDMETHODIMP Site::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Without a browser the site also denies being a service provider, which lets a test play a
    // container that is no web browser.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
        *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
        *out = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IServiceProvider && browser)
        *out = static_cast<IServiceProvider*>(this);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP Site::GetWindow(HWND* w) {
    if (!w) return E_POINTER;
    *w = window;
    return S_OK;
}

STDMETHODIMP Site::OnInPlaceActivate() {
    ++activations;
    return S_OK;
}

STDMETHODIMP Site::OnInPlaceDeactivate() {
    ++deactivations;
    return S_OK;
}

STDMETHODIMP Site::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                    LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    // Each output is optional. No frame or document window is offered, and the clip equals the
    // position, so nothing of the control's rectangle is cut off.
    if (frame) *frame = nullptr;
    if (doc) *doc = nullptr;
    if (pos) *pos = position;
    if (clip) *clip = position;
    if (info) {
        info->fMDIApp = FALSE;
        info->hwndFrame = window;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
    }
    return S_OK;
}

STDMETHODIMP Site::QueryService(REFGUID service, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (browser && service == IID_IWebBrowserApp) return browser->QueryInterface(iid, out);
    if (browser && service == SID_SHlinkFrame) return browser->hlinkFrame.QueryInterface(iid, out);
    return E_NOINTERFACE;
}

HRESULT CallByName(IDispatch* control, const wchar_t* name, WORD flags, std::vector<VARIANT> args,
                   VARIANT* result) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // IDispatch takes arguments last first: {true, 10, 5, 0} is passed as {0, 5, 10, true}. The
    // copies are shallow, so strings in args still belong to the caller.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    DISPID put = DISPID_PROPERTYPUT;
    // IDispatch requires the value of a property put to be a named argument with this id; put has
    // to live until Invoke returns.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    // Initialised but not cleared: a caller that reuses result has to free what it holds first.
    // After a failed name lookup it is not touched.
    if (result) VariantInit(result);
    return control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

}  // namespace kuvo::activex::testing
