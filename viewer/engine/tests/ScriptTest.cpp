// Viewer scripts: one line to its command and media item, files to scripts (line ends, dropped
// lines, the START and END lines, letter case), the script test, the end-state reduction and a
// short run of mutated scripts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "TestSupport.h"
#include "engine/Script.h"

namespace kuvo::viewer {
namespace {

// Expected value for a component written as X. The tests compare it with EXPECT_EQ, so it has to
// equal itself; a NaN here would fail each row that uses it.
const double U = kUnchanged;

// One script line and what its parse must give. Rows fill the members by position, so a new member
// belongs at the end, or each row has to change. The type column mixes plain numbers with kMedia
// constants.
struct LineCase {
    const char* text;
    int command;
    int type;
    const char* name;
    uint32_t flags;
    // pan, tilt and zoom are checked against view[0], view[1] and view[3]; view[2] has no column
    // because it must be 0. time belongs to the line itself, x and y to the media position.
    double pan, tilt, zoom, time, x, y;
};

TEST(ScriptLine, FieldsTable) {
    // Fields count by place: 1 command, 2 name, 3 type, 4 PAUSE, 5 to 7 view, 8 time, 9 RIGHT, 10
    // FADE, 11 flag letters, 12 position. A row that needs a late field must keep the empty ones
    // before it: FADE in field 9 or 11 would test something else.
    const LineCase cases[] = {
        // command keywords: anywhere in the field, any case, first of the table wins
        {"[movetoward][][KUVO][][p:10][t:5][z:3][n:2]", kCmdMove, 1, "", 0x1, 10, 5, 0, 2, 0, 0},
        {"[MMOVE]", kCmdMouseMove, 0, "", 0x1, 0, 0, 0, 0, 0, 0},
        {"[ZOOM][][][][p:10][t:10][z:2][n:1]", kCmdMove, 0, "", 0x1, 0, 0, 2, 1, 0, 0},
        {"[SETVIEW][][][][p:X][t:][z:X][n:X]", kCmdMove, 0, "", 0x1, U, 0, U, 0, 0, 0},
        {"[MOVE][][][][p:X][t:7][z:2][n:5]", kCmdMove, 0, "", 0x1, U, 7, 0, 5, 0, 0},
        {"[START][Intro.kvo][KUVO]", kCmdStart, 1, "Intro.kvo", 0x1, 0, 0, 0, 0, 0, 0},
        {"[RESTART]", kCmdStart, 0, "", 0x1, 0, 0, 0, 0, 0, 0},
        {"[Frobnicate][a]", kCmdEnd, 0, "a", 0x1, 0, 0, 0, 0, 0, 0},
        {"[hstimer][][][][][][][n:4]", kCmdHotSpotTimer, 0, "", 0x1, 0, 0, 0, 4, 0, 0},
        {"[VERSION][][][][][][][n:2]", kCmdVersion, 0, "", 0x1, 0, 0, 0, 2, 0, 0},
        // media types
        {"[LAUNCH][Clip.mov][qtvideo]", kCmdLaunch, kMediaVideo, "Clip.mov", 0x1, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][x][KVSCRIPT]", kCmdLaunch, kMediaScript, "x", 0x1, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][x][RealAudio]", kCmdLaunch, kMediaRealAudio, "x", 0x1, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][x][EXIT]", kCmdLaunch, kMediaExit, "x", 0x1, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][x][SOMETHING]", kCmdLaunch, kMediaNull, "x", 0x1, 0, 0, 0, 0, 0, 0},
        // view fields: text after the first colon, X keeps, no colon or no number gives 0
        {"[MOVE][][][][p5][t:abc][][n:]", kCmdMove, 0, "", 0x1, 0, 0, 0, 0, 0, 0},
        {"[SETVIEW][][][][pan: -12.5e1x][tilt:+.5][zoom:1,5][n:0x10]", kCmdMove, 0, "", 0x1, -125, 0.5, 1, 0,
         0, 0},
        {"[SETVIEW][][][][p:1e999][t:-][z:2.][n:1e-2]", kCmdMove, 0, "", 0x1, 0, 0, 2, 0.01, 0, 0},
        // flag letters and the fields that set flags
        {"[LAUNCH][][KUVO][][][][][][][][rs]", kCmdLaunch, 1, "", 0x1 | 0x100000, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][][KUVO][][][][][][][][R]", kCmdLaunch, 1, "", 0x1 | 0x80000, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][][KUVO][][][][][][][][+-]", kCmdLaunch, 1, "", 0x1, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][][KUVO][][][][][][][][+]", kCmdLaunch, 1, "", 0x1 | 0x400, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][][KUVO][][][][][][][][VE]", kCmdLaunch, 1, "", 0x1, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][][KUVO][][][][][][][][b c l o x]", kCmdLaunch, 1, "",
         0x20000 | 0x10 | 0x20 | 0x4000 | 0x800000, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][][KUVO][][][][][][][][NWTAV]", kCmdLaunch, 1, "",
         0x1 | 0x8 | 0x8000 | 0x10000 | 0x400000 | 0x1000, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][s.wav][WAVE][PAUSE]", kCmdLaunch, 3, "s.wav", 0x1 | 0x200000, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][p.kvo][KUVO][PAUSE]", kCmdLaunch, 1, "p.kvo", 0x1, 0, 0, 0, 0, 0, 0},
        {"[MOVE][][][][][][][][RIGHT]", kCmdMove, 0, "", 0x1 | 0x80000, 0, 0, 0, 0, 0, 0},
        {"[DWELL][][][][][][][][RIGHT]", kCmdDwell, 0, "", 0x1, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][i.bmp][BITMAP][][][][][][][FADE]", kCmdLaunch, 2, "i.bmp", 0x1 | 0x2, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][s.wav][WAVE][][][][][][][FADE]", kCmdLaunch, 3, "s.wav", 0x1, 0, 0, 0, 0, 0, 0},
        // position: only for some types, single precision, X keeps, missing parts 0
        {"[LAUNCH][i.bmp][BITMAP][][][][][][][][][12.5, X]", kCmdLaunch, 2, "i.bmp", 0x1, 0, 0, 0, 0, 12.5,
         U},
        {"[LAUNCH][i.bmp][JPEG][][][][][][][][][0.1]", kCmdLaunch, 2, "i.bmp", 0x1, 0, 0, 0, 0, double(0.1f),
         0},
        {"[LAUNCH][p.kvo][KUVO][][][][][][][][][12, 13]", kCmdLaunch, 1, "p.kvo", 0x1, 0, 0, 0, 0, 0, 0},
        // field splitting: white space around fields, a missing "]" ends the fields
        {"  [ LAUNCH ]  [ a b ]  [ wave ] ", kCmdLaunch, 3, "a b", 0x1, 0, 0, 0, 0, 0, 0},
        {"[LAUNCH][abc", kCmdLaunch, 0, "", 0x1, 0, 0, 0, 0, 0, 0},
        {"LAUNCH", kCmdEnd, 0, "", 0x1, 0, 0, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const LineCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.text);
        // The line is parsed straight from text, without a file, so names keep their case here:
        // "Intro.kvo" stays as written, while ReadFile turns it into "intro.kvo".
        const CScriptLine line(c.text);
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.media.type, c.type);
        EXPECT_EQ(line.media.name, c.name);
        EXPECT_EQ(line.media.flags, c.flags) << std::hex << line.media.flags;
        EXPECT_EQ(line.media.view[0], c.pan);
        EXPECT_EQ(line.media.view[1], c.tilt);
        EXPECT_EQ(line.media.view[2], 0.0) << "scripts never rotate";
        EXPECT_EQ(line.media.view[3], c.zoom);
        // Time gets a tolerance of a few units in the last place, for values such as 1e-2 that
        // have no exact binary form. The view is compared exactly, which suits its expected
        // values: -12.5e1 is exactly -125.
        EXPECT_DOUBLE_EQ(line.time, c.time);
        // The position passes through single precision, so 0.1 arrives as the double nearest to
        // 0.1f, not as 0.1. The table therefore writes double(0.1f); a plain 0.1 would fail this
        // exact comparison.
        EXPECT_EQ(line.media.position[0], c.x);
        EXPECT_EQ(line.media.position[1], c.y);
    }
}

