#pragma once
// The components of a kit folder as the tools' --list prints them: each library's classes with
// their identifiers and versions, read through its object factory.
#include <windows.h>

#include <cstdio>
#include <string>

#include "object/Guid.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

inline void ListKit(const std::string& folder) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*.dll").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::printf("== %s\n", folder.c_str());
    do {
        HMODULE module = LoadLibraryA((folder + "\\" + data.cFileName).c_str());
        if (!module) continue;
        using GetFactory = kvResult (*)(kvIObjectFactory**);
        auto get = reinterpret_cast<GetFactory>(GetProcAddress(module, "kvoGetObjectFactory"));
        kvIObjectFactory* factory = nullptr;
        if (get && get(&factory) != 0 && factory) {
            ComPtr<kvIObjectFactory> hold(factory);
            const ClassDescriptor* table = nullptr;
            uint32_t count = 0;
            factory->GetClassTable(&table, &count);
            for (uint32_t i = 0; i < count; ++i) {
                char id[39];
                FormatGuid(table[i].classId, id);
                std::printf("  %-32s %s %.3f\n", data.cFileName, id, double(table[i].version));
            }
        }
        FreeLibrary(module);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

}  // namespace kuvo
