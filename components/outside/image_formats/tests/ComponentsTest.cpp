// The component libraries as the file manager finds them: one class per type code, and a type
// whose component is not installed fails with 0x8000000A, the file manager's answer for a type
// it has asked the component updater to fetch.
#include <gtest/gtest.h>

#include "FormatTestSupport.h"

namespace {

using kuvo::ComPtr;
using kuvo::FourCC;
using namespace kuvo::testing;

// Each code is requested through the call for its kind, and the plug-in that comes back must
// report that same code and the class name in the table. The JPEG classes each answer to two
// codes, so the reported type has to be the requested one and not a single code fixed for the
// class.
TEST(FormatComponents, EveryTypeHasItsClass) {
    kvIFileManager* files = SuiteFileManager();
    ASSERT_TRUE(files);
    struct Case {
        uint32_t type;
        const char* name;
    } cases[] = {
        {FourCC("jpgi"), "JPEG Image Importer"}, {FourCC("jpei"), "JPEG Image Importer"},
        {FourCC("jpge"), "JPEG Image Exporter"}, {FourCC("jpee"), "JPEG Image Exporter"},
        {FourCC("bmpi"), "BMP Image Importer"},  {FourCC("bmpe"), "BMP Image Exporter"},
        {FourCC("tifi"), "TIFF Image Importer"}, {FourCC("tife"), "TIFF Image Exporter"},
        {FourCC("pngi"), "PNG Image Importer"},  {FourCC("pnge"), "PNG Image Exporter"},
        {FourCC("gifi"), "GIF Image Importer"},  {FourCC("gife"), "GIF Image Exporter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<kvIIOPlugin> plugin;
        // The last letter of a code sits in its low byte: FourCC("jpgi") & 0xFF is 'i' and goes to
        // GetImporter, FourCC("jpge") & 0xFF is 'e' and goes to GetExporter.
        if ((c.type & 0xFF) == 'i') {
            ASSERT_EQ(files->GetImporter(c.type, reinterpret_cast<kvIImporter**>(plugin.Put())), kuvo::kOk);
        } else {
            ASSERT_EQ(files->GetExporter(c.type, reinterpret_cast<kvIExporter**>(plugin.Put())), kuvo::kOk);
        }
        kuvo::IOPluginInfo info{};
        info.first = sizeof(info);
        ASSERT_EQ(plugin->GetInfo(&info), kuvo::kOk);
        EXPECT_EQ(info.type, c.type);
        EXPECT_STREQ(info.name.ansiText, c.name);
        ASSERT_EQ(info.formatCount, 1u);
        EXPECT_EQ(info.formats[0], FourCC("BGRA"));
        info.name.Clear();
        info.version.Clear();
    }
}

TEST(FormatComponents, AMissingComponentFailsItsTypeOnly) {
    // A file manager of its own, beside a kit holding only the JPEG component.
    ScratchDir scratch("kit");
    // A manager finds components below the folder it was loaded from, so the library itself is
    // copied; the installed one would find its own full FileKit.
    ASSERT_TRUE(CopyFileA((CommonKuvoDir() + "\\kvo_file_manager.dll").c_str(),
                          scratch.File("kvo_file_manager.dll").c_str(), FALSE));
    // The result is not tested here, because the copy into the folder fails the test if the folder
    // is missing.
    CreateDirectoryA(scratch.File("FileKit").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((FileKitDir() + "\\kvo_jpeg_io.dll").c_str(),
                          scratch.File("FileKit\\kvo_jpeg_io.dll").c_str(), FALSE));
    {
        // The block ends before scratch does, so the copied library is unloaded first; Windows
        // does not delete a DLL that is still loaded.
        FileManagerLibrary library(scratch.Path());
        ComPtr<kvIFileManager> files(library.NewManager());
        ASSERT_TRUE(files);
        EXPECT_EQ(ImportFile(files.Get(), InputDir() + "baseline.jpg", nullptr), kuvo::kOk);
        for (const char* file : {"bmp24.bmp", "rgb.tif", "alpha.png", "palette.gif"}) {
            SCOPED_TRACE(file);
            kvIImporter* importer = nullptr;
            // Besides the code, the out pointer must still be null after the failure, both here
            // and for the exporter.
            EXPECT_EQ(files->OpenImporter((InputDir() + file).c_str(), 0, &importer), kuvo::kNotAvailable);
            EXPECT_EQ(importer, nullptr);
            kvIExporter* exporter = nullptr;
            EXPECT_EQ(files->GetExporterForFile((OutputDir() + "none_" + file).c_str(), &exporter),
                      kuvo::kNotAvailable);
        }
        // The manager's code lives in the loaded library, so its last reference has to go before
        // library is destroyed and calls FreeLibrary.
        files.Reset();
    }
}

}  // namespace