TEST(ScriptLine, NumbersIgnoreTheProcessLocale) {
    // A null second argument only asks for the current locale. The answer is copied into a string
    // because a later setlocale call may overwrite the buffer it points to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // This is the Windows form of the locale name. When setlocale fails it returns null and
    // changes nothing, so the skip has nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "German_Germany.1252")) GTEST_SKIP() << "no German locale";
    // Must run while the German locale is set: atof then reads "1,5" as 1.5, but with a decimal
    // point it stops at the comma and gives 1.
    const bool comma = std::atof("1,5") == 1.5;
    const CScriptLine line("[SETVIEW][][][][p:1.5][t:1,5][z:2.25][n:0.75][][][][X]");
    // The locale is process-wide, so it goes back before the first check, and a failing check
    // can't leave it set for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(comma) << "the locale reads a decimal comma, so the check means something";
    EXPECT_EQ(line.media.view[0], 1.5);
    // The parser stops at the comma in "1,5" and keeps the 1, even though atof took the comma as a
    // decimal sign under the same locale.
    EXPECT_EQ(line.media.view[1], 1.0);
    EXPECT_EQ(line.media.view[3], 2.25);
    EXPECT_EQ(line.time, 0.75);
}

TEST(ScriptText, TrimKeepsDoubleByteCharacters) {
    EXPECT_EQ(script_text::Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(script_text::Trim("   "), "");
    // NextField consumes its argument: it returns the trimmed text between the next brackets and
    // leaves what follows, with leading blanks removed. The "x " before the first bracket is
    // dropped along the way.
    std::string rest = "x [ one ]  [two] tail";
    EXPECT_EQ(script_text::NextField(rest), "one");
    EXPECT_EQ(rest, "[two] tail");
    EXPECT_EQ(script_text::NextField(rest), "two");
    // With no bracket left the result is empty, the same as for an empty field, and the remaining
    // text stays in place.
    EXPECT_EQ(script_text::NextField(rest), "");
    EXPECT_EQ(rest, "tail");
}

// gtest builds a new fixture object for each test, so each test gets its own ScratchDir object.
class ScriptFiles : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.File(name);
        // Binary mode keeps "\r\n", lone "\r" and zero bytes exactly as given, which the line-end
        // tests depend on. The unnamed stream closes at the end of this statement, so the file is
        // complete before a caller reads it. Writing to a name again replaces the old content, as
        // the looping tests do.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    testing::ScratchDir dir_{"scripts"};
};

