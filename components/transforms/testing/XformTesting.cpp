/*
 * Loads a transform library, runs it on small synthetic BGRA pictures and checks what a filter
 * owes its caller. TransformLibrary owns the module and creates instances; NewImage and PixelsOf
 * convert between packed top-down vectors and image objects, so pictures compare with == whatever
 * their row order in memory. ExpectFilterContract ties these together: it sets the parameter,
 * takes one in-place run as the expected picture and holds later runs against it. MagickCases
 * stands apart and writes pictures and a list of cases to a folder.
 */
#include "XformTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "TestSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"

namespace kuvo::testing {

namespace {
using GetFactoryFn = kvResult (*)(kvIObjectFactory**);
}  // namespace

// A step that fails is reported as a test failure and ends the loading early. The other methods
// check factory_ themselves and return zeros or a null pointer without it.
TransformLibrary::TransformLibrary(const std::string& fileName) {
    module_ = LoadOrFail(XformKitDir() + "\\" + fileName);
    if (!module_) return;
    auto get = reinterpret_cast<GetFactoryFn>(GetProcAddress(module_, "kvoGetObjectFactory"));
    EXPECT_NE(get, nullptr);
    if (!get) return;
    EXPECT_NE(get(&factory_), 0) << "non-zero means success";
}

// The factory's code lives in the module, so it is released before FreeLibrary. Transforms from
// Create must be gone by then too: declare their pointers after the library, so that they are
// destroyed first.
TransformLibrary::~TransformLibrary() {
    if (factory_) factory_->Release();
    if (module_) FreeLibrary(module_);
}

uint32_t TransformLibrary::ClassCount() const {
    const ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    if (!factory_ || Failed(factory_->GetClassTable(&table, &count))) return 0;
    return count;
}

// Takes the first entry of the class table. A GUID of zeros means no factory, a failed call or an
// empty table.
GUID TransformLibrary::ClassId() const {
    const ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    if (!factory_ || Failed(factory_->GetClassTable(&table, &count)) || count == 0) return GUID{};
    return table[0].classId;
}

float TransformLibrary::ClassVersion() const {
    const ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    if (!factory_ || Failed(factory_->GetClassTable(&table, &count)) || count == 0) return 0;
    return table[0].version;
}

// Creates the class that ClassId names. Without a factory the pointer is null and no failure is
// reported here, so callers test it before use.
ComPtr<kvITransform> TransformLibrary::Create() const {
    ComPtr<kvITransform> t;
    if (!factory_) return t;
    GUID id = ClassId();
    EXPECT_EQ(factory_->CreateInstance(id, IID_kvITransform, t.PutVoid()), kOk);
    return t;
}

InfoTexts ReadInfo(kvITransform* transform) {
    InfoTexts texts;
    TransformInfo info{};
    // The size has to be filled in before the call: GetInfo is expected to refuse a record that
    // states a smaller one.
    info.size = int32_t(sizeof(info));
    EXPECT_EQ(transform->GetInfo(&info), kOk);
    texts.name = info.name.Ansi();
    texts.version = info.version.Ansi();
    texts.type = info.type;
    for (int32_t i = 0; i < info.configurationCount; ++i)
        texts.configurations.push_back(info.configurations[i]);
    // The strings of the record are left to the caller to clear, which must wait until they have
    // been read.
    info.name.Clear();
    info.version.Clear();
    return texts;
}

// The pixels are packed BGRA rows, top row first. Rows are addressed by picture position, so
// topDown changes only the order in memory. A vector too short for the whole image is not copied
// at all.
ComPtr<kvIImage> NewImage(int32_t width, int32_t height, const std::vector<uint8_t>& pixels, bool topDown) {
    auto* pixmap = new BufferPixmap();
    EXPECT_TRUE(pixmap->Create(width, height, kFormatBGRA, nullptr, topDown));
    const size_t n = size_t(width) * 4;
    for (int32_t y = 0; y < height && pixels.size() >= n * size_t(height); ++y)
        std::memcpy(pixmap->GetPixelAddress(0, y), pixels.data() + n * size_t(y), n);
    return ComPtr<kvIImage>(new ImageObject(pixmap, true));
}

ComPtr<kvIImage> NewEmptyImage() { return ComPtr<kvIImage>(new ImageObject(new BufferPixmap(), true)); }

// Gives the packed form that NewImage takes, top row first, for images of 4 bytes a pixel. A null
// image or a failed query gives an empty vector, which then differs from any expected picture.
std::vector<uint8_t> PixelsOf(kvIImage* image) {
    std::vector<uint8_t> out;
    if (!image) return out;
    uint8_t* bits = nullptr;
    int32_t width = 0, height = 0, rowBytes = 0;
    uint8_t topDown = 0;
    if (Failed(image->GetBits(&bits)) || Failed(image->GetWidth(&width)) ||
        Failed(image->GetHeight(&height)) || Failed(image->GetRowBytes(&rowBytes)) ||
        Failed(image->IsTopDown(&topDown)) || !bits)
        return out;
    const size_t n = size_t(width) * 4;
    out.resize(n * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        // GetBits is the lowest-addressed row: the top row of a top-down image, else the bottom one.
        int32_t memoryRow = topDown ? y : height - 1 - y;
        // In a bottom-up image 12 rows high, y = 0 reads memory row 11. Rows lie rowBytes apart
        // but only n bytes of each are taken, so padding never enters a comparison.
        std::memcpy(out.data() + n * size_t(y), bits + ptrdiff_t(memoryRow) * rowBytes, n);
    }
    return out;
}

// Ramps, a checker of 5 x 4 blocks and noise, computed from the size and the seed alone, so
// repeated calls give equal pictures. The unsigned state wraps around by design of the generator.
std::vector<uint8_t> TestPicture(int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    uint32_t state = seed * 2654435761u + 12345u;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits are 0..15, which makes the noise -8..7.
            const int noise = int(state >> 28) - 8;
            uint8_t* p = &px[(size_t(y) * width + x) * 4];
            const int edge = ((x / 5 + y / 4) & 1) ? 90 : 0;
            auto put = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            // At width 17 the ramp runs from 0 to 255 / 2 = 127. A width of 1 divides by 1 instead
            // of 0, and the green ramp guards the height likewise.
            p[0] = put(x * 255 / (width > 1 ? width - 1 : 1) / 2 + edge + noise);
            p[1] = put(y * 255 / (height > 1 ? height - 1 : 1) * 3 / 4 + noise);
            p[2] = put(200 - edge + ((x * y) & 31) + noise);
            p[3] = uint8_t(x * 7 + y * 13);
        }
    return px;
}

