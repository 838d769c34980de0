/*
 * Computes the control's rules from plain values: view clamping and spin, layout rectangles, name
 * resolution, header probing and what a page may name. No state is kept between calls; the limits
 * and the spin state come from the caller. ResolveName builds on RootOf and TrimLeft, and
 * IsAllowedInSafeMode expects an already resolved name, since it reads the scheme and origin that
 * a relative name lacks.
 */
#include "HostRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kuvo::activex {

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

void ClampView(View& v, const ViewLimits& l) {
    if (!l.on) return;
    // With panMin -30 and panMax 30 a pan of 45 becomes 30. With 150 and -150 the range passes
    // through 180: 170 is kept, while 20 goes to 150, being 130 away from that end and 170 from
    // the other.
    if (double(l.panMin) < double(l.panMax)) {
        v.pan = std::min(std::max(v.pan, double(l.panMin)), double(l.panMax));
    } else if (!(v.pan >= l.panMin || v.pan <= l.panMax)) {
        // Between the maximum and the minimum of a range through +-180: to the nearer end.
        v.pan = (v.pan - l.panMax) > (l.panMin - v.pan) ? l.panMin : l.panMax;
    }
    v.tilt = std::min(std::max(v.tilt, double(l.tiltMin)), double(l.tiltMax));
    v.zoom = std::min(std::max(v.zoom, double(l.zoomMin)), double(l.zoomMax));
}

void ApplyPTZ(double& pan, double& engineTilt, double& zoom, bool relative, float p, float t, float z) {
    if (relative) {
        pan += p;
        engineTilt -= t;
        zoom += z;
    } else {
        pan = p;
        engineTilt = -t;
        zoom = z;
    }
}

// 800 x 600 gives 640 x 480 at (80, 60). 300 x 600 gives 300 x 480 at (0, 60) and still counts as
// limited, since one side is enough.
RECT OutputRect(int width, int height, bool* limited) {
    const int w = std::min(width, 640), h = std::min(height, 480);
    if (limited) *limited = width > 640 || height > 480;
    const int left = (width - w) / 2, top = (height - h) / 2;
    return RECT{left, top, left + w, top + h};
}

// When it returns false the bands are left unset. A band can be empty: at exactly 640 x 480 the
// result is true and the four rectangles have no area.
bool MarginBands(int width, int height, RECT bands[4]) {
    if (width < 640 && height < 480) return false;
    const int w = std::min(width, 640), h = std::min(height, 480);
    const int xl = (width - w) / 2, xr = xl + w, yt = (height - h) / 2, yb = yt + h;
    bands[0] = RECT{0, 0, width, yt};
    bands[1] = RECT{0, yt, xl, yb};
    bands[2] = RECT{xr, yt, width, yb};
    bands[3] = RECT{0, yb, width, height};
    return true;
}

int ClampSpeed(int speed) { return speed == -1 ? -1 : std::min(std::max(speed, 0), 100); }

void AutoSpinStep(SpinState& st, double& pan, double& engineTilt) {
    const double pi = 3.14159265358979323846;
    pan += 0.5;
    if (pan <= -180) pan += 360;
    if (pan > 180) pan -= 360;
    double s = -engineTilt * pi / 180;
    // The tilt in radians is used as a sine value, so it must stay within -1..1 or asin gives NaN;
    // a tilt of 60 degrees would be 1.047.
    s = std::min(std::max(s, -1.0), 1.0);
    if (!st.started) {
        // The turning point lies one step before the peak: for 0.011 it is about 0.99994. It is
        // computed once and kept, so later calls change just the sign of the step.
        st.threshold = std::sin(pi / 2 - st.step);
        st.started = true;
    }
    if (std::fabs(s) > st.threshold) st.step = -st.step;
    engineTilt = -std::sin(std::asin(s) + st.step) * 180 / pi;
}

bool IsNewHotSpot(int value, long periodDays, int64_t now) {
    // Both parts are widened before the sum, since seconds plus days times 86400 can pass 32 bits.
    // A period that ends exactly now no longer counts as new.
    return int64_t(value) + int64_t(periodDays) * 86400 > now;
}

