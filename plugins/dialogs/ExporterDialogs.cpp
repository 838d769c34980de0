/*
 * Runs the settings dialogs of the exporters and keeps each dialog's controls in step with its
 * public setting members. User edits arrive through OnCommand or, for sliders, WindowProc; the
 * handler stores the new value, mirrors it to the related controls and usually has UpdateQuality
 * reselect the matching preset. Setting an edit field's text raises a change notice of its own, so
 * writing_ marks the writes that must not be handled as typing. ExporterSettingsDialog holds the
 * shared size and compression logic, which the format and compress dialogs extend by overriding
 * its virtual methods; the thumbnail and flat image dialogs build directly on ModalDialog.
 */
#include "dialogs/ExporterDialogs.h"

#include <commctrl.h>

#include <cstdio>

namespace kuvo {

// The row order is also the order of the entries in the quality lists, so a list index is used
// directly as an index here. The loops and range checks below count on four rows, and
// kUncompressed on the index after them.
const QualityPreset kQualityPresets[4] = {
    {"Low", 25, 5, 4}, {"Medium", 50, 7, 7}, {"High", 75, 10, 10}, {"Maximum", 100, 12, 12}};

namespace {

// The index the archive entry gets when CompressSettingsDialog appends it after the four presets,
// which take 0 to 3.
constexpr int kUncompressed = 4;

// Entries are appended in the given order, and the callers give meaning to the resulting indices.
// This needs lists without the sort style in the template.
void AddStrings(HWND combo, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
}

// Without a selection the control answers CB_ERR, which is -1, so callers must expect a negative
// index.
int Selection(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }

// An index of -1 clears the selection. The control sends no CBN_SELCHANGE for this message, so
// selecting from code does not run the handlers for a user's choice.
void Select(HWND combo, int index) { SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void FillQuality(HWND combo) {
    for (const QualityPreset& preset : kQualityPresets) {
        AddStrings(combo, {preset.text});
    }
}

// The order of the texts must match the cases of FormatOf. A format that is neither JPEG nor TIFF
// shows as BMP, and OK then stores it as BMP.
void FillFormats(HWND combo, uint32_t format) {
    AddStrings(combo, {"BMP", "JPEG", "TIFF"});
    Select(combo, format == FourCC("jpg ") ? 1 : format == FourCC("tif ") ? 2 : 0);
}

// The format of a list selection, or the old one without a selection.
uint32_t FormatOf(HWND combo, uint32_t format) {
    switch (Selection(combo)) {
        case 0:
            return FourCC("bmp ");
        case 1:
            return FourCC("jpg ");
        case 2:
            return FourCC("tif ");
        default:
            return format;
    }
}

// The range goes first because the control limits a position to the range it has at that moment.
void SetSlider(HWND slider, int low, int high, int position) {
    SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(low, high));
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
}

int SliderPosition(HWND slider) { return static_cast<int>(SendMessageA(slider, TBM_GETPOS, 0, 0)); }

// A slider of the template's height is filled by the control's own thumb, and the tick marks it
// draws below the thumb fall outside it: a thumb of a fixed, shorter length leaves them room.
void LeaveRoomForTicks(HWND slider) {
    constexpr int kTickRoom = 8;  // the marks and the gap above them
    RECT client{}, thumb{};
    GetClientRect(slider, &client);
    // The thumb rectangle comes in the slider's client coordinates, so the distance to the
    // client's bottom is the room left for the marks.
    SendMessageA(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    if (client.bottom - thumb.bottom >= kTickRoom) return;
    // A client height of 30 gives a thumb of 22. Below a height of 16 the thumb would be shorter
    // than 8, and the slider stays as it is.
    const int length = client.bottom - kTickRoom;
    if (length < 8) return;
    // The control ignores TBM_SETTHUMBLENGTH unless it has the fixed-length style, so the style is
    // set first.
    SetWindowLongPtrA(slider, GWL_STYLE, GetWindowLongPtrA(slider, GWL_STYLE) | TBS_FIXEDLENGTH);
    SendMessageA(slider, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(length), 0);
}

// The compression field's rule: 2..11 taken, below 2 -> 1, 12 and above -> 12.
int ClampCompression(int value) {
    return value < 2 ? kMinCompression : value >= kMaxCompression ? kMaxCompression : value;
}

}  // namespace

// Both limits are inclusive and the maximum depends on the unit: 401 is refused as a percentage
// but accepted as pixels. Success is 0, and the refusal is negative, which is what OnOK tests for.
kvResult CheckExportSize(bool percentMode, int32_t width, int32_t height) {
    const int32_t maximum = percentMode ? kMaxExportPercent : kMaxExportPixels;
    if (width < 1 || height < 1 || width > maximum || height > maximum) {
        return kInvalidArg;
    }
    return 0;
}

// A value outside 1..12 is refused here, whereas ClampCompression moves it to the nearest end.
kvResult CheckExportCompression(int32_t compression) {
    return compression < kMinCompression || compression > kMaxCompression ? kInvalidArg : 0;
}

// ---- ExporterSettingsDialog ----

ExporterSettingsDialog::ExporterSettingsDialog(uint16_t templateId, bool drivingWidth, int32_t ratio,
                                               HWND parent, int widthId, int heightId)
    : ModalDialog(templateId, parent),
      drivingWidth_(drivingWidth),
      ratio_(ratio),
      widthId_(widthId),
      heightId_(heightId) {}

// SetItemNumber makes the edit control send EN_CHANGE before it returns. The flag is up during
// that time, so OnCommand swallows the notice and does not take the number for something the user
// typed.
void ExporterSettingsDialog::WriteField(int id, int value) {
    writing_ = true;
    SetItemNumber(id, value);
    writing_ = false;
}

void ExporterSettingsDialog::ShowSize() {
    WriteField(widthId_, width);
    WriteField(heightId_, height);
}

// Keeps both unit lists on the same entry, where index 0 is percent and 1 is pixels, as
// OnInitDialog fills them. The sizes are not converted: callers that change the unit must set new
// ones.
void ExporterSettingsDialog::SetUnits(bool percent) {
    Select(Item(kWidthUnits), percent ? 0 : 1);
    Select(Item(kHeightUnits), percent ? 0 : 1);
    percentMode = percent ? 1 : 0;
}

void ExporterSettingsDialog::EnableCompression(bool enable) {
    EnableItem(kSlider, enable);
    EnableItem(kCompression, enable);
}

BOOL ExporterSettingsDialog::OnInitDialog() {
    FillQuality(Item(kQuality));
    ShowSize();
    for (int id : {kWidthUnits, kHeightUnits}) {
        AddStrings(Item(id), {"percent", "pixels"});
    }
    // Selecting a unit works only after both lists have their entries, so this follows the loop.
    SetUnits(percentMode != 0);
    SetSlider(Item(kSlider), kMinCompression, kMaxCompression, compression);
    WriteField(kCompression, compression);
    UpdateQuality();
    return TRUE;
}

// Takes the preset into the members first and then shows them. "Medium", for example, gives 50 by
// 50 percent and compression 7. An index outside the table, such as -1 for no selection, changes
// nothing.
void ExporterSettingsDialog::ApplyPreset(int index) {
    if (index < 0 || index > 3) {
        return;
    }
    // The preset sizes are percentages, so a dialog that was showing pixels has to switch its
    // units first.
    SetUnits(true);
    Driving() = kQualityPresets[index].percent;
    Derived() = kQualityPresets[index].percent;
    compression = kQualityPresets[index].compression;
    ShowSize();
    SendMessageA(Item(kSlider), TBM_SETPOS, TRUE, compression);
    WriteField(kCompression, compression);
}

void ExporterSettingsDialog::UpdateQuality() {
    int selected = -1;
    // Width 75 with compression 10 selects "High", while 75 with 9 matches no row and clears the
    // list. In pixels the list is cleared as well, since the table holds percentages.
    if (percentMode) {
        for (int i = 0; i < 4; ++i) {
            if (kQualityPresets[i].percent == width && kQualityPresets[i].compression == compression) {
                selected = i;
                break;
            }
        }
    }
    Select(Item(kQuality), selected);
}

BOOL ExporterSettingsDialog::OnCommand(UINT notifyCode, UINT controlId) {
    const int id = static_cast<int>(controlId);
    if (id == kQuality && notifyCode == CBN_SELCHANGE) {
        ApplyPreset(Selection(Item(kQuality)));
        return TRUE;
    }
    if ((id == kWidthUnits || id == kHeightUnits) && notifyCode == CBN_SELCHANGE) {
        const bool percent = Selection(Item(id)) == 0;
        SetUnits(percent);
        // The old numbers mean nothing in the new unit, so the size starts again at 100 percent or
        // at 1024 pixels on the driving side. With a ratio of 2 the derived side then becomes
        // 2048.
        Driving() = percent ? 100 : 1024;
        Derived() = percent ? 100 : 1024 * ratio_;
        ShowSize();
        UpdateQuality();
        return TRUE;
    }
    if ((id == widthId_ || id == heightId_) && notifyCode == EN_CHANGE) {
        // The notice comes from WriteField, whose caller has already set the members.
        if (writing_) {
            return TRUE;
        }
        const int value = GetItemNumber(id);
        const bool driving = id == SizeField(true);
        (driving ? Driving() : Derived()) = value;
        if (driving) {
            // In percent both sides take the same number, while in pixels the ratio applies: 512
            // typed with a ratio of 6 gives 3072. An edit of the derived field skips this block
            // and leaves the driving side alone.
            const int derived = percentMode ? value : value * ratio_;
            Derived() = derived;
            // The other field is rewritten only when it shows a different number.
            if (GetItemNumber(SizeField(false)) != derived) {
                WriteField(SizeField(false), derived);
            }
        }
        UpdateQuality();
        return TRUE;
    }
    if (id == kCompression && notifyCode == EN_CHANGE) {
        if (writing_) {
            return TRUE;
        }
        // This runs on each keystroke. A typed 0 turns into 1 and 15 into 12 at once, but a 1 is
        // left untouched, so the user can go on to type 10, 11 or 12.
        const int typed = GetItemNumber(kCompression);
        compression = ClampCompression(typed);
        if (typed != compression) {
            WriteField(kCompression, compression);
        }
        SendMessageA(Item(kSlider), TBM_SETPOS, TRUE, compression);
        UpdateQuality();
        return TRUE;
    }
    return ModalDialog::OnCommand(notifyCode, controlId);
}

INT_PTR ExporterSettingsDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A trackbar reports its moves as WM_HSCROLL to its parent, with its own window in lParam. The
    // position needs no clamping because the slider's range is the compression range.
    if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == Item(kSlider)) {
        compression = SliderPosition(Item(kSlider));
        WriteField(kCompression, compression);
        UpdateQuality();
        return TRUE;
    }
    return ModalDialog::WindowProc(message, wParam, lParam);
}

