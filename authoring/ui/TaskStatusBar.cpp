#include "ui/TaskStatusBar.h"

#include <commctrl.h>

#include <vector>

namespace kuvo {

namespace {
constexpr UINT_PTR kSubclassId = 0x6B747362;  // 'ktsb'
}  // namespace

CTaskProgressPane::~CTaskProgressPane() {
    std::lock_guard<std::mutex> hold(lock_);
    target_ = nullptr;
}

BOOL CTaskProgressPane::OnInitDialog() {
    bar_.SubclassDlgItem(kBarId, GetSafeHwnd());
    bar_.SetStyle(CGradientProgressCtrl::kHorizontalGradient);
    std::lock_guard<std::mutex> hold(lock_);
    target_ = GetSafeHwnd();
    return TRUE;
}

void CTaskProgressPane::OnCancel() { cancel_.store(1); }

void CTaskProgressPane::OnSize(UINT, int, int height) {
    // Every control keeps its left edge and width and takes the pane's height.
    for (int id : {kTextId, kBarId, IDCANCEL}) {
        HWND item = Item(id);
        if (!item) continue;
        RECT r;
        GetWindowRect(item, &r);
        MapWindowPoints(nullptr, GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(item, nullptr, r.left, 0, r.right - r.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool CTaskProgressPane::SetProgress(const String& text, int percent) {
    if (cancel_.load()) return false;
    Report report;
    if (!text.empty()) {
        report.text = text;
        report.percent = percent;
    }
    Store(report);
    return cancel_.load() == 0;
}

void CTaskProgressPane::ResetCancel() {
    cancel_.store(0);
    Report report;
    report.reset = true;
    Store(report);
}

void CTaskProgressPane::Store(const Report& report) {
    std::lock_guard<std::mutex> hold(lock_);
    // A reset waiting to be shown is not lost to a report that follows it.
    bool reset = pending_.reset && posted_;
    pending_ = report;
    pending_.reset = pending_.reset || reset;
    // One update in the queue at a time: it shows whatever was stored last.
    if (!posted_ && target_ && PostMessageA(target_, kUpdateMessage, 0, 0)) posted_ = true;
}

void CTaskProgressPane::ApplyPending() {
    Report report;
    {
        std::lock_guard<std::mutex> hold(lock_);
        report = pending_;
        pending_.reset = false;
        posted_ = false;
    }
    // A report stored before Cancel was pressed is not shown after it: the display stays frozen.
    if (cancel_.load() && !report.reset) return;
    if (report.text.empty()) {
        bar_.SetPos(0);
        bar_.SetShowText(false);
        if (!shownText_.empty()) {
            shownText_.clear();
            SetDlgItemTextA(GetSafeHwnd(), kTextId, "");
        }
        return;
    }
    if (report.text != shownText_) {
        shownText_ = report.text;
        SetDlgItemTextA(GetSafeHwnd(), kTextId, shownText_.c_str());
    }
    if (!bar_.GetShowText()) bar_.SetShowText(true);
    bar_.SetPos(report.percent);
}

bool CTaskProgressPane::OnMessage(UINT message, WPARAM, LPARAM, INT_PTR& result) {
    if (message == kUpdateMessage) {
        ApplyPending();
        result = TRUE;
        return true;
    }
    if (message == WM_DESTROY) {
        std::lock_guard<std::mutex> hold(lock_);
        target_ = nullptr;
        posted_ = false;
    }
    return false;
}

CTaskStatusBar::~CTaskStatusBar() {
    if (window_) RemoveWindowSubclass(window_, Procedure, kSubclassId);
}

bool CTaskStatusBar::Create(HWND parent, UINT id) {
    window_ = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                              reinterpret_cast<HMENU>(UINT_PTR(id)), nullptr, nullptr);
    if (!window_) return false;
    SetWindowSubclass(window_, Procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    if (!pane_.Create(window_)) return false;
    ShowWindow(pane_.GetSafeHwnd(), SW_SHOW);
    PlacePane();
    return true;
}

void CTaskStatusBar::PlacePane() {
    HWND pane = pane_.GetSafeHwnd();
    if (!window_ || !pane) return;
    RECT client, own;
    GetClientRect(window_, &client);
    GetWindowRect(pane, &own);
    const int width = own.right - own.left;
    SetWindowPos(pane, nullptr, client.right - width - kRightMargin, client.top + 2, width,
                 client.bottom - client.top - 2, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTaskStatusBar::SetPaneWidth(int index, int width) {
    if (!window_ || index < 0) return;
    int count = int(SendMessageA(window_, SB_GETPARTS, 0, 0));
    if (count <= 0) count = 1;
    std::vector<int> rights(size_t(count) > size_t(index) ? size_t(count) : size_t(index) + 1, -1);
    SendMessageA(window_, SB_GETPARTS, WPARAM(count), reinterpret_cast<LPARAM>(rights.data()));
    // The pane's right edge moves; the panes after it keep their widths.
    const int left = index == 0 ? 0 : rights[size_t(index) - 1];
    const int old = rights[size_t(index)];
    const int shift = old < 0 ? 0 : left + width - old;
    rights[size_t(index)] = left + width;
    for (size_t i = size_t(index) + 1; i < rights.size(); ++i)
        if (rights[i] >= 0) rights[i] += shift;
    SendMessageA(window_, SB_SETPARTS, WPARAM(rights.size()), reinterpret_cast<LPARAM>(rights.data()));
}

LRESULT CALLBACK CTaskStatusBar::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR self) {
    LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    auto* bar = reinterpret_cast<CTaskStatusBar*>(self);
    if (message == WM_SIZE) bar->PlacePane();
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, Procedure, kSubclassId);
        bar->window_ = nullptr;
    }
    return result;
}

}  // namespace kuvo
