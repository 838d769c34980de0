// Files written through a temporary file: the target changes only on Commit.
#include <gtest/gtest.h>
#include <windows.h>

#include "DataTestSupport.h"
#include "TestSupport.h"
#include "basic/simple/Exception.h"
#include "data/ReplacingFile.h"

namespace {

using kuvo::ReplacingFileOutput;
using kuvo::URL;
using kuvo::testing::Bytes;
using kuvo::testing::ScratchDir;

// Files (not folders) matching the pattern.
int CountFiles(const std::string& pattern) {
    int n = 0;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    // A pattern without a match also ends here, as zero files; there is no search handle to close
    // then.
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return n;
}

TEST(ReplacingFileTest, TheTargetChangesOnlyOnCommit) {
    ScratchDir dir("replacing");
    const std::string target = dir.File("data.bin");
    kuvo::testing::WriteBytes(target, {1, 2, 3});
    {
        // Written but abandoned, as when writing fails half-way: the old file stays.
        ReplacingFileOutput out{URL(target.c_str())};
        const uint8_t bytes[] = {9, 9};
        ASSERT_TRUE(kuvo::WriteFully(out.GetStream(), bytes, sizeof bytes));
        // The two files are the target and the temporary one, which is thus created in the
        // target's own folder before any commit.
        EXPECT_EQ(CountFiles(dir.File("*")), 2);
    }
    // Leaving the block destroyed the writer without a commit, which must delete the temporary
    // file and leave the three old bytes.
    EXPECT_EQ(kuvo::testing::ReadBytes(target), (Bytes{1, 2, 3}));
    EXPECT_EQ(CountFiles(dir.File("*")), 1);
    {
        ReplacingFileOutput out{URL(target.c_str())};
        const uint8_t bytes[] = {7};
        ASSERT_TRUE(kuvo::WriteFully(out.GetStream(), bytes, sizeof bytes));
        out.Commit();
        // Commit gives up the stream, so nothing more can be written through this object
        // afterwards.
        EXPECT_EQ(out.GetStream(), nullptr);
    }
    EXPECT_EQ(kuvo::testing::ReadBytes(target), (Bytes{7}));
    EXPECT_EQ(CountFiles(dir.File("*")), 1);
    // A folder that does not exist is reported by the constructor already, before a caller has
    // written anything.
    EXPECT_THROW(ReplacingFileOutput{URL(dir.File("missing\\x.bin").c_str())}, kuvo::IOException);
}

}  // namespace