struct Expected {
    int command;
    const char* name;
};

// A failed ASSERT here leaves only this helper, not the test that called it. Callers that index
// lines afterwards need their own check of the count.
void ExpectLines(const CScript& script, std::initializer_list<Expected> lines) {
    // Comes first so that the loop can't ask for a line past the end of the script.
    ASSERT_EQ(script.GetCount(), int(lines.size()));
    int i = 0;
    for (const Expected& e : lines) {
        SCOPED_TRACE(::testing::Message() << "line " << i);
        EXPECT_EQ(script.GetLineAt(i)->command, e.command);
        EXPECT_EQ(script.GetLineAt(i)->media.name, e.name);
        ++i;
    }
}

TEST_F(ScriptFiles, ReadingDropsSplitsAndEnds) {
    CScript script;
    // The three fields take 8 + 9 + 6 = 23 characters, so the padding puts [DWELL] at offset 1024.
    // The reader cuts the line there, and the tail becomes the DWELL line at index 4. A change to
    // the file name must change the 23 too.
    const std::string longLine =
        "[LAUNCH][Far.kvo][KUVO]" + std::string(1024 - 23, ' ') + "[DWELL][][][][][][][n:3]";
    // The input mixes "\n", "\r\n", a lone "\r" and a zero byte, and each ends a line. Blank
    // lines, MMOVE, CALIB, FORWARD and BACK leave no line behind. The zero byte is added as its
    // own string because one inside the literal would end the text there.
    ASSERT_EQ(script.ReadFile(Write("a.kvs",
                                    "\n  [START][][][][][][][][][][C O]\r\n\r\n"
                                    "[LAUNCH][Pano1.KVO][KUVO]\r"
                                    "[MMOVE]\n[CALIB]\n[FORWARD]\n[BACK]\n"
                                    "[MOVE][][][][p:90][t:X][][n:5]\n" +
                                        longLine + "\n[SNDWAIT][Zero][WAVE]" + std::string(1, '\0') +
                                        "[QTIMER][b][URL]")),
              1);
    ExpectLines(script, {{kCmdStart, ""},
                         {kCmdLaunch, "pano1.kvo"},
                         {kCmdMove, ""},
                         {kCmdLaunch, "far.kvo"},
                         {kCmdDwell, ""},
                         {kCmdSoundWait, "zero"},
                         {kCmdIdleTimer, "b"},
                         {kCmdEnd, ""}});
    EXPECT_EQ(script.GetFlags(), 0x10u | 0x4000u) << "the START line's flags without bit 0";
    EXPECT_EQ(script.GetLineAt(0)->media.flags, 0x4010u);
    EXPECT_DOUBLE_EQ(script.GetLineAt(4)->time, 3) << "the tail of a long line is a line of its own";

    // Walking: the script flags join each line's own.
    EXPECT_EQ(script.GetCommand(), kCmdStart);
    ASSERT_EQ(script.Next(), 1);
    const CMediaItem item = script.GetMedia();
    // The first launch has only 0x1 of its own; joined with the script's 0x4010 it becomes 0x4011.
    // The join happens in what GetMedia returns, so walking the script again doesn't change the
    // stored lines.
    EXPECT_EQ(item.flags, 0x1u | 0x4010u);
    EXPECT_EQ(script.GetLineAt(1)->media.flags, 0x1u) << "the line keeps its own";
    // Next returns 0 at the last line and stays there, so the checks below see the END line, with
    // time -1 and an empty name.
    while (script.Next()) {
    }
    EXPECT_EQ(script.GetCommand(), kCmdEnd);
    EXPECT_EQ(script.GetTime(), -1.0);
    EXPECT_EQ(script.GetMedia().name, "");
    EXPECT_EQ(script.Rewind(), 1);
    EXPECT_EQ(script.GetCommand(), kCmdStart);
}

