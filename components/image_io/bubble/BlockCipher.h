#pragma once
// The image blocks' own 64-bit block cipher: the system's cipher (the Framework's DesCipher,
// sixteen Feistel rounds over the tables of the data encryption standard with this system's bit
// numbering), keyed per block kind. Files written by the suite and the viewer's reader depend on
// its exact conventions.
#include <cstddef>
#include <cstdint>

#include "basic/simple/DesCipher.h"

namespace kuvo {

class BlockCipher {
public:
    // The key as a little-endian 64-bit value: low word first.
    BlockCipher(uint32_t keyLow, uint32_t keyHigh);

    // Whole 8-byte blocks from the start of the buffer, each on its own and in place (no
    // chaining); a tail shorter than 8 bytes is left as it is.
    void EncipherBuffer(uint8_t* data, size_t length) const;
    void DecipherBuffer(uint8_t* data, size_t length) const;
    void EncipherBlock(uint8_t* block) const;
    void DecipherBlock(uint8_t* block) const;

    // The 48-bit subkey of round r (1..16), for checks.
    uint64_t Subkey(int round) const { return cipher_.GetSubkey(round - 1); }

private:
    DesCipher cipher_;
};

// 0 when equal, 1 when a > b, -1 when a < b; high words first, both unsigned.
int Compare64(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh);

// The keys of the image block kinds: kinds 1..6 select entries 1..6, every other kind the zero
// key of entry 7 (blocks of that kind are stored in the clear).
struct BlockKey {
    uint32_t low;
    uint32_t high;
};
BlockKey KeyOfKind(int kind);

// The published permutation, substitution and shift tables the cipher is built from (1-based bit
// names as printed), for checks of the tables themselves.
struct CipherTables {
    const uint8_t* initial;      // 64
    const uint8_t* final;        // 64
    const uint8_t* expansion;    // 48
    const uint8_t* permutation;  // 32
    const uint8_t* choice1;      // 56
    const uint8_t* choice2;      // 48
    const uint8_t* shifts;       // 16
    const uint8_t (*sboxes)[4][16];
};
const CipherTables& PublishedTables();

}  // namespace kuvo
