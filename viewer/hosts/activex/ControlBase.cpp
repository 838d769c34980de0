/*
 * Implements the OLE side of an in-process control: it answers the container's interface calls and
 * leaves drawing, properties, dispatch members and window messages to hooks. A container sets the
 * client site, loads properties or calls InitNew, then activates with DoVerb, which fetches the
 * in-place site and creates the child window. StaticProc ties that window to the object and clears
 * the link when it is destroyed; deactivation undoes the steps in reverse. Window, sites, sinks
 * and type information are kept in members that may be null, so the methods test them before use.
 * The class factory at the end creates controls and counts server locks.
 */
#include "ControlBase.h"

#include <exdisp.h>
#include <olectl.h>

namespace kuvo::activex {

// Control objects alive, counted by constructor and destructor; g_locks below counts the locks
// taken through LockServer. Both are atomic, so threads can change them without a lock.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// Looks the module up by an address inside it, which gives this library's handle and not that of
// the host program. The reference count stays unchanged, so nobody has to free the handle.
HMODULE ThisModule() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &self);
    return self;
}

// The length is passed explicitly, so no terminator is counted and zeros inside the text survive.
// The empty string returns early because the conversion treats a length of 0 as an error.
std::wstring Wide(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const wchar_t* s) {
    if (!s || !*s) return std::string();
    // With length -1 the count includes the terminator: "abc" gives 4, the string gets 3
    // characters, and the second call's final zero lands on the string's own terminator.
    const int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, s, -1, a.data(), n, nullptr, nullptr);
    return a;
}

namespace {

const char kWindowClass[] = "KuvoXControlWindow";
// The window property under which StaticProc keeps the object's pointer.
const char kWindowProp[] = "KuvoXControl";

}  // namespace

// The outgoing interface's one connection point: the control fires no events, but a container
// may connect to it.
class ControlBase::EventPoint final : public IConnectionPoint {
public:
    EventPoint(ControlBase* owner, REFIID iid) : owner_(owner), iid_(iid) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
            *out = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The point has no count of its own: a reference to it holds the whole control. That is why
    // owner_ is a plain pointer; a counted one would keep the control alive forever.
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = iid_;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** c) override {
        if (!c) return E_POINTER;
        return owner_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(c));
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        ComPtr<IUnknown> held;
        // A sink may implement the event interface itself or be a plain IDispatch, as script hosts
        // often supply; one that offers neither is refused.
        if (FAILED(sink->QueryInterface(iid_, held.PutVoid())) &&
            FAILED(sink->QueryInterface(IID_IDispatch, held.PutVoid())))
            return CONNECT_E_CANNOTCONNECT;
        // The cookie is the position plus one, so the first sink gets 1 and 0 is not a valid
        // cookie.
        sinks_.push_back(std::move(held));
        *cookie = static_cast<DWORD>(sinks_.size());
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override {
        if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
        // The slot is emptied, not erased, so the other cookies keep their meaning: after cookie 1
        // is withdrawn, cookie 2 still finds the second slot.
        sinks_[cookie - 1].Reset();
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    void Clear() { sinks_.clear(); }

private:
    ControlBase* owner_;
    IID iid_;
    std::vector<ComPtr<IUnknown>> sinks_;
};

ControlBase::ControlBase(const Identity& id) : id_(id) {
    ++g_objects;
    // The control owns this object outright and deletes it in its destructor; the references
    // containers take on it are counted on the control.
    events_ = new EventPoint(this, id.events);
    CreateOleAdviseHolder(adviseHolder_.Put());
}

ControlBase::~ControlBase() {
    delete events_;
    --g_objects;
}