std::vector<uint8_t> Uniform(int32_t width, int32_t height, uint8_t blue, uint8_t green, uint8_t red,
                             uint8_t alpha) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = blue, px[i + 1] = green, px[i + 2] = red, px[i + 3] = alpha;
    return px;
}

ProgressRecorder::ProgressRecorder() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvITransformCallback*>(this));
    RegisterInterface(IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
}

int32_t ProgressRecorder::Progress(int32_t percent, int32_t cookie) {
    reports.push_back(percent);
    cookies.push_back(cookie);
    // The index of this report is compared, so answerAt = 2 answers the third one and -1 never
    // matches. The other reports get 0, which lets the run go on.
    return int32_t(reports.size()) - 1 == answerAt ? answer : 0;
}

// Writes a binary PPM: blue and red change places and alpha is dropped. bgra must hold width *
// height * 4 bytes. Text mode would alter bytes that look like line ends, hence "wb".
bool WritePpm(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& bgra) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3)
        rgb[j] = bgra[i + 2], rgb[j + 1] = bgra[i + 1], rgb[j + 2] = bgra[i];
    bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // fclose stands first so that the file is closed even after a short write; its own result
    // counts because buffered data may fail only then.
    return std::fclose(f) == 0 && ok;
}

MagickCases::MagickCases(int32_t width, int32_t height, const std::vector<uint8_t>& input)
    : dir_(ExeDir() + "magick"), width_(width), height_(height) {
    // Clearing the folder first keeps pictures of an earlier run from mixing with the new cases.
    RemoveTree(dir_);
    CreateDirectoryA(dir_.c_str(), nullptr);
    EXPECT_TRUE(WritePpm(dir_ + "\\input.ppm", width, height, input));
    cases_ = std::fopen((dir_ + "\\cases.txt").c_str(), "wb");
    EXPECT_NE(cases_, nullptr);
}

