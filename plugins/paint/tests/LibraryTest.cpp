// The four tool libraries as the host meets them: the factory's one class, the tool's name and
// options flag, and the palette button made from the library's own bitmap.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "base/interfaces/PaintToolInterface.h"
#include "clone_stamp/CloneStampTool.h"
#include "color_picker/ColorPickTool.h"
#include "paint_brush/ColorBrushTool.h"
#include "rect_select/RectangularSelectionTool.h"

namespace {

using namespace kuvo;

// Loads each library from the installed plugin folder and goes through its exported factory, so
// the DLLs must have been built and placed there beforehand. A failed ASSERT ends the whole test,
// leaving the remaining libraries unchecked, while a failed EXPECT lets the loop continue.
TEST(ToolLibraries, FactoriesNamesAndButtons) {
    struct Case {
        const char* library;
        GUID classId;
        const char* name;
        uint8_t hasOptions;
    };
    const Case cases[] = {
        {"paint_brush", CLSID_ColorBrushTool, "Paint Brush", 0},
        {"clone_stamp", CLSID_CloneStampTool, "Clone Stamp", 1},
        {"color_picker", CLSID_ColorPickTool, "Color Picker", 0},
        {"rect_select", CLSID_RectangularSelectionTool, "Rectangular Selection", 0},
    };
    for (const Case& c : cases) {
        const std::string path =
            kuvo::testing::ProgramDir() + "\\Plugins\\Paint Tools\\" + c.library + ".dll";
        HMODULE library = kuvo::testing::LoadOrFail(path);
        ASSERT_NE(library, nullptr) << path;
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(library, "kvoGetObjectFactory")));
        ASSERT_NE(entry, nullptr);
        kvIObjectFactory* factory = nullptr;
        // The entry point reports success as 1, unlike the interface methods below, which return
        // kOk.
        ASSERT_EQ(entry(&factory), 1);
        kvIPaintTool* tool = nullptr;
        ASSERT_EQ(factory->CreateInstance(c.classId, IID_kvIPaintTool, reinterpret_cast<void**>(&tool)), kOk)
            << c.library;
        ToolInfo info{};
        // The size is filled in before the call, so the tool receives a structure that states its
        // own length.
        info.size = sizeof info;
        ASSERT_EQ(tool->GetToolInfo(&info), kOk);
        EXPECT_EQ(info.name.Ansi(), c.name);
        EXPECT_EQ(info.hasOptions, c.hasOptions);
        ASSERT_NE(info.buttonImage, nullptr) << c.library;
        int32_t width = 0;
        info.buttonImage->GetWidth(&width);
        EXPECT_EQ(width, 16);
        kvIImage* about = nullptr;
        EXPECT_EQ(tool->GetAboutImage(&about), kOk);
        // The result must be kOk, but a null image is tolerated, so only a real one is released.
        if (about) about->Release();
        // The name, tool and factory are let go before FreeLibrary, because releasing them runs
        // code inside the library.
        info.name.Clear();
        tool->Release();
        factory->Release();
        FreeLibrary(library);
    }
}

}  // namespace
