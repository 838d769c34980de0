#pragma once
// Damaged copies of a good file for the fuzz runs: bytes flipped, fields set to extreme values,
// the file cut short, pieces dropped or repeated. The same seed gives the same copies.
#include <cstdint>
#include <random>
#include <vector>

namespace kuvo::fuzz {

inline std::vector<uint8_t> Mutate(const std::vector<uint8_t>& good, std::mt19937& random) {
    std::vector<uint8_t> data = good;
    if (data.empty()) return data;
    auto pick = [&](size_t n) { return size_t(random() % (n ? n : 1)); };
    const int steps = 1 + int(random() % 4);
    for (int s = 0; s < steps && !data.empty(); ++s) {
        // Headers hold most of what a reader trusts: half of the changes go to the first bytes.
        const size_t span = (random() & 1) ? std::min<size_t>(data.size(), 64) : data.size();
        switch (random() % 6) {
            case 0:  // flip bits
                for (int i = 0, n = 1 + int(random() % 8); i < n; ++i)
                    data[pick(span)] ^= uint8_t(1u << (random() % 8));
                break;
            case 1: {  // a 16- or 32-bit field set to an extreme value
                static const uint32_t values[] = {0,      1,          0x7F,        0x80,       0xFF,
                                                  0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
                const uint32_t v = values[random() % (sizeof(values) / sizeof(values[0]))];
                const size_t at = pick(span);
                const int width = (random() & 1) ? 2 : 4;
                for (int i = 0; i < width && at + i < data.size(); ++i) data[at + i] = uint8_t(v >> (8 * i));
                break;
            }
            case 2:  // cut short
                data.resize(pick(data.size()));
                break;
            case 3: {  // a piece dropped
                const size_t at = pick(data.size()), n = 1 + pick(std::min<size_t>(256, data.size() - at));
                data.erase(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + n)));
                break;
            }
            case 4: {  // a piece repeated
                const size_t at = pick(data.size()), n = 1 + pick(std::min<size_t>(256, data.size() - at));
                std::vector<uint8_t> piece(data.begin() + long(at),
                                           data.begin() + long(std::min(data.size(), at + n)));
                data.insert(data.begin() + long(at), piece.begin(), piece.end());
                break;
            }
            default:  // random bytes
                for (int i = 0, n = 1 + int(random() % 32); i < n; ++i)
                    data[pick(data.size())] = uint8_t(random());
                break;
        }
    }
    return data;
}

}  // namespace kuvo::fuzz
