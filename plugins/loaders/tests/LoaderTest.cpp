// The image loaders as the workspace uses them: created from their libraries, named with a file,
// read only when asked, through the file manager's importers for the file's extension.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "base/testing/FakeWorkspace.h"
#include "basic/graphic/BufferPixmap.h"
#include "loaders/base/ImageLoader.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {
namespace {

using testing::FakeWorkspace;
using testing::ScratchDir;

// The three ids repeat, value for value, those in the loader sources, where unnamed namespaces
// keep them out of reach. Create passes them to a library's factory, so an id changed there must
// be changed here as well.
constexpr GUID CLSID_PanoramaFileLoader =
    KUVO_GUID(0x0890A3EE, 0x2536, 0x48B5, 0xBF, 0x02, 0x04, 0xA8, 0x95, 0x42, 0x4E, 0xEB);
constexpr GUID CLSID_FlatImageLoader =
    KUVO_GUID(0xB357D9D1, 0x9BF3, 0x4A10, 0xA8, 0x65, 0xA7, 0x6A, 0x4A, 0xE6, 0x1E, 0x8B);
constexpr GUID CLSID_QuickTimeFaceLoader =
    KUVO_GUID(0xC3ADE699, 0x5A8D, 0x44F0, 0xBD, 0x52, 0x82, 0x65, 0x84, 0x04, 0x1F, 0x12);

// The order counts: the information test compares this list element by element with what the
// loader reports, so it must follow the SetSuffixes call in the loader's constructor. The same
// holds for FlatSuffixes.
std::vector<uint32_t> NativeSuffixes() {
    return {FourCC("bub "), FourCC("kvo "), FourCC("kva "), FourCC("gbu "), FourCC("kvp ")};
}
std::vector<uint32_t> FlatSuffixes() {
    return {FourCC("jpg "), FourCC("jpeg"), FourCC("tif "), FourCC("tiff"),
            FourCC("bmp "), FourCC("png "), FourCC("gif ")};
}

TEST(LoaderSuffixes, ExtensionsMatchTheirCodes) {
    const struct {
        const char* name;
        bool native, flat;
    } cases[] = {
        {"C:\\pics\\IMG_0001.JPG", false, true},
        {"C:\\pics\\photo", false, false},  // no extension: the whole path, longer than a code
        {"C:\\pics\\photo.", true, true},   // an empty extension matches the first code
        {"scene.KVP", true, false},
        {"scene.kvx", false, false},
        {"photo.jpe", false, true},  // the beginning of 'jpeg'
        {"photo.jp", false, true},   // the beginning of 'jpg '
        {"photo.tga", false, false},
        {"pano.kvo", true, false},
        {"shot.tiff", false, true},
        {"shot.tiffx", false, false},  // longer than any code
        {"my.dir\\photo.gif", false, true},
        {"kvo", true, false},  // no dot: the whole name is the extension
    };
    // Each name runs against both lists, since the answer depends on the codes as much as on the
    // name. For "photo.jp" only two characters are compared, so 'jpg ' matches and its padding
    // space is never looked at. For "photo.tga" the 't' agrees with 'tif ' but 'g' against 'i'
    // does not, and no other flat code starts with 't' except 'tiff', which fails at the same
    // place.
    for (const auto& c : cases) {
        EXPECT_EQ(ImageLoader::MatchesSuffix(c.name, NativeSuffixes()), c.native) << c.name;
        EXPECT_EQ(ImageLoader::MatchesSuffix(c.name, FlatSuffixes()), c.flat) << c.name;
    }
}

// Loads the three loader libraries, creates loaders through their exported factories and writes
// sample files with the file manager's exporters. A loader's code lives in its library, so a test
// releases what it got from Create before TearDown frees the modules.
class Loaders : public ::testing::Test {
protected:
    void SetUp() override {
        // The order fixes the library numbers passed to Create: 0 for panorama files, 1 for flat
        // photographs, 2 for QuickTime movies.
        for (const char* name : {"kvo_image_loader", "basic_image_loader", "qtpano_loader"}) {
            HMODULE m = testing::LoadOrFail(testing::ProgramDir() + "\\Plugins\\Loaders\\" + name + ".dll");
            ASSERT_NE(m, nullptr);
            modules_.push_back(m);
        }
        workspace_ = new FakeWorkspace;
    }
    void TearDown() override {
        workspace_->Release();
        for (HMODULE m : modules_) FreeLibrary(m);
    }
    // Returns a loader holding one reference, which the caller releases, or null when the export,
    // the factory or the class is not to be had. The library number and the class id must belong
    // together, since each library is asked only for its own class.
    kvIImageLoader* Create(int library, const GUID& classId) {
        auto entry =
            reinterpret_cast<kvoGetObjectFactoryFn>(GetProcAddress(modules_[library], "kvoGetObjectFactory"));
        kvIObjectFactory* factory = nullptr;
        // Zero from the entry point counts as failure here, so its answer must not be compared
        // with kOk.
        if (!entry || entry(&factory) == 0 || !factory) return nullptr;
        kvIUnknown* object = nullptr;
        // The status is not looked at: object starts as null, and a null left there is what tells
        // the caller that creation failed.
        factory->CreateInstance(classId, IID_kvIImageLoader, reinterpret_cast<void**>(&object));
        factory->Release();
        auto* loader = static_cast<kvIImageLoader*>(object);
        if (loader) loader->SetWorkspace(workspace_);
        return loader;
    }
    // A native distributable panorama of w x 2w through the file manager's exporter.
    static bool WritePanorama(const std::string& path, int w, uint8_t shade) {
        HMODULE m = LoadLibraryA((testing::CommonKuvoDir() + "\\kvo_file_manager.dll").c_str());
        auto get = reinterpret_cast<kvoGetFileManagerFn>(GetProcAddress(m, "kvoGetFileManager"));
        kvIFileManager* files = nullptr;
        if (!get || get(&files) != 1) return false;
        kvIExporter* e = nullptr;
        // The exporter is chosen by code and not by the path's extension, so the same content can
        // be written under any name. RefusedNamesOpenNothing relies on this for its "photo.tga".
        files->GetExporter(FourCC("kvoe"), &e);
        auto* pixmap = new BufferPixmap(w, 2 * w, FourCC("BGRA"));
        for (int y = 0; y < 2 * w; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = pixmap->GetPixelAddress(x, y);
                // Two gradients around a constant second byte; neither can overflow. With w = 64
                // the last column gives 63 * 255 / 64 = 251 and the last row, y = 127, gives 127 *
                // 127 / 64 = 252.
                p[0] = uint8_t(x * 255 / w);
                p[1] = shade;
                p[2] = uint8_t(y * 127 / w);
                p[3] = 0xFF;
            }
        kvIImage* image = new ImageObject(pixmap, true);
        // Each step runs only if the one before it succeeded; a failure still falls through to the
        // releases below.
        bool ok = e && e->WriteImage(image) == kOk && e->ExportFile(path.c_str()) == kOk;
        image->Release();
        if (e) e->Release();
        // The exporter and the file manager are released before FreeLibrary, because their Release
        // code is in that library.
        files->Release();
        FreeLibrary(m);
        return ok;
    }
    // A QuickTime VR cubic movie of six w x w faces, face i filled with grey 40 i + 20, through the
    // file manager's exporter for "mov".
    static bool WriteCubicMovie(const std::string& path, int w) {
        HMODULE m = LoadLibraryA((testing::CommonKuvoDir() + "\\kvo_file_manager.dll").c_str());
        auto get = reinterpret_cast<kvoGetFileManagerFn>(GetProcAddress(m, "kvoGetFileManager"));
        kvIFileManager* files = nullptr;
        if (!get || get(&files) != 1) return false;
        kvIExporter* e = nullptr;
        // Here the extension does choose the exporter, so the path has to end in "mov", in either
        // case as the strip test uses it.
        files->GetExporterForFile(path.c_str(), &e);
        bool ok = e != nullptr;
        // Faces are written in the index order by which the loader later asks for them, and the
        // first refused face ends the loop and skips the export.
        for (int i = 0; i < 6 && ok; ++i) {
            auto* pixmap = new BufferPixmap(w, w, FourCC("BGRA"), true);
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = pixmap->GetPixelAddress(x, y);
                    // The greys are 20, 60, 100, 140, 180 and 220: all fit a byte, and neighbours
                    // lie 40 apart, so a misplaced face cannot pass the strip test's tolerance of
                    // 3.
                    p[0] = p[1] = p[2] = uint8_t(40 * i + 20);
                    p[3] = 0xFF;
                }
            kvIImage* face = new ImageObject(pixmap, true);
            ok = e->WriteImage(face) == kOk;
            face->Release();
        }
        ok = ok && e->ExportFile(path.c_str()) == kOk;
        if (e) e->Release();
        files->Release();
        FreeLibrary(m);
        return ok;
    }
    std::vector<HMODULE> modules_;
    FakeWorkspace* workspace_ = nullptr;
};

