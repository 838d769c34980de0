/*
 * Turns the bracketed text of a viewer script into owned CScriptLine objects and keeps a play
 * position among them. ReadFile draws lines from a LineReader, trims them, lets the CScriptLine
 * constructor cut each into fields by position, and then rewrites, drops or appends the result.
 * The flags of START lines stay with the script and join an item only when GetMedia hands out a
 * copy. Malformed text is no error: an unknown word falls back to a default code and a missing
 * field reads as empty. The list holds bare pointers, so the lines are deleted before it is
 * emptied.
 */
#include "engine/Script.h"

#include <windows.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "mfc/File.h"

namespace kuvo::viewer {

namespace script_text {

namespace {

// Compares by value, tab to carriage return and the blank, so the answer does not depend on the
// locale.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Letter case in the process code page, a double-byte character at a time: a trail byte that
// happens to be a Latin letter is never changed.
template <typename Change>
std::string ChangeCase(std::string s, Change change) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte and, through the extra step, its trail byte stay as they are. A lead byte
        // at the very end of the string just ends the loop.
        if (IsDBCSLeadByte(c)) {
            ++i;
            continue;
        }
        s[i] = change(c);
    }
    return s;
}

}  // namespace

std::string Upper(const std::string& s) {
    return ChangeCase(s, [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); });
}

std::string Lower(const std::string& s) {
    return ChangeCase(s, [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
}

std::string Trim(const std::string& s) {
    size_t start = 0;
    while (start < s.size() && IsSpace(static_cast<unsigned char>(s[start]))) ++start;
    // Walk characters from the start so that the end found is a character boundary.
    size_t end = start;
    for (size_t i = start; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A lead byte with nothing after it counts as one byte, which keeps end within the string.
        // end moves only past characters that are not white space, so it finishes behind the last
        // of them, and a blank string gives an empty result.
        const size_t width = (IsDBCSLeadByte(c) && i + 1 < s.size()) ? 2 : 1;
        if (width == 2 || !IsSpace(c)) end = i + width;
        i += width;
    }
    return s.substr(start, end - start);
}

// Text before the bracket is dropped, and so is white space after the closing one. From "[ZOOM] [a
// b ] x" the first call returns "ZOOM" and leaves "[a b ] x", the second returns "a b" and leaves
// "x", and a third returns an empty string.
std::string NextField(std::string& rest) {
    const size_t open = rest.find('[');
    if (open == std::string::npos) return {};
    std::string after = rest.substr(open + 1);
    const size_t close = after.find(']');
    // An unclosed bracket is stepped over, so the next call cannot find the same one again.
    if (close == std::string::npos) {
        rest = after;
        return {};
    }
    std::string field = Trim(after.substr(0, close));
    size_t next = close + 1;
    while (next < after.size() && IsSpace(static_cast<unsigned char>(after[next]))) ++next;
    rest = after.substr(next);
    return field;
}

// Marks the extent of the number by hand and converts only that part. "12.5e" gives 12.5 because
// an exponent counts only with a digit after it, "-.5kg" gives -0.5, and "." or "+-3" gives 0 for
// lack of a digit.
double LeadingNumber(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && IsSpace(static_cast<unsigned char>(s[i]))) ++i;
    const size_t begin = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0;
    size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            end = j;
        }
    }
    // Read without the process locale: a host that set one with a decimal comma reads the same
    // scripts. An exponent out of range reads as 0, like any number that does not parse.
    const char* first = s.data() + begin;
    // std::from_chars takes a minus sign but no plus sign, so the plus is stepped over.
    if (*first == '+') ++first;
    double value = 0;
    if (std::from_chars(first, s.data() + end, value).ec != std::errc()) value = 0;
    return value;
}

}  // namespace script_text

