#pragma once
// The levels filter: per-channel tone curves (input black and white points, gamma, output black
// and white points) for red, green and blue, then one composite curve for all three, run as two
// passes of the levels transform on the image in place.
#include "filters/base/FilterPluginBase.h"

namespace kuvo {

// {AAB395DC-78A7-421F-9D39-C8428994C1A3}
inline constexpr GUID CLSID_LevelsPlugin =
    KUVO_GUID(0xAAB395DC, 0x78A7, 0x421F, 0x9D, 0x39, 0xC8, 0x42, 0x89, 0x94, 0xC1, 0xA3);

// One channel's curve; also the exact layout of the transform's 'rlev', 'glev' and 'blev'.
struct LevelsRecord {
    int32_t inputBlack;
    float gamma;
    int32_t inputWhite;
    int32_t outputBlack;
    int32_t outputWhite;
};
static_assert(sizeof(LevelsRecord) == 20, "the transform's levels record is 20 bytes");
inline constexpr LevelsRecord kNeutralLevels = {0, 1.0f, 255, 0, 255};

// The four channels in the order the plug-in keeps them.
enum LevelsChannel { kLevelsComposite, kLevelsRed, kLevelsGreen, kLevelsBlue, kLevelsChannelCount };

class LevelsPlugin : public FilterPluginBase {
public:
    LevelsPlugin();

    kvResult STDMETHODCALLTYPE Apply(kvISceneType* target, uint32_t targetKind, uint32_t index) override;

    // One run of the levels transform on the image in place.
    kvResult RunLevels(kvIImage* image, const LevelsRecord& red, const LevelsRecord& green,
                       const LevelsRecord& blue, kvITransformCallback* callback, int32_t cookie);

    // The records the next Apply uses (composite, red, green, blue).
    void SetRecords(const LevelsRecord records[kLevelsChannelCount]);
    const LevelsRecord* Records() const { return records_; }

protected:
    uint32_t MapProgress(int32_t percent, int32_t cookie) const override;
    // The levels dialog, opening on neutral records; OK hands over all four.
    kvResult RunDialog(kvISceneType* target, uint32_t kind, uint32_t index, HWND parent,
                       bool* applyToAll) override;

private:
    // Neutral until a Configure fills them; the host never applies before it.
    LevelsRecord records_[kLevelsChannelCount] = {kNeutralLevels, kNeutralLevels, kNeutralLevels,
                                                  kNeutralLevels};
};

}  // namespace kuvo
