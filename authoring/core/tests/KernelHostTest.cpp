// Loading the kernel library: found two folders below the program, loaded once for several
// hosts, freed with the last one.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/KernelHost.h"

namespace {

TEST(KernelHost, FoundBelowTheProgramAndFreedWithTheLastHost) {
    const std::string path = kuvo::testing::ExeDir() + "kernel\\sub\\kvoKernel.dll";
    EXPECT_EQ(kuvo::FindKernelLibrary(kuvo::testing::ExeDir()), path);
    EXPECT_EQ(kuvo::FindKernelLibrary(kuvo::testing::ExeDir() + "plugins"), "");

    EXPECT_EQ(kuvo::AcquireKernelHost(nullptr), 0);
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
    kvIKernelHost* first = nullptr;
    kvIKernelHost* second = nullptr;
    ASSERT_EQ(kuvo::AcquireKernelHost(&first), 1);
    ASSERT_EQ(kuvo::AcquireKernelHost(&second), 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Redraw(), 42);
    EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);
    kuvo::ReleaseKernelHost(first);
    EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);
    kuvo::ReleaseKernelHost(first);  // not listed any more: nothing happens
    kuvo::ReleaseKernelHost(second);
    EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
}

}  // namespace
