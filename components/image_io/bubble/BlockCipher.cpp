#include "bubble/BlockCipher.h"

#include <mutex>

#include "basic/simple/DesTables.h"

namespace kuvo {

namespace {

// The standard's tables, shared with the Framework's cipher streams.
using des::kExpansion;
using des::kPermutation;
using des::kPermutedChoice1;
using des::kPermutedChoice2;
using des::kSBoxes;
using des::kShifts;
constexpr const uint8_t* kInitialPerm = des::kInitialPermutation;
constexpr const uint8_t* kFinalPerm = des::kFinalPermutation;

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

inline uint32_t Rotate28(uint32_t v, int n) { return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFFu; }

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
const BlockKey kBlockKeyTable[7] = {{0x5A3C96E1u, 0x1F7B2D48u},
                                    {0x3E81C5A7u, 0x62D94F0Bu},
                                    {0xA4172F6Du, 0x0C5E83B9u},
                                    {0x7D2B6E93u, 0x48F1A05Cu},
                                    {0xC6905B3Fu, 0x2A7DE418u},
                                    {0x19E4D27Au, 0x75B3C06Eu},
                                    {0u, 0u}};

}  // namespace

BlockCipher::BlockCipher(uint32_t keyLow, uint32_t keyHigh) {
    GetTables();
    MakeSubkeys(uint64_t(keyLow) | (uint64_t(keyHigh) << 32));
}

void BlockCipher::MakeSubkeys(uint64_t key) {
    const Tables& t = GetTables();
    uint64_t cd = ByTable(t.pc1, key, 8);
    uint32_t c = static_cast<uint32_t>(cd & 0x0FFFFFFFu);  // SplitKey56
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

void BlockCipher::EncipherBlock(uint8_t* block) const { Store64(block, Crypt(Load64(block), false)); }

void BlockCipher::DecipherBlock(uint8_t* block) const { Store64(block, Crypt(Load64(block), true)); }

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
    static const CipherTables t{kInitialPerm,     kFinalPerm,       kExpansion, kPermutation,
                                kPermutedChoice1, kPermutedChoice2, kShifts,    kSBoxes};
    return t;
}

BlockKey KeyOfKind(int kind) { return kBlockKeyTable[(kind >= 1 && kind <= 6) ? kind - 1 : 6]; }

}  // namespace kuvo
