#pragma once
// What the filter tests share: the transforms run directly, through a build manager of the test's
// own, to compare the filters' results with.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "XformTesting.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace kuvo::testing {

// A four-character code from a text of four characters.
inline uint32_t Tag(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
// The transforms run directly on a copy of the pixels, through a build manager of the test's own.
class Direct {
public:
    Direct() {
        module_ = LoadOrFail(CommonKuvoDir() + "\\kvo_build_manager.dll");
        if (!module_) return;
        auto entry = reinterpret_cast<kvoGetBuildManagerFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "kvoGetBuildManager")));
        if (entry) entry(&manager_);
    }
    ~Direct() {
        if (manager_) manager_->Release();
        if (module_) FreeLibrary(module_);
    }
    // Runs the transform in place on image; the transform's own progress reports go to recorder.
    void Run(kvIImage* image, const char* type,
             const std::vector<std::pair<const char*, std::string>>& values,
             ProgressRecorder* recorder = nullptr) {
        ComPtr<kvITransform> t;
        ASSERT_TRUE(manager_);
        ASSERT_EQ(kOk, manager_->CreateTransform(Tag(type), t.Put())) << type;
        for (const auto& v : values)
            ASSERT_EQ(kOk, t->SetParameter(Tag(v.first), v.second.data(), int32_t(v.second.size())));
        const ImageSlot in{FourCC("flat"), image};
        ASSERT_EQ(kOk, t->Execute(&in, 1, nullptr, 0, recorder, 0));
    }

private:
    HMODULE module_ = nullptr;
    kvIBuildManager* manager_ = nullptr;
};

template <class T>
std::string Bytes(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace kuvo::testing
