// Photographs written by outside tools (cjpeg, ImageMagick) opened as a user opens them: through
// the basic image loader, which reads them through the image-format importers. Lossless files
// give ImageMagick's pixels exactly, JPEG files djpeg's. The inputs and their outside decodes are
// made by the image-format tests' fixture step (make_fixtures.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "base/testing/FakeWorkspace.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {
namespace {

constexpr GUID CLSID_FlatImageLoader =
    KUVO_GUID(0xB357D9D1, 0x9BF3, 0x4A10, 0xA8, 0x65, 0xA7, 0x6A, 0x4A, 0xE6, 0x1E, 0x8B);

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The RGB(A) bytes of an outside decode: a binary PNM from djpeg or raw RGBA from ImageMagick.
std::vector<uint8_t> Expected(const std::string& path, int* channels) {
    std::vector<uint8_t> bytes = ReadAll(path);
    if (bytes.size() > 2 && bytes[0] == 'P' && (bytes[1] == '6' || bytes[1] == '5')) {
        *channels = bytes[1] == '6' ? 3 : 1;
        int fields = 0;
        size_t i = 2;
        while (fields < 3 && i < bytes.size()) {  // width, height, maximum, each after blanks
            while (i < bytes.size() && std::isspace(bytes[i])) ++i;
            while (i < bytes.size() && std::isdigit(bytes[i])) ++i;
            ++fields;
        }
        return {bytes.begin() + std::ptrdiff_t(i + 1), bytes.end()};
    }
    *channels = 4;
    return bytes;
}

TEST(PhotosThroughTheBasicLoader, OpenWithTheOutsideDecodersPixels) {
    const std::string in = testing::StageDir() + "\\..\\tests\\image_formats_tests\\in\\";
    HMODULE m = testing::LoadOrFail(testing::ProgramDir() + "\\Plugins\\Loaders\\basic_image_loader.dll");
    ASSERT_NE(m, nullptr);
    auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(GetProcAddress(m, "kvoGetObjectFactory"));
    kvIObjectFactory* factory = nullptr;
    ASSERT_TRUE(entry && entry(&factory) && factory);
    auto* host = new testing::FakeWorkspace;
    const struct {
        const char* file;
        const char* decode;
    } cases[] = {
        {"baseline.jpg", "baseline.jpg.pnm"}, {"progressive.jpg", "progressive.jpg.pnm"},
        {"gray.jpg", "gray.jpg.pnm"},         {"bmp24.bmp", "bmp24.bmp.rgba"},
        {"bmp8.bmp", "bmp8.bmp.rgba"},        {"rgb.tif", "rgb.tif.rgba"},
        {"lzw.tif", "lzw.tif.rgba"},          {"alpha.png", "alpha.png.rgba"},
        {"palette.gif", "palette.gif.rgba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        kvIImageLoader* loader = nullptr;
        ASSERT_EQ(factory->CreateInstance(CLSID_FlatImageLoader, IID_kvIImageLoader,
                                          reinterpret_cast<void**>(&loader)),
                  kOk);
        loader->SetWorkspace(host);
        ASSERT_EQ(loader->SetFileName((in + c.file).c_str()), kOk);
        kvIImage* image = nullptr;
        ASSERT_EQ(loader->GetImage(&image), kOk);
        ASSERT_NE(image, nullptr);
        int channels = 0;
        const std::vector<uint8_t> expected = Expected(in + c.decode, &channels);
        {
            FCWPixmap view(image);
            ASSERT_EQ(view.GetWidth(), 97);
            ASSERT_EQ(view.GetHeight(), 61);
            ASSERT_EQ(expected.size(), size_t(97 * 61 * channels));
            int worst = 0;
            for (int y = 0; y < 61; ++y)
                for (int x = 0; x < 97; ++x) {
                    const uint8_t* p = view.GetPixelAddress(x, y);  // blue, green, red, alpha
                    const uint8_t* e = &expected[size_t(y * 97 + x) * channels];
                    const int rgb[3] = {p[2], p[1], p[0]};
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(rgb[k] - e[channels == 1 ? 0 : k]));
                    if (channels == 4 && e[3] != 0) worst = std::max(worst, std::abs(int(p[3]) - e[3]));
                }
            EXPECT_EQ(worst, 0);
        }
        image->Release();
        loader->Release();
    }
    // An extension the loader accepts ("pn" begins 'png ') but no installed component reads: the
    // file manager has no importer for it (it records a download request for the type), and the
    // loader answers 0x80000000 with nothing cached.
    {
        testing::ScratchDir dir("no_component");
        const std::string path = dir.File("photo.pn");
        ASSERT_TRUE(CopyFileA((in + "alpha.png").c_str(), path.c_str(), FALSE));
        kvIImageLoader* loader = nullptr;
        ASSERT_EQ(factory->CreateInstance(CLSID_FlatImageLoader, IID_kvIImageLoader,
                                          reinterpret_cast<void**>(&loader)),
                  kOk);
        loader->SetWorkspace(host);
        loader->SetFileName(path.c_str());
        kvIImage* image = nullptr;
        EXPECT_EQ(loader->GetImage(&image), kFail);
        EXPECT_EQ(image, nullptr);
        loader->Release();
    }
    host->Release();
    factory->Release();
    FreeLibrary(m);
}

}  // namespace
}  // namespace kuvo
