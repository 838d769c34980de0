// The image block cipher: its tables against the published standard, its fast table-driven form
// against the bit-by-bit rules, and the buffer behaviour the block codecs rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bubble/BlockCipher.h"

namespace kuvo {
namespace {

// Standard DES over the library's tables (bit 1 = most significant bit of the first byte, left
// rotations, row from the outer bits): the published test vector proves the tables as typed.
uint64_t StdPermute(uint64_t in, const uint8_t* table, int outBits, int inBits) {
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i) {
        // Table entries count from 1 at the top of an inBits-wide value, so with inBits 64 entry 1
        // shifts by 63 and entry 64 by 0. The first entry ends up as the highest of the outBits
        // result bits.
        out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
    }
    return out;
}

uint64_t StandardDes(uint64_t key, uint64_t block) {
    const CipherTables& t = PublishedTables();
    uint64_t cd = StdPermute(key, t.choice1, 56, 64);
    uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFF, d = uint32_t(cd) & 0x0FFFFFFF;
    uint64_t k[16];
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < t.shifts[r]; ++s) {
            // A left rotation within 28 bits: bit 27 returns as bit 0 and the mask drops what
            // moved into bit 28. The halves are not reset between rounds, so each round key builds
            // on the rotations before it.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        k[r] = StdPermute((uint64_t(c) << 28) | d, t.choice2, 48, 56);
    }
    uint64_t w = StdPermute(block, t.initial, 64, 64);
    uint32_t l = uint32_t(w >> 32), r = uint32_t(w);
    for (int i = 0; i < 16; ++i) {
        uint64_t x = StdPermute(r, t.expansion, 48, 32) ^ k[i];
        uint32_t o = 0;
        for (int j = 0; j < 8; ++j) {
            // The first box takes the top six bits (42 to 47), the last one bits 0 to 5.
            unsigned g = unsigned(x >> (42 - 6 * j)) & 0x3F;
            // The outer two bits give the row, the inner four the column: g = 33 (100001) gives
            // row 3, column 0.
            unsigned row = ((g >> 4) & 2) | (g & 1), col = (g >> 1) & 15;
            o = (o << 4) | t.sboxes[j][row][col];
        }
        uint32_t f = uint32_t(StdPermute(o, t.permutation, 32, 32));
        uint32_t next = l ^ f;
        l = r;
        r = next;
    }
    // The last round has swapped the halves like the others, so r goes on top here to undo that
    // swap.
    return StdPermute((uint64_t(r) << 32) | l, t.final, 64, 64);
}

TEST(CipherTables, StandardDesVectorsHoldOverTheTables) {
    struct {
        uint64_t key, plain, cipher;
    } cases[] = {
        {0x133457799BBCDFF1ull, 0x0123456789ABCDEFull, 0x85E813540F0AB405ull},
        {0x0E329232EA6D0D73ull, 0x8787878787878787ull, 0x0000000000000000ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandardDes(c.key, c.plain), c.cipher) << std::hex << c.key;
    }
}

// The system's variant, bit by bit as its rules say.
uint64_t Pick(uint64_t in, const uint8_t* table, int outBits) {
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i) {
        // The mirror of StdPermute: entry 1 means the least significant bit, and entry i of the
        // table fills bit i of the result from the bottom up.
        out |= ((in >> (table[i] - 1)) & 1u) << i;
    }
    return out;
}