void ExporterSettingsDialog::OnOK() {
    // A size the exporter cannot write keeps the dialog open with the range it takes.
    if (CheckExportSize(percentMode != 0, width, height) < 0) {
        char text[128];
        std::snprintf(text, sizeof(text), "A size between 1 and %d %s is required.",
                      percentMode ? kMaxExportPercent : kMaxExportPixels, percentMode ? "percent" : "pixels");
        MessageBoxA(Window(), text, "Out of Range Error", MB_OK);
        return;
    }
    ModalDialog::OnOK();
}

// ---- FormatSettingsDialog ----

BOOL FormatSettingsDialog::OnInitDialog() {
    ExporterSettingsDialog::OnInitDialog();
    FillFormats(Item(kFormat), format);
    // Index 1 is JPEG, the format for which the compression controls are enabled.
    EnableCompression(Selection(Item(kFormat)) == 1);
    return TRUE;
}

BOOL FormatSettingsDialog::OnCommand(UINT notifyCode, UINT controlId) {
    // Only the enabled state follows the list here; the format member keeps its old value until
    // OnOK.
    if (static_cast<int>(controlId) == kFormat && notifyCode == CBN_SELCHANGE) {
        EnableCompression(Selection(Item(kFormat)) == 1);
        return TRUE;
    }
    return ExporterSettingsDialog::OnCommand(notifyCode, controlId);
}

