#pragma once
// The window-free rules of the ActiveX control: names made absolute against the page, media types
// by extension, the view limits, the centred output area, the auto-spin step, the new-hot-spot
// period, the status texts, the panorama header probe that sizes a download's buffer, and what a
// page that a container marked unsafe may name.
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace kuvo::activex {

// A view with the control's tilt sign (control tilt = -(engine tilt)).
struct View {
    double pan = 0;
    double tilt = 0;
    double rotate = 0;
    double zoom = 0;
};

struct ViewLimits {
    float panMin = -360, panMax = 360;
    float tiltMin = -90, tiltMax = 90;
    float zoomMin = 0, zoomMax = 1000;
    bool on = false;
};

// Pan clamped to the limits (a minimum at or above the maximum is a range through +-180), tilt
// and zoom clamped; the rotation stays. Nothing while the limits are off.
void ClampView(View& view, const ViewLimits& limits);

// KvoSetPTZ on an engine view (engine tilt sign): relative adds, absolute replaces; the control's
// tilt is negated on the way in.
void ApplyPTZ(double& pan, double& engineTilt, double& zoom, bool relative, float p, float t, float z);

// The output area of a client of width x height: centred min(w, 640) x min(h, 480). has is false
// when the whole client area is used (neither side above the limit).
RECT OutputRect(int width, int height, bool* limited);
// The four grey bands around the output area (top, left, right, bottom) when the client is at
// least 640 wide or 480 high; false otherwise.
bool MarginBands(int width, int height, RECT bands[4]);

// Navigation speed put by a container: -1 means "take the stored setting"; else clamped 0..100.
int ClampSpeed(int speed);

// One auto-spin step on an engine view: pan +0.5 wrapping in (-180, 180], the tilt moving along a
// sine whose step angle (radians, sign flips at the turning points) and threshold are shared.
struct SpinState {
    float step = 0.011f;
    double threshold = 0;
    bool started = false;
};
void AutoSpinStep(SpinState& state, double& pan, double& engineTilt);

// A hot spot whose value (calendar seconds) plus the period (days) is still ahead of now is new.
bool IsNewHotSpot(int value, long periodDays, int64_t now);

// "42%  http://..." for a download's progress.
std::string ProgressText(int percent, const std::string& url);

// Media type of a name by its extension (from the last "."), 10 when unknown.
int TypeOfExtension(const std::string& name);
// Type of a file property value loaded by extension: 1 panoramas, 7 scripts, 0 nothing.
int LoadTypeOf(std::string name);

// Names relative to a page or a base folder.
bool IsAbsoluteName(const std::string& name);
std::string DirOf(const std::string& name);
std::string RootOf(const std::string& name);
// Resolves name against base (the page's folder when base is empty and baseFolder is what
// GetBaseFolder gives); true when the name was changed.
bool ResolveName(std::string& name, std::string base, const std::string& baseFolder);
std::string TrimLeft(std::string s);
std::string TrimRight(std::string s);
std::string Lower(std::string s);
// The text after the last "/" or "\".
std::string FilePart(const std::string& name);
// The language folder put between a name's folder and its file part.
std::string WithLanguage(const std::string& name, std::string language);

// Browser generation from the web browser library's file version (major, minor).
int BrowserGeneration(int major, int minor);

// The panorama header probe over the first bytes of a download: the expected file length, in
// 64-bit arithmetic; 0 when the bytes are not (yet) a valid header. Only a plausible length is
// used to size a buffer (see kMaxPresize).
uint64_t ProbeContentLength(const uint8_t* data, size_t size);
constexpr uint64_t kMaxPresize = 64ull << 20;
uint16_t ContentChecksum(const uint8_t* data, size_t length);

// What a container that asked for safe operation lets a page name.
enum class Use { content, script, link };
struct PageOrigin {
    std::string url;  // the page's location, empty when unknown
};
bool IsLocalName(const std::string& name);
std::string SchemeOf(const std::string& name);
std::string OriginOf(const std::string& url);
bool IsAllowedInSafeMode(const std::string& resolved, const std::string& pageUrl, Use use);

}  // namespace kuvo::activex
