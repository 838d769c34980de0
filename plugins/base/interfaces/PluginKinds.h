#pragma once
// The plug-in kinds. A kind is named by the identifier of its kind interface; the host asks every
// plug-in object for the kinds in the order of kPluginKinds, which also decides the one kind a
// plug-in's description reports.
#include <cstdint>

#include "object/Unknown.h"

namespace kuvo {
// {62620380-8244-4087-A155-0DE3FB2DAD42}
inline constexpr GUID IID_kvISceneType =
    KUVO_GUID(0x62620380, 0x8244, 0x4087, 0xA1, 0x55, 0x0D, 0xE3, 0xFB, 0x2D, 0xAD, 0x42);
// {EFD903C0-AFC3-4345-879D-5EFB5221D5C5}
inline constexpr GUID IID_kvIImageLoader =
    KUVO_GUID(0xEFD903C0, 0xAFC3, 0x4345, 0x87, 0x9D, 0x5E, 0xFB, 0x52, 0x21, 0xD5, 0xC5);
// {C1C474EB-B786-43ED-9193-E8ADF6BDEA84}
inline constexpr GUID IID_kvIAutoStitcher =
    KUVO_GUID(0xC1C474EB, 0xB786, 0x43ED, 0x91, 0x93, 0xE8, 0xAD, 0xF6, 0xBD, 0xEA, 0x84);
// {FE0DEE1E-2A69-40B3-A422-0FFB36ECB98E}
inline constexpr GUID IID_kvIManualStitcher =
    KUVO_GUID(0xFE0DEE1E, 0x2A69, 0x40B3, 0xA4, 0x22, 0x0F, 0xFB, 0x36, 0xEC, 0xB9, 0x8E);
// {F5F9CAD6-4170-4869-A2B5-76B769AE32DA}
inline constexpr GUID IID_kvIExporterPlugin =
    KUVO_GUID(0xF5F9CAD6, 0x4170, 0x4869, 0xA2, 0xB5, 0x76, 0xB7, 0x69, 0xAE, 0x32, 0xDA);
// {CA7B4B3A-1720-4466-8CCE-EE7C2C4DF0F9}
inline constexpr GUID IID_kvIFilter =
    KUVO_GUID(0xCA7B4B3A, 0x1720, 0x4466, 0x8C, 0xCE, 0xEE, 0x7C, 0x2C, 0x4D, 0xF0, 0xF9);
// {315CD2C4-7797-4270-BC1D-F0B1A408FF9C}
inline constexpr GUID IID_kvIMetaData =
    KUVO_GUID(0x315CD2C4, 0x7797, 0x4270, 0xBC, 0x1D, 0xF0, 0xB1, 0xA4, 0x08, 0xFF, 0x9C);
// {4F185353-154B-4F87-A92F-6760685D61C9}
inline constexpr GUID IID_kvIPaintTool =
    KUVO_GUID(0x4F185353, 0x154B, 0x4F87, 0xA9, 0x2F, 0x67, 0x60, 0x68, 0x5D, 0x61, 0xC9);
// {5566466F-638B-4EA6-BD94-051768545034}
inline constexpr GUID IID_kvIWarp =
    KUVO_GUID(0x5566466F, 0x638B, 0x4EA6, 0xBD, 0x94, 0x05, 0x17, 0x68, 0x54, 0x50, 0x34);
// {AD754E40-3BDB-4FEA-84DA-BE3A62374B60}
inline constexpr GUID IID_kvIImageMixer =
    KUVO_GUID(0xAD754E40, 0x3BDB, 0x4FEA, 0x84, 0xDA, 0xBE, 0x3A, 0x62, 0x37, 0x4B, 0x60);

enum class PluginKind : uint32_t {
    kSceneType,
    kImageLoader,
    kAutoStitcher,
    kManualStitcher,
    kExporter,
    kFilter,
    kMetaData,
    kPaintTool,
    kWarp,
    kImageMixer,
};

struct PluginKindEntry {
    PluginKind kind;
    GUID iid;
    const char* name;
};

// In the order the host asks for them.
inline constexpr PluginKindEntry kPluginKinds[] = {
    {PluginKind::kSceneType, IID_kvISceneType, "Scene Type"},
    {PluginKind::kImageLoader, IID_kvIImageLoader, "Image Loader"},
    {PluginKind::kAutoStitcher, IID_kvIAutoStitcher, "Auto Stitcher"},
    {PluginKind::kManualStitcher, IID_kvIManualStitcher, "Manual Stitcher"},
    {PluginKind::kExporter, IID_kvIExporterPlugin, "Exporter"},
    {PluginKind::kFilter, IID_kvIFilter, "Filter"},
    {PluginKind::kMetaData, IID_kvIMetaData, "MetaData"},
    {PluginKind::kPaintTool, IID_kvIPaintTool, "Paint Tool"},
    {PluginKind::kWarp, IID_kvIWarp, "Warp"},
    {PluginKind::kImageMixer, IID_kvIImageMixer, "Image Mixer"},
};
inline constexpr uint32_t kPluginKindCount = sizeof(kPluginKinds) / sizeof(kPluginKinds[0]);
static_assert(kPluginKindCount == 10, "ten plug-in kinds");

}  // namespace kuvo
