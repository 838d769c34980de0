// The JPEG component library: importers and exporters of the file types 'jpg' and 'jpeg' (the
// file manager forms the types 'jpgi'/'jpge' and 'jpei'/'jpee' from those extensions).
#include "FormatComponents.h"
#include "JpegCodec.h"

namespace kuvo {

namespace {

const ImageFormat kJpegFormat = {"JPEG Image Importer",
                                 "JPEG Image Exporter",
                                 FourCC("jpg "),
                                 JpegReadHeader,
                                 JpegDecode,
                                 JpegDecodePreview,
                                 JpegEncode,
                                 false};

// {232F8DD9-1C38-4F06-ACA3-80F48D4FC64D}
constexpr GUID CLSID_JpegImporter =
    KUVO_GUID(0x232F8DD9, 0x1C38, 0x4F06, 0xAC, 0xA3, 0x80, 0xF4, 0x8D, 0x4F, 0xC6, 0x4D);
// {B00D972D-9365-40D8-A133-BC291B0D5AA8}
constexpr GUID CLSID_JpegLongImporter =
    KUVO_GUID(0xB00D972D, 0x9365, 0x40D8, 0xA1, 0x33, 0xBC, 0x29, 0x1B, 0x0D, 0x5A, 0xA8);
// {B391462B-40A8-4F44-B400-8053F76948F2}
constexpr GUID CLSID_JpegExporter =
    KUVO_GUID(0xB391462B, 0x40A8, 0x4F44, 0xB4, 0x00, 0x80, 0x53, 0xF7, 0x69, 0x48, 0xF2);
// {4BF51E4E-226D-42D0-AF34-1CC72F6E9453}
constexpr GUID CLSID_JpegLongExporter =
    KUVO_GUID(0x4BF51E4E, 0x226D, 0x42D0, 0xAF, 0x34, 0x1C, 0xC7, 0x2F, 0x6E, 0x94, 0x53);

const ComponentClass kClasses[] = {
    {CLSID_JpegImporter, 1.0f, CreateComponent<ImporterOf<kJpegFormat, FourCC("jpgi")>>},
    {CLSID_JpegLongImporter, 1.0f, CreateComponent<ImporterOf<kJpegFormat, FourCC("jpei")>>},
    {CLSID_JpegExporter, 1.0f, CreateComponent<ExporterOf<kJpegFormat, FourCC("jpge")>>},
    {CLSID_JpegLongExporter, 1.0f, CreateComponent<ExporterOf<kJpegFormat, FourCC("jpee")>>},
};

}  // namespace

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
