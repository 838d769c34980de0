/*
 * Runs dialogs built from templates and moves values between their controls and C++ variables.
 * Creation is hooked so that the new window is tied to the CDialog object; WM_INITDIALOG then
 * reaches OnInitDialog, which loads the controls through UpdateData(FALSE). OK calls
 * UpdateData(TRUE), which runs the same DoDataExchange in the saving direction. A bad entry shows
 * a message and throws CUserException from Fail; UpdateData catches it and the dialog stays open.
 * The exchange object remembers the last prepared control, so a DDV check must directly follow the
 * DDX call for its field.
 */
#include "mfc/Dialog.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "mfc/App.h"
#include "mfc/Frame.h"

namespace kuvo {

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDialog::CDialog() = default;

// The id travels inside the pointer, as Windows expects for numbered resources, and also becomes
// the help id. The constructor that takes a name sets no help id.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEA(templateId)), m_nIDHelp(templateId), m_pParentWnd(parent) {}

// Only the pointer is kept, so the name must stay valid until the dialog is created.
CDialog::CDialog(const char* templateName, CWnd* parent)
    : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM, LPARAM) {
    // FALSE leaves the message to the dialog manager's default handling.
    if (message != WM_INITDIALOG) return FALSE;
    auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(window));
    if (!dialog) return TRUE;
    try {
        // TRUE lets Windows put the focus on the first control; an override that has set the focus
        // itself returns FALSE. Exceptions stop here because they must not unwind through the
        // system code that called this procedure.
        return dialog->OnInitDialog();
    } catch (const CUserException&) {
        return TRUE;
    } catch (const std::exception& e) {
        OutputDebugStringA(e.what());
        return TRUE;
    }
}