STDMETHODIMP ControlBase::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // COM identifies an object by its IUnknown pointer, so every request for IUnknown must give
    // the same base. The cast names IOleObject because several bases derive from IUnknown.
    if (iid == IID_IUnknown || iid == IID_IOleObject)
        *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
        *out = static_cast<IOleInPlaceObject*>(this);
    else if (iid == IID_IOleInPlaceActiveObject)
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (iid == IID_IOleControl)
        *out = static_cast<IOleControl*>(this);
    else if (iid == IID_IViewObject || iid == IID_IViewObject2)
        *out = static_cast<IViewObject2*>(this);
    else if (iid == IID_IPersist || iid == IID_IPersistPropertyBag)
        *out = static_cast<IPersistPropertyBag*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_ISpecifyPropertyPages)
        *out = static_cast<ISpecifyPropertyPages*>(this);
    else if (iid == IID_IObjectSafety)
        *out = static_cast<IObjectSafety*>(this);
    else if (iid == IID_IProvideClassInfo)
        *out = static_cast<IProvideClassInfo*>(this);
    // The dispatch interface also takes the browser's events (the status text).
    else if (iid == IID_IDispatch || iid == id_.dispatch || iid == DIID_DWebBrowserEvents)
        *out = static_cast<IDispatch*>(this);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ControlBase::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) ControlBase::Release() {
    // The count is kept in a local, since the member no longer exists after the delete.
    const long n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// An in-place site already obtained from an earlier client site stays in use until
// InPlaceDeactivate releases it.
STDMETHODIMP ControlBase::SetClientSite(IOleClientSite* site) {
    clientSite_ = ComPtr<IOleClientSite>::Share(site);
    return S_OK;
}

STDMETHODIMP ControlBase::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = clientSite_.Get();
    if (*site) (*site)->AddRef();
    return S_OK;
}

// The window goes first, while the sites are still held; then the advise sinks hear of the close,
// and the view and event sinks are let go. Event cookies given out earlier are invalid from here
// on.
STDMETHODIMP ControlBase::Close(DWORD) {
    InPlaceDeactivate();
    if (adviseHolder_) adviseHolder_->SendOnClose();
    viewSink_.Reset();
    events_->Clear();
    return S_OK;
}

// Can be called repeatedly: a site or window already there is kept, so a second call merely adds
// UI activation if the verb asks for it.
HRESULT ControlBase::InPlaceActivate(LONG verb) {
    if (!clientSite_) return E_UNEXPECTED;
    if (!inPlaceSite_) {
        ComPtr<IOleInPlaceSite> site;
        if (FAILED(clientSite_->QueryInterface(IID_IOleInPlaceSite, site.PutVoid()))) return E_NOINTERFACE;
        // S_FALSE is the site's way of saying no and is also a success code, so the test is for
        // S_OK itself.
        if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
        site->OnInPlaceActivate();
        // Kept from here even if the window cannot be made, so a later InPlaceDeactivate still
        // sends the matching notice.
        inPlaceSite_ = site;
    }
    if (!window_) {
        HWND parent = nullptr;
        if (FAILED(inPlaceSite_->GetWindow(&parent)) || !parent) return E_FAIL;
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> doc;
        RECT pos{}, clip{};
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof info;
        // The position is in the parent's client coordinates, as CreateWindowExA expects for a
        // child. The frame and document pointers are required by the call and released at the end
        // of this block.
        inPlaceSite_->GetWindowContext(frame.Put(), doc.Put(), &pos, &clip, &info);
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &ControlBase::StaticProc;
        wc.hInstance = ThisModule();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kWindowClass;
        // Fails when the class is already registered, as for a second control; the existing class
        // is then used.
        RegisterClassA(&wc);
        // The returned handle is not needed: StaticProc receives this object as the creation
        // parameter and sets window_ at WM_NCCREATE, so messages during creation already find it.
        CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                        pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top, parent, nullptr,
                        ThisModule(), this);
        if (!window_) return E_FAIL;
    }
    if (verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY) {
        if (!uiActive_) {
            // Set before the site is told, so a call back into the control from OnUIActivate does
            // not announce the activation twice.
            uiActive_ = true;
            inPlaceSite_->OnUIActivate();
        }
        SetFocus(window_);
    }
    return S_OK;
}

STDMETHODIMP ControlBase::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) {
    switch (verb) {
        case OLEIVERB_HIDE:
            // Posted, so the verb returns before the window closes. The in-place site is kept, and
            // a later show verb makes a new window on it.
            if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
            return S_OK;
        case OLEIVERB_PROPERTIES: {
            IUnknown* self = static_cast<IOleObject*>(this);
            HWND owner = window_ ? GetParent(window_) : nullptr;
            // One object and one page, the same page that GetPages reports. The owner is the
            // container's window, or none while the control has no window.
            return OleCreatePropertyFrame(owner, 0, 0, L"KuvoX", 1, &self, 1, &id_.page, GetUserDefaultLCID(),
                                          0, nullptr);
        }
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            return InPlaceActivate(verb);
        default:
            // OLE's convention: an unknown positive verb gets a success code that says it was
            // invalid, a negative one an error. Zero is OLEIVERB_PRIMARY and is handled above.
            return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

STDMETHODIMP ControlBase::EnumVerbs(IEnumOLEVERB** e) { return OleRegEnumVerbs(id_.clsid, e); }

STDMETHODIMP ControlBase::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = id_.clsid;
    return S_OK;
}

STDMETHODIMP ControlBase::GetUserType(DWORD form, LPOLESTR* type) {
    return OleRegGetUserType(id_.clsid, form, type);
}

STDMETHODIMP ControlBase::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return E_NOTIMPL;
    if (!size) return E_POINTER;
    // Stored for GetExtent; the window is moved and sized through SetObjectRects.
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP ControlBase::GetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return E_NOTIMPL;
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
}