void FormatSettingsDialog::OnOK() {
    // The format is stored before the base class checks the size, so it changes even when the
    // dialog then stays open.
    format = FormatOf(Item(kFormat), format);
    ExporterSettingsDialog::OnOK();
}

// ---- CompressSettingsDialog ----

BOOL CompressSettingsDialog::OnInitDialog() {
    ExporterSettingsDialog::OnInitDialog();
    AddStrings(Item(kQuality), {"Uncompressed (Archive)"});
    SetChecked(kCompress, compress != 0);
    EnableCompression(compress != 0);
    // The base class has already called this override, but before the archive entry existed, and
    // selecting index 4 in a list of four entries selects nothing. The second call can find it.
    UpdateQuality();
    return TRUE;
}

void CompressSettingsDialog::ApplyPreset(int index) {
    // The archive entry has no row in kQualityPresets, so it is handled here: compression off and
    // 100 by 100 percent. The compression number stays as it was and is there again when the box
    // is ticked.
    if (index == kUncompressed) {
        compress = 0;
        SetChecked(kCompress, false);
        EnableCompression(false);
        SetUnits(true);
        width = 100;
        height = 100;
        ShowSize();
        return;
    }
    // Choosing an ordinary preset turns compression back on. An index of -1 skips this and is
    // ignored by the base class.
    if (index >= 0 && index < kUncompressed) {
        compress = 1;
        SetChecked(kCompress, true);
        EnableCompression(true);
    }
    ExporterSettingsDialog::ApplyPreset(index);
}