TEST_F(ScriptFiles, StartNameEndOnceAndVersion) {
    CScript script;
    // A name on the START line moves to a LAUNCH line of its own right after it. Version 2 stops
    // the lower-casing from its line on: "A.Kvo" before it becomes "a.kvo", while "Keep" and
    // "B.KVO" stay as written.
    ASSERT_EQ(script.ReadFile(Write("b.kvs",
                                    "[START][Intro.KVO][KUVO]\n[LAUNCH][A.Kvo][KUVO]\n"
                                    "[VERSION][Keep][][][][][][n:2]\n[LAUNCH][B.KVO][KUVO]\n[END]\n")),
              1);
    ExpectLines(script, {{kCmdStart, ""},
                         {kCmdLaunch, "intro.kvo"},
                         {kCmdLaunch, "a.kvo"},
                         {kCmdVersion, "Keep"},
                         {kCmdLaunch, "B.KVO"},
                         {kCmdEnd, ""}});
    EXPECT_EQ(script.GetVersionFlag(), 1);

    // Reading into the same object replaces the old lines and clears the version flag left by the
    // previous file. A START line is added in front, and [Unknown] already parses as the end
    // command, so no second END follows.
    ASSERT_EQ(script.ReadFile(Write("c.kvs", "[VERSION][][][][][][][n:1]\n[LAUNCH][C.KVO][KUVO]\n[Unknown]")),
              1);
    ExpectLines(script, {{kCmdStart, ""}, {kCmdVersion, ""}, {kCmdLaunch, "c.kvo"}, {kCmdEnd, ""}});
    EXPECT_EQ(script.GetVersionFlag(), 0) << "version 1 keeps lower-casing";

    ASSERT_EQ(script.ReadFile(Write("empty.kvs", "")), 1);
    ExpectLines(script, {{kCmdStart, ""}, {kCmdEnd, ""}});

    // A failed read also empties the script, so the lines of the previous file don't survive it.
    // With no current line GetCommand gives 0.
    EXPECT_EQ(script.ReadFile(dir_.File("missing.kvs")), 0);
    EXPECT_EQ(script.IsEmpty(), 1);
    EXPECT_EQ(script.GetCommand(), 0);
}

