/*
 * Sets up the private folder in which a manager test runs. The constructor copies the manager from
 * the kit's common folder, then the listed component libraries from the fixtures folder, and loads
 * the manager last. NewBuildManager and NewFileManager call the factory functions exported by that
 * loaded copy. Objects obtained from them must be released before the ManagerFolder goes, because
 * its destructor unloads their code.
 */
#pragma once
// A manager library copied into a scratch folder with component libraries beside it and in
// subfolders, loaded as a plug-in would load it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "runtime/Managers.h"

namespace kuvo::testing {

inline std::string FixtureDir() { return ExeDir() + "fixtures\\"; }

class ManagerFolder {
public:
    // libraries: pairs of (fixture file, path below the folder).
    ManagerFolder(const std::string& name, const std::string& manager,
                  const std::vector<std::pair<std::string, std::string>>& libraries)
        : scratch_(name) {
        std::string target = scratch_.File(manager);
        EXPECT_TRUE(CopyFileA((CommonKuvoDir() + "\\" + manager).c_str(), target.c_str(), FALSE)) << manager;
        for (const auto& library : libraries) Add(library.first, library.second);
        module_ = LoadOrFail(target);
    }
    ~ManagerFolder() {
        if (module_) FreeLibrary(module_);
    }
    void Add(const std::string& fixture, const std::string& below) {
        std::string path = scratch_.Path() + "\\" + below;
        // Creates each parent folder in turn, "io" for "io\test_io.dll". The result is ignored, so
        // a folder that already exists does no harm.
        for (size_t i = scratch_.Path().size() + 1; i < path.size(); ++i)
            if (path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
        EXPECT_TRUE(CopyFileA((FixtureDir() + fixture).c_str(), path.c_str(), FALSE)) << fixture;
    }
    kvIBuildManager* NewBuildManager() {
        auto get = reinterpret_cast<kvoGetBuildManagerFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "kvoGetBuildManager")));
        kvIBuildManager* manager = nullptr;
        EXPECT_NE(get, nullptr);
        // EXPECT_NE does not stop the function, so this guards the call; without the export the
        // caller gets null.
        if (get) {
            EXPECT_EQ(get(&manager), 1);
        }
        return manager;
    }
    kvIFileManager* NewFileManager() {
        auto get = reinterpret_cast<kvoGetFileManagerFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "kvoGetFileManager")));
        kvIFileManager* manager = nullptr;
        EXPECT_NE(get, nullptr);
        if (get) {
            EXPECT_EQ(get(&manager), 1);
        }
        return manager;
    }
    HMODULE Module() const { return module_; }
    std::string Path() const { return scratch_.Path(); }
    std::string File(const std::string& name) const { return scratch_.File(name); }

private:
    // Comes before module_ and outlives the destructor's body, so the library is unloaded before
    // the scratch folder object is destroyed.
    ScratchDir scratch_;
    HMODULE module_ = nullptr;
};

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace kuvo::testing
