#include "mfc/Gdi.h"

namespace kuvo {

bool CGdiObject::DeleteObject() {
    if (!m_hObject) return false;
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return ::DeleteObject(h) != FALSE;
}

bool CPalette::CreatePalette(const LOGPALETTE* logical) {
    DeleteObject();
    if (!logical) return false;
    m_hObject = ::CreatePalette(logical);
    return m_hObject != nullptr;
}

UINT CPalette::SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries) {
    if (!m_hObject || !entries) return 0;
    return ::SetPaletteEntries(*this, start, count, entries);
}

UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const {
    if (!m_hObject || !entries) return 0;
    return ::GetPaletteEntries(*this, start, count, entries);
}

int CPalette::GetEntryCount() const {
    if (!m_hObject) return 0;
    WORD count = 0;
    return ::GetObjectA(m_hObject, sizeof(count), &count) ? count : 0;
}

UINT CPalette::GetNearestPaletteIndex(COLORREF colour) const {
    if (!m_hObject) return CLR_INVALID;
    return ::GetNearestPaletteIndex(*this, colour);
}

}  // namespace kuvo
