#include "ui/TaskStatusBar.h"

namespace kuvo {

BEGIN_MESSAGE_MAP(CTaskProgressPane, CDialog)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(CTaskProgressPane::kUpdateMessage, OnUpdate)
END_MESSAGE_MAP()

CTaskProgressPane::~CTaskProgressPane() {
    std::lock_guard<std::mutex> hold(lock_);
    target_ = nullptr;
}

BOOL CTaskProgressPane::OnInitDialog() {
    CDialog::OnInitDialog();
    bar_.SubclassDlgItem(kBarId, this);
    bar_.SetStyle(CGradientProgressCtrl::kHorizontalGradient);
    std::lock_guard<std::mutex> hold(lock_);
    target_ = m_hWnd;
    return TRUE;
}

void CTaskProgressPane::OnCancel() { cancel_.store(1); }

void CTaskProgressPane::OnSize(UINT, int, int height) {
    // Every control keeps its left edge and width and takes the pane's height.
    for (int id : {kTextId, kBarId, IDCANCEL}) {
        HWND item = ::GetDlgItem(m_hWnd, id);
        if (!item) continue;
        RECT r;
        ::GetWindowRect(item, &r);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::SetWindowPos(item, nullptr, r.left, 0, r.right - r.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CTaskProgressPane::OnDestroy() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        target_ = nullptr;
        posted_ = false;
    }
    CDialog::OnDestroy();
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
    const bool reset = pending_.reset && posted_;
    pending_ = report;
    pending_.reset = pending_.reset || reset;
    // One update in the queue at a time: it shows whatever was stored last.
    if (!posted_ && target_ && ::PostMessageA(target_, kUpdateMessage, 0, 0)) posted_ = true;
}

LRESULT CTaskProgressPane::OnUpdate(WPARAM, LPARAM) {
    Report report;
    {
        std::lock_guard<std::mutex> hold(lock_);
        report = pending_;
        pending_.reset = false;
        posted_ = false;
    }
    // A report stored before Cancel was pressed is not shown after it: the display stays frozen.
    if (cancel_.load() && !report.reset) return 0;
    if (report.text.empty()) {
        bar_.SetPos(0);
        bar_.SetShowText(false);
        if (!shownText_.empty()) {
            shownText_.clear();
            SetDlgItemText(kTextId, "");
        }
        return 0;
    }
    // Case-sensitive: a text that only differs in case is shown anew.
    if (report.text != shownText_) {
        shownText_ = report.text;
        SetDlgItemText(kTextId, shownText_.c_str());
    }
    if (!bar_.GetShowText()) bar_.SetShowText(true);
    bar_.SetPos(report.percent);
    return 0;
}

BEGIN_MESSAGE_MAP(CTaskStatusBar, CStatusBar)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

int CTaskStatusBar::OnCreate(LPCREATESTRUCT cs) {
    if (CStatusBar::OnCreate(cs) == -1) return -1;
    if (pane_.Create(CTaskProgressPane::kTemplate, this)) pane_.ShowWindow(SW_SHOW);
    return 0;
}

void CTaskStatusBar::OnSize(UINT type, int width, int height) {
    CStatusBar::OnSize(type, width, height);
    if (!pane_.m_hWnd) return;
    RECT client, own;
    GetClientRect(&client);
    pane_.GetWindowRect(&own);
    const int paneWidth = own.right - own.left;
    pane_.SetWindowPos(nullptr, client.right - paneWidth - kRightMargin, client.top + 2, paneWidth,
                       client.bottom - client.top - 2, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTaskStatusBar::SetPaneWidth(int index, int width) {
    UINT id, style;
    int old;
    GetPaneInfo(index, id, style, old);
    SetPaneInfo(index, id, style, width);
}

}  // namespace kuvo
