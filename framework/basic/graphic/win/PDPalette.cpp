/*
 * Stores palette entries in a LOGPALETTE block or in a GDI palette handle. Reads and writes go to
 * the block while there is one and reach the GDI palette only when there is none, since
 * CreateHandle leaves the block in place beside the handle it makes. Free drops both.
 */
#include "basic/graphic/win/PDPalette.h"

#include "basic/simple/Exception.h"

namespace kuvo {

PDLogPalette::PDLogPalette(uint32_t count) {
    if (count > kMaxCount) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    // For 16 entries this is 4 + 4 * 16 = 68 bytes; a count of 0 still gets room for one, so the
    // block is never smaller than a LOGPALETTE.
    block_.resize(offsetof(LOGPALETTE, palPalEntry) + sizeof(PALETTEENTRY) * (count ? count : 1));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block_.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = WORD(count);
}

PDPalette::~PDPalette() { Free(); }

void PDPalette::SetEntryCount(uint32_t count) {
    if (count == GetEntryCount()) return;
    if (count > PDLogPalette::kMaxCount) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    // This also drops a handle made from the old block, so the next CreateHandle uses the new
    // entries.
    Free();
    if (count > 0) block_ = std::make_unique<PDLogPalette>(count);
}

void PDPalette::Free() {
    if (handle_) DeleteObject(handle_);
    handle_ = nullptr;
    block_.reset();
}

uint32_t PDPalette::GetEntryCount() const {
    if (block_) return block_->Count();
    if (handle_) {
        // For a palette GetObjectA stores the entry count as a 16-bit value.
        WORD count = 0;
        if (GetObjectA(handle_, sizeof count, &count) != 0) return count;
    }
    return 0;
}

PaletteEntry PDPalette::GetEntry(uint32_t index) const {
    if (index >= GetEntryCount()) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    PALETTEENTRY e{};
    if (block_)
        e = block_->Entries()[index];
    else
        GetPaletteEntries(handle_, index, 1, &e);
    return PaletteEntry::FromPlatform(e);
}

void PDPalette::SetEntry(const PaletteEntry& entry, uint32_t index) {
    if (index >= GetEntryCount()) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    PALETTEENTRY e = entry.ToPlatform();
    if (block_)
        block_->Entries()[index] = e;
    else
        SetPaletteEntries(handle_, index, 1, &e);
}

void PDPalette::SetEntries(const PaletteEntry* entries, uint32_t count) {
    if (count == 0) return;
    SetEntryCount(count);
    for (uint32_t i = 0; i < count; ++i) SetEntry(entries[i], i);
}

HPALETTE PDPalette::CreateHandle() {
    if (handle_) return handle_;
    if (!block_) return nullptr;
    handle_ = CreatePalette(block_->Block());
    if (!handle_) KUVO_THROW(MemoryException, kNoDetail, int(GetLastError()));
    return handle_;
}

void PDPalette::SetHandle(HPALETTE handle) {
    Free();
    handle_ = handle;
}

HPALETTE PDPalette::DetachHandle() {
    HPALETTE h = CreateHandle();
    // Cleared before Free, which would otherwise delete the handle being handed out.
    handle_ = nullptr;
    Free();
    return h;
}

}  // namespace kuvo