namespace {

using script_text::LeadingNumber;
using script_text::Lower;
using script_text::NextField;
using script_text::Trim;
using script_text::Upper;

// Letter case matters here; where either case is accepted, the field goes through Upper first.
bool Has(const std::string& field, const char* word) { return field.find(word) != std::string::npos; }

struct Keyword {
    const char* word;
    int code;
};

// Searched from the top for a word contained in the field, so a word that contains another must
// stand before it: MMOVE would read as MOVE if the two were swapped.
constexpr Keyword kCommands[] = {
    {"START", kCmdStart},
    {"END", kCmdEnd},
    {"LAUNCH", kCmdLaunch},
    {"MMOVE", kCmdMouseMove},
    {"MOVE", kCmdMove},
    {"ZOOM", kCmdMove},
    {"SETVIEW", kCmdMove},
    {"DWELL", kCmdDwell},
    {"INTERACT", kCmdInteract},
    {"SNDWAIT", kCmdSoundWait},
    {"CALIB", kCmdCalibrate},
    {"QTIMER", kCmdIdleTimer},
    {"HSTIMER", kCmdHotSpotTimer},
    {"LANGUAGE", kCmdLanguage},
    {"SPIN", kCmdSpin},
    {"STOP", kCmdStop},
    {"FORWARD", kCmdForward},
    {"BACK", kCmdBack},
    {"PRELOAD", kCmdPreload},
    {"VERSION", kCmdVersion},
};

// Containment decides here too: VIDEO already catches QTVIDEO, with the same code.
constexpr Keyword kMediaTypes[] = {
    {"NULL", kMediaNull},           {"BUBBLE", kMediaPanorama}, {"KUVO", kMediaPanorama},
    {"BITMAP", kMediaImage},        {"JPEG", kMediaImage},      {"WAVE", kMediaWave},
    {"MIDI", kMediaMidi},           {"VIDEO", kMediaVideo},     {"TEXT", kMediaText},
    {"AUTOMATION", kMediaScript},   {"KVSCRIPT", kMediaScript}, {"URL", kMediaUrl},
    {"EXE", kMediaProgram},         {"EXIT", kMediaExit},       {"VOX", kMediaVox},
    {"QTSOUND", kMediaQtSound},     {"QTVIDEO", kMediaVideo},   {"CUSTOM", kMediaCustom},
    {"REALAUDIO", kMediaRealAudio},
};

template <size_t N>
int Lookup(const Keyword (&table)[N], const std::string& field, int none) {
    // The first entry that matches wins. An empty field matches none, since no word in the tables
    // is empty.
    for (const Keyword& k : table)
        if (Has(field, k.word)) return k.code;
    return none;
}

constexpr struct {
    char letter;
    uint32_t flag;
} kLetters[] = {
    {'B', kFlagBackground}, {'F', kFlagFade},        {'N', kFlagNoHistory}, {'C', kFlagSurviveStop},
    {'L', kFlagLoop},       {'+', kFlagShowTargets}, {'E', kFlagNotVital},  {'V', kFlagNotVitalKeep},
    {'O', kFlagFirstVisit}, {'W', kFlagAngular},     {'T', kFlagT},         {'-', kFlagHideTargets},
    {'R', kFlagPositive},   {'S', kFlagShorter},     {'P', kFlagPause},     {'A', kFlagEase},
    {'X', kFlagKeepView},
};

// A view field "p:value": the text after the first ":"; "X" there keeps the current value.
double ViewValue(const std::string& field) {
    // The part before the colon is not checked; the place of the field in the line decides what it
    // sets. "p:-90" gives -90, "p:X" gives kUnchanged, and "90" without a colon gives 0. Only a
    // capital X keeps the value.
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return 0;
    const std::string value = field.substr(colon + 1);
    return Has(value, "X") ? kUnchanged : LeadingNumber(value);
}

// Rounded through float, so a position has float precision although it is held as a double. An
// empty part reads as 0.
double PositionPart(const std::string& part) {
    return Has(part, "X") ? kUnchanged : double(float(LeadingNumber(part)));
}

bool TypeIn(int type, std::initializer_list<int> types) {
    for (int t : types)
        if (t == type) return true;
    return false;
}

}  // namespace

