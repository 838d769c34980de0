/*
 * Lets a test host the control without a real browser: the test makes the fakes in its own scope,
 * sets the location and the parameters, hands the Site to the control and reads the recorded lists
 * afterwards. The Site only points to the browser, which holds the hyperlink frame as a member, so
 * the browser has to outlive the Site. Much of each interface is a stub that returns a fixed code.
 * Downloads and notifications reach the control as window messages on the test's thread, so a test
 * waits with PumpUntil, which keeps them flowing.
 */
#pragma once
// A test container for the control: a window, a client and in-place site with a service provider
// that hands out a fake web browser (its location, the status texts and the navigations it was
// asked for are recorded), and a property bag of page parameters.
#include <exdisp.h>
#include <hlink.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "object/Unknown.h"

namespace kuvo::activex::testing {

// The common part of the fakes: reference counting that the test's scope owns.
#define KUVOX_FAKE_UNKNOWN                                     \
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }  \
    STDMETHODIMP_(ULONG) Release() override { return --refs; } \
    ULONG refs = 1;

// The browser's hyperlink frame, which the hyperlink service hands the links of a page.
class FakeHlinkFrame final : public IHlinkFrame {
public:
    // The flags are the HLNF_ values of the call; they tell a jump in the same window
    // (HLNF_INTERNALJUMP) from a new window (HLNF_OPENINNEWWINDOW).
    struct Navigation {
        std::string target, frame;
        DWORD flags;
    };
    std::vector<Navigation> navigations;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    // The count starts at 1 for the scope that declares the fake, and reaching 0 deletes nothing,
    // so a reference must not be used after that scope ends. It is a plain integer, meant for one
    // thread.
    KUVOX_FAKE_UNKNOWN
    STDMETHODIMP SetBrowseContext(IHlinkBrowseContext*) override { return S_OK; }
    STDMETHODIMP GetBrowseContext(IHlinkBrowseContext** context) override;
    STDMETHODIMP Navigate(DWORD flags, LPBC, IBindStatusCallback*, IHlink* link) override;
    STDMETHODIMP OnNavigate(DWORD, IMoniker*, LPCWSTR, LPCWSTR, DWORD) override { return S_OK; }
    STDMETHODIMP UpdateHlink(ULONG, IMoniker*, LPCWSTR, LPCWSTR) override { return S_OK; }
};

// One object stands for the browser, its connection point container and its single connection
// point, so FindConnectionPoint can return the browser itself; one count covers all three roles.
class FakeBrowser final : public IWebBrowserApp, public IConnectionPointContainer, public IConnectionPoint {
public:
    // Has to be set before the control reads it. Relative names resolve against it: with a page at
    // /dir/page.html, pano.kvo is requested as /dir/pano.kvo and ../slow/dir/pano.kvo as
    // /slow/dir/pano.kvo.
    std::string location;
    std::vector<std::string> statusTexts;
    struct Navigation {
        std::string url, frame;
    };
    // Kept apart from the hyperlink frame's list, so a test can tell whether a link went through
    // the browser's own Navigate or through the hyperlink service.
    std::vector<Navigation> navigations;
    // Filled by Advise and emptied by Unadvise, so a non-null pointer shows that a sink is
    // connected.
    ComPtr<IDispatch> events;  // the control's sink for the browser's events
    FakeHlinkFrame hlinkFrame;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    KUVOX_FAKE_UNKNOWN
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Late binding is refused, so callers have to use the IWebBrowserApp methods directly.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // IWebBrowser
    STDMETHODIMP GoBack() override { return E_NOTIMPL; }
    STDMETHODIMP GoForward() override { return E_NOTIMPL; }
    STDMETHODIMP GoHome() override { return E_NOTIMPL; }
    STDMETHODIMP GoSearch() override { return E_NOTIMPL; }
    STDMETHODIMP Navigate(BSTR url, VARIANT*, VARIANT* frame, VARIANT*, VARIANT*) override;
    STDMETHODIMP Refresh() override { return E_NOTIMPL; }
    STDMETHODIMP Refresh2(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP get_Application(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Parent(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Container(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Document(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Type(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Left(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Left(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Top(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Top(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Width(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Width(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Height(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Height(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationURL(BSTR* url) override;
    STDMETHODIMP get_Busy(VARIANT_BOOL*) override { return E_NOTIMPL; }
    // IWebBrowserApp
    STDMETHODIMP Quit() override { return E_NOTIMPL; }
    STDMETHODIMP ClientToWindow(int*, int*) override { return E_NOTIMPL; }
    STDMETHODIMP PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HWND(SHANDLE_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Path(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusText(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusText(BSTR text) override;
    STDMETHODIMP get_ToolBar(int*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ToolBar(int) override { return E_NOTIMPL; }
    STDMETHODIMP get_MenuBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullScreen(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    // IConnectionPointContainer, IConnectionPoint (the browser's event interface)
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    STDMETHODIMP GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD) override;
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
};

class PropertyBag final : public IPropertyBag {
public:
    // Filled before the control's Load; values are kept as text, which Read converts to the type
    // asked for.
    std::map<std::wstring, std::wstring> values;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    KUVOX_FAKE_UNKNOWN
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override;
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;
};

// The container: its window (the control's parent) and the site of one control.
class Site final : public IOleClientSite, public IOleInPlaceSite, public IServiceProvider {
public:
    // The browser may be null, for a container that offers no services; otherwise it is borrowed,
    // not owned.
    Site(int width, int height, FakeBrowser* browser);
    ~Site();
    HWND window = nullptr;
    // Set to the whole client area, for example {0, 0, 800, 600}, and reported as both position
    // and clip rectangle.
    RECT position{};
    FakeBrowser* browser;
    int activations = 0, deactivations = 0;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    KUVOX_FAKE_UNKNOWN
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    // With neither a moniker nor a container to ask, the control can get the page's address from
    // this site only through the browser's get_LocationURL.
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow, IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* w) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // S_OK permits the activation; S_FALSE would refuse it.
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    // Accepts the request without calling SetObjectRects or changing position, so the site neither
    // moves nor resizes the control.
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
    // IServiceProvider
    STDMETHODIMP QueryService(REFGUID service, REFIID iid, void** out) override;
};

// Dispatches this thread's messages until done() or the time is up; false on time-out.
template <class F>
bool PumpUntil(F done, DWORD milliseconds) {
    // GetTickCount wraps after about 49.7 days, but the unsigned difference stays right: a start
    // of 0xFFFFFFF0 and a present 0x10 give 32 ms.
    const DWORD start = GetTickCount();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!done()) {
        if (GetTickCount() - start > milliseconds) return false;
        MSG msg;
        // Empties the queue before done() is tested again. The limit is not checked meanwhile, so
        // a slow handler or a steady flow of messages can overrun it.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Sleeps until new input comes, 10 ms at most, so conditions that no message announces,
        // such as a file's content or a clock, are still polled.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Dispatch through the control's names (the type library's).
HRESULT CallByName(IDispatch* control, const wchar_t* name, WORD flags, std::vector<VARIANT> args,
                   VARIANT* result);

}  // namespace kuvo::activex::testing
