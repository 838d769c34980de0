// The levels dialog.
#include "LevelsDialog.h"

namespace kuvo {

namespace {
// Keeps four levels records, one for the composite and one for each colour, and shows their effect
// on a preview while the user types or drags. Typing and dragging meet in one path: a setter
// writes a field's text, the text change arrives in OnCommand, StoreField puts it into the
// selected channel's record, and the preview and handles are redrawn. The histogram reads the same
// records back through the LevelsValues getters. OnInitDialog has to attach the fields and the
// histogram before UpdateFields shows the first record.
constexpr uint32_t kSourceImage = FourCC("simg");
const char* const kChannelNames[] = {"RGB", "Red", "Green", "Blue"};
constexpr int kFieldIds[5] = {LevelsDialog::kInputBlack, LevelsDialog::kGamma, LevelsDialog::kInputWhite,
                              LevelsDialog::kOutputBlack, LevelsDialog::kOutputWhite};

bool IsOutputField(int id) { return id == LevelsDialog::kOutputBlack || id == LevelsDialog::kOutputWhite; }
}  // namespace

LevelsDialog::LevelsDialog(const FilterTarget& target, LevelsPlugin* plugin, HWND parent)
    : FilterDialog(102, parent, previewPart_),
      previewPart_(target, [this](kvIImage* image) { return ApplyToPreview(image); }),
      targetKind_(target.kind),
      plugin_(plugin) {}

// An identifier outside the five yields the first field, so OnCommand compares it with kFieldIds
// before acting on a text change.
NumberField& LevelsDialog::Field(int id) {
    for (int i = 0; i < 5; ++i)
        if (kFieldIds[i] == id) return fields_[i];
    return fields_[0];
}

kvResult LevelsDialog::ApplyToPreview(kvIImage* image) {
    if (!plugin_) return kOk;
    const LevelsRecord* r = records_;
    // The composite pass must come second, as it works on colours already adjusted by their own
    // records. The result of this first pass is dropped; the caller sees only that of the second.
    plugin_->RunLevels(image, r[kLevelsRed], r[kLevelsGreen], r[kLevelsBlue], nullptr, 0);
    return plugin_->RunLevels(image, r[kLevelsComposite], r[kLevelsComposite], r[kLevelsComposite], nullptr,
                              0);
}

BOOL LevelsDialog::OnInitDialog() {
    if (!FilterDialog::OnInitDialog()) return FALSE;
    for (int i = 0; i < 5; ++i) {
        if (kFieldIds[i] == kGamma) {
            fields_[i].SetValidChars("0123456789.");
            fields_[i].SetFloatRange(0.1f, 9.99f);
        } else {
            fields_[i].SetValidChars("0123456789");
            fields_[i].SetIntRange(0, 255);
        }
        fields_[i].AttachDlgItem(Window(), kFieldIds[i]);
    }
    combo_ = Item(kChannel);
    applyToAllBox_ = Item(kApplyToAll);
    if (targetKind_ == kSourceImage)
        SetWindowTextA(applyToAllBox_, "Apply to source images\nof all selected scenes");
    // The histogram counts the preview's own pixels: the scaled image the preview filters.
    if (HWND control = Item(kHistogram)) histogram_.Attach(control);
    // The image goes in before the channel, because selecting "RGB" counts the image again.
    histogram_.SetImage(&previewPart_.PreviewPixmap());
    histogram_.SetValues(this);
    histogram_.SetChannel(channel_);
    const DWORD face = GetSysColor(COLOR_BTNFACE);
    histogram_.SetBackground(RGB(GetRValue(face), GetGValue(face), GetBValue(face)));
    for (const char* name : kChannelNames)
        SendMessageA(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessageA(combo_, CB_SETCURSEL, WPARAM(channel_), 0);
    UpdateFields();
    return TRUE;
}

void LevelsDialog::OnDestroy() { histogram_.Detach(); }

void LevelsDialog::UpdateFields() {
    // A copy, not a reference: each setter changes a field's text, and that change stores back
    // into the same record while the remaining values are still to be shown.
    const LevelsRecord r = records_[channel_];
    SetInputBlack(r.inputBlack);
    SetGamma(r.gamma);
    SetInputWhite(r.inputWhite);
    SetOutputBlack(r.outputBlack);
    SetOutputWhite(r.outputWhite);
}

void LevelsDialog::StoreField(int id) {
    LevelsRecord& r = records_[channel_];
    switch (id) {
        case kInputBlack:
            r.inputBlack = Field(id).GetInt();
            break;
        case kGamma:
            r.gamma = Field(id).GetFloat();
            break;
        case kInputWhite:
            r.inputWhite = Field(id).GetInt();
            break;
        case kOutputBlack:
            r.outputBlack = Field(id).GetInt();
            break;
        case kOutputWhite:
            r.outputWhite = Field(id).GetInt();
            break;
        default:
            break;
    }
}

BOOL LevelsDialog::OnCommand(UINT code, UINT id) {
    if (id == kChannel && code == CBN_SELCHANGE) {
        const LRESULT selected = SendMessageA(combo_, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is selected; the range test then keeps the old
        // channel, so records_ is never indexed with it.
        if (selected >= 0 && selected < kLevelsChannelCount) channel_ = int(selected);
        // "RGB" is counted again from the preview as it now shows.
        histogram_.SetChannel(channel_);
        histogram_.Invalidate();
        UpdateFields();
        return TRUE;
    }
    if (code == CBN_KILLFOCUS || code == EN_KILLFOCUS) {
        // The histogram takes the focus when the pointer enters it; the field keeps it.
        HWND histogram = Item(kHistogram);
        if (histogram && GetFocus() == histogram) SetFocus(Item(int(id)));
        return FilterDialog::OnCommand(code, id);
    }
    if (code == EN_CHANGE) {
        bool known = false;
        // Only the five number fields lead to a store and a preview run; a text change from
        // another control is swallowed without effect.
        for (int field : kFieldIds) known = known || field == int(id);
        if (known) {
            StoreField(int(id));
            previewPart_.Refresh();
            if (IsOutputField(int(id)))
                histogram_.RedrawOutputHandles();
            else
                histogram_.RedrawInputHandles();
        }
        return TRUE;
    }
    return FilterDialog::OnCommand(code, id);
}

void LevelsDialog::OnOK() {
    // Read before the base class handles OK, while the box still exists to be asked.
    applyToAll_ = SendMessageA(applyToAllBox_, BM_GETCHECK, 0, 0) == BST_CHECKED;
    FilterDialog::OnOK();
}

}  // namespace kuvo
