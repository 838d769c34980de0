/*
 * Turns plain inputs (strings, sizes, engine records) into decisions the window code can act on.
 * FileTrail alone keeps state between calls; the other functions compute their result from their
 * arguments, except the processor query, which asks the machine. Its answer can be passed to
 * LimitsFor, and a box from Target3x4 or BestFit3x4 can be passed to Rect3x4.
 */
#include "ViewerRules.h"

#include <cpuid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mfc/App.h"

namespace kuvo::standalone {

CommandLine ParseCommandLine(const char* line) {
    CommandLine out;
    bool haveFile = false;
    for (const CString& token : AfxSplitCommandLine(line)) {
        const char* t = token.GetString();
        if (t[0] == '-' || t[0] == '/') {
            // Only this letter is compared, in lower case: "-f" and "/full" match, while "-F" and
            // other switches are dropped without a message.
            if (t[1] == 'f') out.fullScreen = true;
        } else if (!haveFile) {
            out.file = t;
            haveFile = true;
        }
    }
    return out;
}

FileCheck CheckFileType(const char* path) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    // A null path counts as having no extension; a name that ends in its dot, such as "hall.", has
    // a wrong one.
    if (!dot || !dot[1]) return dot ? FileCheck::kWrongType : FileCheck::kNoExtension;
    for (const char* known : {".KVO", ".KVS", ".BUB", ".AUT"})
        if (lstrcmpiA(dot, known) == 0) return FileCheck::kOpen;
    return FileCheck::kWrongType;
}

const char* FileCheckMessage(FileCheck check) {
    switch (check) {
        case FileCheck::kNoExtension:
            return "Invalid file name.";
        case FileCheck::kWrongType:
            return "Invalid file type.";
        default:
            return nullptr;
    }
}

std::string LoadFailureMessage(int result, const char* path) {
    const char* format =
        result == KVO_E_REFUSED ? "KUVO format no longer supported: %s" : "Unsupported KUVO format: %s";
    // The format's length includes the two characters of "%s", so the buffer has room for the
    // whole path and the terminator.
    std::string text(std::strlen(format) + std::strlen(path ? path : "") + 1, '\0');
    std::snprintf(text.data(), text.size(), format, path ? path : "");
    text.resize(std::strlen(text.c_str()));
    return text;
}

void FileTrail::SetLoaded(const std::string& path) {
    loaded_ = path;
    // Loading the panorama already on show must not touch previous_, or it would become equal to
    // current_ and the one before would be lost.
    if (current_ == path) return;
    previous_ = current_;
    current_ = path;
}

void FileTrail::MovedTo(const std::string& path) {
    previous_ = current_;
    current_ = path;
}

HotSpotFate FateOf(int type) {
    switch (type) {
        case 9:   // a program
        case 20:  // the viewer's exit
        case 24:
            return HotSpotFate::kKeep;
        case 0:   // nothing
        case 8:   // a web address
        case 10:  // the host's own kind
        case 23:
            return HotSpotFate::kRemove;
        // Nothing here looks at the disk: the caller has to test for the target's file. Unknown
        // types land here too.
        default:
            return HotSpotFate::kKeepIfTargetExists;
    }
}

std::string TargetFile(const char* name) {
    std::string file = name ? name : "";
    const size_t cut = file.find(';');
    if (cut != std::string::npos) file.resize(cut);
    return file;
}

InfoTexts TextsOf(const kvoContentInfo& info) {
    // A field may be filled to its last character without a terminator, so the array's size bounds
    // the length.
    auto field = [](const char* text, size_t size) { return std::string(text, strnlen(text, size)); };
    InfoTexts t;
    t.name = field(info.name, sizeof info.name);
    t.photographer = field(info.photographer, sizeof info.photographer);
    const std::string keywords = field(info.keywords, sizeof info.keywords);
    for (size_t i = 0; i < keywords.size(); ++i) {
        // A line break becomes "; ", as in "field\r\nsky" to "field; sky". A lone "\r" at the end
        // does not match and is copied.
        if (keywords.compare(i, 2, "\r\n") == 0) {
            t.keywords += "; ";
            ++i;
        } else {
            t.keywords += keywords[i];
        }
    }
    static const char* const kinds[] = {"Spherical Image", "Flat Image", "Hemispherical Image",
                                        "Mirrored Hemispherical Image"};
    if (info.kind >= 0 && info.kind < 4) t.format = kinds[info.kind];
    t.protection = info.protection ? "Yes" : "No";
    if (info.fullWidth && info.fullHeight) {
        char size[32];
        std::snprintf(size, sizeof size, "%d x %d", info.fullWidth, info.fullHeight);
        t.size = size;
    } else {
        t.size = "Unknown";
    }
    return t;
}

TrackLimits LimitsFor(bool fullScreen, SIZE desktop, bool sse, int kind, int fullWidth) {
    TrackLimits l{};
    if (fullScreen) {
        l.maxPosition = {0, 0};
        l.maxSize = l.minTrack = l.maxTrack = desktop;
        return l;
    }
    l.minTrack = {175, 175};
    SIZE most{640, 480};
    // On a 1920 x 1080 desktop such content allows 1280 x 960 at 320, 60. A width of exactly 1024,
    // or zero without content, stays at 640 x 480.
    if (sse && kind == 0 && fullWidth > 1024)
        most = {std::min(desktop.cx, 1280L), std::min(desktop.cy, 960L)};
    l.maxSize = l.maxTrack = most;
    l.maxPosition = {(desktop.cx - most.cx) / 2, (desktop.cy - most.cy) / 2};
    return l;
}

