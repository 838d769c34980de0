#pragma once
// What the tests know of the sample plug-in library.
#include "object/Unknown.h"

// {7E570B00-0000-4000-8000-000000000002}
inline constexpr GUID CLSID_SampleTool = KUVO_GUID(0x7E570B00, 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 2);
constexpr uint32_t kSampleSettingId = kuvo::FourCC("smpl");
constexpr uint32_t kSampleSettingValue = 0x5A5A0102;
