#pragma once
// Scenewright's own start-up options, beside what the class library reads from the command line:
//   /shots=<scene type>,<shot>,<shot>...   the shots opened into one new scene of the type, as
//                                          a set of dropped files is, and stitched
//   /screenshot=<file.bmp>                 once that scene shows stitched, the main window's
//                                          picture is written to the file and the program closes
// The main command (scripts/run.sh) starts the program with them.
#include <cstdint>
#include <vector>

#include "basic/simple/String.h"

namespace kuvo {

class CAuthoringApp;

struct StartupShots {
    uint32_t sceneType = 0;
    std::vector<String> shots;
    String screenshot;
    // A scene type of four characters at most and at least one shot.
    bool Valid() const { return sceneType != 0 && !shots.empty(); }
};

// The options among the command line's words (other words are left alone); a word of neither
// option changes nothing, a malformed option gives no scene type.
StartupShots ParseStartupShots(const std::vector<String>& words);

// Opens the shots into one scene and stitches it; false (nothing opened) when the scene type is
// not registered, a shot has no loader or the number of shots is not the type's.
bool OpenStartupShots(CAuthoringApp& app, const StartupShots& options);

}  // namespace kuvo
