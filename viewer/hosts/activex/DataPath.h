#pragma once
// One asynchronous download through a URL moniker for the control: every callback of the binding
// becomes a message to the control's window (data and completion sent, progress posted), so the
// control handles it on its own thread without a lock.
#include <urlmon.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "object/Unknown.h"

namespace kuvo::activex {

constexpr UINT WM_DOWNLOADDONE = 0x7600;
constexpr UINT WM_DOWNLOADDATA = 0x7601;
constexpr UINT WM_DOWNLOADFAILED = 0x7602;
constexpr UINT WM_DOWNLOADABORTED = 0x7603;
constexpr UINT WM_DOWNLOADRELEASE = 0x7605;
constexpr UINT WM_DOWNLOADPROGRESS = 0x7606;

class DataPath final : public IBindStatusCallback, public IHttpNegotiate {
public:
    enum State { kIdle = 0, kBinding = 1, kComplete = 2, kAborted = 3 };
    explicit DataPath(HWND control) : control_(control) {}

    // Opens the URL asynchronously; false when the binding cannot start.
    bool Start(const std::string& url, int type, bool cache, bool quiet);
    // Ends the binding quietly (no further messages) and frees the data.
    void Close();
    // Sends what the download reached so far again (a preload taken over) and leaves quiet mode.
    void Resend();

    const std::string& Url() const { return url_; }
    int Type() const { return type_; }
    State GetState() const { return state_; }
    bool DataArrived() const { return arrived_; }
    // The bytes received so far (all of them: a stream is fed from the record's count onwards).
    const std::vector<uint8_t>& Data() const { return data_; }
    // The capacity reserved for the data (from the panorama header when it is plausible).
    size_t Reserved() const { return data_.capacity(); }
    void Detach() { control_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP OnStartBinding(DWORD, IBinding* binding) override;
    STDMETHODIMP GetPriority(LONG* priority) override;
    STDMETHODIMP OnLowResource(DWORD) override { return S_OK; }
    STDMETHODIMP OnProgress(ULONG progress, ULONG maximum, ULONG status, LPCWSTR text) override;
    STDMETHODIMP OnStopBinding(HRESULT result, LPCWSTR) override;
    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override;
    STDMETHODIMP OnDataAvailable(DWORD flags, DWORD size, FORMATETC*, STGMEDIUM* medium) override;
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
    // The server's answer: its status and the length it announced.
    STDMETHODIMP BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) override;
    STDMETHODIMP OnResponse(DWORD code, LPCWSTR headers, LPCWSTR, LPWSTR* additional) override;

private:
    ~DataPath() = default;
    void ReadFrom(IStream* stream);
    void Send(UINT message, WPARAM wParam, bool post);

    std::atomic<long> refs_{1};
    HWND control_;
    std::string url_;
    int type_ = 0;
    State state_ = kIdle;
    bool cache_ = true;
    bool quiet_ = false;
    bool arrived_ = false;
    bool probed_ = false;
    bool stopped_ = false;  // the binding reported its end (perhaps before BindToStorage returned)
    DWORD status_ = 0;
    uint64_t announced_ = 0;
    std::vector<uint8_t> data_;
    ComPtr<IBinding> binding_;
    ComPtr<IMoniker> moniker_;
    ComPtr<IBindCtx> context_;
    ComPtr<IStream> stream_;
};

}  // namespace kuvo::activex
