#pragma once
// The levels filter's settings dialog (template 102): the channel list (1003), the selected
// channel's record in five number fields (1051 input black, 1052 gamma, 1053 input white, 1049
// output black, 1050 output white) and in the histogram control (1004), the box for applying to
// all selected scenes (1002), and the preview (1056), which shows both levels passes run on a
// scaled copy of the target image. It opens on "RGB" with neutral records in every channel.
#include <windows.h>

#include "LevelsHistogram.h"
#include "LevelsPlugin.h"
#include "dialogs/NumberField.h"
#include "filters/base/DialogPreview.h"

namespace kuvo {

class LevelsDialog : public FilterDialog, public LevelsValues {
public:
    static constexpr int kChannel = 1003, kHistogram = 1004, kInputBlack = 1051, kGamma = 1052,
                         kInputWhite = 1053, kOutputBlack = 1049, kOutputWhite = 1050, kApplyToAll = 1002;

    // The plug-in (may be null: no preview run) runs the records on the preview.
    explicit LevelsDialog(const FilterTarget& target = FilterTarget(), LevelsPlugin* plugin = nullptr,
                          HWND parent = nullptr);

    const LevelsRecord* Records() const { return records_; }
    int Channel() const { return channel_; }
    bool ApplyToAll() const { return applyToAll_; }
    LevelsHistogram& Histogram() { return histogram_; }
    DialogPreview& Preview() { return previewPart_; }
    // The preview's run: the per-channel pass, then the composite pass, as Apply runs them.
    kvResult ApplyToPreview(kvIImage* image);

    BOOL OnInitDialog() override;
    void OnDestroy() override;
    void OnOK() override;
    BOOL OnCommand(UINT code, UINT id) override;

    // LevelsValues over the selected channel's record; the setters show the value in its field,
    // whose text change stores it.
    int32_t GetInputBlack() override { return records_[channel_].inputBlack; }
    float GetGamma() override { return records_[channel_].gamma; }
    int32_t GetInputWhite() override { return records_[channel_].inputWhite; }
    int32_t GetOutputBlack() override { return records_[channel_].outputBlack; }
    int32_t GetOutputWhite() override { return records_[channel_].outputWhite; }
    void SetInputBlack(int32_t v) override { Field(kInputBlack).SetInt(v); }
    void SetGamma(float v) override { Field(kGamma).SetFloat(v, "%4.2f"); }
    void SetInputWhite(int32_t v) override { Field(kInputWhite).SetInt(v); }
    void SetOutputBlack(int32_t v) override { Field(kOutputBlack).SetInt(v); }
    void SetOutputWhite(int32_t v) override { Field(kOutputWhite).SetInt(v); }

private:
    NumberField& Field(int id);
    void UpdateFields();
    // The field's text stored into the selected record as typed.
    void StoreField(int id);

    DialogPreview previewPart_;
    LevelsRecord records_[kLevelsChannelCount] = {kNeutralLevels, kNeutralLevels, kNeutralLevels,
                                                  kNeutralLevels};
    int channel_ = 0;
    bool applyToAll_ = false;
    uint32_t targetKind_;
    LevelsPlugin* plugin_;
    HWND combo_ = nullptr;
    HWND applyToAllBox_ = nullptr;
    LevelsHistogram histogram_;
    // In the order of the five field identifiers below.
    NumberField fields_[5];
};

}  // namespace kuvo