// The order of the NextField calls is the line format, since each call shortens rest; a line that
// ends early leaves its remaining fields empty. Text without brackets gives kCmdEnd and
// kMediaNull.
CScriptLine::CScriptLine(const std::string& text) {
    std::string rest = Trim(text);
    const std::string commandField = NextField(rest);
    const std::string name = NextField(rest);
    const std::string typeField = NextField(rest);
    const std::string pauseField = NextField(rest);
    const std::string panField = NextField(rest);
    const std::string tiltField = NextField(rest);
    const std::string zoomField = NextField(rest);
    const std::string timeField = NextField(rest);
    const std::string rightField = NextField(rest);
    const std::string fadeField = NextField(rest);
    const std::string letters = Upper(NextField(rest));
    const std::string positionField = NextField(rest);

    const std::string upperCommand = Upper(commandField);
    command = Lookup(kCommands, upperCommand, kCmdEnd);
    media.type = Lookup(kMediaTypes, Upper(typeField), kMediaNull);
    media.name = name;

    uint32_t flags = 0;
    // Only these sound types take PAUSE from the field; the letter P further down sets the same
    // flag for any type. PAUSE, RIGHT and FADE must be in capitals, unlike the command, the type
    // and the letters.
    if (TypeIn(media.type, {kMediaWave, kMediaVox, kMediaQtSound, kMediaRealAudio}) &&
        Has(pauseField, "PAUSE"))
        flags |= kFlagPause;
    media.view[0] = ViewValue(panField);
    media.view[1] = ViewValue(tiltField);
    media.view[2] = 0;  // scripts never set the rotation
    media.view[3] = ViewValue(zoomField);
    const size_t colon = timeField.find(':');
    time = colon == std::string::npos ? 0 : LeadingNumber(timeField.substr(colon + 1));
    if (command == kCmdMove && Has(rightField, "RIGHT")) flags |= kFlagPositive;
    if (TypeIn(media.type, {kMediaPanorama, kMediaImage}) && Has(fadeField, "FADE")) flags |= kFlagFade;
    for (const auto& l : kLetters)
        if (letters.find(l.letter) != std::string::npos) flags |= l.flag;
    if (!(flags & kFlagBackground)) flags |= kFlagNotBackground;
    // Letters that contradict each other are settled here: + with - and V with E cancel out and
    // leave neither set, while S beats R, whether R came as a letter or as RIGHT.
    if ((flags & kFlagShowTargets) && (flags & kFlagHideTargets))
        flags &= ~(kFlagShowTargets | kFlagHideTargets);
    if ((flags & kFlagNotVitalKeep) && (flags & kFlagNotVital)) flags &= ~(kFlagNotVitalKeep | kFlagNotVital);
    if ((flags & kFlagPositive) && (flags & kFlagShorter)) flags &= ~kFlagPositive;
    media.flags = flags;

    media.position[0] = media.position[1] = 0;
    if (TypeIn(media.type,
               {kMediaNull, kMediaImage, kMediaWave, kMediaVideo, kMediaQtSound, 13, kMediaRealAudio})) {
        // The added comma ends the last part, so both parts are cut alike. "10,20" becomes
        // "10,20," and gives 10 and 20; "10" becomes "10,", where no second comma is found and the
        // second value stays 0.
        const std::string parts = positionField + ",";
        const size_t first = parts.find(',');
        media.position[0] = PositionPart(parts.substr(0, first));
        const size_t second = parts.find(',', first + 1);
        if (second != std::string::npos)
            media.position[1] = PositionPart(parts.substr(first + 1, second - first - 1));
    }

    // The text is tested because MOVE, ZOOM and SETVIEW share one code by now. SETVIEW contains
    // neither word and keeps its pan, tilt and zoom as read.
    if (Has(upperCommand, "MOVE")) media.view[3] = 0;
    if (Has(upperCommand, "ZOOM")) media.view[0] = media.view[1] = 0;
}

// --- the script --------------------------------------------------------------------------------

namespace {

// Reads the lines of a file a byte at a time (through a buffer of its own): a line ends at a line
// feed, a carriage return (with the line feed after it), a zero byte or after kScriptLineMax
// characters. CFile errors propagate as CFileException.
class LineReader {
public:
    // Keeps a reference, so the file must outlive the reader. The file's own position runs ahead
    // of the lines returned, by up to a full buffer.
    explicit LineReader(CFile& file) : file_(file) {}

