/*
 * Loads the build manager's DLL at run time and asks it for transforms by four-character type, so
 * that tests drive them through their interfaces alone. Pixels pass between scene images and image
 * objects as row copies through a DewarpPixmap view, in either direction. Recorder can be given to
 * a transform as its progress callback, to log the reports and to answer them with a chosen value.
 */
#pragma once
// Helpers of the warp transforms' tests: transforms made by the installed build manager, as a
// plug-in gets them, and image objects filled from the test scene.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestScene.h"
#include "TestSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"
#include "warp_geometry/DewarpPixmap.h"

namespace warptest {

using kuvo::ComPtr;
using kuvo::FourCC;

class BuildManagerLibrary {
public:
    // A missing DLL or entry point raises no error here: manager_ stays null, and Create then
    // returns a null pointer that the test has to check.
    BuildManagerLibrary() {
        module_ = LoadLibraryA((kuvo::testing::CommonKuvoDir() + "\\kvo_build_manager.dll").c_str());
        if (!module_) return;
        auto get = reinterpret_cast<kvoGetBuildManagerFn>(GetProcAddress(module_, "kvoGetBuildManager"));
        if (get) get(manager_.Put());
    }
    ~BuildManagerLibrary() {
        // The manager's code lies in the DLL, so its reference must go before FreeLibrary. Left to
        // the member's own destructor, the release would run after this body, with the module
        // already unloaded.
        manager_.Reset();
        if (module_) FreeLibrary(module_);
    }
    kvIBuildManager* Manager() const { return manager_.Get(); }
    // The array of five takes a literal of four characters and its terminator, such as "fshd". The
    // result code is dropped, so a failure can show only in the returned pointer.
    ComPtr<kvITransform> Create(const char (&type)[5]) const {
        ComPtr<kvITransform> t;
        if (manager_) manager_->CreateTransform(FourCC(type), t.Put());
        return t;
    }

private:
    HMODULE module_ = nullptr;
    ComPtr<kvIBuildManager> manager_;
};

// An image object with pixels of this size and format (top row first).
inline ComPtr<kvIImage> NewImage(int w, int h, uint32_t format = kuvo::kFormatBGRA) {
    ComPtr<kvIImage> image(new kuvo::ImageObject(new kuvo::BufferPixmap(), true));
    // A zero or negative size skips Create, which gives tests an image object that has no pixels
    // set up.
    if (w > 0 && h > 0) {
        EXPECT_EQ(kuvo::kOk, image->Create(w, h, format, nullptr, true));
    }
    return image;
}

inline ComPtr<kvIImage> ImageOf(scene::Image& im) {
    ComPtr<kvIImage> image = NewImage(im.width, im.height);
    kuvo::DewarpPixmap view(image.Get());
    view.Rows().CopyFrom(im.Rows());
    return image;
}

inline scene::Image ToScene(kvIImage* image) {
    kuvo::DewarpPixmap view(image);
    const kuvo::PixelRows rows = view.Rows();
    scene::Image im(rows.width, rows.height);
    im.Rows().CopyFrom(rows);
    return im;
}

inline void Size(kvIImage* image, int& w, int& h) {
    // Cleared first, so a getter that writes nothing leaves 0 and not the caller's old value.
    w = h = 0;
    image->GetWidth(&w);
    image->GetHeight(&h);
}

// Records every progress report; answers `answer` once `after` reports have been made.
class Recorder : public kvITransformCallback, public virtual kuvo::Unknown {
public:
    explicit Recorder(int32_t answer = 0, size_t after = 0) : answer_(answer), after_(after) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvITransformCallback*>(this));
        RegisterInterface(kuvo::IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
    }
    KUVO_UNKNOWN_ENTRIES
    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t cookie) override {
        reports.push_back(percent);
        cookies.push_back(cookie);
        // The current report is already counted: with after_ 2, the first two calls answer 0 and
        // the third is the first to answer answer_.
        return reports.size() > after_ ? answer_ : 0;
    }
    std::vector<int32_t> reports, cookies;

private:
    int32_t answer_;
    size_t after_;
};

inline kvResult SetView(kvITransform* t, const char (&tag)[5], float pan, float tilt, float rot,
                        float scale) {
    const kuvo::ViewPointRecord v{pan, tilt, rot, scale, 0};
    return t->SetParameter(FourCC(tag), &v, sizeof(v));
}

}  // namespace warptest
