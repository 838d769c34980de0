#pragma once
// The portable palette: the platform palette plus copying from another palette and from the
// palette interface through which palettes cross component boundaries.
#include "basic/graphic/PaletteInterface.h"
#include "basic/graphic/win/PDPalette.h"

namespace kuvo {

class Palette : public PDPalette, public virtual Object {
public:
    Palette() = default;
    // With entries: those entries; without: count unset entries.
    Palette(uint32_t count, const PaletteEntry* entries);
    Palette(const Palette& other) : Object(), PDPalette() { Assign(other); }
    explicit Palette(kvIPalette* other) { Assign(other); }
    Palette& operator=(const Palette& other) {
        if (this != &other) Assign(other);
        return *this;
    }

    // Reads the count and every entry through the interface; a failing query throws
    // GeneralErrorException, a count above 65535 InvalidArgException.
    virtual void Assign(kvIPalette* other);
    virtual void Assign(const Palette& other);

    // Same count and the same red, green and blue in every entry.
    bool SameEntries(const Palette& other) const;
};

// Null and an empty palette are alike: neither gives an indexed pixmap any colours.
bool SamePalette(const Palette* a, const Palette* b);

}  // namespace kuvo
