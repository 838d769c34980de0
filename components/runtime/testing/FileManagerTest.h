#pragma once
// A test fixture holding the installed file manager (kvo_file_manager.dll of the shared Kuvo
// folder) for the tests of the file components reached through it. Header only, beside the
// runtime whose interfaces it uses: the shared test support (testing/) stays below the components.
#include <gtest/gtest.h>
#include <windows.h>

#include "TestSupport.h"
#include "runtime/Managers.h"

namespace kuvo::testing {

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadOrFail(CommonKuvoDir() + "\\kvo_file_manager.dll");
        ASSERT_NE(module_, nullptr);
        auto get = reinterpret_cast<kvoGetFileManagerFn>(GetProcAddress(module_, "kvoGetFileManager"));
        ASSERT_NE(get, nullptr);
        ASSERT_EQ(get(&manager_), 1);
    }
    void TearDown() override {
        if (manager_) manager_->Release();
        if (module_) FreeLibrary(module_);
    }

    HMODULE module_ = nullptr;
    kvIFileManager* manager_ = nullptr;
};

}  // namespace kuvo::testing