namespace {

// Starts from the parent's window, or from the main window if there is none, and climbs out of
// child windows: for a button in a view in a frame it ends at the frame. Null means a dialog
// without owner, so no window is disabled while it runs.
HWND ModalOwner(CWnd* parent) {
    HWND owner = parent ? parent->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        owner = main ? main->m_hWnd : nullptr;
    }
    // The owner is the top-level window of the parent, and only when it can own a dialog.
    while (owner && (::GetWindowLongPtrA(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
    if (owner && !::IsWindowVisible(owner)) owner = nullptr;
    return owner;
}

}  // namespace

INT_PTR CDialog::DoModal() {
    if (!m_lpszTemplateName) return -1;
    // Set before the window exists, because OnInitDialog runs inside DialogBoxParamA and may
    // already call EndDialog, which chooses its path by this flag.
    modal_ = true;
    AfxHookWindowCreate(this);
    // Returns only when the dialog has ended, with the value given to EndDialog, or -1 if it could
    // not be created, the same value as for a missing template.
    const INT_PTR result = ::DialogBoxParamA(AfxGetResourceHandle(), m_lpszTemplateName,
                                             ModalOwner(m_pParentWnd), &CDialog::DialogProc, 0);
    // Needed after failure too: a hook left in place could tie the next created window to this
    // object.
    AfxUnhookWindowCreate();
    modal_ = false;
    if (m_hWnd) Detach();  // a dialog that failed half-way
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEA(templateId), parent); }

// Creates a modeless dialog and returns at once, so the object must outlive the window. A template
// without WS_VISIBLE still needs ShowWindow. A null parent keeps the one given to the constructor.
BOOL CDialog::Create(const char* templateName, CWnd* parent) {
    m_lpszTemplateName = templateName;
    if (parent) m_pParentWnd = parent;
    AfxHookWindowCreate(this);
    HWND window =
        ::CreateDialogParamA(AfxGetResourceHandle(), templateName,
                             m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, &CDialog::DialogProc, 0);
    AfxUnhookWindowCreate();
    if (!window) {
        // The hook may have bound a window before creation failed; letting go of the handle leaves
        // the object unbound.
        if (m_hWnd) Detach();
        return FALSE;
    }
    return TRUE;
}

// Takes a template in memory and leaves the stored template name as it is.
BOOL CDialog::CreateIndirect(const DLGTEMPLATE* dialog, CWnd* parent) {
    if (parent) m_pParentWnd = parent;
    AfxHookWindowCreate(this);
    HWND window =
        ::CreateDialogIndirectParamA(AfxGetResourceHandle(), dialog,
                                     m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, &CDialog::DialogProc, 0);
    AfxUnhookWindowCreate();
    if (!window) {
        if (m_hWnd) Detach();
        return FALSE;
    }
    return TRUE;
}

// For a modal dialog the system call only marks the end: the window closes after the current
// handler returns, and DoModal then yields the result. A modeless dialog is destroyed on the spot
// and the result is dropped.
void CDialog::EndDialog(int result) {
    if (!m_hWnd) return;
    if (modal_)
        ::EndDialog(m_hWnd, result);
    else
        DestroyWindow();
}

BOOL CDialog::OnInitDialog() {
    // Overrides must call this version before using controls bound by DDX_Control, since the
    // binding happens in this pass.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // On a rejected entry the dialog stays open, with the focus on the field at fault.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

// Closes without reading the controls, so the variables keep their earlier values.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // Only keyboard messages go to the dialog manager, which turns Tab, arrows, Enter and Esc into
    // focus moves and commands. When the call below returns nonzero the message has already been
    // dispatched and must not be dispatched again.
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return ::IsDialogMessageA(m_hWnd, msg);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CWnd::WindowProc(message, wParam, lParam);
}

HBRUSH CDialog::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
    CWinApp* app = AfxGetApp();
    // Edit fields and lists fall through to the default colours, but disabled and read-only edits
    // ask as static controls and so get the dialog colours.
    if (app && app->m_hDialogBrush &&
        (kind == CTLCOLOR_DLG || kind == CTLCOLOR_STATIC || kind == CTLCOLOR_BTN)) {
        // The brush's own colour becomes the text background, so that labels do not show a box of
        // another colour behind their letters.
        LOGBRUSH brush{};
        ::GetObjectA(app->m_hDialogBrush, sizeof brush, &brush);
        dc->SetBkColor(brush.lbColor);
        dc->SetTextColor(app->m_colorDialogText);
        return app->m_hDialogBrush;
    }
    return reinterpret_cast<HBRUSH>(Default());
}

// --- Data exchange -----------------------------------------------------------------------------

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        // Values are stored one by one, so a failure midway leaves the earlier variables already
        // changed. Exceptions other than CUserException pass on to the caller.
        DoDataExchange(&dx);
        return TRUE;
    } catch (const CUserException&) {
        return FALSE;
    }
}

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    // A missing control is recorded as null, which keeps Fail from moving the focus to a control
    // prepared earlier.
    m_hWndLastControl = control;
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND control = PrepareCtrl(id);
    // Must come after PrepareCtrl, which resets the flag. It makes Fail select the text and lets
    // DDV_MaxChars set a typing limit.
    m_bEditLastControl = TRUE;
    return control;
}

void CDataExchange::Fail() {
    // The focus moves only while saving; the exception is thrown in both directions.
    if (m_bSaveAndValidate && m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl) ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw CUserException();
}

