#pragma once
// Viewer scripts (".kvs"): plain text, one command a line as bracketed fields. A line becomes a
// CScriptLine (command code, time, media item); a CScript holds the lines of one file with its
// play position, tells a script file from other files, and reduces a script to the state it
// would leave behind when played to its end.
#include <cstdint>
#include <limits>
#include <string>

#include "engine/ItemList.h"
#include "engine/MediaItems.h"

namespace kuvo::viewer {

// Command codes of a script line.
enum ScriptCommand : int {
    kCmdEnd = 0,
    kCmdStart = 1,
    kCmdLaunch = 2,
    kCmdDwell = 3,
    kCmdMove = 4,  // MOVE, ZOOM and SETVIEW
    kCmdIdleTimer = 5,
    kCmdInteract = 6,
    kCmdSoundWait = 7,
    kCmdCalibrate = 8,
    kCmdLanguage = 9,
    kCmdHotSpotTimer = 10,
    kCmdSpin = 11,
    kCmdStop = 12,
    kCmdForward = 13,
    kCmdBack = 14,
    kCmdMouseMove = 15,
    kCmdPreload = 16,
    kCmdVersion = 17,
};

// Media type codes of media items, hot spots and records.
enum MediaType : int {
    kMediaNull = 0,
    kMediaPanorama = 1,
    kMediaImage = 2,
    kMediaWave = 3,
    kMediaMidi = 4,
    kMediaText = 5,
    kMediaVideo = 6,
    kMediaScript = 7,
    kMediaUrl = 8,
    kMediaProgram = 9,
    kMediaCustom = 10,
    kMediaVox = 11,
    kMediaQtSound = 12,
    kMediaExit = 20,
    kMediaRealAudio = 25,
};

// Media flag bits (letters of a script line's flag field, and the fields that set them).
constexpr uint32_t kFlagNotBackground = 0x1;             // set whenever "B" is absent
constexpr uint32_t kFlagFade = 0x2;                      // "F", FADE
constexpr uint32_t kFlagLaunched = 0x4;                  // opened by the script player
constexpr uint32_t kFlagNoHistory = 0x8;                 // "N"
constexpr uint32_t kFlagSurviveStop = 0x10;              // "C"
constexpr uint32_t kFlagLoop = 0x20;                     // "L"
constexpr uint32_t kFlagShowTargets = 0x400;             // "+"
constexpr uint32_t kFlagNotVital = 0x800;                // "E"
constexpr uint32_t kFlagNotVitalKeep = kFlagKeepCase;    // "V"
constexpr uint32_t kFlagFirstVisit = kFlagStoredInside;  // "O"
constexpr uint32_t kFlagAngular = 0x8000;                // "W"
constexpr uint32_t kFlagT = 0x10000;                     // "T"
constexpr uint32_t kFlagBackground = 0x20000;            // "B"
constexpr uint32_t kFlagHideTargets = 0x40000;           // "-"
constexpr uint32_t kFlagPositive = 0x80000;              // "R", RIGHT
constexpr uint32_t kFlagShorter = 0x100000;              // "S"
constexpr uint32_t kFlagPause = 0x200000;                // "P", PAUSE
constexpr uint32_t kFlagEase = 0x400000;                 // "A"
constexpr uint32_t kFlagKeepView = 0x800000;             // "X"

// A view or position component that keeps the current value: +infinity as a float, widened.
constexpr double kUnchanged = double(std::numeric_limits<float>::infinity());
inline bool IsUnchanged(double v) { return v == kUnchanged; }

// Longest line a script file holds; a longer one continues as the next line.
constexpr size_t kScriptLineMax = 1024;

// The script helpers, exposed for the tests: trimming (multi-byte aware in the process code
// page), a bracketed field, and the locale-independent leading decimal number.
namespace script_text {
std::string Trim(const std::string& s);
// Takes the next "[...]" field off rest (trimmed; empty and rest unchanged without "[").
std::string NextField(std::string& rest);
// The longest leading decimal number (after white space), 0 when there is none. Decimal only:
// no hexadecimal, infinity or NaN forms, whatever the process locale.
double LeadingNumber(const std::string& s);
}  // namespace script_text

class CScriptLine {
public:
    CScriptLine() = default;
    // Parses one line of a script file (already trimmed or not).
    explicit CScriptLine(const std::string& text);
    CScriptLine(const CScriptLine&) = default;
    CScriptLine& operator=(const CScriptLine&) = default;

    int GetCommand() const { return command; }
    double GetTime() const { return time; }
    const CMediaItem& GetMedia() const { return media; }

    int command = kCmdEnd;
    double time = 0;
    CMediaItem media;
};

class CScript {
public:
    CScript() = default;
    ~CScript() { Clear(); }
    CScript(const CScript&) = delete;
    // Deep copy of the lines, the position at the same index, the flags (not the version flag).
    CScript& operator=(const CScript& other);

    // Replaces the lines by the file's: 1, or 0 when it cannot be opened or read or memory runs
    // out (the script is then empty).
    int ReadFile(const std::string& path);
    void Clear();
    int Rewind();
    int Next();
    int GetCommand() const;
    double GetTime() const;
    // The current line's media item with the script flags added; an empty item past the end.
    CMediaItem GetMedia() const;
    // The end state: a START line, the last panorama or image launched in its final view (or a
    // SETVIEW of the moves when none was launched), the script chained to, an END line. 1.
    int ReduceToEnd(CScript& out) const;

    int IsEmpty() const { return lines_.IsEmpty(); }
    int GetCount() const { return lines_.GetCount(); }
    CScriptLine* GetLineAt(int index) const;
    CItemList& Lines() { return lines_; }
    const CItemList& Lines() const { return lines_; }
    ItemNode* GetPosition() const { return current_; }
    void SetPosition(ItemNode* node) { current_ = node; }
    uint32_t GetFlags() const { return flags_; }
    int GetVersionFlag() const { return versionFlag_; }

private:
    CItemList lines_;  // of owned CScriptLine
    ItemNode* current_ = nullptr;
    uint32_t flags_ = 0;
    int versionFlag_ = 0;
    CItemList spare_;
};

// The script test: 0 when the first non-empty line is a START line (the file position set back),
// -1 when the file cannot be opened, 2 when no line could be read, 3 when the first line is not
// START, 5 when the position could not be set back.
int IsScriptFile(const std::string& path);

}  // namespace kuvo::viewer