STDMETHODIMP ControlBase::Advise(IAdviseSink* sink, DWORD* cookie) {
    // The holder is null if its creation failed in the constructor, which did not report it; the
    // failure shows here.
    return adviseHolder_ ? adviseHolder_->Advise(sink, cookie) : E_OUTOFMEMORY;
}

STDMETHODIMP ControlBase::Unadvise(DWORD cookie) {
    return adviseHolder_ ? adviseHolder_->Unadvise(cookie) : E_FAIL;
}

STDMETHODIMP ControlBase::EnumAdvise(IEnumSTATDATA** e) {
    return adviseHolder_ ? adviseHolder_->EnumAdvise(e) : E_FAIL;
}

STDMETHODIMP ControlBase::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = id_.miscStatus;
    return S_OK;
}

STDMETHODIMP ControlBase::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = window_;
    return window_ ? S_OK : E_FAIL;
}

// Reverses InPlaceActivate: focus state, window, then site. UIDeactivate has to come first because
// it still needs the site. Each step checks its own state, so a second call does nothing.
STDMETHODIMP ControlBase::InPlaceDeactivate() {
    UIDeactivate();
    DestroyWindowNow();
    if (inPlaceSite_) {
        inPlaceSite_->OnInPlaceDeactivate();
        inPlaceSite_.Reset();
    }
    return S_OK;
}

STDMETHODIMP ControlBase::UIDeactivate() {
    if (uiActive_ && inPlaceSite_) inPlaceSite_->OnUIDeactivate(FALSE);
    uiActive_ = false;
    return S_OK;
}

// Without a window the rectangle is not kept, since activation asks the site for the position
// again. The clip rectangle is not used.
STDMETHODIMP ControlBase::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (!pos) return E_POINTER;
    if (window_)
        SetWindowPos(window_, nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP ControlBase::TranslateAccelerator(LPMSG msg) {
    // The arrow keys go straight to the window, where the engine navigates with them, even when
    // the container would move the focus with them.
    if (msg && window_ && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) &&
        msg->wParam >= VK_LEFT && msg->wParam <= VK_DOWN) {
        // The four arrow codes are consecutive, left, up, right, down, so one range test covers
        // them. S_OK tells the container that the key is used up; S_FALSE below leaves other keys
        // to it.
        SendMessageA(window_, msg->message, msg->wParam, msg->lParam);
        return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP ControlBase::GetControlInfo(CONTROLINFO* info) {
    if (!info) return E_POINTER;
    // No accelerator table, so the container has no mnemonics of the control to match.
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP ControlBase::OnAmbientPropertyChange(DISPID id) {
    OnAmbientChange(id);
    return S_OK;
}

STDMETHODIMP ControlBase::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdc, LPCRECTL bounds,
                               LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!hdc || !bounds) return E_INVALIDARG;
    // The view interface passes a RECTL, a type apart from RECT with the same four fields, so they
    // are copied over.
    const RECT r{bounds->left, bounds->top, bounds->right, bounds->bottom};
    OnDraw(hdc, r);
    return S_OK;
}

STDMETHODIMP ControlBase::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** set) {
    if (!set) return E_POINTER;
    *set = nullptr;
    // S_FALSE means that the control has no colours to report, with the pointer left null. By
    // COM's rules the caller frees a set it receives, so the hook must allocate it with the task
    // allocator.
    return OnGetColorSet(set) ? S_OK : S_FALSE;
}

STDMETHODIMP ControlBase::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    viewAspects_ = aspects;
    viewFlags_ = flags;
    // There is one view sink: a new one replaces the old, and null ends the connection.
    viewSink_ = ComPtr<IAdviseSink>::Share(sink);
    return S_OK;
}