TEST_F(Loaders, InformationRecordsAndInterfaces) {
    const struct {
        int library;
        GUID classId;
        const char* name;
        uint32_t kind;
        std::vector<uint32_t> suffixes;
    } cases[] = {
        {0, CLSID_PanoramaFileLoader, "Kuvo Image Loader", FourCC("kuvo"), NativeSuffixes()},
        {1, CLSID_FlatImageLoader, "Basic Image Loader", FourCC("flat"), FlatSuffixes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvIImageLoader* loader = Create(c.library, c.classId);
        ASSERT_NE(loader, nullptr);
        LoaderInfo info{};
        // One byte short is enough to be refused, and the size is checked before any field is
        // written; the zeroed record makes a stray write visible.
        info.size = sizeof(info) - 1;
        EXPECT_EQ(loader->GetLoaderInfo(&info), kInvalidArg);
        EXPECT_EQ(info.outputKind, 0u) << "a short record is left untouched";
        info.size = sizeof(info);
        ASSERT_EQ(loader->GetLoaderInfo(&info), kOk);
        EXPECT_EQ(info.name.Ansi(), c.name);
        EXPECT_EQ(info.outputKind, c.kind);
        ASSERT_EQ(info.suffixCount, c.suffixes.size());
        // The count is asserted first so that the comparison stays inside the reported list. That
        // list is the loader's own vector, not a copy, and must be read before the loader is
        // released.
        EXPECT_TRUE(std::equal(c.suffixes.begin(), c.suffixes.end(), info.suffixes));
        info.name.Clear();
        for (const GUID& iid : {IID_kvIUnknown, IID_kvIPlugin, IID_kvIImageSource, IID_kvIImageLoader}) {
            void* p = nullptr;
            EXPECT_EQ(loader->QueryInterface(iid, &p), kOk);
            if (p) static_cast<kvIUnknown*>(p)->Release();
        }
        uint32_t kind = 0;
        loader->GetImageKind(&kind);
        // The image kind is a separate value from the output kind above: it starts as 'flat' even
        // in the loader whose output kind is 'kuvo'.
        EXPECT_EQ(kind, FourCC("flat"));
        EXPECT_EQ(loader->GetImage(nullptr), kNullPointer);
        loader->Release();
    }
}

TEST_F(Loaders, NativeFileIsReadOnlyWhenAskedAndCached) {
    ScratchDir dir("native");
    const std::string path = dir.File("harbour.kvo");
    kvIImageLoader* loader = Create(0, CLSID_PanoramaFileLoader);
    ASSERT_NE(loader, nullptr);
    // Named before the file exists: nothing is read yet, so naming succeeds.
    ASSERT_EQ(loader->SetFileName(path.c_str()), kOk);
    kvIImage* image = nullptr;
    EXPECT_EQ(loader->GetImage(&image), kFail) << "no file yet: nothing cached, the call may be repeated";
    EXPECT_EQ(image, nullptr);
    ASSERT_TRUE(WritePanorama(path, 64, 200));

    // The failed attempt left neither an image nor an importer behind, so this call tries to open
    // the file again and now finds it.
    ASSERT_EQ(loader->GetImage(&image), kOk);
    ASSERT_NE(image, nullptr);
    int32_t w = 0, h = 0;
    image->GetWidth(&w);
    image->GetHeight(&h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 128);
    kvIImage* again = nullptr;
    ASSERT_EQ(loader->GetImage(&again), kOk);
    EXPECT_EQ(again, image) << "the cached image, by reference";
    again->Release();

    // The file's attributes, in ascending key order, 'frmt' among them.
    uint32_t count = 0;
    ASSERT_EQ(loader->GetPropertyCount(&count), kOk);
    ASSERT_GT(count, 0u);
    uint32_t previous = 0, key = 0;
    bool hasFormat = false;
    for (uint32_t i = 0; i < count; ++i) {
        // The index counts through a map sorted by key, which is why the keys must rise strictly
        // and why index count is the first one refused.
        ASSERT_EQ(loader->GetPropertyKey(i, &key), kOk);
        if (i) {
            EXPECT_GT(key, previous);
        }
        previous = key;
        hasFormat |= key == FourCC("frmt");
    }
    EXPECT_TRUE(hasFormat);
    EXPECT_EQ(loader->GetPropertyKey(count, &key), kInvalidArg);
    kvIProperty* format = nullptr;
    ASSERT_EQ(loader->GetProperty(FourCC("frmt"), &format), kOk);
    // Removed, then found again: a miss reads the file's header once more.
    ASSERT_EQ(loader->SetProperty(FourCC("frmt"), nullptr), kOk);
    kvIProperty* back = nullptr;
    ASSERT_EQ(loader->GetProperty(FourCC("frmt"), &back), kOk);
    // A header read stores fresh clones, so the node differs from the first. The comparison of
    // addresses is sound only because format is still held and its memory cannot be reused.
    EXPECT_NE(back, format);
    back->Release();
    format->Release();
    EXPECT_EQ(loader->GetProperty(FourCC("zzzz"), &back), kInvalidArg);

    // The same name keeps the cache; Unload drops it, and the file is read anew.
    loader->SetFlag(1);
    ASSERT_EQ(loader->SetFileName(path.c_str()), kOk);
    uint8_t flag = 0;
    loader->GetFlag(&flag);
    EXPECT_EQ(flag, 1);
    // Unload also closes the importer, so the rewritten file is opened afresh; dropping only the
    // images would leave the next read to the importer opened on the old content.
    ASSERT_EQ(loader->Unload(), kOk);
    loader->GetFlag(&flag);
    EXPECT_EQ(flag, 0);
    ASSERT_TRUE(WritePanorama(path, 32, 10));
    kvIImage* fresh = nullptr;
    ASSERT_EQ(loader->GetImage(&fresh), kOk);
    // The old image is still held here, so a different address does prove a new object.
    EXPECT_NE(fresh, image);
    fresh->GetWidth(&w);
    EXPECT_EQ(w, 32);
    fresh->Release();
    image->Release();

    kvIImage* preview = nullptr;
    EXPECT_EQ(loader->GetPreviewImage(&preview), kOk);
    if (preview) preview->Release();

    // GetName clears and fills the full kSourceNameSize bytes, so a smaller buffer would be
    // overrun. A longer path would come back cut, and the comparison below would fail.
    char name[kSourceNameSize];
    ASSERT_EQ(loader->GetName(name), kOk);
    EXPECT_EQ(std::string(name), path);
    loader->Release();
}

TEST_F(Loaders, RefusedNamesOpenNothing) {
    ScratchDir dir("refused");
    const std::string path = dir.File("photo.tga");
    ASSERT_TRUE(WritePanorama(path, 16, 1));  // a readable file, under a name no loader takes
    for (int library : {0, 1}) {
        kvIImageLoader* loader = Create(library, library ? CLSID_FlatImageLoader : CLSID_PanoramaFileLoader);
        ASSERT_NE(loader, nullptr);
        // Naming does not check the suffix. The refusal comes at the first read, when AcceptsFile
        // fails before any importer is opened, which gives kFail and not kInvalidArg.
        loader->SetFileName(path.c_str());
        kvIImage* image = nullptr;
        EXPECT_EQ(loader->GetImage(&image), kFail);
        EXPECT_EQ(loader->GetPreviewImage(&image), kFail);
        uint32_t count = 0;
        EXPECT_EQ(loader->GetPropertyCount(&count), kFail);
        EXPECT_EQ(image, nullptr);
        loader->Release();
    }
}

// A name longer than 1023 characters is refused, never cut: the first 1023 characters of this
// one name another readable panorama (its folder spelled with "." steps). A name of 1023
// characters is tried (whether the system opens a name that long is its own affair).
TEST_F(Loaders, NameTooLongIsRefusedNotCut) {
    ScratchDir dir("long");
    std::string cut = dir.Path() + "\\";
    // Each ".\" step adds two characters, so the file name must have the parity of the gap:
    // "other.kvo" has 9 characters, "other2.kvo" 10. If cut starts at 100, the gap is 923, odd, so
    // the 9-character name is taken and 457 steps give 100 + 914 + 9 = 1023.
    const std::string file = (ImageLoader::kMaxFileNameLength - cut.size()) % 2 ? "other.kvo" : "other2.kvo";
    ASSERT_TRUE(WritePanorama(dir.File(file), 16, 1));
    while (cut.size() + file.size() < ImageLoader::kMaxFileNameLength) cut += ".\\";
    cut += file;
    ASSERT_EQ(cut.size(), ImageLoader::kMaxFileNameLength);
    // The added ".kvo" keeps the suffix acceptable, so only the length, 1027, can cause the
    // refusal.
    const std::string tooLong = cut + ".kvo";
    for (const std::string& name : {tooLong, cut}) {
        const bool fits = name.size() <= ImageLoader::kMaxFileNameLength;
        SCOPED_TRACE(name.size());
        kvIImageLoader* loader = Create(0, CLSID_PanoramaFileLoader);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->SetFileName(name.c_str()), fits ? kOk : kInvalidArg);
        kvIImage* image = nullptr;
        const kvResult r = loader->GetImage(&image);
        if (image) image->Release();
        if (fits) {
            // Whether the file opens is left to the system, so both success and kFail pass; only
            // the answer reserved for an over-long name is ruled out.
            EXPECT_NE(r, kInvalidArg);
        } else {
            EXPECT_EQ(r, kInvalidArg);
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(loader->GetPreviewImage(&image), kInvalidArg);
            uint32_t count = 0;
            EXPECT_EQ(loader->GetPropertyCount(&count), kInvalidArg);
        }
        loader->Release();
    }
}