    // False at the end of the file with nothing read.
    bool ReadLine(std::string& line) {
        line.clear();
        int c = Get();
        if (c < 0) return false;
        while (true) {
            // Text cut off by the end of the file is still returned as a line; the call after it
            // returns false.
            if (c < 0 || c == '\n' || c == 0) return true;
            if (c == '\r') {
                // Peek refills the buffer when it has to, so a carriage return and line feed split
                // between two reads still end one line.
                if (Peek() == '\n') Get();
                return true;
            }
            line.push_back(char(c));
            // A line of 1500 characters comes back as 1024 and then 476. One of exactly 1024 is
            // followed by an empty line, which the callers skip.
            if (line.size() == kScriptLineMax) return true;
            c = Get();
        }
    }

private:
    int Get() {
        const int c = Peek();
        if (c >= 0) ++next_;
        return c;
    }
    int Peek() {
        if (next_ == filled_) {
            next_ = 0;
            filled_ = file_.Read(buffer_, sizeof(buffer_));
            if (filled_ == 0) return -1;
        }
        // Widened without sign, so a byte of 0xFF is 255 and not mistaken for the -1 that marks
        // the end.
        return static_cast<unsigned char>(buffer_[next_]);
    }

    CFile& file_;
    char buffer_[4096];
    unsigned next_ = 0;
    unsigned filled_ = 0;
};

void DeleteLines(CItemList& lines) {
    // GetNext moves the cursor on before the line is deleted. The nodes still hold the dead
    // pointers until RemoveAll, so nothing may read the list in between.
    ItemNode* cursor = lines.GetHead();
    while (cursor) delete static_cast<CScriptLine*>(lines.GetNext(cursor));
    lines.RemoveAll();
}

// Appends an owned line; the line is freed when the list cannot take it.
void AppendLine(CItemList& lines, CScriptLine* line) {
    try {
        lines.Append(line);
    } catch (...) {
        delete line;
        throw;
    }
}

}  // namespace

// The position is reset with the lines because it points at a node of the list. The version flag
// is left alone; ReadFile resets it.
void CScript::Clear() {
    DeleteLines(lines_);
    current_ = nullptr;
    flags_ = 0;
    spare_.RemoveAll();
}

CScript& CScript::operator=(const CScript& other) {
    // Without this test Clear would delete the very lines about to be copied.
    if (this == &other) return *this;
    Clear();
    ItemNode* cursor = other.lines_.GetHead();
    while (cursor)
        AppendLine(lines_, new CScriptLine(*static_cast<const CScriptLine*>(other.lines_.GetNext(cursor))));
    // A node belongs to its own list, so the position is carried over by index.
    current_ = lines_.GetNodeAt(other.lines_.IndexOf(other.current_));
    flags_ = other.flags_;
    return *this;
}

int CScript::ReadFile(const std::string& path) {
    Clear();
    versionFlag_ = 0;  // a new file starts lower-casing again
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return 0;
    try {
        // The script's own first line: a START without a name, whose flags the file's START
        // lines set.
        auto* first = new CScriptLine(std::string());
        // An empty text parses to an END line, so the command is set by hand. With this line in
        // place the list is not empty below, which the uses of GetHead and GetLastItem rely on.
        first->command = kCmdStart;
        AppendLine(lines_, first);
        LineReader reader(file);
        std::string text;
        while (reader.ReadLine(text)) {
            text = Trim(text);
            // Parsed, an empty line would become an END line and stop the script there.
            if (text.empty()) continue;
            std::unique_ptr<CScriptLine> line(new CScriptLine(text));
            // "[VERSION][][][][][][][t:2]" makes names keep their letter case from that line on;
            // names read before it are already lower-cased.
            if (line->command == kCmdVersion && line->time > 1) versionFlag_ = 1;
            // A START that names media becomes a launch and keeps its place in the list; only a
            // nameless one reaches the flag handling below.
            if (line->command == kCmdStart && !line->media.name.empty()) line->command = kCmdLaunch;
            if (!versionFlag_ && !line->media.name.empty()) line->media.name = Lower(line->media.name);
            switch (line->command) {
                case kCmdStart:
                    // Replaces the earlier flags, so the last START line counts. The
                    // not-background bit is masked out because GetMedia adds these flags to each
                    // item it returns, including those marked B.
                    flags_ = line->media.flags & ~kFlagNotBackground;
                    static_cast<CScriptLine*>(lines_.GetHead()->item)->media.flags = flags_;
                    break;
                case kCmdCalibrate:
                case kCmdForward:
                case kCmdBack:
                case kCmdMouseMove:
                    // These commands are not kept: the unique_ptr frees the line at the end of the
                    // pass.
                    break;
                default:
                    AppendLine(lines_, line.release());
            }
        }
        current_ = lines_.GetHead();
        const auto* last = static_cast<const CScriptLine*>(lines_.GetLastItem());
        if (last->command != kCmdEnd) AppendLine(lines_, new CScriptLine("[END]"));
        return 1;
    } catch (...) {
        // CFileException from a failed read, CMemoryException or std::bad_alloc
        Clear();
        versionFlag_ = 0;
        return 0;
    }
}

