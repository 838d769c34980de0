#pragma once
// Tone curves of the levels transform: one record per colour channel.
#include <cstdint>

#include "runtime/FilterKernels.h"

namespace kuvo {

// Exchanged as the 20-byte parameters 'rlev', 'glev' and 'blev'.
struct LevelsRecord {
    int32_t inputBlack;
    float gamma;
    int32_t inputWhite;
    int32_t outputBlack;
    int32_t outputWhite;
};
static_assert(sizeof(LevelsRecord) == 20, "levels records are 20 bytes");

constexpr LevelsRecord kIdentityLevels{0, 1.0f, 255, 0, 255};

bool IsValidLevels(const LevelsRecord& record);
void BuildLevelsTable(const LevelsRecord& record, uint8_t table[256]);
// Maps red, green and blue through their tables (alpha unchanged); false when stopped.
bool ApplyLevelsTables(const BgraRows& rows, const uint8_t red[256], const uint8_t green[256],
                       const uint8_t blue[256], const KernelProgress& progress);

}  // namespace kuvo