TEST_F(Loaders, QuickTimeFacesBecomeOneStripInCubeOrder) {
    ScratchDir dir("movie");
    // The upper-case extension also exercises the lower-casing in the suffix match, as the
    // loader's code is 'mov '.
    const std::string path = dir.File("pano.MOV");
    ASSERT_TRUE(WriteCubicMovie(path, 64));
    kvIImageLoader* loader = Create(2, CLSID_QuickTimeFaceLoader);
    ASSERT_NE(loader, nullptr);
    LoaderInfo info{};
    info.size = sizeof(info);
    ASSERT_EQ(loader->GetLoaderInfo(&info), kOk);
    EXPECT_EQ(info.name.Ansi(), "QT Pano Loader");
    EXPECT_EQ(info.outputKind, FourCC("qtim"));
    ASSERT_EQ(info.suffixCount, 1u);
    EXPECT_EQ(info.suffixes[0], FourCC("mov "));
    info.name.Clear();
    EXPECT_FALSE(ImageLoader::MatchesSuffix("pano.qt", {FourCC("mov ")}));

    ASSERT_EQ(loader->SetFileName(path.c_str()), kOk);
    kvIImage* strip = nullptr;
    ASSERT_EQ(loader->GetImage(&strip), kOk);
    ASSERT_NE(strip, nullptr);
    int32_t w = 0, h = 0;
    strip->GetWidth(&w);
    strip->GetHeight(&h);
    EXPECT_EQ(w, 6 * 64);
    EXPECT_EQ(h, 64);
    // Column i holds face 0, 2, 3, 1, 4, 5 (JPEG keeps a flat grey within a level or two).
    FCWPixmap view(strip);
    // Written out again instead of taken from the loader, so that a change to its face order shows
    // up here.
    const int order[6] = {0, 2, 3, 1, 4, 5};
    for (int i = 0; i < 6; ++i) {
        // Samples the middle of each column, away from the seams. For i = 3 that is x = 224, which
        // must show face 1 with grey 60.
        const uint8_t* p = view.GetPixelAddress(i * 64 + 32, 32);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p[1], 40 * order[i] + 20, 3) << "column " << i;
    }
    strip->Release();
    loader->Release();
}

}  // namespace
}  // namespace kuvo
