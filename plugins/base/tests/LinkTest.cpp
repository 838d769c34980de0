// The links to the outside libraries: the bounded search from the plug-in's folder, one load for
// many objects, unloading with the last object, and a library without the export.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "base/LibrarySearch.h"
#include "base/ManagerLinks.h"

namespace {

using kuvo::LibraryLink;
using kuvo::SearchRoot;
using kuvo::String;
using kuvo::testing::ScratchDir;

std::string Fixture(const std::string& name) { return kuvo::testing::ExeDir() + "fixtures\\" + name; }

// Copies a fixture to a path below the scratch folder, making the folders on the way.
void Place(const ScratchDir& scratch, const std::string& fixture, const std::string& below) {
    std::string path = scratch.Path() + "\\" + below;
    for (size_t i = scratch.Path().size() + 1; i < path.size(); ++i)
        if (path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(Fixture(fixture).c_str(), path.c_str(), FALSE)) << path;
}

bool IsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

TEST(LibrarySearch, FindsTheFirstFileDepthFirstWithinTheDepth) {
    ScratchDir scratch("search");
    Place(scratch, "outside_library.dll", "a\\b\\kvo_build_manager.dll");
    Place(scratch, "outside_library.dll", "c\\d\\e\\f\\g\\kvoKernel.dll");  // five levels down
    EXPECT_EQ(kuvo::FindLibraryBelow(scratch.Path(), "kvo_build_manager.dll"),
              scratch.Path() + "\\a\\b\\kvo_build_manager.dll");
    EXPECT_EQ(kuvo::FindLibraryBelow(scratch.Path() + "\\", "kvo_build_manager.dll", 1), "");
    EXPECT_EQ(kuvo::FindLibraryBelow(scratch.Path(), "kvoKernel.dll"), "");
    EXPECT_EQ(kuvo::FindLibraryBelow(scratch.Path(), "kvoKernel.dll", 5),
              scratch.Path() + "\\c\\d\\e\\f\\g\\kvoKernel.dll");
    // A file beside the start folder's sub-folders comes first.
    Place(scratch, "outside_library.dll", "kvo_build_manager.dll");
    EXPECT_EQ(kuvo::FindLibraryBelow(scratch.Path(), "kvo_build_manager.dll"),
              scratch.Path() + "\\kvo_build_manager.dll");
    // Names are file names, never paths or patterns.
    EXPECT_EQ(kuvo::FindLibraryBelow(scratch.Path(), "a\\b\\kvo_build_manager.dll"), "");
    EXPECT_EQ(kuvo::FindLibraryBelow(scratch.Path(), "*.dll"), "");
}

TEST(ManagerLinks, OneLoadForManyObjectsFreedWithTheLast) {
    ScratchDir scratch("links");
    Place(scratch, "outside_library.dll", "one\\two\\kvo_build_manager.dll");
    std::string path = scratch.Path() + "\\one\\two\\kvo_build_manager.dll";
    LibraryLink& link = kuvo::BuildManagerLink::Link();
    link.SetSearchRoots({SearchRoot{scratch.Path(), 4}});

    EXPECT_EQ(kuvo::BuildManagerLink::Acquire(nullptr), 0);
    kvIBuildManager* first = nullptr;
    kvIBuildManager* second = nullptr;
    ASSERT_EQ(kuvo::BuildManagerLink::Acquire(&first), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsLoaded(path));
    EXPECT_EQ(link.LoadedPath(), path);
    ASSERT_EQ(kuvo::BuildManagerLink::Acquire(&second), 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    uint32_t count = 0;
    EXPECT_EQ(second->GetTransformCount(&count), 0);
    EXPECT_EQ(count, 7u);

    kuvo::BuildManagerLink::Release(first);
    EXPECT_TRUE(IsLoaded(path));
    kuvo::BuildManagerLink::Release(first);  // given back twice: nothing happens
    EXPECT_TRUE(IsLoaded(path));
    EXPECT_EQ(link.ObjectCount(), 1u);
    kuvo::BuildManagerLink::Release(second);
    EXPECT_FALSE(IsLoaded(path));
    EXPECT_FALSE(link.IsLoaded());
    // The file can be replaced again once the library is gone.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST(ManagerLinks, LibraryWithoutTheExportIsFreedAndSearchedAgain) {
    ScratchDir scratch("bare");
    Place(scratch, "outside_bare.dll", "x\\kvo_file_manager.dll");
    std::string path = scratch.Path() + "\\x\\kvo_file_manager.dll";
    kuvo::FileManagerLink::Link().SetSearchRoots({SearchRoot{scratch.Path(), 4}});
    kvIFileManager* manager = reinterpret_cast<kvIFileManager*>(1);
    EXPECT_EQ(kuvo::FileManagerLink::Acquire(&manager), 0);
    EXPECT_EQ(manager, nullptr);
    EXPECT_FALSE(IsLoaded(path));

    // A later Acquire searches again and finds what is there now.
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    Place(scratch, "outside_library.dll", "y\\z\\kvo_file_manager.dll");
    ASSERT_EQ(kuvo::FileManagerLink::Acquire(&manager), 1);
    ASSERT_NE(manager, nullptr);
    kuvo::FileManagerLink::Release(manager);
    EXPECT_FALSE(kuvo::FileManagerLink::Link().IsLoaded());

    // The hold takes a manager the same way and gives it back, freeing the library, as it goes.
    {
        kuvo::FileManagerHold hold;
        ASSERT_TRUE(hold);
        EXPECT_EQ(kuvo::FileManagerLink::Link().ObjectCount(), 1u);
    }
    EXPECT_FALSE(kuvo::FileManagerLink::Link().IsLoaded());

    // No library at all: no object.
    kuvo::HostLink::Link().SetSearchRoots({SearchRoot{scratch.Path(), 4}});
    kvIKernelHost* host = nullptr;
    EXPECT_EQ(kuvo::HostLink::Acquire(&host), 0);
    EXPECT_EQ(host, nullptr);
}

// A library that is not there, or lacks its export, is named in the log in words: an
// installation without the managers otherwise fails with a bare code.
TEST(ManagerLinks, MissingLibraryIsNamedInTheLog) {
    ScratchDir scratch("missing");
    Place(scratch, "outside_bare.dll", "kvo_file_manager.dll");
    const std::string log = kuvo::testing::ExeDir() + "kuvo.log";
    { std::ofstream(log, std::ios::binary).flush(); }
    kuvo::BuildManagerLink::Link().SetSearchRoots({SearchRoot{scratch.Path(), 4}});
    kvIBuildManager* manager = nullptr;
    EXPECT_EQ(kuvo::BuildManagerLink::Acquire(&manager), 0);
    EXPECT_EQ(manager, nullptr);
    kuvo::FileManagerLink::Link().SetSearchRoots({SearchRoot{scratch.Path(), 4}});
    kvIFileManager* files = nullptr;
    EXPECT_EQ(kuvo::FileManagerLink::Acquire(&files), 0);
    EXPECT_EQ(files, nullptr);
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileA(log.c_str());
    EXPECT_EQ(
        text.rfind("The build manager kvo_build_manager.dll is not installed (not below the plug-in's or "
                   "the program's folder, nor in the common Kuvo folder) in base\\ManagerLinks (",
                   0),
        0u)
        << text;
    EXPECT_NE(text.find("\nThe file manager " + scratch.Path() +
                        "\\kvo_file_manager.dll has no kvoGetFileManager in "),
              std::string::npos)
        << text;
}

TEST(ManagerLinks, DefaultRootsStartAtTheModuleFolder) {
    std::vector<SearchRoot> roots = kuvo::LibrarySearchRoots(nullptr);
    ASSERT_GE(roots.size(), 2u);
    EXPECT_EQ(roots[0].folder, kuvo::testing::ExeDir());
    EXPECT_EQ(roots[0].depth, kuvo::kLibrarySearchDepth);
    // The shared Kuvo folder, where the suite installs the managers, is looked at, not below.
    EXPECT_EQ(roots.back().depth, 0);
    EXPECT_EQ(roots.back().folder.substr(roots.back().folder.size() - 6), "\\Kuvo\\");
}

}  // namespace

namespace {

// "reparse\through" is a symbolic link (made by the build) to a folder holding a manager library:
// the search does not follow it.
TEST(LibrarySearch, DoesNotFollowLinkedFolders) {
    const std::string folder = kuvo::testing::ExeDir() + "reparse";
    DWORD attributes = GetFileAttributesA((folder + "\\through").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(kuvo::FindLibraryBelow(folder, "kvo_build_manager.dll"), "");
}

}  // namespace

namespace {

// The program's scratch and download folders are never searched for a library.
TEST(LibrarySearch, LeavesOutTheProgramsScratchAndDownloadFolders) {
    const std::string here = kuvo::testing::ExeDir();
    const std::string planted[] = {here + "temp\\x\\kvo_file_manager.dll",
                                   here + "Kuvo Downloads\\kvo_file_manager.dll"};
    for (const std::string& path : planted) {
        for (size_t i = here.size(); i < path.size(); ++i)
            if (path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(Fixture("outside_library.dll").c_str(), path.c_str(), FALSE)) << path;
    }
    std::string found = kuvo::FindLibrary(kuvo::LibrarySearchRoots(nullptr), "kvo_file_manager.dll");
    EXPECT_EQ(found.find(here), std::string::npos) << found;  // at most the shared folder's own
    EXPECT_EQ(kuvo::FindLibraryBelow(here, "kvo_file_manager.dll", 4, kuvo::ProgramScratchFolders()), "");
    EXPECT_NE(kuvo::FindLibraryBelow(here, "kvo_file_manager.dll", 4), "");  // they are there
    kuvo::testing::RemoveTree(here + "temp");
    kuvo::testing::RemoveTree(here + "Kuvo Downloads");
}

}  // namespace
