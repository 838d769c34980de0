// The names the save dialog gives its outputs, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/OutputNames.h"

namespace kuvo {
namespace {

// Checks three string helpers: one strips characters that would lead out of the folder and marks
// device names, one numbers a name that is already taken, and one shortens a path for display. The
// helpers are called directly on literal input, so the tests share no state and need no order.
TEST(OutputNames, CleaningKeepsTheNameInsideTheFolder) {
    const struct {
        const char* typed;
        const char* clean;
    } cases[] = {
        {"My Scene?_lo.jpg", "MyScene_lo.jpg"},
        {"..\\..\\Windows\\win.ini", "....Windowswin.ini"},
        {"sub/dir/pano.kvo", "subdirpano.kvo"},
        {"pano.kvo:hidden", "pano.kvohidden"},
        {"C:pano.jpg", "Cpano.jpg"},
        {"a<b>c|d\"e*.jpg", "abcde.jpg"},
        {"pano.jpg.", "pano.jpg"},
        {"..", ""},
        {" . . ", ""},
        {"", ""},
        // Device names, with or without an extension, in any case, never name an output.
        {"CON", "_CON"},
        {"nul.kvo", "_nul.kvo"},
        {"Com1.jpg", "_Com1.jpg"},
        {"LPT9", "_LPT9"},
        {"aux .tar.gz", "_aux.tar.gz"},
        {"prn.", "_prn"},
        {"CONSOLE.jpg", "CONSOLE.jpg"},
        {"COM10.jpg", "COM10.jpg"},
        {"LPT.jpg", "LPT.jpg"},
        {"my con.jpg", "mycon.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanOutputName(c.typed), c.clean) << c.typed;
}

// The number goes before the last dot and rises until no taken name matches: with a.jpg and
// A_1.JPG taken, a.jpg passes over a_1.jpg and becomes a_2.jpg.
TEST(OutputNames, UniqueNamesCountUpWithoutRegardToCase) {
    const struct {
        const char* name;
        std::vector<String> taken;
        const char* unique;
    } cases[] = {
        {"a.jpg", {}, "a.jpg"},
        {"A.jpg", {"a.jpg"}, "A_1.jpg"},
        {"a.jpg", {"a.jpg", "A_1.JPG"}, "a_2.jpg"},
        {"pano", {"pano"}, "pano_1."},
        {"b.tar.gz", {"B.TAR.GZ"}, "b.tar_1.gz"},
        {"a_1.jpg", {"a.jpg"}, "a_1.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(UniqueOutputName(c.name, c.taken), c.unique) << c.name;
}

TEST(OutputNames, LongPathsAreShownByTheirEnd) {
    const std::string forty = "C:\\Panoramas\\2026\\December\\Hall_low1.jpg";
    // The checks below sit on the 40-character limit, so an edited literal of another length must
    // stop the test here.
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_EQ(ShownPath(forty), forty);
    // At 41 characters the first one gives way to three dots, so the shown text is 43 long.
    EXPECT_EQ(ShownPath("D" + forty), "..." + forty);
    EXPECT_EQ(ShownPath(""), "");
}

}  // namespace
}  // namespace kuvo
