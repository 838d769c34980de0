// The control's one property page: a static text on dialog 200, no data exchange.
#include <olectl.h>
#include <windows.h>

#include <atomic>

#include "KuvoXCtrl.h"

namespace kuvo::activex {

namespace {

// Implements the control's property page as a COM object around a modeless dialog. The container
// activates it with a parent window and a rectangle, then shows, moves and deactivates it; Show
// and Move do nothing while no dialog exists. The object deletes itself on its last release, and
// until then it is counted in the module's object count.
class PropPage final : public IPropertyPage {
public:
    PropPage() { ++g_objects; }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPropertyPage) {
            *out = static_cast<IPropertyPage*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is copied first because refs_ no longer exists once the object has deleted
        // itself.
        const long n = --refs_;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        site_ = ComPtr<IPropertyPageSite>::Share(site);
        return S_OK;
    }
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        dialog_ = CreateDialogParamA(ThisModule(), MAKEINTRESOURCEA(200), parent, &PropPage::Proc, 0);
        if (!dialog_) return E_FAIL;
        if (rect)
            MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                       TRUE);
        return S_OK;
    }
    STDMETHODIMP Deactivate() override {
        // Clearing the handle makes a repeated call harmless, which the destructor relies on when
        // the container has already deactivated the page.
        if (dialog_) DestroyWindow(dialog_);
        dialog_ = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        char title[64] = {};
        LoadStringA(ThisModule(), 200, title, sizeof title);
        const std::wstring wide = Wide(title);
        info->cb = sizeof *info;
        // The caller frees the title with CoTaskMemFree. The extra element is the terminator: 7
        // characters take 8 elements, 16 bytes with the two-byte wchar_t of Windows.
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
        if (info->pszTitle) lstrcpyW(info->pszTitle, wide.c_str());
        info->size = SIZE{375, 100};
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
    STDMETHODIMP Show(UINT show) override {
        if (dialog_) ShowWindow(dialog_, static_cast<int>(show));
        return S_OK;
    }
    STDMETHODIMP Move(LPCRECT rect) override {
        if (dialog_ && rect)
            MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                       TRUE);
        return S_OK;
    }
    STDMETHODIMP IsPageDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    // The window goes before the count drops, since its procedure lives in this module and
    // DllCanUnloadNow may answer S_OK once the count is zero.
    ~PropPage() {
        Deactivate();
        --g_objects;
    }
    static INT_PTR CALLBACK Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }
    std::atomic<long> refs_{1};
    ComPtr<IPropertyPageSite> site_;
    HWND dialog_ = nullptr;
};

}  // namespace

HRESULT CreateKuvoXPropPage(REFIID iid, void** out) {
    auto* page = new (std::nothrow) PropPage();
    if (!page) return E_OUTOFMEMORY;
    const HRESULT hr = page->QueryInterface(iid, out);
    // Gives back the reference the page was born with. On success the count runs 1, 2, 1 and the
    // caller owns the page; when the interface is refused it runs 1, 0 and the page is deleted
    // here.
    page->Release();
    return hr;
}

}  // namespace kuvo::activex
