/*
 * Supplies the keyed cipher for image blocks: a caller takes a kind's two key words from
 * KeyOfKind, builds a BlockCipher from them and runs its bytes through it in place. The wrapped
 * cipher does the rounds, while the code here adds the key table, a 64-bit compare and the
 * splitting of long buffers. Both directions must use the same kind and the same block boundaries.
 */
#include "bubble/BlockCipher.h"

#include <algorithm>

#include "basic/simple/DesTables.h"

namespace kuvo {

namespace {

// Entries 1..6 are the keys of the enciphered kinds; entry 7 (every other kind) is zero.
const BlockKey kBlockKeyTable[7] = {{0x5A3C96E1u, 0x1F7B2D48u},
                                    {0x3E81C5A7u, 0x62D94F0Bu},
                                    {0xA4172F6Du, 0x0C5E83B9u},
                                    {0x7D2B6E93u, 0x48F1A05Cu},
                                    {0xC6905B3Fu, 0x2A7DE418u},
                                    {0x19E4D27Au, 0x75B3C06Eu},
                                    {0u, 0u}};

}  // namespace

BlockCipher::BlockCipher(uint32_t keyLow, uint32_t keyHigh) : cipher_(keyLow, keyHigh) {}

void BlockCipher::EncipherBlock(uint8_t* block) const { cipher_.EncipherBlock(block); }

void BlockCipher::DecipherBlock(uint8_t* block) const { cipher_.DecipherBlock(block); }

// The system cipher counts its buffers in 32 bits: longer ones go in whole-block steps.
constexpr size_t kLongestStep = size_t(1) << 30;

void BlockCipher::EncipherBuffer(uint8_t* data, size_t length) const {
    // The step is a multiple of 8, so splitting does not cut a cipher block. 20 bytes make one
    // call with length 20; 7 bytes make none.
    for (size_t done = 0; done + 8 <= length; done += kLongestStep)
        cipher_.EncipherBuffer(data + done, uint32_t(std::min(length - done, kLongestStep)));
}

void BlockCipher::DecipherBuffer(uint8_t* data, size_t length) const {
    for (size_t done = 0; done + 8 <= length; done += kLongestStep)
        cipher_.DecipherBuffer(data + done, uint32_t(std::min(length - done, kLongestStep)));
}

int Compare64(uint32_t aLow, uint32_t aHigh, uint32_t bLow, uint32_t bHigh) {
    if (aHigh != bHigh) {
        return aHigh > bHigh ? 1 : -1;
    }
    if (aLow != bLow) {
        return aLow > bLow ? 1 : -1;
    }
    return 0;
}

const CipherTables& PublishedTables() {
    static const CipherTables t{
        des::kInitialPermutation, des::kFinalPermutation, des::kExpansion, des::kPermutation,
        des::kPermutedChoice1,    des::kPermutedChoice2,  des::kShifts,    des::kSBoxes};
    return t;
}

// Kinds 1 to 6 map to indexes 0 to 5; 0, 7 and negative kinds land on index 6.
BlockKey KeyOfKind(int kind) { return kBlockKeyTable[(kind >= 1 && kind <= 6) ? kind - 1 : 6]; }

}  // namespace kuvo
