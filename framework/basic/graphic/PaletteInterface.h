#pragma once
// The palette interface: how a palette crosses component boundaries. Colours are 0x00BBGGRR
// values, whose first three bytes in memory are red, green and blue.
#include "object/Unknown.h"

namespace kuvo {
// {C9A603C3-BBD1-40C6-80E0-510AE354BDE9}
inline constexpr GUID IID_kvIPalette =
    KUVO_GUID(0xC9A603C3, 0xBBD1, 0x40C6, 0x80, 0xE0, 0x51, 0x0A, 0xE3, 0x54, 0xBD, 0xE9);
}  // namespace kuvo

struct kvIPalette : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE SetCount(uint32_t count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetEntry(uint32_t index, uint32_t* colour) = 0;
    virtual kvResult STDMETHODCALLTYPE SetEntry(uint32_t index, const uint32_t& colour) = 0;
};
