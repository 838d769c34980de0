#include "dialogs/ViewDialogs.h"

#include <cmath>
#include <vector>

namespace kuvo {
namespace {

constexpr const char* kAngleChars = "-0123456789.";
constexpr const char* kViewFormat = "%.3f";

// The range is symmetric about zero, so callers pass just its upper end: 90 for a tilt admits -90
// to 90. The dialog window must already exist, since the field attaches to one of its controls.
void SetUpAngle(NumberField& field, HWND dialog, int id, float range, float value) {
    field.SetValidChars(kAngleChars);
    field.SetFloatRange(-range, range);
    field.AttachDlgItem(dialog, id);
    field.SetFloat(value, kViewFormat);
}

}  // namespace

uint32_t DeriveReferenceType(float panDegrees, float tiltDegrees, float rotationDegrees) {
    if (panDegrees == 0 && tiltDegrees == 0 && rotationDegrees == 0) {
        return kReferenceHorizontal;
    }
    // Truncation drops the fraction, so 90.7 counts as vertical, while 89.999 and -90 do not. Pan
    // and rotation must be exactly 0.
    if (panDegrees == 0 && rotationDegrees == 0 && std::trunc(tiltDegrees) == 90.0f) {
        return kReferenceVertical;
    }
    return kReferenceUserDefined;
}

BOOL ReferenceViewDialog::OnInitDialog() {
    SetUpAngle(panField_, Window(), kPan, 360, pan);
    SetUpAngle(tiltField_, Window(), kTilt, 90, tilt);
    SetUpAngle(rotationField_, Window(), kRotation, 360, rotation);
    // A type that is neither horizontal nor vertical selects the user-defined button, which also
    // leaves the angle fields enabled.
    const int checked = type == kReferenceHorizontal ? kHorizontal
                        : type == kReferenceVertical ? kVertical
                                                     : kUserDefined;
    CheckRadioButton(Window(), kHorizontal, kUserDefined, checked);
    EnableFields(checked == kUserDefined);
    return TRUE;
}

void ReferenceViewDialog::EnableFields(bool enable) {
    EnableItem(kPan, enable);
    EnableItem(kTilt, enable);
    EnableItem(kRotation, enable);
}

BOOL ReferenceViewDialog::OnCommand(UINT notifyCode, UINT controlId) {
    switch (controlId) {
        case kHorizontal:
        case kVertical:
            EnableFields(false);
            return TRUE;
        case kUserDefined:
            EnableFields(true);
            return TRUE;
        default:
            return ModalDialog::OnCommand(notifyCode, controlId);
    }
}

void ReferenceViewDialog::OnOK() {
    type = IsChecked(kHorizontal) ? kReferenceHorizontal
           : IsChecked(kVertical) ? kReferenceVertical
                                  : kReferenceUserDefined;
    // The angles are read whether or not the fields are enabled.
    pan = panField_.GetFloat();
    tilt = tiltField_.GetFloat();
    rotation = rotationField_.GetFloat();
    applyAll = IsChecked(kApplyAll);
    ModalDialog::OnOK();
}

BOOL InitialViewDialog::OnInitDialog() {
    SetUpAngle(panField_, Window(), kPan, 360, view.pan);
    SetUpAngle(tiltField_, Window(), kTilt, 90, view.tilt);
    // The minus sign is left out because the zoom range, 0.5 to 2.8, is wholly positive.
    zoomField_.SetValidChars("0123456789.");
    zoomField_.SetFloatRange(0.5f, 2.8f);
    zoomField_.AttachDlgItem(Window(), kZoom);
    ShowView();
    return TRUE;
}

void InitialViewDialog::ShowView() {
    panField_.SetFloat(view.pan, kViewFormat);
    tiltField_.SetFloat(view.tilt, kViewFormat);
    zoomField_.SetFloat(view.zoom, kViewFormat);
}

BOOL InitialViewDialog::OnCommand(UINT notifyCode, UINT controlId) {
    if (controlId == kUseCurrent) {
        // The whole record is copied, including the parts that have no field here; OnOK later
        // replaces just pan, tilt and zoom.
        view = current;
        ShowView();
        return TRUE;
    }
    return ModalDialog::OnCommand(notifyCode, controlId);
}

void InitialViewDialog::OnOK() {
    view.pan = panField_.GetFloat();
    view.tilt = tiltField_.GetFloat();
    view.zoom = zoomField_.GetFloat();
    applyAll = IsChecked(kApplyAll);
    ModalDialog::OnOK();
}

BOOL CopyrightDialog::OnInitDialog() {
    // EM_LIMITTEXT restricts what the user enters, not text the program sets.
    SendDlgItemMessageA(Window(), kName, EM_LIMITTEXT, kNameLimit, 0);
    SendDlgItemMessageA(Window(), kPhotographer, EM_LIMITTEXT, kPhotographerLimit, 0);
    SendDlgItemMessageA(Window(), kKeyWords, EM_LIMITTEXT, kKeyWordsLimit, 0);
    SetItemText(kName, name.c_str());
    SetItemText(kPhotographer, photographer.c_str());
    SetItemText(kKeyWords, keyWords.c_str());
    return TRUE;
}

void CopyrightDialog::OnOK() {
    auto read = [this](int id) {
        // Room for 1023 characters and the terminator; the zero fill makes an empty or failed read
        // give an empty string.
        std::vector<char> text(1024, '\0');
        GetDlgItemTextA(Window(), id, text.data(), static_cast<int>(text.size()));
        return std::string(text.data());
    };
    name = read(kName);
    photographer = read(kPhotographer);
    keyWords = read(kKeyWords);
    applyAll = IsChecked(kApplyAll);
    ModalDialog::OnOK();
}

std::string CapPicturePath(const std::string& currentPath, const std::string& typed) {
    const size_t slash = currentPath.find_last_of('\\');
    // Keeping the backslash lets the typed name follow directly: "C:\a\old.jpg" with "new.jpg"
    // gives "C:\a\new.jpg". Without a backslash the typed text stands alone.
    std::string path = slash == std::string::npos ? std::string() : currentPath.substr(0, slash + 1);
    path += typed;
    // The cut takes characters from the end, so a 270-character path loses the last 11 of the
    // typed name.
    if (path.size() > 259) {
        path.resize(259);
    }
    return path;
}

}  // namespace kuvo