STDMETHODIMP ControlBase::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects) *aspects = viewAspects_;
    if (flags) *flags = viewFlags_;
    if (sink) {
        *sink = viewSink_.Get();
        if (*sink) (*sink)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP ControlBase::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    return GetExtent(aspect, size);
}

STDMETHODIMP ControlBase::GetClassID(CLSID* clsid) { return GetUserClassID(clsid); }

STDMETHODIMP ControlBase::InitNew() {
    OnResetState();
    return S_OK;
}

// Serves both directions, so DoPropExchange names each property once. When loading, value changes
// only on success, so whatever the caller put there beforehand acts as the default.
bool ControlBase::PropExchange::String(const wchar_t* name, std::string& value) {
    VARIANT v;
    VariantInit(&v);
    if (loading_) {
        // The preset type tells the bag what is wanted, but it may still deliver another; the
        // conversion below then turns a number 5 into the text "5".
        v.vt = VT_BSTR;
        if (FAILED(bag_->Read(name, &v, nullptr))) return false;
        const bool ok = SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR));
        if (ok) value = Narrow(v.bstrVal);
        VariantClear(&v);
        return ok;
    }
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(Wide(value).c_str());
    const bool ok = SUCCEEDED(bag_->Write(name, &v));
    // The variant owns the string allocated above, so it is freed whether or not the write
    // succeeded.
    VariantClear(&v);
    return ok;
}

bool ControlBase::PropExchange::Long(const wchar_t* name, long& value) {
    VARIANT v;
    VariantInit(&v);
    if (loading_) {
        v.vt = VT_I4;
        if (FAILED(bag_->Read(name, &v, nullptr))) return false;
        // Page parameters usually arrive as text, so "12" becomes 12 here; text that is no number
        // fails and leaves value alone.
        const bool ok = SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4));
        if (ok) value = v.lVal;
        VariantClear(&v);
        return ok;
    }
    v.vt = VT_I4;
    v.lVal = value;
    // An integer variant holds no memory, so it needs no clearing.
    return SUCCEEDED(bag_->Write(name, &v));
}

bool ControlBase::PropExchange::Short(const wchar_t* name, short& value) {
    long wide = value;
    if (!Long(name, wide)) return false;
    // Written back when loading; a save leaves the caller's variable untouched.
    if (loading_) value = static_cast<short>(wide);
    return true;
}

STDMETHODIMP ControlBase::Load(IPropertyBag* bag, IErrorLog*) {
    if (!bag) return E_POINTER;
    PropExchange px(bag, true);
    // The answer is S_OK even if properties are absent from the bag, since a page need not name
    // them all.
    DoPropExchange(px);
    return S_OK;
}

STDMETHODIMP ControlBase::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    if (!bag) return E_POINTER;
    PropExchange px(bag, false);
    DoPropExchange(px);
    if (clearDirty) dirty_ = false;
    return S_OK;
}

STDMETHODIMP ControlBase::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (iid != id_.events) return CONNECT_E_NOCONNECTION;
    *point = events_;
    // Goes through to the control's own count, so the caller's release of the point balances it.
    events_->AddRef();
    return S_OK;
}

STDMETHODIMP ControlBase::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // The caller frees this array with CoTaskMemFree, so it must come from the task allocator.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = id_.page;
    return S_OK;
}

STDMETHODIMP ControlBase::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
    if (!supported || !enabled) return E_POINTER;
    if (iid != IID_IDispatch && iid != IID_IPersistPropertyBag && iid != id_.dispatch) return E_NOINTERFACE;
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = safety_;
    return S_OK;
}

STDMETHODIMP ControlBase::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
    if (iid != IID_IDispatch && iid != IID_IPersistPropertyBag && iid != id_.dispatch) return E_NOINTERFACE;
    const DWORD known = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    // An unknown bit refuses the whole request. With mask 3 and enabled 1 the state becomes 1; a
    // later mask 1 with enabled 0 adds nothing, so it stays 1 and the call still returns S_OK.
    if (mask & ~known) return E_FAIL;
    // Once safe operation was asked for it stays: a page cannot switch the checks off again.
    safety_ |= mask & enabled;
    return S_OK;
}