int CScript::Rewind() {
    current_ = lines_.GetHead();
    return current_ ? 1 : 0;
}

// Past the last line the position is null and further calls leave it so; GetCommand then returns
// 0, which is also kCmdEnd.
int CScript::Next() {
    if (current_) current_ = current_->next;
    return current_ ? 1 : 0;
}

int CScript::GetCommand() const {
    return current_ ? static_cast<const CScriptLine*>(current_->item)->command : 0;
}

double CScript::GetTime() const {
    return current_ ? static_cast<const CScriptLine*>(current_->item)->time : -1.0;
}

CMediaItem CScript::GetMedia() const {
    if (!current_) return CMediaItem();
    // The flags are added to a copy, so the stored line keeps only its own.
    CMediaItem item = static_cast<const CScriptLine*>(current_->item)->media;
    item.flags |= flags_;
    return item;
}

CScriptLine* CScript::GetLineAt(int index) const {
    ItemNode* node = lines_.GetNodeAt(index);
    return node ? static_cast<CScriptLine*>(node->item) : nullptr;
}

// Walks all lines from the head, wherever the play position is. out must be another script, since
// it is cleared before this one's lines are read; its script flags end up 0.
int CScript::ReduceToEnd(CScript& out) const {
    out.Clear();
    AppendLine(out.lines_, new CScriptLine("[START]"));
    CScriptLine a;
    CScriptLine b;
    // The moves of a script that launches no panorama or image apply to whatever is shown: only
    // the components the moves name change, the rest stay as they are.
    CScriptLine view("[SETVIEW][][][][p:X][t:X][z:X][n:0][][][][X, X]");
    bool launched = false;
    bool chained = false;
    ItemNode* cursor = lines_.GetHead();
    while (cursor) {
        const auto* line = static_cast<const CScriptLine*>(lines_.GetNext(cursor));
        // The walk ends at a launched script: later lines are ignored, and the launch is placed
        // after the view line.
        if (line->command == kCmdLaunch && line->media.type == kMediaScript) {
            b = *line;
            chained = true;
            break;
        }
        if (line->command == kCmdLaunch &&
            (line->media.type == kMediaPanorama || line->media.type == kMediaImage)) {
            // A later launch replaces the earlier one together with the moves gathered for it.
            a = *line;
            launched = true;
        } else if (line->command == kCmdMove) {
            // A launch with pan 10 and tilt 5 followed by a SETVIEW with "p:90" and "t:X" ends
            // with pan 90 and tilt 5.
            CMediaItem& target = launched ? a.media : view.media;
            for (int i = 0; i < 4; ++i)
                if (!IsUnchanged(line->media.view[i])) target.view[i] = line->media.view[i];
            for (int i = 0; i < 2; ++i)
                if (!IsUnchanged(line->media.position[i])) target.position[i] = line->media.position[i];
        }
    }
    AppendLine(out.lines_, new CScriptLine(launched ? a : view));
    if (chained) AppendLine(out.lines_, new CScriptLine(b));
    AppendLine(out.lines_, new CScriptLine("[END]"));
    out.current_ = out.lines_.GetHead();
    return 1;
}

int IsScriptFile(const std::string& path) {
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return -1;
    uint64_t start = 0;
    std::string text;
    try {
        start = file.GetPosition();
        LineReader reader(file);
        bool read = false;
        while (reader.ReadLine(text)) {
            text = Trim(text);
            if (text.empty()) continue;
            read = true;
            break;
        }
        if (!read) return 2;
    } catch (...) {
        return 2;
    }
    // Only the parsed command counts, so a START that names media passes too, although ReadFile
    // turns it into a launch.
    if (CScriptLine(text).command != kCmdStart) return 3;
    try {
        file.Seek(int64_t(start), CFile::begin);
    } catch (...) {
        return 5;
    }
    return 0;
}

}  // namespace kuvo::viewer