namespace {

CString ControlText(HWND control) {
    CString text;
    if (!control) return text;
    const int length = ::GetWindowTextLengthA(control);
    // The reported length leaves out the null, hence the extra char. It may also exceed the real
    // text, so ReleaseBuffer is left to settle the length.
    char* buffer = text.GetBufferSetLength(length + 1);
    ::GetWindowTextA(control, buffer, length + 1);
    text.ReleaseBuffer();
    return text;
}

[[noreturn]] void FailNumber(CDataExchange* dx, const char* message) {
    // The message comes first, so that the focus set by Fail is not taken away again by the box.
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    dx->Fail();
}

// The whole text must be a decimal number: " 42 " gives 42, while an empty text and "12abc" fail,
// the latter because parsing stops at the a.
bool ParseLong(const CString& text, long& value) {
    CString t = text;
    t.Trim();
    if (t.IsEmpty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like an error.
    errno = 0;
    value = std::strtol(t, &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool ParseDouble(const CString& text, double& value) {
    CString t = text;
    t.Trim();
    if (t.IsEmpty()) return false;
    char* end = nullptr;
    errno = 0;
    // Exponents such as "1e3" are accepted, and so are "inf" and "nan". The decimal sign follows
    // the C locale.
    value = std::strtod(t, &end);
    return errno == 0 && end && *end == '\0';
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate)
        value = ControlText(control);
    else
        ::SetWindowTextA(control, value);
}

void DDX_Text(CDataExchange* dx, int id, long& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        // Parsing into a local keeps the caller's variable unchanged when the entry is rejected.
        long v = 0;
        if (!ParseLong(ControlText(control), v)) FailNumber(dx, "Please enter an integer.");
        value = v;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%ld", value);
        ::SetWindowTextA(control, text);
    }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    // Starting from the current value serves both directions: it is what gets shown, and it comes
    // back unchanged when the control is missing.
    long v = value;
    DDX_Text(dx, id, v);
    if (dx->m_bSaveAndValidate) {
        if (v < INT_MIN || v > INT_MAX) FailNumber(dx, "Please enter an integer.");
        value = int(v);
    }
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        long v = 0;
        // The sign test must come before the cast: -1 would turn into the largest unsigned long,
        // which passes the upper bound where long has 32 bits. Zero is accepted.
        if (!ParseLong(ControlText(control), v) || v < 0 || (unsigned long)v > UINT_MAX)
            FailNumber(dx, "Please enter a positive integer.");
        value = UINT(v);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%u", value);
        ::SetWindowTextA(control, text);
    }
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        double v = 0;
        if (!ParseDouble(ControlText(control), v)) FailNumber(dx, "Please enter a number.");
        value = v;
    } else {
        char text[64];
        // Fifteen significant digits show 0.1 as "0.1" instead of its binary tail. A value such as
        // 1.0/3 is read back rounded to those digits.
        std::snprintf(text, sizeof text, "%.*g", DBL_DIG, value);
        ::SetWindowTextA(control, text);
    }
}