// Loaded at first use and kept. A failure is not remembered, so the next call tries again. The
// pointer is borrowed: callers must not release it.
ITypeLib* ControlBase::TypeLib() {
    if (!typeLib_) {
        if (FAILED(LoadRegTypeLib(id_.libid, id_.major, id_.minor, GetUserDefaultLCID(), typeLib_.Put()))) {
            // Not registered (yet): the library's own resource.
            wchar_t path[MAX_PATH] = {};
            GetModuleFileNameW(ThisModule(), path, MAX_PATH);
            // REGKIND_NONE loads the library without writing to the registry.
            LoadTypeLibEx(path, REGKIND_NONE, typeLib_.Put());
        }
    }
    return typeLib_.Get();
}

ITypeInfo* ControlBase::DispatchInfo() {
    // The TypeLib() call in the condition is what fills typeLib_ before it is used; null comes
    // back if either step fails.
    if (!dispatchInfo_ && TypeLib()) typeLib_->GetTypeInfoOfGuid(id_.dispatch, dispatchInfo_.Put());
    return dispatchInfo_.Get();
}

STDMETHODIMP ControlBase::GetClassInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // Describes the control's class, looked up by class id, whereas DispatchInfo describes its
    // dispatch interface.
    return TypeLib() ? typeLib_->GetTypeInfoOfGuid(id_.clsid, info) : TYPE_E_CANTLOADLIBRARY;
}

STDMETHODIMP ControlBase::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP ControlBase::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (!DispatchInfo()) return TYPE_E_CANTLOADLIBRARY;
    *info = dispatchInfo_.Get();
    (*info)->AddRef();
    return S_OK;
}

STDMETHODIMP ControlBase::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!DispatchInfo()) return TYPE_E_CANTLOADLIBRARY;
    // Names are resolved from the type library, so the ids it declares must be those that
    // InvokeMember handles.
    return dispatchInfo_->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP ControlBase::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, UINT* argError) {
    if (argError) *argError = 0;
    DISPPARAMS none{};
    if (id == DISPID_ABOUTBOX) {
        OnAboutBox();
        return S_OK;
    }
    // The hook gets an empty parameter block in place of null, so it can read the argument count
    // without a test.
    return InvokeMember(id, flags, params ? params : &none, result);
}

// With a window, Windows repaints it, without erasing first to avoid flicker. Without one, the
// view sink is told that the content changed, where -1 stands for the whole of it, and the
// container can call Draw.
void ControlBase::InvalidateControl() {
    if (window_)
        InvalidateRect(window_, nullptr, FALSE);
    else if (viewSink_)
        viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
}

void ControlBase::DestroyWindowNow() {
    // window_ is cleared by StaticProc during this call, when WM_NCDESTROY arrives.
    if (window_) DestroyWindow(window_);
}

LRESULT ControlBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window_, message, wParam, lParam);
}

void ControlBase::OnDraw(HDC hdc, const RECT& bounds) {
    FillRect(hdc, &bounds, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The outline and fill come from whatever pen and brush are selected in the container's device
    // context.
    Ellipse(hdc, bounds.left, bounds.top, bounds.right, bounds.bottom);
}

LRESULT CALLBACK ControlBase::StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_NCCREATE has stored the pointer; messages before that get default handling.
    auto* self = static_cast<ControlBase*>(GetPropA(window, kWindowProp));
    if (message == WM_NCCREATE) {
        self = static_cast<ControlBase*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetPropA(window, kWindowProp, self);
        self->window_ = window;
    }
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The hook runs while window_ is still set, because WindowProc passes it to
        // DefWindowProcA; the link is cut afterwards, this being the window's last message.
        const LRESULT r = self->WindowProc(message, wParam, lParam);
        RemovePropA(window, kWindowProp);
        self->window_ = nullptr;
        return r;
    }
    // The object outlives a message its window handles, even when the message lets it go.
    self->AddRef();
    const LRESULT r = self->WindowProc(message, wParam, lParam);
    // This may delete the object, so nothing of it is touched afterwards and the result is
    // returned from a local.
    self->Release();
    return r;
}

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An outer object would need to share its IUnknown with the control, which QueryInterface here
    // does not provide for.
    if (outer) return CLASS_E_NOAGGREGATION;
    return make_(iid, out);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
    if (lock)
        ++g_locks;
    else
        --g_locks;
    return S_OK;
}

}  // namespace kuvo::activex