TEST_F(ScriptFiles, CopyKeepsPositionAndFlags) {
    CScript script;
    ASSERT_EQ(script.ReadFile(Write("d.kvs",
                                    "[START][][][][][][][][][][L]\n[VERSION][][][][][][][n:3]\n"
                                    "[DWELL][][][][][][][n:1]")),
              1);
    script.Next();
    script.Next();
    // Built empty and assigned afterwards, so that the assignment operator is tested rather than
    // the copy constructor.
    CScript copy;
    copy = script;
    EXPECT_EQ(copy.GetCount(), script.GetCount());
    // The position is looked up in the copy's own list: after two calls of Next it must be the
    // copy's third line, not a place in the source's list.
    EXPECT_EQ(copy.Lines().IndexOf(copy.GetPosition()), 2);
    EXPECT_EQ(copy.GetCommand(), kCmdDwell);
    EXPECT_EQ(copy.GetFlags(), 0x20u);
    EXPECT_EQ(copy.GetVersionFlag(), 0);
    EXPECT_NE(copy.GetLineAt(2), script.GetLineAt(2)) << "lines are copied, not shared";
}

TEST_F(ScriptFiles, ScriptTest) {
    // Result 0 means the first line that isn't blank is a START line, 2 that there is no such
    // line, 3 that something else comes first. A file that can't be opened gives -1.
    const struct {
        const char* bytes;
        // The PNG row needs its 11 given: strlen would stop at the first zero byte, after 8.
        size_t size;  // 0: up to the terminator
        int result;
    } cases[] = {
        {"\r\n  \n [start][intro.kvo][KUVO]\n[END]", 0, 0},
        {"[START]", 0, 0},
        {"[LAUNCH][a][KUVO]\n[START]", 0, 3},
        {"", 0, 2},
        {" \r\n\t\n", 0, 2},
        {"\x89PNG\r\n\x1a\n\0\0\0", 11, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(::testing::Message() << "case " << i);
        EXPECT_EQ(IsScriptFile(Write(
                      "t.kvs", std::string(cases[i].bytes,
                                           cases[i].size ? cases[i].size : std::strlen(cases[i].bytes)))),
                  cases[i].result);
    }
    EXPECT_EQ(IsScriptFile(dir_.File("missing.kvs")), -1);
}

struct ReduceCase {
    const char* script;
    // The list only refers to an array that lives as long as the table, so rows are used by
    // reference; a copy that outlived the table would dangle.
    std::initializer_list<Expected> lines;
    int type;  // of the second line
    double pan, tilt, zoom, x, y;
};

TEST_F(ScriptFiles, ReduceToEndTable) {
    // First row, traced: the second launch starts at 10, 20, 2. The first SETVIEW after it sets
    // pan 90 and keeps the rest, DWELL changes nothing, and the last SETVIEW sets tilt -30, which
    // gives 90, -30, 2. The earlier launch and its SETVIEW leave no trace.
    const ReduceCase cases[] = {
        // the last launched panorama in the final view of the moves after it
        {"[LAUNCH][First.kvo][KUVO][][p:5][t:5][z:5]\n[SETVIEW][][][][p:1][t:1]\n"
         "[LAUNCH][Second.kvo][KUVO][][p:10][t:20][z:2]\n[SETVIEW][][][][p:90][t:X][z:X][n:5]\n"
         "[DWELL][][][][][][][n:2]\n[SETVIEW][][][][p:X][t:-30][z:X][n:1]",
         {{kCmdStart, ""}, {kCmdLaunch, "second.kvo"}, {kCmdEnd, ""}},
         kMediaPanorama,
         90,
         -30,
         2,
         0,
         0},
        // a MOVE stores zoom 0 as its target, and a placed image's position follows the moves
        {"[LAUNCH][I.bmp][BITMAP][][][][][][][][][3, 4]\n[MOVE][][][][p:45][t:X][z:3][n:5][][][][X, 9]",
         {{kCmdStart, ""}, {kCmdLaunch, "i.bmp"}, {kCmdEnd, ""}},
         kMediaImage,
         45,
         0,
         0,
         3,
         9},
        // no launch: a SETVIEW of what the moves name, everything else kept (a line without a
        // position field names position 0, 0)
        {"[SETVIEW][][][][p:X][t:12][z:X]\n[DWELL][][][][][][][n:1]",
         {{kCmdStart, ""}, {kCmdMove, ""}, {kCmdEnd, ""}},
         kMediaNull,
         U,
         12,
         U,
         0,
         0},
        {"[SETVIEW][][][][p:X][t:X][z:X][][][][][X, X]",
         {{kCmdStart, ""}, {kCmdMove, ""}, {kCmdEnd, ""}},
         kMediaNull,
         U,
         U,
         U,
         U,
         U},
        // a chained script ends the walk and follows the view
        {"[LAUNCH][P.kvo][KUVO]\n[SETVIEW][][][][p:7]\n[LAUNCH][Next.kvs][KVSCRIPT]\n"
         "[LAUNCH][Later.kvo][KUVO]\n[SETVIEW][][][][p:99]",
         {{kCmdStart, ""}, {kCmdLaunch, "p.kvo"}, {kCmdLaunch, "next.kvs"}, {kCmdEnd, ""}},
         kMediaPanorama,
         7,
         0,
         0,
         0,
         0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ReduceCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i);
        CScript script, reduced;
        ASSERT_EQ(script.ReadFile(Write("r.kvs", c.script)), 1);
        EXPECT_EQ(script.ReduceToEnd(reduced), 1);
        ExpectLines(reduced, c.lines);
        // ExpectLines may have failed and returned here with too few lines; without this check the
        // next line would read a second line that doesn't exist.
        if (reduced.GetCount() < 2) continue;
        const CMediaItem& m = reduced.GetLineAt(1)->media;
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.view[0], c.pan);
        EXPECT_EQ(m.view[1], c.tilt);
        EXPECT_EQ(m.view[3], c.zoom);
        EXPECT_EQ(m.position[0], c.x);
        EXPECT_EQ(m.position[1], c.y);
        EXPECT_EQ(reduced.GetCommand(), kCmdStart) << "the reduced script starts at its first line";
        EXPECT_EQ(script.GetCommand(), kCmdStart) << "the source keeps its position";
    }
}