bool ProcessorHasStreamingExtensions() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    if (system.wProcessorLevel < 5) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Bit 25 is SSE itself, bit 24 the FXSAVE and FXRSTOR instructions that save its registers;
    // both must be set.
    const unsigned both = (1u << 24) | (1u << 25);
    return (d & both) == both;
}

POINT CentredOrigin(int width, int height, SIZE desktop) {
    return {(desktop.cx - width) / 2, (desktop.cy - height) / 2};
}

RECT FirstFrameRect(int width, int height, int left, int top, SIZE desktop) {
    RECT r{left, top, left + width, top + height};
    // Passing one edge recentres both axes: 400 x 300 at 5000, 60 on a 1920 x 1080 desktop moves
    // to 760, 390.
    if (r.right > desktop.cx || r.bottom > desktop.cy) {
        const POINT o = CentredOrigin(width, height, desktop);
        r = {o.x, o.y, o.x + width, o.y + height};
    }
    return r;
}

std::string PrintFileFor(const std::string& loaded, const std::string& current) {
    if (current.empty() || current == loaded) return loaded;
    const size_t folderEnd = loaded.find_last_of("\\/");
    if (folderEnd == std::string::npos) return current;
    const size_t nameStart = current.find_last_of("\\/");
    const std::string name = nameStart == std::string::npos ? current : current.substr(nameStart + 1);
    // The separator is kept: "C:\tour\a.kvo" with current "D:\x\b.kvo" gives "C:\tour\b.kvo".
    return loaded.substr(0, folderEnd + 1) + name;
}

PrintSize Target3x4(int dpiX, int dpiY, int pageWidth, int pageHeight) {
    const int w = 4 * dpiX, h = 3 * dpiY;
    return {w, h, pageWidth >= w && pageHeight >= h};
}

PrintSize BestFit3x4(int pageWidth, int pageHeight) {
    PrintSize s{pageWidth, int(pageWidth * 0.75), true};
    // A page of 3300 x 600 would need a height of 2475, so the height becomes 600 and the width
    // 799 (799.8 cut off).
    if (pageHeight < s.height) s = {int(pageHeight * 1.333), pageHeight, true};
    return s;
}

RECT Rect3x4(int width, int height, int pageWidth, int pageHeight, int pictureWidth, int pictureHeight) {
    // d is the height at full width. A 480 x 640 picture in a 1200 x 900 box gives 1600, too high,
    // so the height becomes 900 and the width 675. The picture's dimensions divide, so neither may
    // be zero.
    const int d = int(std::abs(pictureHeight * (double(width) / pictureWidth)));
    int w = width, h = d;
    if (d > height) {
        w = int(std::abs(pictureWidth * (double(height) / pictureHeight)));
        h = height;
    }
    const int left = (pageWidth - w) / 2, top = (pageHeight - h) / 2;
    return {left, top, left + w, top + h};
}

RECT RectFullSize(int pageWidth, int pageHeight, int pictureWidth, int pictureHeight) {
    // A 640 x 480 picture on a 3300 x 2000 page would be 2475 high, so it takes the page's height
    // and becomes 2666 wide, starting at 317.
    const int d = int(std::abs(pictureHeight * (double(pageWidth) / pictureWidth)));
    if (d > pageHeight) {
        const int w = int(std::abs(pictureWidth * (double(pageHeight) / pictureHeight)));
        const int left = (pageWidth - w) / 2;
        return {left, 0, left + w, pageHeight};
    }
    const int top = (pageHeight - d) / 2;
    return {0, top, pageWidth, top + d};
}

std::vector<uint8_t> BottomUpCopy(const BITMAPINFOHEADER* h, size_t maxBytes) {
    // maxBytes is compared first, because a shorter block may not hold the header fields read
    // next.
    if (!h || maxBytes < sizeof(BITMAPINFOHEADER) || h->biSize < sizeof(BITMAPINFOHEADER) || h->biPlanes != 1)
        return {};
    const int bits = h->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return {};
    if (h->biWidth <= 0 || h->biHeight == 0 || h->biWidth > 65536 || std::abs(h->biHeight) > 65536) return {};
    size_t colours = h->biClrUsed;
    // Zero means a full table at these depths, for example 256 entries at 8 bits; at greater
    // depths it means none.
    if (colours == 0 && bits <= 8) colours = size_t(1) << bits;
    if (colours > 256 && bits <= 8) return {};
    if (colours > 65536) return {};
    // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, which take 12 bytes.
    const size_t row = ((size_t(h->biWidth) * size_t(bits) + 31) / 32) * 4;
    const size_t rows = size_t(std::abs(h->biHeight));
    const size_t head = h->biSize + 4 * colours;
    const size_t total = head + row * rows;
    if (total > maxBytes) return {};
    std::vector<uint8_t> out(total);
    const auto* in = reinterpret_cast<const uint8_t*>(h);
    std::memcpy(out.data(), in, head);
    const bool topDown = h->biHeight < 0;
    for (size_t y = 0; y < rows; ++y) {
        // A top-down picture's first row is the top one; a bottom-up one is copied as it stands.
        const size_t from = topDown ? rows - 1 - y : y;
        std::memcpy(out.data() + head + y * row, in + head + from * row, row);
    }
    auto* outHeader = reinterpret_cast<BITMAPINFOHEADER*>(out.data());
    // The copied header may still hold a negative height, which would make readers show the
    // reordered rows upside down.
    outHeader->biHeight = int(rows);
    return out;
}

}  // namespace kuvo::standalone