MagickCases::~MagickCases() {
    if (cases_) std::fclose(cases_);
}

// Stores the picture and appends its line to the list, which stays open until the destructor. ours
// must have the size given to the constructor. The tolerance keeps two decimals, so 0.004 would be
// written as 0.00.
void MagickCases::Add(const std::string& name, const std::vector<uint8_t>& ours, int32_t shave,
                      double tolerance, int32_t iterations, const std::string& kernel) {
    EXPECT_TRUE(WritePpm(dir_ + "\\" + name, width_, height_, ours));
    if (cases_)
        std::fprintf(cases_, "%s %d %.2f %d %s\n", name.c_str(), shave, tolerance, iterations,
                     kernel.c_str());
}

// With no output slot the transform writes into its input, a fresh copy here, so the caller's
// vector is untouched. Passing result hands the judgement to the caller; without it, anything but
// kOk fails the test.
std::vector<uint8_t> RunInPlace(kvITransform* transform, int32_t width, int32_t height,
                                const std::vector<uint8_t>& pixels, kvResult* result) {
    ComPtr<kvIImage> image = NewImage(width, height, pixels);
    ImageSlot in{kImageFlat, image.Get()};
    kvResult r = transform->Execute(&in, 1, nullptr, 0, nullptr, 0);
    if (result) {
        *result = r;
    } else {
        EXPECT_EQ(r, kOk);
    }
    return PixelsOf(image.Get());
}

namespace {

// Progress reports lie in 0..100, never go back, end at 100 and carry the caller's cookie.
void ExpectWholeRun(const ProgressRecorder& p, int32_t cookie, const std::string& what) {
    // This has to be fatal because back() below needs at least one report. It leaves only this
    // helper; the calling test goes on.
    ASSERT_FALSE(p.reports.empty()) << what;
    for (size_t i = 0; i < p.reports.size(); ++i) {
        EXPECT_GE(p.reports[i], 0) << what;
        EXPECT_LE(p.reports[i], 100) << what;
        if (i) {
            EXPECT_GE(p.reports[i], p.reports[i - 1]) << what << " report " << i;
        }
        EXPECT_EQ(p.cookies[i], cookie) << what;
    }
    EXPECT_EQ(p.reports.back(), 100) << what;
}

}  // namespace

