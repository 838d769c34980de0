#pragma once
// Palette entries and the platform palette: the entries either in a LOGPALETTE block of our own,
// or in a GDI palette handle made from it (or adopted from a device context).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "object/Object.h"

namespace kuvo {

// One colour in PALETTEENTRY order: red, green, blue, flags.
class PDPaletteEntry {
public:
    virtual ~PDPaletteEntry() = default;
    virtual void Set(uint8_t r, uint8_t g, uint8_t b) {
        red = r;
        green = g;
        blue = b;
        flags = 0;
    }
    virtual uint8_t GetRed() const { return red; }
    virtual uint8_t GetGreen() const { return green; }
    virtual uint8_t GetBlue() const { return blue; }
    PALETTEENTRY ToPlatform() const { return PALETTEENTRY{red, green, blue, flags}; }

    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

class PaletteEntry : public PDPaletteEntry, public virtual Object {
public:
    // Components not set.
    PaletteEntry() = default;
    PaletteEntry(uint8_t r, uint8_t g, uint8_t b) { Set(r, g, b); }
    PaletteEntry(const PaletteEntry& o) : Object(), PDPaletteEntry() {
        Set(o.GetRed(), o.GetGreen(), o.GetBlue());
    }
    PaletteEntry& operator=(const PaletteEntry& o) {
        Set(o.GetRed(), o.GetGreen(), o.GetBlue());
        return *this;
    }
    // Four bytes red, green, blue and a fourth that is ignored.
    explicit PaletteEntry(const uint8_t bytes[4]) { Set(bytes[0], bytes[1], bytes[2]); }
    static PaletteEntry FromPlatform(const PALETTEENTRY& e) {
        return PaletteEntry(e.peRed, e.peGreen, e.peBlue);
    }
    // The entry as a 0x00BBGGRR colour.
    uint32_t ToColour() const { return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16; }
    bool SameColour(const PaletteEntry& o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
};

// The entry block, laid out as LOGPALETTE: version 0x300, a 16-bit count, then the entries. A new
// block's entries are not set.
class PDLogPalette {
public:
    static constexpr uint32_t kMaxCount = 65535;  // the count field has 16 bits
    explicit PDLogPalette(uint32_t count);
    const LOGPALETTE* Block() const { return reinterpret_cast<const LOGPALETTE*>(block_.data()); }
    PALETTEENTRY* Entries() { return reinterpret_cast<LOGPALETTE*>(block_.data())->palPalEntry; }
    const PALETTEENTRY* Entries() const { return Block()->palPalEntry; }
    uint32_t Count() const { return Block()->palNumEntries; }

private:
    std::vector<uint8_t> block_;
};

class PDPalette : public virtual Object {
public:
    PDPalette() = default;
    ~PDPalette() override;
    PDPalette(const PDPalette&) = delete;
    PDPalette& operator=(const PDPalette&) = delete;

    // A count equal to the present one keeps the entries; any other discards them and makes a
    // block of that many unset entries. More than 65535 entries throw InvalidArgException.
    virtual void SetEntryCount(uint32_t count);
    virtual void Free();
    virtual uint32_t GetEntryCount() const;
    // The index must be below GetEntryCount, else InvalidArgException.
    virtual PaletteEntry GetEntry(uint32_t index) const;
    virtual void SetEntry(const PaletteEntry& entry, uint32_t index);
    virtual void SetEntries(const PaletteEntry* entries, uint32_t count);

    // The handle, made from the block when there is none yet (null without a block). A handle
    // made once does not follow later SetEntry calls.
    HPALETTE CreateHandle();
    // Frees what is held and adopts the handle.
    void SetHandle(HPALETTE handle);
    // Hands the handle (made if needed) to the caller and leaves the palette empty.
    HPALETTE DetachHandle();

protected:
    std::unique_ptr<PDLogPalette> block_;
    HPALETTE handle_ = nullptr;
};

}  // namespace kuvo
