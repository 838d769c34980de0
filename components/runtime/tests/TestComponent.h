#pragma once
// Interfaces of the test component library, shared with the test program that loads it.
#include "object/SafeArrayString.h"
#include "object/Unknown.h"

// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}
inline constexpr GUID IID_kvITestCounter =
    KUVO_GUID(0x0F1E2D3C, 0x4B5A, 0x6978, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0);
// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F1}
inline constexpr GUID IID_kvITestNamed =
    KUVO_GUID(0x0F1E2D3C, 0x4B5A, 0x6978, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF1);
// {6A1B2C3D-0000-4000-8000-000000000001}: a counter only.
inline constexpr GUID CLSID_TestCounter =
    KUVO_GUID(0x6A1B2C3D, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// {6A1B2C3D-0000-4000-8000-000000000002}: a counter with a name.
inline constexpr GUID CLSID_TestNamedCounter =
    KUVO_GUID(0x6A1B2C3D, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

struct kvITestCounter : kvIUnknown {
    virtual int32_t STDMETHODCALLTYPE Next() = 0;
    // How many objects of the library are alive.
    virtual int32_t STDMETHODCALLTYPE LiveObjects() = 0;
    // Throws a Framework exception inside and returns what the boundary made of it.
    virtual kvResult STDMETHODCALLTYPE Fail() = 0;
};

struct kvITestNamed : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE GetName(kuvo::SafeArrayString* name) = 0;
};
