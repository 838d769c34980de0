#include "basic/simple/DesCipher.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "basic/simple/DesTables.h"

namespace kuvo {

namespace {

// Bit i of the result is bit (table[i] - 1) of the value, both counted from the least
// significant end.
template <size_t N>
uint64_t Permute(uint64_t value, const uint8_t (&table)[N]) {
    uint64_t out = 0;
    for (size_t i = 0; i < N; ++i) out |= ((value >> (table[i] - 1)) & 1) << i;
    return out;
}

// Lookup tables built once from the FIPS tables: each permutation and the expansion as one
// table per input byte (the permuted contribution of that byte value at that place), and each
// substitution box together with P as one table of 64 entries.
struct Tables {
    uint64_t initial[8][256];
    uint64_t final[8][256];
    uint64_t expansion[4][256];  // 48-bit values
    uint32_t substitution[8][64];
};

Tables g_tables;
std::once_flag g_tablesBuilt;
bool g_wideSlices = false;  // the processor runs AVX2

void BuildTables() {
    __builtin_cpu_init();
    g_wideSlices = __builtin_cpu_supports("avx2");
    for (int place = 0; place < 8; ++place) {
        for (int v = 0; v < 256; ++v) {
            uint64_t in = uint64_t(v) << (8 * place);
            g_tables.initial[place][v] = Permute(in, des::kInitialPermutation);
            g_tables.final[place][v] = Permute(in, des::kFinalPermutation);
            if (place < 4) g_tables.expansion[place][v] = Permute(in, des::kExpansion);
        }
    }
    for (int box = 0; box < 8; ++box) {
        for (int j = 0; j < 64; ++j) {
            int row = ((j >> 5) & 1) * 2 + (j & 1);
            int column = (j >> 1) & 15;
            uint64_t nibble = uint64_t(des::kSBoxes[box][row][column]) << (4 * box);
            g_tables.substitution[box][j] = uint32_t(Permute(nibble, des::kPermutation));
        }
    }
}

uint64_t Lookup64(const uint64_t (&table)[8][256], uint64_t value) {
    uint64_t out = 0;
    for (int place = 0; place < 8; ++place) out |= table[place][(value >> (8 * place)) & 0xFF];
    return out;
}

uint32_t Feistel(uint32_t r, uint64_t subkey) {
    const Tables& t = g_tables;
    uint64_t x = (t.expansion[0][r & 0xFF] | t.expansion[1][(r >> 8) & 0xFF] |
                  t.expansion[2][(r >> 16) & 0xFF] | t.expansion[3][r >> 24]) ^
                 subkey;
    uint32_t f = 0;
    for (int box = 0; box < 8; ++box) f |= t.substitution[box][(x >> (6 * box)) & 63];
    return f;
}

uint32_t Rotate28(uint32_t half, int steps) {
    for (int i = 0; i < steps; ++i) half = ((half << 1) | (half >> 27)) & 0x0FFFFFFF;
    return half;
}

uint64_t Load(const uint8_t* b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

void Store(uint64_t v, uint8_t* b) {
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
}

// ---- Many blocks at once, as bit slices ----
//
// Slice i holds bit i of every block of a batch, one block a bit position, so each step of the
// cipher works on all the blocks with one logic operation: the permutations are only a choice
// of slices, and the substitution boxes are logic (DesSlices.inc). A batch is 64 blocks a
// 64-bit lane: a 128-bit word holds 128 blocks, a 256-bit word (on processors with AVX2,
// checked when the tables are built) 256. Everything below is inlined into the batch function
// of each word size, so each is compiled for its own instruction set.

typedef uint64_t Word128 __attribute__((vector_size(16)));
typedef uint64_t Word256 __attribute__((vector_size(32)));
#define KUVO_SLICED inline __attribute__((always_inline))

#include "basic/simple/DesSlices.inc"

struct InversePermutation {
    uint8_t of[32];
    constexpr InversePermutation() : of() {
        for (int i = 0; i < 32; ++i) of[des::kPermutation[i] - 1] = uint8_t(i);
    }
};
constexpr InversePermutation kToFeistelBit;

// Row k's bit c moves to row c's bit k, in every lane. The same call turns it back.
template <class W>
KUVO_SLICED void Transpose64(W* a) {
    const uint64_t masks[6] = {0x00000000FFFFFFFFull, 0x0000FFFF0000FFFFull, 0x00FF00FF00FF00FFull,
                               0x0F0F0F0F0F0F0F0Full, 0x3333333333333333ull, 0x5555555555555555ull};
    int step = 0;
    for (int j = 32; j > 0; j >>= 1, ++step) {
        const uint64_t mask = masks[step];
        for (int k = 0; k < 64; ++k) {
            if (k & j) continue;
            const W t = ((a[k] >> j) ^ a[k + j]) & mask;
            a[k + j] ^= t;
            a[k] ^= t << j;
        }
    }
}

// One box of a round: its six inputs from the expansion of in, the subkey's bits (as all-ones
// or all-zero words) mixed in, its four outputs placed by P into out.
template <int B, class W>
KUVO_SLICED void SlicedBox(const W* in, const W* key, W* out) {
    constexpr const uint8_t* e = des::kExpansion + 6 * B;
    W o0, o1, o2, o3;
    SlicedSBox<B>::Apply(in[e[0] - 1] ^ key[6 * B], in[e[1] - 1] ^ key[6 * B + 1],
                         in[e[2] - 1] ^ key[6 * B + 2], in[e[3] - 1] ^ key[6 * B + 3],
                         in[e[4] - 1] ^ key[6 * B + 4], in[e[5] - 1] ^ key[6 * B + 5], o0, o1, o2, o3);
    out[kToFeistelBit.of[4 * B]] ^= o0;
    out[kToFeistelBit.of[4 * B + 1]] ^= o1;
    out[kToFeistelBit.of[4 * B + 2]] ^= o2;
    out[kToFeistelBit.of[4 * B + 3]] ^= o3;
}

template <class W>
KUVO_SLICED void SlicedRound(const W* in, const W* key, W* out) {
    SlicedBox<0>(in, key, out);
    SlicedBox<1>(in, key, out);
    SlicedBox<2>(in, key, out);
    SlicedBox<3>(in, key, out);
    SlicedBox<4>(in, key, out);
    SlicedBox<5>(in, key, out);
    SlicedBox<6>(in, key, out);
    SlicedBox<7>(in, key, out);
}

// The round keys as words, in the order the rounds use them.
template <class W>
struct SlicedKeys {
    W bits[DesCipher::kIterations][48];
    KUVO_SLICED SlicedKeys(const uint64_t* subkeys, bool decipher) {
        for (int r = 0; r < DesCipher::kIterations; ++r) {
            const uint64_t k = subkeys[decipher ? DesCipher::kIterations - 1 - r : r];
            for (int i = 0; i < 48; ++i) bits[r][i] = W{} - ((k >> i) & 1);
        }
    }
};

// 64 * lanes blocks in place, block b in lane b / 64.
template <class W>
KUVO_SLICED void CryptBatch(const SlicedKeys<W>& keys, uint8_t* bytes) {
    constexpr int kLanes = int(sizeof(W) / 8);
    W s[64];
    for (int k = 0; k < 64; ++k)
        for (int lane = 0; lane < kLanes; ++lane) {
            uint64_t v;
            std::memcpy(&v, bytes + 8 * (64 * lane + k), 8);
            s[k][lane] = v;
        }
    Transpose64(s);
    W l[32], r[32];
    for (int i = 0; i < 32; ++i) {
        l[i] = s[des::kInitialPermutation[i] - 1];
        r[i] = s[des::kInitialPermutation[32 + i] - 1];
    }
    // The halves stay where they are: each round changes the half that the swap after it would
    // have moved, so no words are copied between rounds.
    for (int round = 0; round < DesCipher::kIterations; round += 2) {
        SlicedRound(r, keys.bits[round], l);
        SlicedRound(l, keys.bits[round + 1], r);
    }
    for (int i = 0; i < 64; ++i) {
        const int from = des::kFinalPermutation[i] - 1;
        s[i] = from < 32 ? r[from] : l[from - 32];
    }
    Transpose64(s);
    for (int k = 0; k < 64; ++k)
        for (int lane = 0; lane < kLanes; ++lane) {
            const uint64_t v = s[k][lane];
            std::memcpy(bytes + 8 * (64 * lane + k), &v, 8);
        }
}

constexpr uint32_t kBatch128 = 128, kBatch256 = 256;  // blocks

__attribute__((noinline)) void CryptBatches128(const uint64_t* subkeys, bool decipher, uint8_t* bytes,
                                               uint32_t batches) {
    const SlicedKeys<Word128> keys(subkeys, decipher);
    for (uint32_t i = 0; i < batches; ++i) CryptBatch(keys, bytes + 8 * kBatch128 * i);
}

__attribute__((noinline, target("avx2"))) void CryptBatches256(const uint64_t* subkeys, bool decipher,
                                                               uint8_t* bytes, uint32_t batches) {
    const SlicedKeys<Word256> keys(subkeys, decipher);
    for (uint32_t i = 0; i < batches; ++i) CryptBatch(keys, bytes + 8 * kBatch256 * i);
}

}  // namespace

DesCipher::DesCipher(uint32_t keyLow, uint32_t keyHigh) {
    std::call_once(g_tablesBuilt, BuildTables);
    uint64_t key = uint64_t(keyLow) | uint64_t(keyHigh) << 32;
    uint64_t cd = Permute(key, des::kPermutedChoice1);
    uint32_t c = uint32_t(cd & 0x0FFFFFFF);
    uint32_t d = uint32_t(cd >> 28) & 0x0FFFFFFF;
    for (int r = 0; r < kIterations; ++r) {
        c = Rotate28(c, des::kShifts[r]);
        d = Rotate28(d, des::kShifts[r]);
        subkeys_[r] = Permute(uint64_t(c) | uint64_t(d) << 28, des::kPermutedChoice2);
    }
}

uint64_t DesCipher::Crypt(uint64_t block, bool decipher, int iterations) const {
    if (iterations < 0 || iterations > kIterations) iterations = kIterations;
    uint64_t v = Lookup64(g_tables.initial, block);
    uint32_t l = uint32_t(v);
    uint32_t r = uint32_t(v >> 32);
    for (int i = 0; i < iterations; ++i) {
        uint64_t subkey = subkeys_[decipher ? kIterations - 1 - i : i];
        uint32_t next = l ^ Feistel(r, subkey);
        l = r;
        r = next;
    }
    return Lookup64(g_tables.final, uint64_t(r) | uint64_t(l) << 32);
}

void DesCipher::EncipherBlock(uint8_t* block, int iterations) const {
    Store(Crypt(Load(block), false, iterations), block);
}

void DesCipher::DecipherBlock(uint8_t* block, int iterations) const {
    Store(Crypt(Load(block), true, iterations), block);
}

// Every block is enciphered on its own, so a long buffer is shared out among threads in whole
// blocks; the bytes come out exactly as one thread would make them. Starting a thread costs as
// much as enciphering a few hundred kilobytes (under Wine), so each thread gets at least
// kPerThread bytes and short buffers stay on the caller's thread.
void DesCipher::CryptBuffer(uint8_t* bytes, uint32_t length, bool decipher) const {
    constexpr uint32_t kPerThread = 2u << 20;
    const uint32_t blocks = length / 8;
    auto run = [this, bytes, decipher](uint32_t first, uint32_t last) {
        uint32_t b = first;
        if (g_wideSlices && last - b >= kBatch256) {
            const uint32_t batches = (last - b) / kBatch256;
            CryptBatches256(subkeys_, decipher, bytes + 8 * b, batches);
            b += batches * kBatch256;
        }
        if (last - b >= kBatch128) {
            const uint32_t batches = (last - b) / kBatch128;
            CryptBatches128(subkeys_, decipher, bytes + 8 * b, batches);
            b += batches * kBatch128;
        }
        for (; b < last; ++b) Store(Crypt(Load(bytes + 8 * b), decipher, kIterations), bytes + 8 * b);
    };
    const unsigned threads =
        std::min({8u, std::max(1u, std::thread::hardware_concurrency()), std::max(1u, length / kPerThread)});
    if (threads < 2) {
        run(0, blocks);
        return;
    }
    std::vector<std::thread> helpers;
    // Whole batches to each thread, so only the last share has single blocks.
    const uint32_t share = ((blocks + threads - 1) / threads + kBatch256 - 1) / kBatch256 * kBatch256;
    try {
        for (unsigned t = 1; t < threads; ++t) {
            const uint32_t first = std::min(blocks, share * t), last = std::min(blocks, share * (t + 1));
            helpers.emplace_back(run, first, last);
        }
    } catch (...) {
        // No thread to be had: the caller's thread does what was not handed out.
        const uint32_t from = std::min(blocks, share * uint32_t(helpers.size() + 1));
        run(from, blocks);
    }
    run(0, std::min(blocks, share));
    for (std::thread& helper : helpers) helper.join();
}

void DesCipher::EncipherBuffer(uint8_t* bytes, uint32_t length) const { CryptBuffer(bytes, length, false); }

void DesCipher::DecipherBuffer(uint8_t* bytes, uint32_t length) const { CryptBuffer(bytes, length, true); }

}  // namespace kuvo
