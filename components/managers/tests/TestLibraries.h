#pragma once
// Identifiers and types of the small transform and I/O libraries the manager tests install.
#include "object/Result.h"
#include "object/Unknown.h"

// Transform classes: {7E570000-0000-4000-8000-00000000000n}.
#define KUVO_TEST_XFORM_CLSID(n) KUVO_GUID(0x7E570000, 0x0000, 0x4000, 0x80, 0x00, 0, 0, 0, 0, 0, n)
inline constexpr GUID CLSID_TestOne = KUVO_TEST_XFORM_CLSID(1);        // 'tone', in two libraries
inline constexpr GUID CLSID_TestSub = KUVO_TEST_XFORM_CLSID(2);        // 'tsub', in a subfolder
inline constexpr GUID CLSID_TestCommon = KUVO_TEST_XFORM_CLSID(3);     // 'tcom', in the kit folder
inline constexpr GUID CLSID_TestDownload = KUVO_TEST_XFORM_CLSID(4);   // 'tdwn', from the server
inline constexpr GUID CLSID_TestDupFirst = KUVO_TEST_XFORM_CLSID(5);   // 'tdup'
inline constexpr GUID CLSID_TestDupSecond = KUVO_TEST_XFORM_CLSID(6);  // 'tdup' again
inline constexpr GUID CLSID_TestNotTransform = KUVO_TEST_XFORM_CLSID(7);

// I/O classes.
inline constexpr GUID CLSID_TestImporter = KUVO_TEST_XFORM_CLSID(0x11);  // 'tsti'
inline constexpr GUID CLSID_TestExporter = KUVO_TEST_XFORM_CLSID(0x12);  // 'tste'
inline constexpr GUID CLSID_TestBoth = KUVO_TEST_XFORM_CLSID(0x13);      // 'kvai' and 'kvae'
inline constexpr GUID CLSID_TestBroken = KUVO_TEST_XFORM_CLSID(0x14);    // 'brki', fails to open

// Properties the test exporter answers with what it received.
inline constexpr uint32_t kBlockSizesKey = kuvo::FourCC("blks");  // uint32 per written block
inline constexpr uint32_t kOpenedPathKey = kuvo::FourCC("path");  // the importer's opened path
