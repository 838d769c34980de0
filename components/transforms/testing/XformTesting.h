#pragma once
// Test helpers for the transform libraries: a library loaded from the kit folder as a client
// would, 'BGRA' test images, a progress recorder and the contract every filter keeps.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "object/Unknown.h"
#include "runtime/ImageInterface.h"
#include "runtime/ObjectFactory.h"
#include "runtime/Transform.h"

namespace kuvo::testing {

// LoadLibrary of the file in the XformKit folder, its kvoGetObjectFactory, its class table.
class TransformLibrary {
public:
    explicit TransformLibrary(const std::string& fileName);
    ~TransformLibrary();
    TransformLibrary(const TransformLibrary&) = delete;
    TransformLibrary& operator=(const TransformLibrary&) = delete;

    bool Loaded() const { return factory_ != nullptr; }
    kvIObjectFactory* Factory() const { return factory_; }
    HMODULE Module() const { return module_; }
    // The first class of the library's table.
    GUID ClassId() const;
    float ClassVersion() const;
    uint32_t ClassCount() const;
    // A new transform of that class through kvITransform (null on failure, with a test failure).
    ComPtr<kvITransform> Create() const;

private:
    HMODULE module_ = nullptr;
    kvIObjectFactory* factory_ = nullptr;
};

// The information record's texts and values, read through GetInfo.
struct InfoTexts {
    std::string name, version;
    uint32_t type = 0;
    std::vector<TransformConfiguration> configurations;
};
InfoTexts ReadInfo(kvITransform* transform);

// 'BGRA' image objects as a plug-in would hand them to a transform. Pixels are rows top first,
// width x 4 bytes each.
ComPtr<kvIImage> NewImage(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                          bool topDown = true);
ComPtr<kvIImage> NewEmptyImage();
std::vector<uint8_t> PixelsOf(kvIImage* image);
// A deterministic picture with smooth areas, edges and noise; alpha bytes are a pattern of their own.
std::vector<uint8_t> TestPicture(int32_t width, int32_t height, uint32_t seed = 1);
std::vector<uint8_t> Uniform(int32_t width, int32_t height, uint8_t blue, uint8_t green, uint8_t red,
                             uint8_t alpha = 255);

// Records each report; answers `answer` at report number `answerAt` (0-based), 0 otherwise.
class ProgressRecorder : public kvITransformCallback, public virtual Unknown {
public:
    ProgressRecorder();
    KUVO_UNKNOWN_ENTRIES
    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t cookie) override;

    std::vector<int32_t> reports;
    std::vector<int32_t> cookies;
    int32_t answerAt = -1;
    int32_t answer = 1;
};

// Binary PPM (P6) of the colour bytes, for the outside image tools.
bool WritePpm(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& bgra);

// A folder "magick" beside the test program, emptied, for the pictures the native ImageMagick
// check reads afterwards; with the input picture and the cases list written there.
class MagickCases {
public:
    MagickCases(int32_t width, int32_t height, const std::vector<uint8_t>& input);
    ~MagickCases();
    // One of our outputs and the ImageMagick operation that should give it.
    void Add(const std::string& name, const std::vector<uint8_t>& ours, int32_t shave, double tolerance,
             int32_t iterations, const std::string& kernel);

private:
    std::string dir_;
    int32_t width_, height_;
    FILE* cases_ = nullptr;
};

// What every filter-family library keeps: class identity, information record, the level
// parameter ('levl' for the filters), configurations against slots, progress from 0 to 100 with
// cancel leaving the input as it was, images of 1 row, 1 column and no pixels, output slots with
// and without an image. `level` is a level that changes the test picture.
struct FilterIdentity {
    const char* file;
    GUID classId;
    const char* name;
    uint32_t type;
    uint32_t parameterTag;
    std::vector<uint8_t> parameter;  // a value that changes the picture
};
void ExpectFilterContract(const FilterIdentity& identity);

template <class T>
std::vector<uint8_t> BytesOf(const T& value) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

// Runs the transform with `parameter` set on a copy of `pixels` in place and returns the result.
std::vector<uint8_t> RunInPlace(kvITransform* transform, int32_t width, int32_t height,
                                const std::vector<uint8_t>& pixels, kvResult* result = nullptr);

}  // namespace kuvo::testing