// The order matters: lib is declared before t so that the module outlives the transform, and the
// parameter set early on stays in force for every later run.
void ExpectFilterContract(const FilterIdentity& id) {
    TransformLibrary lib(id.file);
    ASSERT_TRUE(lib.Loaded());
    ASSERT_EQ(lib.ClassCount(), 1u);
    EXPECT_TRUE(SameGuid(lib.ClassId(), id.classId));
    EXPECT_FLOAT_EQ(lib.ClassVersion(), 1.002f);
    ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);

    // Information record.
    TransformInfo small{};
    small.size = int32_t(sizeof(TransformInfo)) - 1;
    EXPECT_EQ(t->GetInfo(&small), kInvalidArg);
    InfoTexts info = ReadInfo(t.Get());
    EXPECT_EQ(info.name, id.name);
    EXPECT_EQ(info.version, "1.0.0.0");
    EXPECT_EQ(info.type, id.type);
    // Fatal, since the lines below index both configurations.
    ASSERT_EQ(info.configurations.size(), 2u);
    EXPECT_EQ(info.configurations[0].inputCount, 1);
    EXPECT_EQ(info.configurations[0].outputCount, 0);
    EXPECT_EQ(info.configurations[0].inputs[0].kind, kImageFlat);
    EXPECT_EQ(info.configurations[0].inputs[0].format, kFormatBGRA);
    EXPECT_EQ(info.configurations[1].outputCount, 1);
    EXPECT_EQ(info.configurations[1].outputs[0].kind, kImageFlat);

    // The parameter by tag: exact size only.
    int32_t size = 0;
    ASSERT_EQ(t->GetParameterSize(id.parameterTag, &size), kOk);
    ASSERT_EQ(size_t(size), id.parameter.size());
    // One byte longer than the parameter, so the same buffer serves for the size that is too large
    // and, cut short, for the one that is too small.
    std::vector<uint8_t> wide(id.parameter);
    wide.push_back(0);
    EXPECT_EQ(t->SetParameter(id.parameterTag, wide.data(), int32_t(wide.size())), kInvalidArg);
    EXPECT_EQ(t->SetParameter(id.parameterTag, wide.data(), size - 1), kInvalidArg);
    EXPECT_EQ(t->SetParameter(FourCC("none"), id.parameter.data(), size), kInvalidArg);
    ASSERT_EQ(t->SetParameter(id.parameterTag, id.parameter.data(), size), kOk);
    // GetParameter is not told how large the buffer is, so it is sized by what GetParameterSize
    // reported.
    std::vector<uint8_t> back(static_cast<size_t>(size), uint8_t(0));
    ASSERT_EQ(t->GetParameter(id.parameterTag, back.data()), kOk);
    EXPECT_EQ(back, id.parameter);

    const int32_t W = 17, H = 12;
    const std::vector<uint8_t> picture = TestPicture(W, H);
    // The expected picture comes from the transform itself. What follows therefore proves that the
    // ways of running agree, not that the filter's arithmetic is right.
    const std::vector<uint8_t> expected = RunInPlace(t.Get(), W, H, picture);
    // If the filter changed nothing, an untouched image could not be told from a finished one in
    // the checks below.
    EXPECT_NE(expected, picture) << "the parameter must change the test picture";

    // Configurations matched against the slots.
    {
        ComPtr<kvIImage> a = NewImage(W, H, picture), b = NewImage(W, H, picture);
        ImageSlot wrongKind{kImageEquirect, a.Get()};
        EXPECT_EQ(t->Execute(&wrongKind, 1, nullptr, 0, nullptr, 0), kInvalidArg);
        ImageSlot two[2] = {{kImageFlat, a.Get()}, {kImageFlat, b.Get()}};
        EXPECT_EQ(t->Execute(two, 2, nullptr, 0, nullptr, 0), kInvalidArg);
        ImageSlot none{kImageFlat, nullptr};
        EXPECT_EQ(t->Execute(&none, 1, nullptr, 0, nullptr, 0), kInvalidArg);
        ImageSlot in{kImageFlat, a.Get()};
        ImageSlot outKind{kImageEquirect, b.Get()};
        EXPECT_EQ(t->Execute(&in, 1, &outKind, 1, nullptr, 0), kInvalidArg);
        auto argb = new ImageObject(new BufferPixmap(W, H, FourCC("ARGB"), true), true);
        ImageSlot argbSlot{kImageFlat, argb};
        EXPECT_EQ(t->Execute(&argbSlot, 1, nullptr, 0, nullptr, 0), kInvalidArg);
        // No ComPtr holds this image, so its reference is given back by hand.
        argb->Release();
        EXPECT_EQ(PixelsOf(a.Get()), picture);
        EXPECT_EQ(PixelsOf(b.Get()), picture);
    }

    // Progress and cancel, in place.
    {
        ComPtr<kvIImage> image = NewImage(W, H, picture);
        ImageSlot in{kImageFlat, image.Get()};
        // The recorder lives on the stack, so the transform must not use it after Execute has
        // returned.
        ProgressRecorder progress;
        ASSERT_EQ(t->Execute(&in, 1, nullptr, 0, &progress, 42), kOk);
        ExpectWholeRun(progress, 42, "in place");
        EXPECT_EQ(PixelsOf(image.Get()), expected);
        const int32_t reports = int32_t(progress.reports.size());
        // Stops at the first, the middle and the last report; with 11 reports these are 0, 5 and
        // 10. Since even the last one can cancel, the transform may not write to the input before
        // that report is answered.
        for (int32_t at : {0, reports / 2, reports - 1}) {
            // Any non-zero answer has to cancel, a negative one too, and the result is
            // kNotCompleted rather than the answer itself.
            for (int32_t answer : {1, -7, 2}) {
                ComPtr<kvIImage> fresh = NewImage(W, H, picture);
                ImageSlot slot{kImageFlat, fresh.Get()};
                ProgressRecorder stop;
                stop.answerAt = at;
                stop.answer = answer;
                EXPECT_EQ(t->Execute(&slot, 1, nullptr, 0, &stop, 0), kNotCompleted) << at << " " << answer;
                EXPECT_EQ(int32_t(stop.reports.size()), at + 1) << "stops at once";
                EXPECT_EQ(PixelsOf(fresh.Get()), picture) << "a cancelled run leaves the input as it was";
            }
        }
    }

    // Output slots: an image of the size, an image without pixels, no image, another size.
    {
        ComPtr<kvIImage> input = NewImage(W, H, picture);
        // The uniform filling is there to be overwritten, so a run that skipped the output would
        // show.
        ComPtr<kvIImage> sized = NewImage(W, H, Uniform(W, H, 1, 2, 3), false);  // other row order too
        ImageSlot in{kImageFlat, input.Get()};
        ImageSlot out{kImageFlat, sized.Get()};
        ProgressRecorder progress;
        ASSERT_EQ(t->Execute(&in, 1, &out, 1, &progress, 5), kOk);
        ExpectWholeRun(progress, 5, "into an output image");
        EXPECT_EQ(PixelsOf(sized.Get()), expected);
        EXPECT_EQ(PixelsOf(input.Get()), picture) << "the input stays";

        // An output image without pixels has to be given the right size and filled by the
        // transform.
        ComPtr<kvIImage> empty = NewEmptyImage();
        ImageSlot outEmpty{kImageFlat, empty.Get()};
        ASSERT_EQ(t->Execute(&in, 1, &outEmpty, 1, nullptr, 0), kOk);
        EXPECT_EQ(PixelsOf(empty.Get()), expected);

        ImageSlot outNone{kImageFlat, nullptr};
        ASSERT_EQ(t->Execute(&in, 1, &outNone, 1, nullptr, 0), kOk);
        ASSERT_NE(outNone.image, nullptr) << "a new output image for the caller";
        EXPECT_EQ(PixelsOf(outNone.image), expected);
        // This frees the image, so its pixels are read before.
        EXPECT_EQ(outNone.image->Release(), 0u) << "the caller holds the only reference";

        ProgressRecorder stop;
        stop.answerAt = 0;
        ImageSlot outCancel{kImageFlat, nullptr};
        EXPECT_EQ(t->Execute(&in, 1, &outCancel, 1, &stop, 0), kNotCompleted);
        // After a cancel the slot stays null, and the caller has nothing to release.
        EXPECT_EQ(outCancel.image, nullptr);

        // An output one column too wide is refused, not resized or partly filled; its pixels and
        // the input must come through unchanged.
        ComPtr<kvIImage> other = NewImage(W + 1, H, Uniform(W + 1, H, 9, 9, 9));
        ImageSlot outOther{kImageFlat, other.Get()};
        EXPECT_EQ(t->Execute(&in, 1, &outOther, 1, nullptr, 0), kInvalidArg);
        EXPECT_EQ(PixelsOf(other.Get()), Uniform(W + 1, H, 9, 9, 9));
        EXPECT_EQ(PixelsOf(input.Get()), picture);

        // A bottom-up input gives the same picture.
        ComPtr<kvIImage> upside = NewImage(W, H, picture, false);
        ImageSlot inUp{kImageFlat, upside.Get()};
        ASSERT_EQ(t->Execute(&inUp, 1, nullptr, 0, nullptr, 0), kOk);
        EXPECT_EQ(PixelsOf(upside.Get()), expected);
    }

    // One row, one column, tiny and empty images: no division by zero, a clear result.
    for (auto dims : {std::pair<int32_t, int32_t>{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 2}}) {
        // Only success and the progress reports are checked at these sizes, as there is no
        // expected picture for them.
        ComPtr<kvIImage> image = NewImage(dims.first, dims.second, TestPicture(dims.first, dims.second, 3));
        ImageSlot in{kImageFlat, image.Get()};
        ProgressRecorder progress;
        EXPECT_EQ(t->Execute(&in, 1, nullptr, 0, &progress, 1), kOk) << dims.first << "x" << dims.second;
        ExpectWholeRun(progress, 1, std::to_string(dims.first) + "x" + std::to_string(dims.second));
    }
    // The same kind of image that is filled when it is an output is refused as an input.
    ComPtr<kvIImage> empty = NewEmptyImage();
    ImageSlot in{kImageFlat, empty.Get()};
    EXPECT_EQ(t->Execute(&in, 1, nullptr, 0, nullptr, 0), kInvalidArg) << "an input without pixels";
}

}  // namespace kuvo::testing
