/*
 * Gathers the COM interfaces a container expects of an embedded control into one object and leaves
 * what is particular to a control to protected virtual hooks. Container calls enter through the
 * interface methods; DoPropExchange and InvokeMember have no default, so a concrete control must
 * supply them, while the other hooks may be left alone. Sites, advise sinks, extent, window
 * handle, safety options and the dirty flag are state shared by all these interfaces. ClassFactory
 * does not depend on ControlBase: it knows just a function pointer that makes an object.
 */
#pragma once
// A small in-process control base: one object that a container embeds (client and in-place sites,
// a child window while in-place active, a view object, property-bag persistence, dispatch whose
// names come from the type library, one outgoing connection point, property pages, the two
// safety options) and a class factory. A control derives from it and fills the overridables.
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "object/Unknown.h"

namespace kuvo::activex {

// Objects and locks of the library: it may unload when both are gone.
extern std::atomic<long> g_objects;
// Counted apart from g_objects so that a client can hold the library through LockServer while no
// object exists.
extern std::atomic<long> g_locks;
// The module that holds the control's resources and type library.
HMODULE ThisModule();

// Each base brings its own IUnknown, so a plain cast from ControlBase* to IUnknown* is ambiguous:
// code must go through one chosen base, and the same one whenever IUnknown is asked for.
// IOleWindow arrives by both in-place interfaces, and the single GetWindow override serves both.
class ControlBase : public IOleObject,
                    public IOleInPlaceObject,
                    public IOleInPlaceActiveObject,
                    public IOleControl,
                    public IViewObject2,
                    public IPersistPropertyBag,
                    public IConnectionPointContainer,
                    public ISpecifyPropertyPages,
                    public IObjectSafety,
                    public IProvideClassInfo,
                    public IDispatch {
public:
    // What sets one control apart from another for COM. The object keeps its own copy in id_, so
    // the caller's Identity need not outlive the constructor.
    struct Identity {
        CLSID clsid;
        GUID libid;
        WORD major, minor;
        IID dispatch;
        IID events;
        CLSID page;
        DWORD miscStatus;
    };
    explicit ControlBase(const Identity& id);
    virtual ~ControlBase();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD save) override;
    // Monikers, data objects and the clipboard are refused, so a container can neither link to the
    // control nor create it from data.
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** e) override;
    // The control has no linked source that could go stale, so it reports itself up to date and
    // has nothing to refresh.
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** e) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
    // IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG*) override { return S_OK; }
    // By the IOleControl contract the id may be DISPID_UNKNOWN (-1), which means that several
    // ambient properties may have changed; testing for single ids alone would miss that case.
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL) override { return S_OK; }
    // IViewObject2
    STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds, LPCRECTL,
                      BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
    STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** set) override;
    // No frozen picture is kept, so a container cannot pin the view between two Draw calls.
    STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    // An overload of the IOleObject GetExtent above, told apart by its two extra parameters; both
    // answer for the same control, so they should be changed together.
    STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override;
    // IPersistPropertyBag
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    // A container calls either InitNew or Load on a new object, not both, so defaults must not
    // depend on Load having run.
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Since enumeration is refused, a client has to ask here by the IID of the event interface.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;
    // IObjectSafety
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;
    // IProvideClassInfo
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT* argError) override;

    HWND Window() const { return window_; }
    // This and the other pointer accessors lend the pointer without adding a reference, unlike
    // GetClientSite. A caller that keeps it past the current call must take its own reference.
    IOleClientSite* ClientSite() const { return clientSite_.Get(); }
    IOleInPlaceSite* InPlaceSite() const { return inPlaceSite_.Get(); }
    bool HasViewSink() const { return static_cast<bool>(viewSink_); }
    IAdviseSink* ViewSink() const { return viewSink_.Get(); }
    // True once a container asked for operation safe for untrusted callers or data.
    bool SafeMode() const { return safety_ != 0; }
    void SetModifiedFlag() { dirty_ = true; }
    bool Modified() const { return dirty_; }
    void InvalidateControl();
    // Destroys the control's window (the container may make it again).
    void DestroyWindowNow();

