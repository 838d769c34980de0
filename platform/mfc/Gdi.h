#pragma once
// GDI objects of the class library: the object base that owns one GDI handle and the logical
// palette.
#include <windows.h>

namespace kuvo {

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Deletes the handle held; false when there was none.
    bool DeleteObject();

    HGDIOBJ m_hObject = nullptr;
};

class CPalette : public CGdiObject {
public:
    // Replaces a palette held before; false when the system refuses the palette.
    bool CreatePalette(const LOGPALETTE* logical);
    // Entries set or read from start on; the number done (0 without a palette).
    UINT SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries);
    UINT GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const;
    int GetEntryCount() const;
    UINT GetNearestPaletteIndex(COLORREF colour) const;
    operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
};

}  // namespace kuvo