BOOL CompressSettingsDialog::OnCommand(UINT notifyCode, UINT controlId) {
    if (static_cast<int>(controlId) == kCompress && notifyCode == BN_CLICKED) {
        compress = IsChecked(kCompress) ? 1 : 0;
        EnableCompression(compress != 0);
        UpdateQuality();
        return TRUE;
    }
    return ExporterSettingsDialog::OnCommand(notifyCode, controlId);
}

void CompressSettingsDialog::UpdateQuality() {
    // The number in the compression field counts only while compression is on. Without it, a size
    // of 100 by 100 stands for the archive entry.
    if (compress) {
        ExporterSettingsDialog::UpdateQuality();
    } else if (width == 100 && height == 100) {
        Select(Item(kQuality), kUncompressed);
    }
}

// ---- ThumbnailDialog ----

void ThumbnailDialog::EnableJpeg() {
    // The presets act on the compression alone in this dialog, so the quality list is disabled
    // together with the slider and the field when the format is not JPEG.
    const bool jpeg = Selection(Item(kFormat)) == 1;
    EnableItem(kQuality, jpeg);
    EnableItem(kSlider, jpeg);
    EnableItem(kCompression, jpeg);
}

void ThumbnailDialog::UpdateQuality() {
    int selected = -1;
    for (int i = 0; i < 4; ++i) {
        // A thumbnail has no size setting, so compression alone decides: 7 selects "Medium".
        if (kQualityPresets[i].compression == compression) {
            selected = i;
            break;
        }
    }
    Select(Item(kQuality), selected);
}

BOOL ThumbnailDialog::OnInitDialog() {
    FillFormats(Item(kFormat), format);
    EnableJpeg();
    // Any style other than 1 shows as hemisphere, and OnOK then stores it as 0.
    CheckRadioButton(Window(), kInitialView, kHemisphere, style == 1 ? kInitialView : kHemisphere);
    FillQuality(Item(kQuality));
    SetSlider(Item(kSlider), kMinCompression, kMaxCompression, compression);
    // The flag plays the same part as in ExporterSettingsDialog::WriteField: the change notice of
    // this write must not run the typing branch of OnCommand.
    writing_ = true;
    SetItemNumber(kCompression, compression);
    writing_ = false;
    UpdateQuality();
    return TRUE;
}

BOOL ThumbnailDialog::OnCommand(UINT notifyCode, UINT controlId) {
    const int id = static_cast<int>(controlId);
    if (id == kQuality && notifyCode == CBN_SELCHANGE) {
        const int index = Selection(Item(kQuality));
        if (index >= 0 && index < 4) {
            compression = kQualityPresets[index].compression;
            SendMessageA(Item(kSlider), TBM_SETPOS, TRUE, compression);
            writing_ = true;
            SetItemNumber(kCompression, compression);
            writing_ = false;
        }
        return TRUE;
    }
    if (id == kFormat && notifyCode == CBN_SELCHANGE) {
        EnableJpeg();
        return TRUE;
    }
    if (id == kCompression && notifyCode == EN_CHANGE && !writing_) {
        const int typed = GetItemNumber(kCompression);
        compression = ClampCompression(typed);
        if (typed != compression) {
            writing_ = true;
            SetItemNumber(kCompression, compression);
            writing_ = false;
        }
        SendMessageA(Item(kSlider), TBM_SETPOS, TRUE, compression);
        UpdateQuality();
        return TRUE;
    }
    return ModalDialog::OnCommand(notifyCode, controlId);
}

INT_PTR ThumbnailDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == Item(kSlider)) {
        compression = SliderPosition(Item(kSlider));
        writing_ = true;
        SetItemNumber(kCompression, compression);
        writing_ = false;
        UpdateQuality();
        return TRUE;
    }
    return ModalDialog::WindowProc(message, wParam, lParam);
}

void ThumbnailDialog::OnOK() {
    style = IsChecked(kInitialView) ? 1 : 0;
    // The handlers move the slider along with each new compression value, so its position is the
    // current one. Its range also brings a starting value from outside 1..12 into bounds.
    compression = SliderPosition(Item(kSlider));
    format = FormatOf(Item(kFormat), format);
    ModalDialog::OnOK();
}