std::string ProgressText(int percent, const std::string& url) {
    char text[32];
    std::snprintf(text, sizeof text, "%d%% ", percent);
    return std::string(text) + " " + url;
}

int TypeOfExtension(const std::string& name) {
    static const struct {
        const char* ext;
        int type;
    } kTypes[] = {{".bub", 1}, {".kvo", 1}, {".jpg", 2}, {".aut", 7},  {".kvs", 7},  {".wav", 3},
                  {".avi", 6}, {".mid", 4}, {".exe", 9}, {".vox", 11}, {".mov", 12}, {".qt", 12}};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 10;
    const std::string ext = name.substr(dot);
    // The comparison is case-sensitive, unlike LoadTypeOf, which lowers the extension first.
    for (const auto& t : kTypes)
        if (ext == t.ext) return t.type;
    return 10;
}

int LoadTypeOf(std::string name) {
    name = TrimRight(name);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return 0;
    const std::string ext = Lower(name.substr(dot + 1));
    if (ext == "kvo" || ext == "bub") return 1;
    if (ext == "kvs" || ext == "aut") return 7;
    return 0;
}

bool IsAbsoluteName(const std::string& n) {
    return n.compare(0, 2, "\\\\") == 0 || n.find("://") != std::string::npos ||
           n.find(":\\") != std::string::npos;
}

std::string DirOf(const std::string& name) {
    const size_t a = name.rfind('/'), b = name.rfind('\\');
    if (a == std::string::npos && b == std::string::npos) return std::string();
    // npos is the largest size_t, so std::max would choose it; a name with one kind of slash is
    // settled before the two are compared.
    size_t p = a == std::string::npos ? b : b == std::string::npos ? a : std::max(a, b);
    std::string dir = p < 1 ? name.substr(0, 1) : name.substr(0, p + 1);
    if (dir.empty() || !IsSep(dir.back())) dir += '/';
    return dir;
}

std::string RootOf(const std::string& name) {
    if (name.empty()) return std::string();
    const size_t found = name.find("//");
    const long long p = found == std::string::npos ? -1 : static_cast<long long>(found);
    if (static_cast<size_t>(p + 3) > name.size()) return name;
    const std::string t = name.substr(static_cast<size_t>(p + 3));
    const size_t s = t.find_first_of("\\/");
    if (s == std::string::npos) return name;
    return name.substr(0, static_cast<size_t>(p + static_cast<long long>(s) + 4));
}

