#pragma once
// The modeless "Navigation Speed" dialog of the view's context menu: one slider from "Slower" to
// "Faster" over the navigation speed (0 to 100). The view reads the slider on every timer tick
// while the dialog is open; there is no OK button, closing keeps the last speed.
#include <windows.h>

#include <vector>

#include "mfc/Controls.h"
#include "mfc/Dialog.h"

namespace kuvo::viewer {

constexpr UINT kNavSpeedDialogId = 285;
constexpr UINT kNavSpeedSliderId = 1047;

class CNavSpeedDialog : public CDialog {
public:
    CNavSpeedDialog() = default;
    ~CNavSpeedDialog() override;

    // The modeless dialog over the view, its slider at speed: false when it cannot be made.
    BOOL Create(CWnd* view, int speed);
    BOOL OnInitDialog() override;
    void OnCancel() override;
    int GetPos() const;
    void SetPos(int value);
    bool IsOpen() const { return m_hWnd != nullptr && ::IsWindow(m_hWnd); }
    CWnd* View() const { return view_; }

    // The dialog's template (its resource form, built in memory so that every build of the
    // engine, static or shared, carries it).
    static std::vector<WORD> Template();

private:
    CSliderCtrl slider_;
    CWnd* view_ = nullptr;
    int speed_ = 50;
    std::vector<WORD> template_;
};

}  // namespace kuvo::viewer