// Mutated scripts through the reader, the script test, the reduction and a copy: every read of an
// existing file succeeds and leaves a script between a START and an END line.
TEST_F(ScriptFiles, MutatedScriptsGiveResults) {
    const std::string seed =
        "[START][][][][][][][][][][C]\r\n[LAUNCH][Pano.kvo][KUVO][][p:10][t:X][z:2][n:0][][FADE][+O][1, 2]\n"
        "[MOVE][][][][p:350][t:-5][z:X][n:1.5][RIGHT][][AS]\n[DWELL][][][][][][][n:0.0004]\n"
        "[LAUNCH][s.wav][WAVE][PAUSE][][][][][][][PL][X, 3]\n[SNDWAIT][s.wav][WAVE]\n"
        "[VERSION][][][][][][][n:2]\n[LAUNCH][Next.kvs][KVSCRIPT]\n[END]\n";
    // Holds the characters the parser reacts to, with a zero byte in the middle. sizeof - 1 leaves
    // out only the closing terminator, where strlen would stop at the inner zero.
    const char pieces[] = "[]:,X.-+e\r\n\0 STARTENDMOVE";
    // The fixed seed lets one build repeat the same mutants, so the run number in a failure
    // message is enough to find the script again.
    std::mt19937 random(20261217);
    int reads = 0, scripts = 0;
    for (int run = 0; run < 300; ++run) {
        std::string bytes = seed;
        const int edits = 1 + int(random() % 12);
        for (int e = 0; e < edits; ++e) {
            // An earlier edit can leave the string empty, and a remainder by 0 is undefined.
            // Position 0 is still valid for insert, erase and resize on an empty string.
            const size_t at = bytes.empty() ? 0 : random() % bytes.size();
            switch (random() % 5) {
                case 0:
                    if (!bytes.empty()) bytes[at] = char(random());
                    break;
                case 1:
                    bytes.insert(at, 1, pieces[random() % (sizeof(pieces) - 1)]);
                    break;
                case 2:
                    // May ask for more characters than are left; erase stops at the end of the
                    // string.
                    bytes.erase(at, random() % 40);
                    break;
                case 3:
                    // Up to 2999 equal characters, enough to pass the 1024 at which lines are cut,
                    // either as one huge number or as a run of brackets that never close.
                    bytes.insert(at, size_t(random() % 3000), char(random() % 2 ? '9' : '['));
                    break;
                default:
                    bytes.resize(at);
            }
        }
        SCOPED_TRACE(::testing::Message() << "run " << run);
        const std::string path = Write("fuzz.kvs", bytes);
        const int test = IsScriptFile(path);
        // -1 is left out on purpose: the file was just written, so it must open.
        EXPECT_TRUE(test == 0 || test == 2 || test == 3) << test;
        scripts += test == 0;
        CScript script, reduced, copy;
        ASSERT_EQ(script.ReadFile(path), 1);
        ++reads;
        ASSERT_GE(script.GetCount(), 2);
        EXPECT_EQ(script.GetLineAt(0)->command, kCmdStart);
        EXPECT_EQ(script.GetLineAt(script.GetCount() - 1)->command, kCmdEnd);
        EXPECT_EQ(script.ReduceToEnd(reduced), 1);
        // START, at least one line between, and END: a script without a launch still reduces to a
        // SETVIEW line, so even an empty mutant gives three.
        EXPECT_GE(reduced.GetCount(), 3);
        copy = script;
        EXPECT_EQ(copy.GetCount(), script.GetCount());
        while (script.Next()) script.GetMedia();
    }
    EXPECT_EQ(reads, 300);
    // Both counts guard the mutations themselves: if they were too strong or too weak, one outcome
    // of the script test would never come up and the loop would prove less.
    EXPECT_GT(scripts, 0) << "some mutants still are scripts";
    EXPECT_LT(scripts, 300) << "and some are not";
}

}  // namespace
}  // namespace kuvo::viewer
