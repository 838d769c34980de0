#pragma once
// The system's 64-bit block cipher. It has the structure and the tables of DES (FIPS 46-3) but
// numbers bits from the least significant end of the little-endian block, rotates the key
// halves toward the more significant end and reads each substitution box with the 6-bit group
// taken as a plain number, so its output is not that of DES. Files of the system are
// enciphered with it, so it must stay exactly as it is.
#include <cstdint>

#include "object/Object.h"

namespace kuvo {

class DesCipher : public virtual Object {
public:
    static constexpr int kIterations = 16;

    DesCipher(uint32_t keyLow, uint32_t keyHigh);

    // One 8-byte block in place.
    void EncipherBlock(uint8_t* block, int iterations = kIterations) const;
    void DecipherBlock(uint8_t* block, int iterations = kIterations) const;
    // Whole 8-byte blocks from the start, in place, each on its own; a tail shorter than a
    // block is left as it is. A long buffer is worked on by several threads at once.
    void EncipherBuffer(uint8_t* bytes, uint32_t length) const;
    void DecipherBuffer(uint8_t* bytes, uint32_t length) const;

    uint64_t GetSubkey(int round) const { return subkeys_[round]; }

private:
    uint64_t Crypt(uint64_t block, bool decipher, int iterations) const;
    void CryptBuffer(uint8_t* bytes, uint32_t length, bool decipher) const;
    uint64_t subkeys_[kIterations];
};

}  // namespace kuvo