// ---- FlatImageDialog ----

void FlatImageDialog::UpdateQuality() {
    int selected = -1;
    for (int i = 0; i < 4; ++i) {
        // Both columns must match, and the compression comes from flatCompression: size 25 with
        // compression 4 is "Low".
        if (kQualityPresets[i].percent == size && kQualityPresets[i].flatCompression == compression) {
            selected = i;
            break;
        }
    }
    Select(Item(kQuality), selected);
}

BOOL FlatImageDialog::OnInitDialog() {
    FillFormats(Item(kFormat), format);
    const bool jpeg = Selection(Item(kFormat)) == 1;
    EnableItem(kSlider, jpeg);
    EnableItem(kCompression, jpeg);
    // The slider starts at 10 although the field accepts 1 to 100. A typed 5 leaves the slider at
    // its lower end while the field and the member keep 5.
    SetSlider(Item(kSizeSlider), 10, 100, size);
    SendMessageA(Item(kSizeSlider), TBM_SETTICFREQ, 10, 0);
    LeaveRoomForTicks(Item(kSizeSlider));
    SetSlider(Item(kSlider), kMinCompression, kMaxCompression, compression);
    FillQuality(Item(kQuality));
    for (NumberField* field : {&sizeField_, &compressionField_}) {
        field->SetValidChars("0123456789");
    }
    sizeField_.SetIntRange(1, 100);
    compressionField_.SetIntRange(kMinCompression, kMaxCompression);
    // Filling the fields raises change notices. Without the flag, the notice of one field would be
    // handled as typing while the other is still being set up.
    writing_ = true;
    sizeField_.AttachDlgItem(Window(), kSize);
    compressionField_.AttachDlgItem(Window(), kCompression);
    sizeField_.SetInt(size);
    compressionField_.SetInt(compression);
    writing_ = false;
    UpdateQuality();
    return TRUE;
}

BOOL FlatImageDialog::OnCommand(UINT notifyCode, UINT controlId) {
    const int id = static_cast<int>(controlId);
    if (id == kQuality && notifyCode == CBN_SELCHANGE) {
        const int index = Selection(Item(kQuality));
        if (index >= 0 && index < 4) {
            // The flag is deliberately down here: each SetInt raises the change notice that stores
            // the value, moves the slider and updates the list. Going from 100 and 12 to "Medium",
            // the size 50 with compression 12 matches nothing for a moment, then 7 selects
            // "Medium" again.
            sizeField_.SetInt(kQualityPresets[index].percent);
            compressionField_.SetInt(kQualityPresets[index].flatCompression);
        }
        return TRUE;
    }
    if (id == kFormat && notifyCode == CBN_SELCHANGE) {
        const bool jpeg = Selection(Item(kFormat)) == 1;
        EnableItem(kSlider, jpeg);
        EnableItem(kCompression, jpeg);
        return TRUE;
    }
    if ((id == kSize || id == kCompression) && notifyCode == EN_CHANGE) {
        if (!writing_) {
            // The number is stored as typed, without clamping; OnOK brings it into range.
            const bool isSize = id == kSize;
            (isSize ? size : compression) = GetItemNumber(id);
            SendMessageA(Item(isSize ? kSizeSlider : kSlider), TBM_SETPOS, TRUE, isSize ? size : compression);
            UpdateQuality();
        }
        return TRUE;
    }
    return ModalDialog::OnCommand(notifyCode, controlId);
}

INT_PTR FlatImageDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HSCROLL) {
        HWND slider = reinterpret_cast<HWND>(lParam);
        if (slider == Item(kSizeSlider) || slider == Item(kSlider)) {
            const bool isSize = slider == Item(kSizeSlider);
            // The field's change notice stores the value and updates the preset selection.
            (isSize ? sizeField_ : compressionField_).SetInt(SliderPosition(slider));
            return TRUE;
        }
    }
    return ModalDialog::WindowProc(message, wParam, lParam);
}

void FlatImageDialog::OnOK() {
    format = FormatOf(Item(kFormat), format);
    size = sizeField_.GetInt();
    compression = compressionField_.GetInt();
    // Typed values reach the range check only when the field loses the focus; OK takes the
    // closest value in range either way.
    size = size < 1 ? 1 : size > 100 ? 100 : size;
    compression = ClampCompression(compression);
    ModalDialog::OnOK();
}

}  // namespace kuvo
