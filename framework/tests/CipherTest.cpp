/*
 * Checks the block cipher and the two streams built on it against slow bit-by-bit references. The
 * tables are proved first with outside vectors on a standard DES, then a second reference with the
 * system's own bit order supplies the expected bytes for blocks and buffers. The stream tests
 * build on that: they collect bytes into blocks, pad the last one, move about while reading, and
 * carry a tag tree through a file. The last test makes sources and targets fail and checks that
 * errors reach the caller while the stream's position stays correct.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "LimitedStream.h"
#include "TestSupport.h"
#include "basic/simple/DesCipher.h"
#include "basic/simple/DesTables.h"
#include "basic/simple/Exception.h"
#include "basic/simple/TagData.h"
#include "basic/stream/input/DecipherInputStream.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/input/MemoryInputStream.h"
#include "basic/stream/output/EncipherOutputStream.h"
#include "basic/stream/output/FileOutputStream.h"
#include "basic/stream/output/MemoryOutputStream.h"

namespace {

using kuvo::DecipherInputStream;
using kuvo::DesCipher;
using kuvo::EncipherOutputStream;
using kuvo::MemoryInputStream;
using kuvo::MemoryOutputStream;
using kuvo::Stream;
using Bytes = std::vector<uint8_t>;
namespace des = kuvo::des;

// ---- Two slow references written bit by bit from the shared FIPS tables ----

// Standard DES (bits counted from 1 at the most significant end, key halves rotated left, the
// substitution row from the outer bits of each group). It checks the tables themselves against
// vectors computed with OpenSSL's DES-ECB.
template <size_t N>
uint64_t PermuteMsb(uint64_t in, int inWidth, const uint8_t (&table)[N]) {
    // Entry e counts from 1 at the top of an inWidth-bit value, so it is found by shifting right
    // by inWidth - e: entry 1 of 64 bits shifts by 63, entry 64 by 0. The results fill the output
    // from its bit N - 1 downward.
    uint64_t out = 0;
    for (size_t i = 0; i < N; ++i) out |= ((in >> (inWidth - table[i])) & 1) << (N - 1 - i);
    return out;
}

uint64_t StandardDes(uint64_t key, uint64_t block) {
    uint64_t cd = PermuteMsb(key, 64, des::kPermutedChoice1);
    // The 56 chosen bits split into two 28-bit halves, with c the more significant one. Both live
    // in 32-bit words, so the rotations below have to mask off the four spare bits.
    uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd & 0x0FFFFFFF);
    uint64_t subkeys[16];
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < des::kShifts[r]; ++s) {
            // Rotates within 28 bits: bit 27 comes round to bit 0, and the mask drops what moved
            // to bit 28. For example 0x8000001 becomes 0x0000003. The halves are not reset between
            // rounds, so the turns add up.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        subkeys[r] = PermuteMsb(uint64_t(c) << 28 | d, 56, des::kPermutedChoice2);
    }
    uint64_t v = PermuteMsb(block, 64, des::kInitialPermutation);
    uint32_t l = uint32_t(v >> 32), r = uint32_t(v);
    for (int i = 0; i < 16; ++i) {
        uint64_t x = PermuteMsb(r, 32, des::kExpansion) ^ subkeys[i];
        uint32_t y = 0;
        for (int b = 0; b < 8; ++b) {
            // Cuts the 48 bits into eight groups of six from the top: b = 0 shifts by 42, b = 7 by
            // 0.
            int j = int(x >> (42 - 6 * b)) & 63;
            // The outer two bits give the row and the inner four the column. For j = 37 (binary
            // 100101) the row is 2 | 1 = 3 and the column is 18 & 15 = 2.
            int row = ((j >> 4) & 2) | (j & 1), column = (j >> 1) & 15;
            y |= uint32_t(des::kSBoxes[b][row][column]) << (28 - 4 * b);
        }
        uint32_t next = l ^ uint32_t(PermuteMsb(y, 32, des::kPermutation));
        l = r;
        r = next;
    }
    // The loop exchanges the halves after the last round too; putting r on top undoes that
    // exchange before the final permutation.
    return PermuteMsb(uint64_t(r) << 32 | l, 64, des::kFinalPermutation);
}

// The system's cipher, step by step as its conventions read: bit i of a value is
// (value >> i) & 1, table entries name bit e - 1, the key halves turn toward the more
// significant end, each 6-bit group is a plain number.
template <size_t N>
uint64_t PermuteLsb(uint64_t in, const uint8_t (&table)[N]) {
    uint64_t out = 0;
    // The same tables are read from the other end: entry 1 is bit 0, and result i goes to bit i.
    // No input width is needed because counting starts at the least significant bit.
    for (size_t i = 0; i < N; ++i) out |= ((in >> (table[i] - 1)) & 1) << i;
    return out;
}

struct ReferenceCipher {
    uint64_t subkeys[16];
    ReferenceCipher(uint32_t low, uint32_t high) {
        uint64_t cd = PermuteLsb(uint64_t(high) << 32 | low, des::kPermutedChoice1);
        // Here c is the less significant half, the mirror of StandardDes, and the subkey step
        // below joins the halves in that same order.
        uint32_t c = uint32_t(cd) & 0x0FFFFFFF, d = uint32_t(cd >> 28) & 0x0FFFFFFF;
        for (int r = 0; r < 16; ++r) {
            for (int s = 0; s < des::kShifts[r]; ++s) {
                // By the tables' numbering this turns the opposite way to StandardDes: there the
                // second bit moves into the first place, here the first moves into the second.
                // Mirroring the input and output bits is therefore not enough to get the
                // standard's result.
                c = ((c << 1) & 0x0FFFFFFF) | ((c >> 27) & 1);
                d = ((d << 1) & 0x0FFFFFFF) | ((d >> 27) & 1);
            }
            subkeys[r] = PermuteLsb(uint64_t(c) | uint64_t(d) << 28, des::kPermutedChoice2);
        }
    }
    uint64_t Crypt(uint64_t block, bool decipher) const {
        uint64_t v = PermuteLsb(block, des::kInitialPermutation);
        uint32_t l = uint32_t(v), r = uint32_t(v >> 32);
        for (int i = 0; i < 16; ++i) {
            // Deciphering is the same sixteen rounds with the subkeys taken from last to first.
            // Each round changes one half by a value computed from the other, so repeating it with
            // the same subkey cancels it.
            uint64_t x = PermuteLsb(r, des::kExpansion) ^ subkeys[decipher ? 15 - i : i];
            uint32_t y = 0;
            for (int b = 0; b < 8; ++b) {
                int j = int(x >> (6 * b)) & 63;
                int row = 2 * ((j >> 5) & 1) + (j & 1), column = (j >> 1) & 15;
                y |= uint32_t(des::kSBoxes[b][row][column]) << (4 * b);
            }
            uint32_t next = l ^ uint32_t(PermuteLsb(y, des::kPermutation));
            l = r;
            r = next;
        }
        // The halves go back exchanged, r in the low word, which undoes the exchange of the last
        // round. Without it, running the rounds with reversed subkeys would not restore the block.
        return PermuteLsb(uint64_t(r) | uint64_t(l) << 32, des::kFinalPermutation);
    }
};

uint64_t Load(const uint8_t* b) {
    uint64_t v = 0;
    // Byte 0 becomes the least significant, whatever the byte order of the machine: the bytes 1,
    // 2, 0, 0, 0, 0, 0, 0 give 0x201. Store is the exact inverse.
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    return v;
}
void Store(uint64_t v, uint8_t* b) {
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
}

// A wrong table entry would spoil everything computed from these tables in the same way, so
// comparing such results with each other could not reveal it. These vectors are independent of the
// tables.
TEST(CipherTest, TablesAreThoseOfTheStandard) {
    // Computed with `openssl enc -des-ecb -nopad -provider legacy`.
    const struct {
        uint64_t key, plain, cipher;
    } vectors[] = {
        {0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405},
        {0x0000000000000000, 0x0000000000000000, 0x8CA64DE9C1B123A7},
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x7359B2163E4EDC58},
        {0x0123456789ABCDEF, 0x4E6F772069732074, 0x3FA40E8A984D4815},
        {0xFEDCBA9876543210, 0xA5A5A5A55A5A5A5A, 0x1894315FFD8EA7BD},
        {0x3B3898371520F75E, 0x0011223344556677, 0x642E1EE9181E9126},
    };
    for (const auto& v : vectors) EXPECT_EQ(StandardDes(v.key, v.plain), v.cipher) << std::hex << v.key;
}

TEST(CipherTest, BlocksFollowTheSystemsConventions) {
    std::mt19937_64 random(7);
    for (int n = 0; n < 300; ++n) {
        uint64_t key = n == 0 ? 0 : random();
        uint64_t plain = random();
        DesCipher cipher(uint32_t(key), uint32_t(key >> 32));
        ReferenceCipher reference(uint32_t(key), uint32_t(key >> 32));
        // Comparing the subkeys first tells a fault in the key schedule from one in the rounds.
        // The first key word is the low half of the 64-bit key.
        for (int r = 0; r < 16; ++r) ASSERT_EQ(cipher.GetSubkey(r), reference.subkeys[r]) << n;
        uint8_t block[8];
        Store(plain, block);
        cipher.EncipherBlock(block);
        ASSERT_EQ(Load(block), reference.Crypt(plain, false)) << n;
        cipher.DecipherBlock(block);
        ASSERT_EQ(Load(block), plain) << n;
        // The most significant bit of each key byte is not part of the key.
        uint64_t other = key ^ (uint64_t(0x80) << (8 * (n % 8)));
        DesCipher same(uint32_t(other), uint32_t(other >> 32));
        Store(plain, block);
        same.EncipherBlock(block);
        ASSERT_EQ(Load(block), reference.Crypt(plain, false)) << n;
    }
    // Not the standard's output.
    DesCipher cipher(0x9BBCDFF1, 0x13345779);
    uint8_t block[8];
    Store(0x0123456789ABCDEF, block);
    cipher.EncipherBlock(block);
    EXPECT_NE(Load(block), 0x85E813540F0AB405u);
}

TEST(CipherTest, BuffersAreBlocksWithoutChaining) {
    DesCipher cipher(0x01234567, 0x89ABCDEF);
    // Twenty bytes: two equal blocks and four bytes that do not fill a third.
    Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9};
    Bytes original = bytes;
    cipher.EncipherBuffer(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8, bytes.begin() + 8));  // equal blocks alike
    EXPECT_NE(Bytes(bytes.begin(), bytes.begin() + 8), Bytes(original.begin(), original.begin() + 8));
    // A tail shorter than a block is left as it is, neither padded nor enciphered. The streams
    // differ here: they pad the last block with zeros.
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end()), Bytes(original.begin() + 16, original.end()));
    cipher.DecipherBuffer(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(bytes, original);
}

// Long buffers are shared out among threads, and a long stream write goes in steps: the bytes
// must be those of one block at a time, whatever the split (an odd pending start included).
TEST(CipherTest, LongBuffersAndWritesGiveTheBytesOfSingleBlocks) {
    DesCipher cipher(0x0BADF00D, 0xFEEDFACE);
    // 9437197 bytes are 1179649 whole blocks and a tail of 5, so the split into shares has an
    // uneven end to deal with.
    Bytes bytes((9u << 20) + 13);
    std::mt19937 random(7);
    for (uint8_t& b : bytes) b = uint8_t(random());
    Bytes expected = bytes;
    for (size_t at = 0; at + 8 <= expected.size(); at += 8) cipher.EncipherBlock(expected.data() + at);
    Bytes whole = bytes;
    cipher.EncipherBuffer(whole.data(), uint32_t(whole.size()));
    EXPECT_EQ(whole, expected);
    cipher.DecipherBuffer(whole.data(), uint32_t(whole.size()));
    EXPECT_EQ(whole, bytes);

    MemoryOutputStream target;
    {
        EncipherOutputStream out(&target, 0x0BADF00D, 0xFEEDFACE);
        // Leaves three bytes pending, so the next write has to complete that block with five of
        // its own, and each block after it starts at an odd place in the caller's buffer.
        ASSERT_EQ(out.Write(bytes.data(), 3), 3);
        ASSERT_EQ(out.Write(bytes.data() + 3, int(bytes.size() - 3)), int(bytes.size() - 3));
        out.Close();
    }
    Bytes streamed = target.GetBytes();
    ASSERT_EQ(streamed.size(), (bytes.size() + 7) / 8 * 8);
    // Only whole blocks are compared. The stream pads the last 5 bytes to a block and enciphers
    // it, while expected still holds them plain.
    EXPECT_TRUE(
        std::equal(expected.begin(), expected.begin() + ptrdiff_t(bytes.size() / 8 * 8), streamed.begin()));
}

// A buffer is worked on in batches of 256 and 128 blocks where it can, the rest block by block:
// lengths around those sizes, on the caller's thread, both ways.
TEST(CipherTest, BuffersOfEveryBatchSplitGiveTheReferenceBytes) {
    const ReferenceCipher reference(0x600DCAFE, 0x0DDBA11F);
    const DesCipher cipher(0x600DCAFE, 0x0DDBA11F);
    std::mt19937_64 random(11);
    // Each length aims at one way of splitting. 8 * (256 + 128 + 5) + 6, for instance, needs a
    // batch of each size, five single blocks and six bytes left untouched.
    const uint32_t lengths[] = {8 * 127 + 7,
                                8 * 128,
                                8 * 129 + 1,
                                8 * 255,
                                8 * 256,
                                8 * 257 + 3,
                                8 * (256 + 128 + 5) + 6,
                                8 * (3 * 256 + 127),
                                8 * (512 + 128),
                                8 * 4096 + 5};
    for (uint32_t length : lengths) {
        Bytes bytes(length);
        for (uint8_t& b : bytes) b = uint8_t(random());
        Bytes expected = bytes;
        for (size_t at = 0; at + 8 <= length; at += 8)
            Store(reference.Crypt(Load(&bytes[at]), false), &expected[at]);
        Bytes work = bytes;
        cipher.EncipherBuffer(work.data(), length);
        ASSERT_EQ(work, expected) << length;
        cipher.DecipherBuffer(work.data(), length);
        ASSERT_EQ(work, bytes) << length;
    }
}

// The bytes an outside implementation (check_cipher_dump.py) computes on its own: a buffer
// and a stream both ways, as hexadecimal lines "<key low> <key high> <way> <input> <output>".
TEST(CipherTest, DumpForTheOutsideCheck) {
    const std::string dir = kuvo::testing::ExeDir() + "cipher_dump\\";
    // The result is not looked at because the call also fails when the directory is left from an
    // earlier run. A directory that is really missing shows up in the check of the opened file.
    CreateDirectoryA(dir.c_str(), nullptr);
    FILE* file = std::fopen((dir + "cases.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    auto hex = [](const Bytes& bytes) {
        std::string text;
        char two[3];
        for (uint8_t b : bytes) {
            std::snprintf(two, sizeof two, "%02x", b);
            text += two;
        }
        return text;
    };
    std::mt19937_64 random(5);
    for (int n = 0; n < 3; ++n) {
        const uint32_t low = uint32_t(random()), high = uint32_t(random());
        const DesCipher cipher(low, high);
        Bytes plain(8 * (256 + 128 + 7) + 5);
        for (uint8_t& b : plain) b = uint8_t(random());
        Bytes enciphered = plain;
        cipher.EncipherBuffer(enciphered.data(), uint32_t(enciphered.size()));
        Bytes deciphered = plain;
        // Deciphers the plain bytes themselves, not the enciphered ones. Undoing the step above
        // would only give plain back, while this gives the outside program a result to compute by
        // itself.
        cipher.DecipherBuffer(deciphered.data(), uint32_t(deciphered.size()));
        MemoryOutputStream target;
        {
            EncipherOutputStream out(&target, low, high);
            ASSERT_EQ(out.Write(plain.data(), int(plain.size())), int(plain.size()));
            // Close sends the last, padded block, so it must come before the target's bytes are
            // printed. The 3133 input bytes give 3136 here, but 3133 from the buffer calls.
            out.Close();
        }
        std::fprintf(file, "%08x %08x buffer-encipher %s %s\n", low, high, hex(plain).c_str(),
                     hex(enciphered).c_str());
        std::fprintf(file, "%08x %08x buffer-decipher %s %s\n", low, high, hex(plain).c_str(),
                     hex(deciphered).c_str());
        std::fprintf(file, "%08x %08x stream-encipher %s %s\n", low, high, hex(plain).c_str(),
                     hex(target.GetBytes()).c_str());
    }
    std::fclose(file);
}

const uint32_t kKeyLow = 0x2468ACE0, kKeyHigh = 0x13579BDF;

TEST(CipherTest, StreamsCollectBlocksAndPadTheLast) {
    MemoryOutputStream target;
    const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    {
        EncipherOutputStream out(&target, kKeyLow, kKeyHigh);
        EXPECT_EQ(out.Write(nine, 3), 3);
        EXPECT_EQ(target.GetSize(), 0);
        EXPECT_EQ(out.Write(nine + 3, 6), 6);  // the caller's bytes taken, not the block size
        EXPECT_EQ(target.GetSize(), 8);
        // Tell counts the bytes accepted from the caller: 9, although the target has only 8 and
        // one is still pending.
        EXPECT_EQ(out.Tell(), 9);
        EXPECT_EQ(out.GetSize(), 9);
        EXPECT_EQ(out.Seek(0, Stream::kFromStart), 9);  // enciphered data is not positioned
        // The one pending byte is filled up with seven zeros and written as a second block, which
        // brings the target to 16.
        out.Close();
        EXPECT_EQ(target.GetSize(), 16);
        EXPECT_THROW(out.Write(nine, 1), kuvo::FileException);
    }
    EXPECT_EQ(target.GetSize(), 16);  // the destructor adds nothing after Close
    Bytes expected(nine, nine + 9);
    expected.resize(16, 0);
    Bytes enciphered = target.GetBytes();
    DesCipher(kKeyLow, kKeyHigh).EncipherBuffer(expected.data(), 16);
    EXPECT_EQ(enciphered, expected);

    MemoryInputStream source(enciphered.data(), enciphered.size());
    DecipherInputStream in(&source, kKeyLow, kKeyHigh);
    uint8_t plain[32] = {};
    EXPECT_EQ(in.Read(plain, 5), 5);
    EXPECT_EQ(source.Tell(), 8);  // whole blocks only
    EXPECT_EQ(in.Seek(0, Stream::kFromStart), 0);
    uint8_t again[5] = {};
    EXPECT_EQ(in.Read(again, 5), 5);
    EXPECT_EQ(std::memcmp(plain, again, 5), 0);
    // Asks for position 5 - 10 = -5, which is held at 0.
    EXPECT_EQ(in.Seek(-2 * in.Tell(), Stream::kFromCurrent), 0);
    // Sixteen bytes come back, not nine: the padding is part of the deciphered data, and a reader
    // has to know the real length from elsewhere.
    EXPECT_EQ(in.Read(plain, 32), 16);
    EXPECT_EQ(std::memcmp(plain, nine, 9), 0);
    for (int i = 9; i < 16; ++i) EXPECT_EQ(plain[i], 0) << i;
    EXPECT_EQ(in.Read(plain, 32), 0);
    EXPECT_EQ(in.Seek(-4, Stream::kFromEnd), 12);
    EXPECT_EQ(in.Seek(3, Stream::kFromStart), 3);
    EXPECT_EQ(in.Read(plain, 2), 2);
    EXPECT_EQ(plain[0], 4);
    // The two bytes read from position 3 led to 5. An unknown origin moves nothing and answers
    // with the current position.
    EXPECT_EQ(in.Seek(1, 9), 5);  // unknown origin

    // Sixteen bytes at once: both blocks written, nothing pending.
    MemoryOutputStream whole;
    EncipherOutputStream out(&whole, kKeyLow, kKeyHigh);
    EXPECT_EQ(out.Write(expected.data(), 16), 16);
    EXPECT_EQ(whole.GetSize(), 16);
    EXPECT_EQ(out.Tell(), 16);
}

// Long reads are deciphered in the caller's buffer, short ones through kept blocks; reads of
// every length mixed with moves back and forth must give the plain bytes, also for data that
// ends within a block (the block's missing bytes read as zero before it is deciphered).
TEST(CipherTest, ReadsAndMovesInAnyOrderGiveThePlainBytes) {
    // 600000 is a whole number of blocks, while 300001 leaves a single byte in its last block, so
    // there the plain data is 300008 bytes long.
    for (size_t size : {size_t(600000), size_t(300001)}) {
        Bytes stored(size);
        std::mt19937 random{uint32_t(size)};
        for (uint8_t& b : stored) b = uint8_t(random());
        Bytes expected = stored;
        expected.resize((size + 7) / 8 * 8, 0);
        const ReferenceCipher reference(kKeyLow, kKeyHigh);
        // Deciphers random bytes directly, which needs no enciphered input: any block is valid
        // cipher data. The zeros were added before this loop because the stream deciphers the
        // filled-up block.
        for (size_t at = 0; at < expected.size(); at += 8)
            Store(reference.Crypt(Load(&expected[at]), true), &expected[at]);

        MemoryInputStream source(stored.data(), stored.size());
        DecipherInputStream in(&source, kKeyLow, kKeyHigh);
        const int64_t end = int64_t(expected.size());
        int64_t at = 0;
        Bytes got(200000);
        for (int step = 0; step < 400; ++step) {
            const int pick = int(random() % 6);
            if (pick == 0) {
                // The modulus is end + 1 so that the very end can be chosen too. In all three
                // moves at is taken from Seek's answer, and a wrong answer shows when the next
                // bytes read are compared at that position.
                at = in.Seek(int64_t(random() % uint32_t(end + 1)), Stream::kFromStart);
            } else if (pick == 1) {
                at = in.Seek(-int64_t(random() % 70000), Stream::kFromCurrent);
            } else if (pick == 2) {
                at = in.Seek(int64_t(random() % 300), Stream::kFromCurrent);
            } else {
                // Short and long reads, a null buffer (skipping) now and then.
                const int count = pick == 3 ? int(random() % 20) + 1 : int(random() % got.size()) + 1;
                const bool skip = random() % 8 == 0;
                const int n = in.Read(skip ? nullptr : got.data(), count);
                // Near the end fewer bytes are due than asked for, and none at the end itself. A
                // skipping read has no bytes to compare, but its count and position are still
                // checked.
                const int64_t want = std::min<int64_t>(count, end - at);
                ASSERT_EQ(n, want) << step;
                if (!skip) {
                    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, expected.begin() + at))
                        << step << " at " << at;
                }
                at += n;
            }
            ASSERT_EQ(in.Tell(), at) << step;
        }
    }
}

TEST(CipherTest, ZeroKeyPassesBytesThrough) {
    MemoryOutputStream target;
    {
        EncipherOutputStream out(&target, 0, 0);
        EXPECT_EQ(out.Write("abc", 3), 3);
        // Here Seek does move, unlike in the enciphering stream above: the X replaces the b, and
        // the result stays three bytes long with no padding.
        EXPECT_EQ(out.Seek(1, Stream::kFromStart), 1);
        EXPECT_EQ(out.Write("X", 1), 1);
    }
    EXPECT_EQ(std::string(target.GetBytes().begin(), target.GetBytes().end()), "aXc");
    MemoryInputStream source(target.GetData(), target.GetSize());
    DecipherInputStream in(&source, 0, 0);
    char text[4] = {};
    EXPECT_EQ(in.Seek(1, Stream::kFromStart), 1);
    EXPECT_EQ(in.Read(text, 4), 2);
    EXPECT_EQ(std::string(text, 2), "Xc");
    EXPECT_EQ(in.Tell(), 3);
}

TEST(CipherTest, TagDataTreeThroughCipherFile) {
    using kuvo::MakeTag;
    using kuvo::TagData;
    kuvo::testing::ScratchDir dir("CipherFiles");
    std::string path = dir.File("settings.cfg");
    kuvo::TagDocument doc(MakeTag("KVRT"));
    auto* window = new TagData(MakeTag("wind"));
    window->AddChild(new TagData(MakeTag("left"), int32_t(10)));
    window->AddChild(new TagData(MakeTag("widt"), int32_t(800)));
    doc.AddChild(window);
    doc.AddChild(new TagData(MakeTag("pref"), "Scene "));
    for (uint32_t i = 0; i < 50; ++i) doc.AddChild(new TagData(MakeTag("item"), i));
    {
        kuvo::FileOutputStream file{kuvo::URL(path.c_str())};
        EncipherOutputStream out(&file, kKeyLow, kKeyHigh);
        ASSERT_TRUE(doc.Write(&out));
        out.Close();
        EXPECT_EQ(file.GetSize() % 8, 0);
        // The file is the tree's stored size rounded up to whole blocks, so padding follows the
        // tree and reading it back must not trip over that.
        EXPECT_EQ(file.GetSize(), int64_t((doc.GetRoot()->GetStoredSize() + 7) / 8 * 8));
    }
    kuvo::FileInputStream raw{kuvo::URL(path.c_str())};
    Bytes stored(size_t(raw.GetSize()));
    raw.Read(stored.data(), int(stored.size()));
    EXPECT_EQ(std::string(stored.begin(), stored.end()).find("KVRT"), std::string::npos);

    {
        kuvo::FileInputStream file{kuvo::URL(path.c_str())};
        DecipherInputStream in(&file, kKeyLow, kKeyHigh);
        kuvo::TagDocument back(MakeTag("KVRT"));
        ASSERT_TRUE(back.Read(&in));
        EXPECT_EQ(back.GetRoot()->GetStoredSize(), doc.GetRoot()->GetStoredSize());
        uint32_t value = 0;
        // The items were added with the values 0 to 49, so index 49 is the last one and its value
        // equals its index.
        ASSERT_TRUE(back.FindChild(MakeTag("item"), 49)->GetUInt32(value));
        EXPECT_EQ(value, 49u);

        // A lookup by path straight in the deciphered stream.
        EXPECT_EQ(in.Seek(0, Stream::kFromStart), 0);
        // The path names a child within a child. The value found is returned in the query as raw
        // bytes, so it is copied out into an int32_t.
        kuvo::TagQuery query{"wind,widt", 0, 0, {}};
        kuvo::TagDocument lookup(MakeTag("KVRT"));
        ASSERT_TRUE(lookup.Read(&in, &query));
        int32_t width = 0;
        std::memcpy(&width, query.value.bytes, 4);
        EXPECT_EQ(width, 800);
    }
    // Another key reads nothing sensible, and says so.
    kuvo::FileInputStream file{kuvo::URL(path.c_str())};
    // Changes the lowest bit of a key byte, which does count. Changing its top bit would give the
    // same cipher, and the test would read the tree correctly.
    DecipherInputStream wrong(&file, kKeyLow ^ 1, kKeyHigh);
    kuvo::TagDocument back(MakeTag("KVRT"));
    // Wrongly deciphered bytes might by chance pass one of these checks, so the test asks only
    // that not all of them hold. The order matters: the root is looked at only after a successful
    // Read.
    EXPECT_FALSE(back.Read(&wrong) && back.GetRoot()->GetTag() == MakeTag("KVRT") &&
                 back.GetRoot()->CountChildren(0) == doc.GetRoot()->CountChildren(0));
}

// A source that fails on its second read.
class FailingSource : public kuvo::InputStream {
public:
    explicit FailingSource(const Bytes& bytes) : inner_(bytes.data(), bytes.size()) {}
    int Read(void* buffer, int count) override {
        // The count rises before the test and is not reset by Seek, so every read after the first
        // throws. Whatever a stream still delivers after that must come from bytes it already
        // holds.
        if (++reads_ > 1) KUVO_THROW(FileException, kuvo::kFileReadFailed, 5);
        return inner_.Read(buffer, count);
    }
    int64_t Tell() override { return inner_.Tell(); }
    int64_t GetSize() override { return inner_.GetSize(); }
    int64_t Seek(int64_t offset, int origin) override { return inner_.Seek(offset, origin); }
    void GetURL(kuvo::URL& url) override { url = kuvo::URL(); }

private:
    MemoryInputStream inner_;
    int reads_ = 0;
};

TEST(CipherTest, FailuresAreReportedNotHidden) {
    // A read error of the source is an error, not the end of the data.
    Bytes bytes(64, 0x5A);
    FailingSource source(bytes);
    DecipherInputStream in(&source, kKeyLow, kKeyHigh);
    uint8_t buffer[8];
    EXPECT_EQ(in.Read(buffer, 8), 8);
    // This needs the first read to fetch no more than it was asked for. Had all 64 bytes been
    // taken at once, the source would not be asked again and nothing would throw.
    EXPECT_THROW(in.Read(buffer, 8), kuvo::FileException);
    EXPECT_EQ(in.Tell(), 8);
    EXPECT_EQ(in.Seek(0, Stream::kFromStart), 0);  // still usable for what it has

    // Failing within a long read: the position stays, and the bytes read again are right.
    Bytes plain(1 << 20);
    // The factor 7 is odd, so the pattern repeats only after 256 bytes and a small shift in
    // position is noticed.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7);
    Bytes stored = plain;
    DesCipher(kKeyLow, kKeyHigh).EncipherBuffer(stored.data(), uint32_t(stored.size()));
    FailingSource failing(stored);
    DecipherInputStream again(&failing, kKeyLow, kKeyHigh);
    Bytes got(plain.size());
    EXPECT_EQ(again.Read(got.data(), 100), 100);
    EXPECT_THROW(again.Read(got.data(), int(got.size())), kuvo::FileException);
    EXPECT_EQ(again.Tell(), 100);
    EXPECT_EQ(again.Seek(3, Stream::kFromStart), 3);
    // Bytes 3 to 99 lie within the first 100 read. The source now throws on any read, so they must
    // come from blocks kept from before the failure, unspoilt by it.
    EXPECT_EQ(again.Read(got.data(), 97), 97);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 97, plain.begin() + 3));

    // A target that stops taking bytes: Write throws and keeps its pending bytes; Close
    // throws; the destructor only logs.
    kuvo::testing::LimitedStream target(8);
    {
        EncipherOutputStream out(&target, kKeyLow, kKeyHigh);
        EXPECT_EQ(out.Write("abcdefghij", 10), 10);
        EXPECT_EQ(target.taken_, 8);
        // Two bytes are pending and eight arrive, enough for a block the full target refuses. Tell
        // stays at 10, so none of the eight count as accepted.
        EXPECT_THROW(out.Write("klmnopqr", 8), kuvo::FileException);
        EXPECT_EQ(out.Tell(), 10);
        EXPECT_THROW(out.Close(), kuvo::FileException);
    }
    {
        kuvo::testing::LimitedStream none(0);
        EncipherOutputStream out(&none, kKeyLow, kKeyHigh);
        // Three bytes fill no block, so the write succeeds even though the target takes nothing.
        // The refusal comes only when the destructor writes the padded block, and an exception
        // leaving a destructor would end the program.
        EXPECT_EQ(out.Write("abc", 3), 3);
    }  // must not throw
}

}  // namespace
