#pragma once
// The dialogs of the view and copyright metadata plug-ins: each library runs its own template
// 102 (resources/*.rc) and reads the values back after OK.
#include <string>

#include "dialogs/ModalDialog.h"
#include "dialogs/NumberField.h"
#include "runtime/ViewRecord.h"

namespace kuvo {

constexpr uint32_t kReferenceHorizontal = FourCC("horz");
constexpr uint32_t kReferenceVertical = FourCC("vert");
constexpr uint32_t kReferenceUserDefined = FourCC("udef");

// The type a reference view opens with when the scene stored none (angles in degrees): all
// three angles 0 -> horizontal; pan and rotation 0 with a tilt whose whole degrees are 90 ->
// vertical; anything else user defined.
uint32_t DeriveReferenceType(float panDegrees, float tiltDegrees, float rotationDegrees);

// "Set Reference Viewpoint": three radio buttons and the pan, tilt and rotation fields in
// degrees, enabled only for "User defined:".
class ReferenceViewDialog : public ModalDialog {
public:
    enum {
        kHorizontal = 1025,
        kVertical = 1027,
        kUserDefined = 1029,
        kPan = 1030,
        kTilt = 1031,
        kRotation = 1032,
        kApplyAll = 1002
    };
    explicit ReferenceViewDialog(HWND parent, uint16_t templateId = 102) : ModalDialog(templateId, parent) {}

    float pan = 0, tilt = 0, rotation = 0;  // degrees
    uint32_t type = kReferenceHorizontal;
    bool applyAll = false;

    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    void OnOK() override;

private:
    void EnableFields(bool enable);
    NumberField panField_, tiltField_, rotationField_;
};

// "Set Initial View": pan and tilt in degrees, zoom, and "Use Current View".
class InitialViewDialog : public ModalDialog {
public:
    enum { kPan = 1000, kTilt = 1001, kZoom = 1003, kUseCurrent = 1004, kApplyAll = 1002 };
    explicit InitialViewDialog(HWND parent, uint16_t templateId = 102) : ModalDialog(templateId, parent) {}

    // Pan and tilt in degrees; rotation and extra ride along from "Use Current View".
    ViewRecord view{0, 0, 0, 0.75f, 0};
    ViewRecord current{0, 0, 0, 0.75f, 0};
    bool applyAll = false;

    BOOL OnInitDialog() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    void OnOK() override;

private:
    void ShowView();
    NumberField panField_, tiltField_, zoomField_;
};

// "Set Copyright Info": the image's name, the photographer and key words (several lines).
class CopyrightDialog : public ModalDialog {
public:
    enum { kName = 1015, kPhotographer = 1016, kKeyWords = 1017, kApplyAll = 1002 };
    static constexpr int kNameLimit = 127, kPhotographerLimit = 63, kKeyWordsLimit = 127;
    explicit CopyrightDialog(HWND parent, uint16_t templateId = 102) : ModalDialog(templateId, parent) {}

    std::string name, photographer, keyWords;
    bool applyAll = false;

    BOOL OnInitDialog() override;
    void OnOK() override;
};

// The tripod cap dialog's path when the user types a file name: the folder of the current path
// (up to and including its last "\\") followed by the typed text, at most 259 characters.
std::string CapPicturePath(const std::string& currentPath, const std::string& typed);

}  // namespace kuvo