void DDX_Text(CDataExchange* dx, int id, float& value) {
    double v = value;
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        if (!ParseDouble(ControlText(control), v)) FailNumber(dx, "Please enter a number.");
        value = float(v);
    } else {
        char text[64];
        // Six digits suit a float; with the fifteen used for double, 0.1f would appear as
        // 0.100000001490116.
        std::snprintf(text, sizeof text, "%.*g", FLT_DIG, double(value));
        ::SetWindowTextA(control, text);
    }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate)
        value = int(::SendMessageA(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(control, BM_SETCHECK, WPARAM(value), 0);
}

// The id must be that of the group's first button, because the walk only goes forward from there.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    // Stays -1 when no button in the group is checked.
    if (dx->m_bSaveAndValidate) value = -1;
    // The group runs from the first button to the next control with WS_GROUP.
    int index = 0;
    for (HWND b = control; b; b = ::GetWindow(b, GW_HWNDNEXT), ++index) {
        // The first button normally carries WS_GROUP itself, so it is exempt from the test that
        // ends the group.
        if (b != control && (::GetWindowLongPtrA(b, GWL_STYLE) & WS_GROUP)) break;
        // Labels and other controls between the buttons are recognised by their dialog code and
        // left alone.
        if (!(::SendMessageA(b, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessageA(b, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageA(b, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

// An index of -1 means no selection in both directions.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate)
        index = int(::SendMessageA(control, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(control, CB_SETCURSEL, WPARAM(index), 0);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        value = ControlText(control);
    } else if (::SendMessageA(control, CB_SELECTSTRING, WPARAM(-1),
                              reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR) {
        ::SetWindowTextA(control, value);
    }
}

void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        value = ControlText(control);
        return;
    }
    // Only an item equal to the whole value, apart from case, is selected; otherwise the text is
    // set as typed text would be.
    const LRESULT at =
        ::SendMessageA(control, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(value.GetString()));
    if (at == CB_ERR)
        ::SetWindowTextA(control, value);
    else
        ::SendMessageA(control, CB_SETCURSEL, WPARAM(at), 0);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate)
        index = int(::SendMessageA(control, LB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(control, LB_SETCURSEL, WPARAM(index), 0);
}

void DDX_LBString(CDataExchange* dx, int id, CString& value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) {
        const LRESULT at = ::SendMessageA(control, LB_GETCURSEL, 0, 0);
        value.Empty();
        // No selection gives an empty string, not the old value.
        if (at == LB_ERR) return;
        const LRESULT length = ::SendMessageA(control, LB_GETTEXTLEN, WPARAM(at), 0);
        char* buffer = value.GetBufferSetLength(int(length) + 1);
        ::SendMessageA(control, LB_GETTEXT, WPARAM(at), reinterpret_cast<LPARAM>(buffer));
        value.ReleaseBuffer();
    } else {
        ::SendMessageA(control, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(value.GetString()));
    }
}

// The control limits the position to its range, so the range must be set before the value is
// loaded.
void DDX_Slider(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate)
        value = int(::SendMessageA(control, TBM_GETPOS, 0, 0));
    else
        ::SendMessageA(control, TBM_SETPOS, TRUE, value);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // Binding happens once; later UpdateData calls in either direction find the handle set and
    // skip it. Unlike the value exchanges, a missing control is an error here and ends the whole
    // pass.
    if (control.m_hWnd) return;
    HWND item = dx->PrepareCtrl(id);
    if (!item || !control.SubclassWindow(item)) dx->Fail();
}

namespace {

[[noreturn]] void FailRange(CDataExchange* dx, const CString& text) {
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    dx->Fail();
}

}  // namespace

void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
    // Both bounds are allowed: for 1 to 10, the value 10 passes and 11 fails. Nothing is checked
    // while loading, so a dialog can open with a value out of range.
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    CString text;
    text.Format("Please enter an integer between %d and %d.", min, max);
    FailRange(dx, text);
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max) {
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    CString text;
    text.Format("Please enter an integer between %u and %u.", min, max);
    FailRange(dx, text);
}

void DDV_MinMaxLong(CDataExchange* dx, long value, long min, long max) {
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    CString text;
    text.Format("Please enter an integer between %ld and %ld.", min, max);
    FailRange(dx, text);
}

void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double min, double max) {
    // A NaN fails both comparisons and is therefore rejected, even though the number parser lets
    // it in.
    if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
    CString text;
    text.Format("Please enter a number between %g and %g.", min, max);
    FailRange(dx, text);
}

void DDV_MinMaxFloat(CDataExchange* dx, const float& value, float min, float max) {
    // Widening float to double is exact, so the comparison gives the same answer as in float.
    DDV_MinMaxDouble(dx, double(value), double(min), double(max));
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars) {
    if (!dx->m_bSaveAndValidate) {
        // While loading, the limit is set on the field just prepared, so typing stops there. Combo
        // boxes are prepared as non-edit controls and get only the check on saving, which also
        // catches text put in by code.
        if (dx->m_hWndLastControl && dx->m_bEditLastControl)
            ::SendMessageA(dx->m_hWndLastControl, EM_LIMITTEXT, WPARAM(maxChars), 0);
        return;
    }
    if (value.GetLength() <= maxChars) return;
    CString text;
    text.Format("Enter no more than %d characters.", maxChars);
    FailRange(dx, text);
}

}  // namespace kuvo
