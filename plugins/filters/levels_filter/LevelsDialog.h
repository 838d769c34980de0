#pragma once
// The levels filter's settings dialog (template 102): the channel list (1003), the selected
// channel's record in five number fields (1051 input black, 1052 gamma, 1053 input white, 1049
// output black, 1050 output white) and in the histogram control (1004), and the box for applying
// to all selected scenes (1002). It opens on "RGB" with neutral records in every channel.
#include <windows.h>

#include "LevelsHistogram.h"
#include "LevelsPlugin.h"

namespace kuvo {

class LevelsDialog : public LevelsValues {
public:
    static constexpr int kChannel = 1003, kHistogram = 1004, kInputBlack = 1051, kGamma = 1052,
                         kInputWhite = 1053, kOutputBlack = 1049, kOutputWhite = 1050, kApplyToAll = 1002;

    // source: the image the histogram counts (borrowed; null: an empty histogram).
    explicit LevelsDialog(const Pixmap* source = nullptr) : source_(source) {}

    INT_PTR RunModal(HMODULE module, HWND parent, uint32_t targetKind);
    HWND Create(HMODULE module, HWND parent, uint32_t targetKind);

    const LevelsRecord* Records() const { return records_; }
    int Channel() const { return channel_; }
    bool ApplyToAll() const { return applyToAll_; }
    LevelsHistogram& Histogram() { return histogram_; }

    // LevelsValues over the selected channel's record; the setters show the value in its field.
    int32_t GetInputBlack() override { return records_[channel_].inputBlack; }
    float GetGamma() override { return records_[channel_].gamma; }
    int32_t GetInputWhite() override { return records_[channel_].inputWhite; }
    int32_t GetOutputBlack() override { return records_[channel_].outputBlack; }
    int32_t GetOutputWhite() override { return records_[channel_].outputWhite; }
    void SetInputBlack(int32_t v) override { SetField(kInputBlack, v); }
    void SetGamma(float v) override;
    void SetInputWhite(int32_t v) override { SetField(kInputWhite, v); }
    void SetOutputBlack(int32_t v) override { SetField(kOutputBlack, v); }
    void SetOutputWhite(int32_t v) override { SetField(kOutputWhite, v); }

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK HistogramProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnInitDialog();
    INT_PTR OnCommand(UINT code, UINT id);
    LRESULT OnHistogramMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void UpdateFields();
    void SetField(int id, int32_t value);
    // The field's text stored into the selected record as typed.
    void StoreField(int id);
    // A field leaving the focus holds its text to the field's range.
    void CorrectField(int id);
    void RedrawHandles(bool output);

    LevelsRecord records_[kLevelsChannelCount] = {kNeutralLevels, kNeutralLevels, kNeutralLevels,
                                                  kNeutralLevels};
    int channel_ = 0;
    bool applyToAll_ = false;
    uint32_t targetKind_ = 0;
    const Pixmap* source_;
    LevelsHistogram histogram_;
    HWND window_ = nullptr;
    WNDPROC staticProcedure_ = nullptr;
    bool tracking_ = false;
};

}  // namespace kuvo
