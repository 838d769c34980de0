// The levels filter plug-in object.
#include "LevelsPlugin.h"

#include <cstring>

#include "LevelsDialog.h"

namespace kuvo {

LevelsPlugin::LevelsPlugin() {
    SetInfo("Levels...", 1, 0, 0, 2, false);
    SetAboutInfo(103, Point(20, 50), "Levels Filter", Point(-1, 215));
    SetProgressText("Adjusting Levels");
}

void LevelsPlugin::SetRecords(const LevelsRecord records[kLevelsChannelCount]) {
    // The array parameter is really a pointer, so the size is taken from the member: four records
    // of 20 bytes, 80 in all, which the caller must supply in LevelsChannel order.
    std::memcpy(records_, records, sizeof records_);
}

kvResult LevelsPlugin::Apply(kvISceneType* target, uint32_t targetKind, uint32_t index) {
    const LevelsRecord* r = records_;
    // The order matters: the composite curve takes the pixels the channel curves have already
    // changed. Both passes read records_ through a pointer, not a copy.
    return ApplyPasses(target, targetKind, index,
                       {[this, r](kvIImage* image) {
                            return RunLevels(image, r[kLevelsRed], r[kLevelsGreen], r[kLevelsBlue], this, 0);
                        },
                        [this, r](kvIImage* image) {
                            return RunLevels(image, r[kLevelsComposite], r[kLevelsComposite],
                                             r[kLevelsComposite], this, 1);
                        }});
}

kvResult LevelsPlugin::RunLevels(kvIImage* image, const LevelsRecord& red, const LevelsRecord& green,
                                 const LevelsRecord& blue, kvITransformCallback* callback, int32_t cookie) {
    // The blocks hold the addresses of the caller's records, so those must outlive the call.
    return RunTransform(image, FourCC("lvls"),
                        {{FourCC("rlev"), &red, int32_t(sizeof red)},
                         {FourCC("glev"), &green, int32_t(sizeof green)},
                         {FourCC("blev"), &blue, int32_t(sizeof blue)}},
                        callback, cookie);
}

kvResult LevelsPlugin::RunDialog(kvISceneType* target, uint32_t kind, uint32_t index, HWND parent,
                                 bool* applyToAll) {
    const PreviewSize box = PreviewSizeFor(target, kind);
    LevelsDialog dialog(FilterTarget{target, kind, index, Size(box.width, box.height), 0}, this, parent);
    const INT_PTR answer = dialog.DoModal();
    // A failure and a cancel are reported apart, but both return before records_ and applyToAll
    // are written, so the earlier values stay.
    if (answer == -1) return kFail;
    if (answer != IDOK) return kNotCompleted;
    SetRecords(dialog.Records());
    *applyToAll = dialog.ApplyToAll();
    return kOk;
}

uint32_t LevelsPlugin::MapProgress(int32_t percent, int32_t cookie) const {
    // Each pass fills half the bar: 40 percent gives 20 with cookie 0 and 70 with cookie 1. A
    // negative percent would wrap to a huge value.
    return uint32_t(percent) / 2 + uint32_t(cookie) * 50;
}

}  // namespace kuvo