uint64_t ReferenceVariant(uint64_t key, uint64_t v, bool decipher) {
    const CipherTables& t = PublishedTables();
    uint64_t cd = Pick(key, t.choice1, 56);
    // With bits counted from the low end, the first 28 picked bits are the low ones, so c comes
    // from the bottom here and from the top in StandardDes.
    uint32_t c = uint32_t(cd) & 0x0FFFFFFF, d = uint32_t(cd >> 28) & 0x0FFFFFFF;
    uint64_t k[16];
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < t.shifts[r]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;  // bit 0 to bit 1, bit 27 into bit 0
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        k[r] = Pick(uint64_t(c) | (uint64_t(d) << 28), t.choice2, 48);
    }
    uint64_t w = Pick(v, t.initial, 64);
    uint32_t l = uint32_t(w), r = uint32_t(w >> 32);
    for (int i = 0; i < 16; ++i) {
        // Deciphering is the same sixteen rounds with the round keys in reverse, k[15] first.
        uint64_t x = Pick(r, t.expansion, 48) ^ k[decipher ? 15 - i : i];
        uint32_t o = 0;
        for (int j = 0; j < 8; ++j) {
            unsigned g = unsigned(x >> (6 * j)) & 0x3F;
            unsigned row = 2 * ((g >> 5) & 1) + (g & 1), col = (g >> 1) & 15;
            // Box j reads six-bit group j and fills nibble j, both counted from the low end.
            o |= uint32_t(t.sboxes[j][row][col]) << (4 * j);
        }
        uint32_t next = l ^ uint32_t(Pick(o, t.permutation, 32));
        l = r;
        r = next;
    }
    // The halves are joined crosswise, r in the low half that l was loaded from. Without this a
    // second pass with reversed keys would not undo the first.
    return Pick(uint64_t(r) | (uint64_t(l) << 32), t.final, 64);
}