std::string TrimLeft(std::string s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

std::string TrimRight(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

std::string Lower(std::string s) {
    // Bytes above 127 are negative in a signed char, which tolower does not accept, hence the cast
    // to unsigned.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string FilePart(const std::string& name) {
    const size_t p = name.find_last_of("\\/");
    return p == std::string::npos ? name : name.substr(p + 1);
}

bool ResolveName(std::string& name, std::string base, const std::string& baseFolder) {
    if (name.empty()) return false;
    std::string b = base.empty() ? baseFolder : base;
    name = TrimLeft(name);
    if (name.empty() || IsAbsoluteName(name)) return false;
    if (IsSep(name[0])) {
        // RootOf ends with the separator when it found one, so the leading one of the name is
        // dropped.
        name = RootOf(baseFolder) + name.substr(1);
        return true;
    }
    if (name.compare(0, 2, "./") == 0 || name.compare(0, 2, ".\\") == 0) name.erase(0, 2);
    while (name.compare(0, 3, "../") == 0 || name.compare(0, 3, "..\\") == 0) {
        name.erase(0, 3);
        // Never above the root: a climb past the server or drive would change where the name points.
        const std::string root = RootOf(b);
        // The "../" is already erased, so a surplus climb is dropped and the loop still ends.
        if (!root.empty() && b.size() <= root.size()) continue;
        if (!b.empty() && IsSep(b.back())) b.pop_back();
        const size_t p = b.find_last_of("\\/");
        b = p == std::string::npos ? std::string() : b.substr(0, p + 1);
    }
    name = b + name;
    return true;
}

std::string WithLanguage(const std::string& name, std::string language) {
    language = TrimRight(language);
    if (language.empty()) return name;
    if (!IsSep(language.back())) language += '/';
    const size_t p = name.find_last_of("\\/");
    std::string folder;
    if (p != std::string::npos && p >= 1) {
        folder = name.substr(0, p + 1);
        if (!IsSep(folder.back())) folder += '/';
    }
    return folder + language + FilePart(name);
}

// Version 4.70 gives 3, version 4.71 gives 4.
int BrowserGeneration(int major, int minor) { return major <= 3 || (major == 4 && minor <= 70) ? 3 : 4; }

uint16_t ContentChecksum(const uint8_t* p, size_t length) {
    const size_t n = length & 0xFFFF;
    // Because of the ninth step a usual eight-step CRC routine cannot replace this loop.
    uint16_t reg = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned byte = p[i];
        // Nine steps per byte: the ninth shifts once more with a zero data bit.
        for (int step = 0; step < 9; ++step) {
            const unsigned feedback = (byte ^ reg) & 1u;
            reg = static_cast<uint16_t>(reg >> 1);
            if (feedback) reg ^= 0xA001;
            byte >>= 1;
        }
    }
    return reg;
}

uint64_t ProbeContentLength(const uint8_t* data, size_t size) {
    constexpr size_t kBase = 452;
    if (!data || size < kBase) return 0;
    if (Le16(data) != 0x6273 || data[8] > 6) return 0;
    const size_t length = Le16(data + 2);
    // A length up to 8 would leave nothing to sum, and a header longer than 452 bytes gives 0
    // until it has arrived whole, so a caller can ask again with more data.
    if (length <= 8 || (length > kBase && size < length)) return 0;
    // The stored field has 32 bits and the sum 16, so its upper half must be zero. The first 8
    // bytes, which hold the field itself, are not summed.
    if (Le32(data + 4) != ContentChecksum(data + 8, length - 8)) return 0;
    if (data[8] < 5) return 0;
    uint8_t header[kBase];
    std::memcpy(header, data, kBase);
    // A shorter header's missing fields count as their defaults: no further blocks.
    if (length < kBase) std::memset(header + length, 0, kBase - length);
    // 4ull makes the product 64 bits wide; a large count would wrap in 32. The highest field read
    // ends at byte 424, inside the copy.
    uint64_t total = length + 4ull * Le32(header + 20);
    for (int at : {24, 28, 32, 36, 376, 380, 384, 416, 420}) total += Le32(header + at);
    return total;
}

std::string SchemeOf(const std::string& name) {
    const size_t colon = name.find(':');
    // One letter before the colon is a drive, so "c:\x" has no scheme.
    if (colon == std::string::npos || colon < 2) return std::string();
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])) && name[i] != '+' && name[i] != '-' &&
            name[i] != '.')
            return std::string();
    return Lower(name.substr(0, colon));
}

bool IsLocalName(const std::string& name) {
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return true;
    if (name.size() >= 2 && IsSep(name[0]) && IsSep(name[1])) return true;
    return SchemeOf(name) == "file";
}

std::string OriginOf(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    if (scheme != "http" && scheme != "https") return std::string();
    const size_t start = url.find("://");
    if (start == std::string::npos) return std::string();
    const size_t end = url.find_first_of("/\\?#", start + 3);
    return Lower(url.substr(0, end));
}

bool IsAllowedInSafeMode(const std::string& resolved, const std::string& pageUrl, Use use) {
    const std::string scheme = SchemeOf(resolved);
    const bool web = (scheme == "http" || scheme == "https") && resolved.find("://") != std::string::npos;
    if (use == Use::link) return web;
    const bool pageLocal = !pageUrl.empty() && IsLocalName(pageUrl);
    // Drive, share and file names are open to a page that is itself local; an unknown page counts
    // as not local.
    if (!web) return IsLocalName(resolved) && pageLocal;
    if (use == Use::script)
        return !pageLocal && !OriginOf(pageUrl).empty() && OriginOf(resolved) == OriginOf(pageUrl);
    return true;
}

}  // namespace kuvo::activex
