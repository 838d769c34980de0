// The library entry and its only export.
#include <new>

#include "FileManager.h"

// Passes the module handle on at process attach only; the other reasons need no work.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) kuvo::SetLibraryModule(instance);
    return TRUE;
}

// Returns 1 with a manager in out, otherwise 0; exceptions from the constructor stop here.
extern "C" __declspec(dllexport) kvResult kvoGetFileManager(kvIFileManager** out) {
    if (!out) return 0;
    *out = nullptr;
    try {
        auto* manager = new (std::nothrow) kuvo::FileManager();
        if (!manager) return 0;
        *out = manager;
        return 1;
    } catch (...) {
        return 0;
    }
}