protected:
    // Property exchange: one value a call, in the control's order. Strings and numbers read from
    // a bag on load; written on save.
    class PropExchange {
    public:
        // Holds the bag as a plain pointer, so an exchange must not outlive the Load or Save call
        // that supplied the bag.
        PropExchange(IPropertyBag* bag, bool loading) : bag_(bag), loading_(loading) {}
        bool Loading() const { return loading_; }
        // The value goes both ways: it is filled on load and read on save, which is why it is a
        // non-const reference in either case.
        bool String(const wchar_t* name, std::string& value);  // false when absent on load
        bool Long(const wchar_t* name, long& value);
        bool Short(const wchar_t* name, short& value);

    private:
        IPropertyBag* bag_;
        bool loading_;
    };
    // One body serves both directions, so a property's name and type are written once and cannot
    // drift apart between load and save. Test Loading() for work that belongs to one direction
    // only.
    virtual void DoPropExchange(PropExchange& px) = 0;
    // The window: WM_CREATE answers -1 to refuse.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnDraw(HDC hdc, const RECT& bounds);
    // The default returns false and leaves the pointer untouched, so an override must set it
    // before it returns true.
    virtual bool OnGetColorSet(LOGPALETTE** set) {
        (void)set;
        return false;
    }
    virtual void OnAmbientChange(DISPID id) { (void)id; }
    // By the DISPPARAMS convention arguments are stored last first: for a call f(a, b), rgvarg[0]
    // is b and rgvarg[1] is a. The result pointer may be null when the caller wants no value.
    virtual HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) = 0;
    virtual void OnResetState() {}
    virtual void OnAboutBox() {}
    ITypeInfo* DispatchInfo();

private:
    // Windows takes a plain function pointer as a window procedure, so this static entry is needed
    // in front of the virtual WindowProc.
    static LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT InPlaceActivate(LONG verb);
    ITypeLib* TypeLib();
    class EventPoint;

    Identity id_;
    // A new object already owns one reference, so whoever creates it must release that one after
    // handing out its own interface pointer.
    std::atomic<long> refs_{1};
    ComPtr<IOleClientSite> clientSite_;
    ComPtr<IOleInPlaceSite> inPlaceSite_;
    ComPtr<IOleAdviseHolder> adviseHolder_;
    ComPtr<IAdviseSink> viewSink_;
    // Belong to viewSink_ and must change with it, because GetAdvise reports all three together.
    DWORD viewAspects_ = 0, viewFlags_ = 0;
    ComPtr<ITypeLib> typeLib_;
    ComPtr<ITypeInfo> dispatchInfo_;
    EventPoint* events_ = nullptr;
    HWND window_ = nullptr;
    // In units of 0.01 mm: 16933 is 169.33 mm or 6.67 inches, 12700 is 127 mm or 5 inches, which
    // makes 640 by 480 pixels at 96 dpi.
    SIZEL extent_{16933, 12700};
    // Zero until a container sets options, so SafeMode() starts false; a single option bit is
    // enough to make it true.
    DWORD safety_ = 0;
    bool dirty_ = false;
    bool uiActive_ = false;
};

// A class factory for one class: make() gives a new object with one reference.
class ClassFactory : public IClassFactory {
public:
    using Make = HRESULT (*)(REFIID iid, void** out);
    explicit ClassFactory(Make make) : make_(make) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    // The factory is not counted: the fixed answers 2 and 1 never reach zero and nothing deletes
    // it here, so its owner must keep it alive for as long as clients may hold it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    // A plain function pointer, so it can carry no state of its own; a lambda fits only if it
    // captures nothing.
    Make make_;
};

std::wstring Wide(const std::string& s);
std::string Narrow(const wchar_t* s);

}  // namespace kuvo::activex
