/*
 * Downloads one URL through an asynchronous URL moniker binding, collects the body in memory and
 * reports to the control's window by messages. Start sets up the binding; after that the system
 * drives the object: OnResponse notes the status and announced length, OnDataAvailable appends to
 * data_, and OnStopBinding decides between done, aborted and failed. Close cuts the link to the
 * window and frees everything, and Start calls it first, so one object can be used for several
 * downloads in turn.
 */
#include "DataPath.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "ControlBase.h"
#include "HostRules.h"

namespace kuvo::activex {

STDMETHODIMP DataPath::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // Two bases derive from IUnknown, and COM demands the same pointer for it each time, so the
    // IBindStatusCallback side is the fixed choice.
    if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
        *out = static_cast<IBindStatusCallback*>(this);
        AddRef();
        return S_OK;
    }
    // The binding asks for this interface to deliver OnResponse; without it status_ and announced_
    // would stay 0 and an error page would pass as content.
    if (iid == IID_IHttpNegotiate) {
        *out = static_cast<IHttpNegotiate*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) DataPath::Release() {
    // The count is copied first because refs_ no longer exists after the delete.
    const long n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

bool DataPath::Start(const std::string& url, int type, bool cache, bool quiet) {
    // Close clears control_, so the window is saved here and put back afterwards.
    HWND control = control_;
    Close();
    control_ = control;
    url_ = url;
    type_ = type;
    cache_ = cache;
    quiet_ = quiet;
    arrived_ = false;
    probed_ = false;
    status_ = 0;
    announced_ = 0;
    stopped_ = false;
    state_ = kIdle;
    const std::wstring wide = Wide(url);
    if (FAILED(CreateURLMonikerEx(nullptr, wide.c_str(), moniker_.Put(), URL_MK_UNIFORM))) return false;
    if (FAILED(CreateAsyncBindCtx(0, this, nullptr, context_.Put()))) return false;
    ComPtr<IStream> stream;
    const HRESULT hr = moniker_->BindToStorage(context_.Get(), nullptr, IID_IStream, stream.PutVoid());
    // Callbacks can run inside BindToStorage. If OnStopBinding did, the result is true, so that
    // the caller does not report the same failure again.
    if (FAILED(hr)) {
        // A binding that already reported its end (a name no protocol takes) has sent its message.
        return stopped_;
    }
    // Usually null for an asynchronous binding; the stream then comes with OnDataAvailable.
    if (stream) stream_ = stream;
    return true;
}

void DataPath::Close() {
    // Cleared before Abort, so that callbacks which Abort sets off find no window in Send and stay
    // silent.
    control_ = nullptr;
    if (binding_) binding_->Abort();
    binding_.Reset();
    if (context_) RevokeBindStatusCallback(context_.Get(), this);
    context_.Reset();
    moniker_.Reset();
    stream_.Reset();
    // Swapping with an empty vector gives the memory back, while clear() would keep the capacity.
    std::vector<uint8_t>().swap(data_);
}

void DataPath::Resend() {
    // Ends the quiet phase and replays the state reached so far, with data ahead of done as in a
    // live download.
    quiet_ = false;
    if (state_ == kAborted)
        Send(WM_DOWNLOADABORTED, 0, false);
    else if (state_ == kComplete) {
        Send(WM_DOWNLOADDATA, 0, false);
        Send(WM_DOWNLOADDONE, 0, false);
    } else if (arrived_)
        Send(WM_DOWNLOADDATA, 0, false);
}

void DataPath::Send(UINT message, WPARAM wParam, bool post) {
    if (!control_ || !IsWindow(control_)) return;
    // A failure carries no object pointer; its wParam holds the type instead.
    const LPARAM self = message == WM_DOWNLOADFAILED ? 0 : reinterpret_cast<LPARAM>(this);
    // A sent message is handled before the call returns and can overtake a posted one, so progress
    // may reach the window after done.
    if (post)
        PostMessageA(control_, message, wParam, self);
    else
        SendMessageA(control_, message, wParam, self);
}

STDMETHODIMP DataPath::OnStartBinding(DWORD, IBinding* binding) {
    binding_ = ComPtr<IBinding>::Share(binding);
    state_ = kBinding;
    data_.clear();
    return S_OK;
}

STDMETHODIMP DataPath::GetPriority(LONG* priority) {
    if (!priority) return E_POINTER;
    *priority = THREAD_PRIORITY_NORMAL;
    return S_OK;
}

STDMETHODIMP DataPath::OnProgress(ULONG progress, ULONG maximum, ULONG status, LPCWSTR) {
    // Widened to 64 bits because 50,000,000 * 100 would overflow a ULONG; 3000 of 12000 gives 25.
    // An unknown maximum is 0 and sends nothing.
    if (maximum != 0)
        Send(WM_DOWNLOADPROGRESS, static_cast<WPARAM>(uint64_t(progress) * 100 / maximum), true);
    return S_OK;
}

STDMETHODIMP DataPath::OnStopBinding(HRESULT result, LPCWSTR) {
    // Keeps the object alive while the window's handlers run, since one of them may drop the last
    // outside reference.
    AddRef();
    stopped_ = true;
    binding_.Reset();
    // Takes what is still unread, so that the length check below sees the whole body.
    if (stream_) ReadFrom(stream_.Get());
    // A server's error page is no content, and a body shorter than the length the server announced
    // is a connection that was cut: neither is shown as a success.
    if (SUCCEEDED(result) && status_ >= 400) result = INET_E_RESOURCE_NOT_FOUND;
    // With 1000 bytes announced and 600 received, this ends as aborted. Without a length header
    // announced_ is 0 and the test cannot fire.
    if (SUCCEEDED(result) && announced_ > data_.size()) result = E_ABORT;
    if (SUCCEEDED(result)) {
        if (state_ == kBinding) {
            state_ = kComplete;
            Send(WM_DOWNLOADDONE, 0, false);
        }
    } else if (result == E_ABORT || result == INET_E_CANNOT_CONNECT) {
        state_ = kAborted;
        Send(WM_DOWNLOADABORTED, 0, false);
    } else {
        state_ = kIdle;
        Send(WM_DOWNLOADFAILED, static_cast<WPARAM>(type_), false);
    }
    Release();
    return S_OK;
}

STDMETHODIMP DataPath::GetBindInfo(DWORD* flags, BINDINFO* info) {
    if (!flags || !info) return E_POINTER;
    *flags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA;
    if (!cache_) *flags |= BINDF_NOWRITECACHE | BINDF_GETNEWESTVERSION;
    // The caller's structure size must survive the wipe.
    const ULONG size = info->cbSize;
    ZeroMemory(info, size);
    info->cbSize = size;
    return S_OK;
}

void DataPath::ReadFrom(IStream* stream) {
    uint8_t block[16384];
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(block, sizeof block, &got);
        // Bytes are stored before the result is tested, because a last read can return data
        // together with S_FALSE. A pending stream also ends the loop, and the next notification
        // resumes it.
        if (got > 0) {
            if (!probed_ && type_ == 1 && data_.size() + got >= 452) {
                // The panorama header says how long the whole file will be: reserve it once, when
                // the length is plausible; otherwise the buffer grows with the data.
                probed_ = true;
                // The header may span several reads, so held and new bytes are joined for the
                // probe: 300 held plus 200 new reach the 452 needed.
                std::vector<uint8_t> head(data_);
                head.insert(head.end(), block, block + got);
                const uint64_t expected = ProbeContentLength(head.data(), head.size());
                if (expected > head.size() && expected <= kMaxPresize)
                    data_.reserve(static_cast<size_t>(expected));
            }
            data_.insert(data_.end(), block, block + got);
        }
        if (hr != S_OK || got == 0) break;
    }
}

