#pragma once
// Helpers of the data file tests: whole files as bytes, and TagData documents written the way
// the program's readers expect them.
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basic/simple/TagData.h"
#include "basic/stream/output/EncipherOutputStream.h"
#include "basic/stream/output/FileOutputStream.h"

namespace kuvo::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Writes the document to the file, enciphered with the key when one is given.
inline void WriteDocument(const std::string& path, const TagDocument& document, uint32_t keyLow = 0,
                          uint32_t keyHigh = 0) {
    FileOutputStream file{URL(path.c_str())};
    EncipherOutputStream cipher(&file, keyLow, keyHigh);
    document.Write(&cipher);
    cipher.Close();
}

}  // namespace kuvo::testing
