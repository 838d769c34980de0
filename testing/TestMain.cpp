#include <gtest/gtest.h>
#include <windows.h>

int main(int argc, char** argv) {
    // No error dialogs under the test runner: a failure must show as a failed test.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