uint64_t Load(const uint8_t* p) {
    uint64_t v = 0;
    // Little-endian: p[0] ends in the lowest byte, so the bytes 1, 0, 0, 0, 0, 0, 0, 0 load as 1
    // on any host.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

TEST(BlockCipher, FastFormEqualsTheBitByBitRules) {
    // The fixed seed makes every run test the same keys and blocks, so a reported case number can
    // be reproduced.
    std::mt19937_64 random(7);
    for (int n = 0; n < 200; ++n) {
        // Case 0 forces the all-zero key, which random draws would practically never give.
        uint64_t key = n == 0 ? 0 : random();
        uint8_t block[8];
        for (auto& b : block) b = uint8_t(random());
        uint64_t plain = Load(block);
        // The constructor takes the low word first, matching ReferenceVariant, which reads the key
        // as one 64-bit number.
        BlockCipher cipher(uint32_t(key), uint32_t(key >> 32));
        cipher.EncipherBlock(block);
        ASSERT_EQ(Load(block), ReferenceVariant(key, plain, false)) << "case " << n;
        // The variant is not standard DES.
        if (n == 1) {
            EXPECT_NE(Load(block), StandardDes(key, plain));
        }
        cipher.DecipherBlock(block);
        ASSERT_EQ(Load(block), plain) << "case " << n;
        // The reference must also invert itself, so a mistake in its decipher order shows up apart
        // from the fast form.
        EXPECT_EQ(ReferenceVariant(key, ReferenceVariant(key, plain, false), true), plain);
    }
}

// Long buffers go through the system cipher's batched and threaded paths: each block must come
// out as it does on its own, the tail left alone.
TEST(BlockCipher, LongBuffersEncipherEachBlockAsItsOwn) {
    std::mt19937_64 random(11);
    const uint64_t key = random();
    BlockCipher cipher(uint32_t(key), uint32_t(key >> 32));
    // 8189 bytes are 1023 blocks and 5 bytes over; 5242893 bytes are 655361 blocks and again 5
    // over.
    for (size_t length : {size_t(8 * 1023 + 5), size_t(5u << 20) + 13}) {
        std::vector<uint8_t> data(length), blocks;
        for (auto& b : data) b = uint8_t(random());
        blocks = data;
        cipher.EncipherBuffer(data.data(), length);
        // The loop stops before a partial block, so the tail in blocks keeps its original bytes
        // and comparing the whole vectors also checks the tail of data.
        for (size_t i = 0; i + 8 <= length; i += 8) cipher.EncipherBlock(blocks.data() + i);
        ASSERT_EQ(data, blocks) << length;
        cipher.DecipherBuffer(data.data(), length);
        for (size_t i = 0; i + 8 <= length; i += 8) cipher.DecipherBlock(blocks.data() + i);
        ASSERT_EQ(data, blocks) << length;
    }
}

TEST(BlockCipher, BuffersAreProcessedInWholeBlocksInPlace) {
    BlockCipher cipher(0x12345678, 0x9ABCDEF0);
    std::mt19937 random(3);
    for (size_t length : {0u, 1u, 7u, 8u, 12u, 16u, 23u, 40u}) {
        std::vector<uint8_t> data(length), original;
        for (auto& b : data) b = uint8_t(random());
        original = data;
        cipher.EncipherBuffer(data.data(), length);
        // Rounds down to whole blocks: 23 gives 16, and lengths below 8 give 0, where nothing may
        // change.
        size_t whole = length / 8 * 8;
        EXPECT_TRUE(std::equal(data.begin() + whole, data.end(), original.begin() + whole)) << length;
        if (whole) {
            EXPECT_NE(0, std::memcmp(data.data(), original.data(), whole)) << length;
        }
        cipher.DecipherBuffer(data.data(), length);
        EXPECT_EQ(data, original) << length;
    }
    // No chaining: equal blocks at different places encipher alike.
    uint8_t two[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    cipher.EncipherBuffer(two, 16);
    EXPECT_EQ(0, std::memcmp(two, two + 8, 8));
}

TEST(BlockCipher, KeyByteTopBitsHaveNoEffectAndZeroKeyStillPermutes) {
    const uint32_t low = 0x0F1E2D3C, high = 0x4B5A6978;
    uint8_t a[8] = {9, 8, 7, 6, 5, 4, 3, 2}, b[8], z[8];
    std::memcpy(b, a, 8);
    std::memcpy(z, a, 8);
    BlockCipher(low, high).EncipherBlock(a);
    // The mask flips the top bit of each of the eight key bytes. Counted from the low end these
    // are key bits 8, 16 and so on to 64, which the first key selection of DES leaves out.
    BlockCipher(low ^ 0x80808080u, high ^ 0x80808080u).EncipherBlock(b);
    EXPECT_EQ(0, std::memcmp(a, b, 8));
    BlockCipher zero(0, 0);
    // Rounds are numbered from 1 here. Selecting and rotating zero bits yields zero, so all
    // sixteen round keys vanish, yet the boxes still change the block.
    for (int r = 1; r <= 16; ++r) EXPECT_EQ(zero.Subkey(r), 0u);
    zero.EncipherBlock(z);
    EXPECT_NE(0, std::memcmp(z, b, 8));
    // This constant is the starting block as Load reads it, with the first byte, 9, lowest.
    EXPECT_NE(Load(z), 0x0203040506070809ull);
}

TEST(BlockCipher, KindsSelectSixDistinctKeysAndZeroOtherwise) {
    for (int kind = 1; kind <= 6; ++kind) {
        BlockKey k = KeyOfKind(kind);
        EXPECT_NE(Compare64(k.low, k.high, 0, 0), 0) << kind;
        // Comparing each kind with the smaller ones covers all 15 pairs once.
        for (int other = 1; other < kind; ++other) {
            BlockKey o = KeyOfKind(other);
            EXPECT_NE(Compare64(k.low, k.high, o.low, o.high), 0) << kind << " " << other;
        }
    }
    for (int kind : {0, 7, 100, -1}) {
        BlockKey k = KeyOfKind(kind);
        EXPECT_EQ(Compare64(k.low, k.high, 0, 0), 0) << kind;
    }
    // The high word decides: 0x100000000 is greater than 0xFFFFFFFF although its low word is
    // smaller.
    EXPECT_EQ(Compare64(0, 1, 0xFFFFFFFF, 0), 1);
    EXPECT_EQ(Compare64(0xFFFFFFFF, 0, 0, 1), -1);
    EXPECT_EQ(Compare64(5, 5, 5, 5), 0);
}

}  // namespace
}  // namespace kuvo
