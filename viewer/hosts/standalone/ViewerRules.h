#pragma once
// The stand-alone viewer's rules that need no window: the command line, the file-type check, the
// file trail behind the title (loaded, current and previous panorama), which hot spots a new
// panorama keeps, the information dialog's texts, the main window's size limits and first
// rectangle, and printing's file choice, page rectangles and bottom-up picture.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/KvoView.h"

namespace kuvo::standalone {

// What the command line asks for: tokens split at blanks outside double quotes; a token that
// starts with "-" or "/" is a switch ("f..." asks for full screen); the first other token is the
// file, later ones are ignored.
struct CommandLine {
    bool fullScreen = false;
    std::string file;
};
CommandLine ParseCommandLine(const char* line);

// The extension is the text from the last "." on: none is "Invalid file name.", one other than
// .KVO, .KVS, .BUB and .AUT (any case) is "Invalid file type.".
enum class FileCheck { kOpen, kNoExtension, kWrongType };
FileCheck CheckFileType(const char* path);
// The message for a refused check, or null.
const char* FileCheckMessage(FileCheck check);
// The message for a failed load (other than the declined answer 1).
std::string LoadFailureMessage(int result, const char* path);

// The files behind the document: the one the document loaded last, the panorama shown now and
// the one shown before it. Every copy is the trail's own.
class FileTrail {
public:
    // The document loaded path: it becomes the loaded file and, unless it is shown already, the
    // current one (the current one becoming the previous one).
    void SetLoaded(const std::string& path);
    // A hot spot or script moved on to another panorama.
    void MovedTo(const std::string& path);
    const std::string& Loaded() const { return loaded_; }
    const std::string& Current() const { return current_; }
    const std::string& Previous() const { return previous_; }

private:
    std::string loaded_, current_, previous_;
};

// What a new panorama does with a hot spot of the type.
enum class HotSpotFate { kKeep, kRemove, kKeepIfTargetExists };
HotSpotFate FateOf(int hotSpotType);
// The file a hot spot's target names: the engine's resolved name up to a ";" (what follows
// names a part inside the target).
std::string TargetFile(const char* name);

// The information dialog's fields.
struct InfoTexts {
    std::string name, photographer, keywords, format, protection, size;
};
InfoTexts TextsOf(const kvoContentInfo& info);

// The main window's tracking limits (WM_GETMINMAXINFO).
struct TrackLimits {
    POINT maxPosition;
    SIZE maxSize, minTrack, maxTrack;
};
// sse: the processor has the streaming extensions; kind and fullWidth: the loaded content's
// (zero without content).
TrackLimits LimitsFor(bool fullScreen, SIZE desktop, bool sse, int kind, int fullWidth);
// Whether this processor has the streaming extensions (level 5 or more, and bits 24 and 25 of
// CPUID function 1's feature flags).
bool ProcessorHasStreamingExtensions();

// The main window's first rectangle: the profile's values (missing ones default to 320 x 320,
// centred), centred on the desktop when it reaches past the desktop's right or bottom edge.
RECT FirstFrameRect(int width, int height, int left, int top, SIZE desktop);
// The default left and top of a window of the size (centred on the desktop).
POINT CentredOrigin(int width, int height, SIZE desktop);

// The file the print instance loads: the loaded file, or the current panorama's name in the
// loaded file's folder when a hot spot or script moved on.
std::string PrintFileFor(const std::string& loaded, const std::string& current);

// The "3 x 4" print: four inches by three at the printer's dots per inch; on a smaller page the
// best fit (asked first) is the page's width by three quarters of it, or the page's height by
// four thirds of it when that is still too high.
struct PrintSize {
    int width, height;
    bool fits;  // false: the user is asked for the best fit
};
PrintSize Target3x4(int dpiX, int dpiY, int pageWidth, int pageHeight);
PrintSize BestFit3x4(int pageWidth, int pageHeight);
// The picture's rectangle on the page: scaled into width x height by its aspect and centred.
RECT Rect3x4(int width, int height, int pageWidth, int pageHeight, int pictureWidth, int pictureHeight);
// "Full Size": as wide as the page and centred vertically, or as high and centred horizontally.
RECT RectFullSize(int pageWidth, int pageHeight, int pictureWidth, int pictureHeight);

// A packed bitmap (header, colour table, rows) turned bottom-up: rows in reverse order, height
// positive. Empty when the header is not one this can copy (size, planes, depth, dimensions).
// maxBytes bounds what the packed bitmap may span.
std::vector<uint8_t> BottomUpCopy(const BITMAPINFOHEADER* packed, size_t maxBytes = SIZE_MAX);

}  // namespace kuvo::standalone
