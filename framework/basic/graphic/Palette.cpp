/*
 * Fills palettes from an entry array, an interface or another palette, and compares them by
 * colour. Both Assign forms set the entry count first and then copy entry by entry.
 */
#include "basic/graphic/Palette.h"

#include "basic/simple/Exception.h"

namespace kuvo {

Palette::Palette(uint32_t count, const PaletteEntry* entries) {
    if (entries)
        SetEntries(entries, count);
    else
        SetEntryCount(count);
}

void Palette::Assign(kvIPalette* other) {
    if (!other) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    uint32_t count = 0;
    kvResult r = other->GetCount(&count);
    if (Failed(r)) KUVO_THROW(GeneralErrorException, kNoDetail, 0);
    SetEntryCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t colour = 0;
        // An entry that cannot be read would leave garbage in the copy: refuse the whole copy.
        if (Failed(other->GetEntry(i, &colour))) KUVO_THROW(GeneralErrorException, kNoDetail, 0);
        // The low byte goes first and the top byte is dropped: 0x00112233 becomes 0x33, 0x22,
        // 0x11, 0.
        uint8_t bytes[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
        SetEntry(PaletteEntry(bytes), i);
    }
}

void Palette::Assign(const Palette& other) {
    if (&other == this) return;
    uint32_t n = other.GetEntryCount();
    SetEntryCount(n);
    for (uint32_t i = 0; i < n; ++i) SetEntry(other.GetEntry(i), i);
}

bool Palette::SameEntries(const Palette& other) const {
    uint32_t n = GetEntryCount();
    if (n != other.GetEntryCount()) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!GetEntry(i).SameColour(other.GetEntry(i))) return false;
    return true;
}

bool SamePalette(const Palette* a, const Palette* b) {
    uint32_t na = a ? a->GetEntryCount() : 0;
    uint32_t nb = b ? b->GetEntryCount() : 0;
    // A null palette counts as one without entries: null equals an empty palette but not one with
    // 16 entries. Past this line both pointers are non-null, so they can be dereferenced.
    if (na == 0 || nb == 0) return na == nb;
    return a->SameEntries(*b);
}

}  // namespace kuvo
