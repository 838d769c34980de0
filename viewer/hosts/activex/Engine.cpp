/*
 * Locates the engine library in the folder of the module that holds this code, binds its functions
 * by ordinal and hands out the filled table through one accessor. Callers check ok before calling
 * through a slot, because a failed load or a missing ordinal leaves null pointers.
 */
#include "Engine.h"

#include <string>

namespace kuvo::activex {

namespace {

std::string ThisFolder() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisFolder), &self);
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    std::string folder(path, n < MAX_PATH ? n : 0);
    const size_t p = folder.find_last_of("\\/");
    return p == std::string::npos ? std::string() : folder.substr(0, p + 1);
}

Engine Load() {
    Engine e;
    e.library = LoadLibraryA((ThisFolder() + "kvoview32d.dll").c_str());
    if (!e.library) return e;
    bool all = true;
#define KUVOX_ENGINE_BIND(name, ordinal)                                                     \
    e.name = reinterpret_cast<decltype(e.name)>(                                             \
        reinterpret_cast<void (*)()>(GetProcAddress(e.library, MAKEINTRESOURCEA(ordinal)))); \
    all = all && e.name != nullptr;
    // A miss does not stop the binding; the handle is kept and ok stays false.
    KUVOX_ENGINE_FUNCTIONS(KUVOX_ENGINE_BIND)
#undef KUVOX_ENGINE_BIND
    e.ok = all;
    return e;
}

}  // namespace

const Engine& TheEngine() {
    // Initialised once, so a failed load is not tried again.
    static const Engine engine = Load();
    return engine;
}

}  // namespace kuvo::activex