STDMETHODIMP DataPath::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM* medium) {
    if (!medium || medium->tymed != TYMED_ISTREAM || !medium->pstm) return S_OK;
    // The first stream is kept so that OnStopBinding can drain it.
    if (!stream_) stream_ = ComPtr<IStream>::Share(medium->pstm);
    ReadFrom(medium->pstm);
    // The body of an error reply is read but not announced, and arrived_ stays false, so Resend
    // does not offer it either.
    if (status_ >= 400) return S_OK;
    arrived_ = true;
    if (!quiet_) Send(WM_DOWNLOADDATA, 0, false);
    return S_OK;
}

STDMETHODIMP DataPath::BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) {
    if (additional) *additional = nullptr;
    return S_OK;
}

STDMETHODIMP DataPath::OnResponse(DWORD code, LPCWSTR headers, LPCWSTR, LPWSTR* additional) {
    if (additional) *additional = nullptr;
    status_ = code;
    if (headers) {
        std::wstring h(headers);
        // Header names are case-insensitive, so the text is lowered before the search. The 15
        // skips "content-length:", and wcstoull passes over the blank: "Content-Length: 1234"
        // gives 1234.
        for (wchar_t& c : h) c = static_cast<wchar_t>(towlower(c));
        const size_t at = h.find(L"content-length:");
        if (at != std::wstring::npos) announced_ = std::wcstoull(h.c_str() + at + 15, nullptr, 10);
    }
    return S_OK;
}

}  // namespace kuvo::activex
