#pragma once
// What the plug-in tests compare their plug-ins' results with: the transforms run directly through
// a build manager of the test's own. Header only, for test programs that link
// kvo_plugin_transform_testing.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "XformTesting.h"
#include "base/testing/ManagerLibrary.h"
#include "runtime/Transform.h"
#include "runtime/ViewRecord.h"

namespace kuvo::testing {

// The transforms run directly, through a build manager of the test's own.
class DirectTransforms : public ManagerLibrary<kvIBuildManager> {
public:
    DirectTransforms() : ManagerLibrary("kvo_build_manager.dll", "kvoGetBuildManager") {}

    // A new transform of the type; null, with a test failure, when there is no build manager.
    // A type the manager does not know gives null alone.
    ComPtr<kvITransform> Create(uint32_t type) const {
        ComPtr<kvITransform> t;
        EXPECT_TRUE(Get()) << "no build manager";
        if (Get() && Get()->CreateTransform(type, t.Put()) != kOk) t.Reset();
        return t;
    }

    // Runs the transform of the type in place on image ('flat'), its parameters given as (tag,
    // bytes); the transform's own progress reports go to progress.
    void Run(kvIImage* image, const char* type,
             const std::vector<std::pair<const char*, std::string>>& values,
             kvITransformCallback* progress = nullptr) const {
        ComPtr<kvITransform> t = Create(Tag(type));
        ASSERT_TRUE(t) << type;
        for (const auto& v : values)
            ASSERT_EQ(kOk, t->SetParameter(Tag(v.first), v.second.data(), int32_t(v.second.size())));
        const ImageSlot in{FourCC("flat"), image};
        ASSERT_EQ(kOk, t->Execute(&in, 1, nullptr, 0, progress, 0));
    }

    // The pixels of source (of kind) after the warp transform of the type ('fltw' flat, 'fshw'
    // fisheye) drew target, seen from view, back into a copy of it through mask. The fisheye warp
    // measures its field of view from reference. Empty when there is no such transform.
    std::vector<uint8_t> Warp(uint32_t type, kvIImage* source, uint32_t kind, kvIImage* target,
                              kvIImage* mask, const ViewRecord& view, const ViewRecord& reference) const {
        ComPtr<kvITransform> t = Create(type);
        if (!t) return {};
        int32_t w = 0, h = 0;
        source->GetWidth(&w);
        source->GetHeight(&h);
        ComPtr<kvIImage> copy = NewImage(w, h, PixelsOf(source));
        EXPECT_EQ(kOk, t->SetParameter(FourCC("vwpt"), &view, sizeof view));
        if (type == FourCC("fshw")) {
            const uint8_t one = 1;
            EXPECT_EQ(kOk, t->SetParameter(FourCC("ufov"), &one, 1));
            EXPECT_EQ(kOk, t->SetParameter(FourCC("rfvp"), &reference, sizeof reference));
        }
        EXPECT_EQ(kOk, t->SetParameter(FourCC("trmk"), &mask, sizeof mask));
        const ImageSlot in[2] = {{kind, copy.Get()}, {FourCC("flat"), target}};
        EXPECT_EQ(kOk, t->Execute(in, 2, nullptr, 0, nullptr, 0));
        return PixelsOf(copy.Get());
    }
};

}  // namespace kuvo::testing
