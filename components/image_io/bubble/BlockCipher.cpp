#include "bubble/BlockCipher.h"

#include <mutex>

namespace kuvo {

namespace {

// Tables as printed in FIPS 46-3 (1-based bit names).
const uint8_t kInitialPerm[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const uint8_t kFinalPerm[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const uint8_t kPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const uint8_t kSBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Output bit i takes the input bit named by table[i] (bit table[i] - 1 from the least
// significant end).
uint64_t Permute(uint64_t in, const uint8_t* table, int outBits) {
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i) {
        out |= ((in >> (table[i] - 1)) & 1u) << i;
    }
    return out;
}

// Byte-indexed tables: a permutation is linear in its input bits, so the result for a whole
// value is the OR of the results for each of its bytes.
struct Tables {
    uint64_t initial[8][256];
    uint64_t final[8][256];
    uint64_t expansion[4][256];
    uint32_t sboxP[8][64];  // substitution box j followed by P, for the box's 4 output bits
    uint64_t pc1[8][256];
    uint64_t pc2[7][256];
};

Tables* g_tables = nullptr;
std::once_flag g_tablesBuilt;

void BuildTables() {
    static Tables t;
    for (int b = 0; b < 8; ++b) {
        for (int v = 0; v < 256; ++v) {
            uint64_t in = uint64_t(v) << (8 * b);
            t.initial[b][v] = Permute(in, kInitialPerm, 64);
            t.final[b][v] = Permute(in, kFinalPerm, 64);
            t.pc1[b][v] = Permute(in, kPermutedChoice1, 56);
            if (b < 4) {
                t.expansion[b][v] = Permute(in, kExpansion, 48);
            }
            if (b < 7) {
                t.pc2[b][v] = Permute(in, kPermutedChoice2, 48);
            }
        }
    }
    for (int j = 0; j < 8; ++j) {
        for (int g = 0; g < 64; ++g) {
            int row = ((g >> 5) & 1) * 2 + (g & 1);
            int column = (g >> 1) & 15;
            uint64_t o = uint64_t(kSBoxes[j][row][column]) << (4 * j);
            t.sboxP[j][g] = static_cast<uint32_t>(Permute(o, kPermutation, 32));
        }
    }
    g_tables = &t;
}

const Tables& GetTables() {
    std::call_once(g_tablesBuilt, BuildTables);
    return *g_tables;
}

inline uint64_t ByTable(const uint64_t (*table)[256], uint64_t v, int bytes) {
    uint64_t out = 0;
    for (int b = 0; b < bytes; ++b) {
        out |= table[b][(v >> (8 * b)) & 0xFF];
    }
    return out;
}

inline uint32_t Rotate28(uint32_t v, int n) {
    return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFFu;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

inline void Store64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Entries 1..6 are the keys of the enciphered kinds; entry 7 (every other kind) is zero.
const BlockKey kBlockKeyTable[7] = {
    {0x5A3C96E1u, 0x1F7B2D48u}, {0x3E81C5A7u, 0x62D94F0Bu}, {0xA4172F6Du, 0x0C5E83B9u},
    {0x7D2B6E93u, 0x48F1A05Cu}, {0xC6905B3Fu, 0x2A7DE418u}, {0x19E4D27Au, 0x75B3C06Eu},
    {0u, 0u}};

}  // namespace

BlockCipher::BlockCipher(uint32_t keyLow, uint32_t keyHigh) {
    GetTables();
    MakeSubkeys(uint64_t(keyLow) | (uint64_t(keyHigh) << 32));
}

void BlockCipher::MakeSubkeys(uint64_t key) {
    const Tables& t = GetTables();
    uint64_t cd = ByTable(t.pc1, key, 8);
    uint32_t c = static_cast<uint32_t>(cd & 0x0FFFFFFFu);         // SplitKey56
    uint32_t d = static_cast<uint32_t>((cd >> 28) & 0x0FFFFFFFu);
    for (int r = 0; r < 16; ++r) {
        c = Rotate28(c, kShifts[r]);
        d = Rotate28(d, kShifts[r]);
        uint64_t joined = uint64_t(c) | (uint64_t(d) << 28);  // JoinKey56
        subkeys_[r] = ByTable(t.pc2, joined, 7);
    }
}

uint64_t BlockCipher::Crypt(uint64_t v, bool decipher) const {
    const Tables& t = GetTables();
    uint64_t w = ByTable(t.initial, v, 8);
    uint32_t l = static_cast<uint32_t>(w);
    uint32_t r = static_cast<uint32_t>(w >> 32);
    for (int i = 0; i < 16; ++i) {
        uint64_t k = subkeys_[decipher ? 15 - i : i];
        uint64_t x = ByTable(t.expansion, r, 4) ^ k;
        uint32_t f = 0;
        for (int j = 0; j < 8; ++j) {
            f |= t.sboxP[j][(x >> (6 * j)) & 0x3F];
        }
        uint32_t next = l ^ f;
        l = r;
        r = next;
    }
    return ByTable(t.final, uint64_t(r) | (uint64_t(l) << 32), 8);
}

void BlockCipher::EncipherBlock(uint8_t* block) const {
    Store64(block, Crypt(Load64(block), false));
}

void BlockCipher::DecipherBlock(uint8_t* block) const {
    Store64(block, Crypt(Load64(block), true));
}

void BlockCipher::EncipherBuffer(uint8_t* data, size_t length) const {
    for (size_t i = 0; i + 8 <= length; i += 8) {
        EncipherBlock(data + i);
    }
}

void BlockCipher::DecipherBuffer(uint8_t* data, size_t length) const {
    for (size_t i = 0; i + 8 <= length; i += 8) {
        DecipherBlock(data + i);
    }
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
    static const CipherTables t{kInitialPerm, kFinalPerm, kExpansion, kPermutation,
                                kPermutedChoice1, kPermutedChoice2, kShifts, kSBoxes};
    return t;
}

BlockKey KeyOfKind(int kind) {
    return kBlockKeyTable[(kind >= 1 && kind <= 6) ? kind - 1 : 6];
}

}  // namespace kuvo
