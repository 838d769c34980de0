#include <gtest/gtest.h>

#include "object/Result.h"
#include "ui/StartupShots.h"

namespace kuvo {
namespace {

TEST(StartupShots, OptionsAmongTheCommandLineWords) {
    const struct {
        std::vector<String> words;
        uint32_t type;
        std::vector<String> shots;
        String screenshot;
    } cases[] = {
        {{"/shots=2hmi,Z:\\a\\front.jpg,Z:\\a\\back.jpg"},
         FourCC("2hmi"),
         {"Z:\\a\\front.jpg", "Z:\\a\\back.jpg"},
         ""},
        {{"-SHOTS=fhmi,one.jpg", "/screenshot=Z:\\out\\s.bmp"},
         FourCC("fhmi"),
         {"one.jpg"},
         "Z:\\out\\s.bmp"},
        // A shorter code is padded with blanks; empty names are skipped.
        {{"/shots=bmp,,x.bmp,"}, FourCC("bmp "), {"x.bmp"}, ""},
        // Malformed: no shot, a code of five characters, no code.
        {{"/shots=2hmi"}, 0, {}, ""},
        {{"/shots=toolong,a.jpg"}, 0, {}, ""},
        {{"/shots=,a.jpg"}, 0, {}, ""},
        // Words of the class library and documents are left alone.
        {{"/Embedding", "scene.kvo"}, 0, {}, ""},
    };
    for (const auto& c : cases) {
        const StartupShots options = ParseStartupShots(c.words);
        EXPECT_EQ(options.sceneType, c.type) << c.words.front();
        EXPECT_EQ(options.shots, c.shots) << c.words.front();
        EXPECT_EQ(options.screenshot, c.screenshot) << c.words.front();
        EXPECT_EQ(options.Valid(), c.type != 0) << c.words.front();
    }
}

}  // namespace
}  // namespace kuvo
