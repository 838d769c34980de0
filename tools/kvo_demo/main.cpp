// Lists the component libraries of the installed suite: each library in the kit folders is
// loaded as a client loads it, its factory asked for its class table.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/ObjectFactory.h"

namespace {

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

int ListFolder(const std::string& folder) {
    int found = 0;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*.dll").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        std::string path = folder + "\\" + data.cFileName;
        HMODULE module = LoadLibraryA(path.c_str());
        if (!module) continue;
        using GetFactory = kvResult (*)(kvIObjectFactory**);
        auto get = reinterpret_cast<GetFactory>(GetProcAddress(module, "kvoGetObjectFactory"));
        kvIObjectFactory* factory = nullptr;
        if (get && get(&factory) != 0 && factory) {
            const kuvo::ClassDescriptor* table = nullptr;
            uint32_t count = 0;
            factory->GetClassTable(&table, &count);
            std::printf("%s\n", data.cFileName);
            for (uint32_t i = 0; i < count; ++i) {
                char id[39];
                kuvo::FormatGuid(table[i].classId, id);
                std::printf("    class %s version %.3f\n", id, double(table[i].version));
            }
            factory->Release();
            ++found;
        }
        FreeLibrary(module);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) folders.push_back(argv[i]);
    if (folders.empty()) {
        // The stage layout: <stage>\Scenewright\ and <stage>\CommonFiles\Kuvo\<kit>.
        std::string program = ProgramFolder();
        std::string stage = program.substr(0, program.find_last_of('\\', program.size() - 2));
        for (const char* kit : {"XformKit", "FileKit"}) folders.push_back(stage + "\\CommonFiles\\Kuvo\\" + kit);
    }
    int total = 0;
    for (const auto& folder : folders) {
        std::printf("== %s\n", folder.c_str());
        total += ListFolder(folder);
    }
    std::printf("%d component librar%s found\n", total, total == 1 ? "y" : "ies");
    return 0;
}
