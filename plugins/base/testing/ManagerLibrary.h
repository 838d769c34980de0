#pragma once
// The manager libraries of the common folder loaded as a client loads them, and the small
// conversions the plug-in tests share. Header only, for test programs (they link kvo_testing).
#include <windows.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"
#include "runtime/Managers.h"

namespace kuvo::testing {

// A four-character code from a text of four characters known only when the test runs.
inline uint32_t Tag(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// The bytes of a value, as a parameter or setting holds them.
template <class T>
std::string Bytes(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A manager library of the common folder and the manager its entry point hands out (null, with
// a test failure from the load, when the library is missing).
template <class Manager>
class ManagerLibrary {
public:
    ManagerLibrary(const char* file, const char* entryName) {
        module_ = LoadOrFail(CommonKuvoDir() + "\\" + file);
        if (!module_) return;
        using Entry = kvResult (*)(Manager**);
        auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module_, entryName)));
        if (entry) entry(manager_.Put());
    }
    ~ManagerLibrary() {
        manager_.Reset();  // before its library goes
        if (module_) FreeLibrary(module_);
    }
    ManagerLibrary(const ManagerLibrary&) = delete;
    ManagerLibrary& operator=(const ManagerLibrary&) = delete;
    Manager* Get() const { return manager_.Get(); }

private:
    HMODULE module_ = nullptr;
    ComPtr<Manager> manager_;
};

}  // namespace kuvo::testing
