#pragma once
// The viewer engine's public interface as hosts see it: the handle, the records, the result codes,
// the notification messages with their records and the shared answers, and the 78 functions of
// kvoview32.dll (bound by ordinal: kvoview32.def holds the ordinals). Hosts include this header
// and nothing else of the engine.
//
// Records carried in stored or shared layouts keep their byte sizes (checked below); the records
// of notifications that hold handles are as large as the target's handles make them.
#include <windows.h>

#include <cstddef>
#include <cstdint>

// An engine instance: the address of its instance record, valid until it is detached.
typedef void* KVOHANDLE;
// A media stream of an instance, a key the host holds (the engine owns the stream).
typedef void* KVOSTREAM;

#pragma pack(push, 4)

struct kvoPTRZ {
    double pan;     // degrees
    double tilt;    // degrees
    double rotate;  // degrees
    double zoom;    // 1.0 = the content's normal view
};

struct kvoMediaInfo {
    char name[256];  // file name, path or URL, zero-terminated
    int type;        // media type code
    int flags;       // media flag bits
    kvoPTRZ view;
    double pos[2];
};

struct kvoScriptCmd {
    int command;
    int reserved;  // never written by the engine, ignored on input
    kvoMediaInfo media;
    double time;
};

struct kvoHotSpotInfo {
    kvoMediaInfo target;  // name, type and flags; view and pos are not written
    int value;
    char label[512];
};

struct kvoStreamStatus {
    kvoMediaInfo media;
    int position;         // the content reader's position in the received bytes
    int received;         // bytes received so far
    int receivedOfKnown;  // received once the total size is known, else 0
};

struct kvoContentInfo {
    int kind;        // 1 flat, 0 two hemispheres, 3 mirrored, 2 one hemisphere
    int protection;  // 1 when the content may not be edited
    char name[128];
    char photographer[64];
    char keywords[128];
    char extra[8];
    int infoByte;
    int reserved;
    double infoValues[4];
    int fullWidth;
    int fullHeight;
};

struct kvoFormatInfo {
    int kind;   // 2, 1, 3 or 0 by format code
    int angle;  // 93, 30, 100 or 70 by format code
    int flags;  // 0x1 tiled, 0x10 for the codes of the wide family
};

#pragma pack(pop)

static_assert(sizeof(kvoPTRZ) == 32, "kvoPTRZ");
static_assert(sizeof(kvoMediaInfo) == 312 && offsetof(kvoMediaInfo, view) == 264, "kvoMediaInfo");
static_assert(sizeof(kvoScriptCmd) == 328 && offsetof(kvoScriptCmd, time) == 320, "kvoScriptCmd");
static_assert(sizeof(kvoHotSpotInfo) == 828 && offsetof(kvoHotSpotInfo, label) == 316, "kvoHotSpotInfo");
static_assert(sizeof(kvoStreamStatus) == 324, "kvoStreamStatus");
static_assert(sizeof(kvoContentInfo) == 384 && offsetof(kvoContentInfo, infoValues) == 344, "kvoContentInfo");
static_assert(sizeof(kvoFormatInfo) == 12, "kvoFormatInfo");

// Notification records that hold handles: natural alignment, their size is the target's.
struct VN_HOTSPOTDRAW {
    HDC hdc;  // 0 when there is none
    int x;
    int y;
    alignas(8) kvoHotSpotInfo hotSpot;  // at 16 on every target
};
static_assert(offsetof(VN_HOTSPOTDRAW, hotSpot) == 16, "the hot spot follows the handle and the point");

struct VN_CONTEXTMENUINFO {
    int x;
    int y;
    HMENU menu;
};

struct VN_PALETTEINFO {
    HPALETTE palette;  // the destination bitmap's, 0 when it has none
    HDC hdc;
};

// Result codes of the functions.
constexpr int KVO_OK = 0;
constexpr int KVO_OPENED_ONE = 1;  // the document's open answered 1
constexpr int KVO_E_HANDLE = -1;
constexpr int KVO_E_ARGUMENT = -2;
constexpr int KVO_E_POINTER = -3;
constexpr int KVO_E_MEMORY = -4;
constexpr int KVO_E_ATTACHED = -5;
constexpr int KVO_E_FAILED = -6;
constexpr int KVO_E_THUMBNAIL_UNREADABLE = -7;
constexpr int KVO_E_NO_THUMBNAIL = -8;
constexpr int KVO_E_STREAM = -9;
constexpr int KVO_E_INDEX = -10;
constexpr int KVO_E_NO_VERSION = -11;
constexpr int KVO_E_NO_HISTORY = -12;
constexpr int KVO_E_NO_CONTENT = -14;
constexpr int KVO_E_NO_DESTINATION = -15;
constexpr int KVO_E_NO_SCRIPT = -16;
constexpr int KVO_E_NOT_SUPPORTED = -17;
constexpr int KVO_E_MEDIA_NOT_FOUND = -20;
constexpr int KVO_E_REFUSED = -22;

// Notification messages, sent to the attached host window with the instance's handle as wParam.
constexpr UINT VN_FIRST = 29952;
constexpr UINT VN_PRERENDER = 29952;
constexpr UINT VN_POSTRENDER = 29953;
constexpr UINT VN_PREPAINT = 29954;
constexpr UINT VN_POSTPAINT = 29955;
constexpr UINT VN_CONTENTSHOWN = 29956;
constexpr UINT VN_MEDIALOADED = 29957;
constexpr UINT VN_MEDIAFAILED = 29958;
constexpr UINT VN_PREVIEWCHANGE = 29959;
constexpr UINT VN_POSTVIEWCHANGE = 29960;
constexpr UINT VN_PRECURSOR = 29961;
constexpr UINT VN_POSTCURSOR = 29962;
constexpr UINT VN_DRAWTYPEICON = 29963;
constexpr UINT VN_DRAWTARGETICON = 29964;
constexpr UINT VN_DRAWSELECTICON = 29965;
constexpr UINT VN_ACCEPTHOTSPOT = 29966;
constexpr UINT VN_ERASEBKGND = 29967;
constexpr UINT VN_DRAWLOGO = 29968;
constexpr UINT VN_PREREALIZEPAL = 29969;
constexpr UINT VN_POSTREALIZEPAL = 29970;
constexpr UINT VN_PREOPENMEDIA = 29971;
constexpr UINT VN_MEDIANOTFOUND = 29972;
constexpr UINT VN_POSTOPENMEDIA = 29973;
constexpr UINT VN_SCRIPTSTOPPED = 29974;
constexpr UINT VN_SCRIPTSTARTED = 29975;
constexpr UINT VN_PRESTOPMEDIA = 29976;
constexpr UINT VN_PRESTOPBKGND = 29977;
constexpr UINT VN_CONTEXTMENU = 29978;
constexpr UINT VN_HSTIMER = 29979;
constexpr UINT VN_IDLEREFINE = 29980;
constexpr UINT VN_SHOWLABEL = 29981;
constexpr UINT VN_HIDELABEL = 29982;
constexpr UINT VN_INITVIEW = 29983;
constexpr UINT VN_QUERYTEXT = 29984;
constexpr UINT VN_NAVSPEEDDIALOG = 29985;
constexpr UINT VN_NAVSPEEDCHANGE = 29986;
constexpr UINT VN_ERRORMESSAGE = 29987;
constexpr UINT VN_UIMETHODCHANGE = 29989;
constexpr UINT VN_SCRIPTCOMMAND = 29990;
constexpr UINT VN_PREREWIND = 29991;
constexpr UINT VN_SCRIPTENDED = 29992;
constexpr UINT VN_LOADABORTED = 29993;
constexpr UINT VN_LAST = 29993;

// The answers the engine compares with a host's: to VN_ERASEBKGND (do not erase), to VN_DRAWLOGO
// (do not draw the idle logo), and to VN_PREOPENMEDIA for a program or exit item (the host
// permits it; any other answer refuses it).
constexpr LRESULT VN_ANSWER_NOERASE = 0x4B56450A;
constexpr LRESULT VN_ANSWER_NOLOGO = 0x4B564C0A;
constexpr LRESULT VN_ANSWER_PERMITTED = 0x4B56500A;

extern "C" {
int WINAPI kvoAttachKUVO(HWND window, int paletteMode, int usePalette, int backgroundPalette,
                         KVOHANDLE* handle);
int WINAPI kvoDetachKUVO(KVOHANDLE h);
int WINAPI kvoLoad(KVOHANDLE h, const char* path, int vital);
int WINAPI kvoClose(KVOHANDLE h);
int WINAPI kvoSetPTRZ(KVOHANDLE h, double pan, double tilt, double rotate, double zoom);
int WINAPI kvoGetPTRZ(KVOHANDLE h, kvoPTRZ* out);
int WINAPI kvoResetPTRZ(KVOHANDLE h);
int WINAPI kvoSetDefaultPTRZ(KVOHANDLE h, double pan, double tilt, double rotate, double zoom);
int WINAPI kvoGetSrcDibAddr(KVOHANDLE h, intptr_t* address);
int WINAPI kvoGetDestDibAddr(KVOHANDLE h, intptr_t* address);
int WINAPI kvoIsKUVOLoaded(KVOHANDLE h, int* loaded);
int WINAPI kvoMuteBackGndSnd(KVOHANDLE h, int mute);
int WINAPI kvoPlayMedia(KVOHANDLE h, kvoMediaInfo media);
int WINAPI kvoRealizePal(KVOHANDLE h);
int WINAPI kvoSetDrawWindow(KVOHANDLE h, HWND drawWindow);
int WINAPI kvoKUVOSDKCount(int* count);
int WINAPI kvoDetachAll();
int WINAPI kvoSetScriptState(KVOHANDLE h, int state);
int WINAPI kvoGetScriptState(KVOHANDLE h, int* state);
int WINAPI kvoCreateMediaStream(KVOHANDLE h, kvoMediaInfo media, KVOSTREAM* stream);
int WINAPI kvoDestroyMediaStream(KVOHANDLE h, KVOSTREAM stream);
int WINAPI kvoProcessStreamBlock(KVOHANDLE h, KVOSTREAM stream, const void* data, int length);
int WINAPI kvoSetLanguagePath(KVOHANDLE h, const char* path);
int WINAPI kvoGetLanguagePath(KVOHANDLE h, char* path);
int WINAPI kvoHitTest(KVOHANDLE h, int x, int y, int* hit, kvoHotSpotInfo* info);
int WINAPI kvoLoad2(KVOHANDLE h, const char* path, int vital);
int WINAPI kvoSetNavigationSpeed(KVOHANDLE h, int speed);
int WINAPI kvoGetNavigationSpeed(KVOHANDLE h, int* speed);
int WINAPI kvoGetThumbnail(const char* path, void* buffer);
int WINAPI kvoSetNavigationLimits(KVOHANDLE h, int panLimit, int tiltLimit, int zoomLimit);
int WINAPI kvoGetNavigationLimits(KVOHANDLE h, int* panLimit, int* tiltLimit, int* zoomLimit);
int WINAPI kvoGetMediaStreamStatus(KVOHANDLE h, KVOSTREAM stream, kvoStreamStatus* status);
int WINAPI kvoGetHotSpotInfo(KVOHANDLE h, int index, kvoHotSpotInfo* info);
int WINAPI kvoGetHotSpotCount(KVOHANDLE h, int* count);
int WINAPI kvoRemoveHotSpot(KVOHANDLE h, int index);
int WINAPI kvoGetMediaObject(KVOHANDLE h, int index, kvoMediaInfo* media);
int WINAPI kvoGetMediaObjectCount(KVOHANDLE h, int* count);
int WINAPI kvoGetKUVOInfo(KVOHANDLE h, kvoContentInfo* info);
int WINAPI kvoGetVersion(int* version);
int WINAPI kvoSetWindowRect(KVOHANDLE h, const RECT* rect);
int WINAPI kvoGetPalette(KVOHANDLE h, RGBQUAD* entries, int* count);
int WINAPI kvoGetPalette2(const char* path, RGBQUAD* entries, int* count);
int WINAPI kvoGetHotSpotsEnable(KVOHANDLE h, int* enable);
int WINAPI kvoSetHotSpotsEnable(KVOHANDLE h, int enable);
int WINAPI kvoGetTargetState(KVOHANDLE h, int* state);
int WINAPI kvoSetTargetState(KVOHANDLE h, int state);
int WINAPI kvoGetUIMethod(KVOHANDLE h, int* method);
int WINAPI kvoSetUIMethod(KVOHANDLE h, int method);
int WINAPI kvoRewindScript(KVOHANDLE h);
int WINAPI kvoGetInteractState(KVOHANDLE h, int* state);
int WINAPI kvoSetInteractState(KVOHANDLE h, int state);
int WINAPI kvoSetPopupLabelFont(KVOHANDLE h, int font);
int WINAPI kvoGetBookmarkPos(KVOHANDLE h, int* position);
int WINAPI kvoGetBookmarkCount(KVOHANDLE h, int* count);
int WINAPI kvoGetBookmarkInfo(KVOHANDLE h, int index, kvoMediaInfo* media);
int WINAPI kvoForward(KVOHANDLE h);
int WINAPI kvoBack(KVOHANDLE h);
int WINAPI kvoGetAutoIdleQuit(KVOHANDLE h, kvoMediaInfo* media, int* time);
int WINAPI kvoSetAutoIdleQuit(KVOHANDLE h, kvoMediaInfo media, int time);
int WINAPI kvoGetPopupLabelEnable(KVOHANDLE h, int* enable);
int WINAPI kvoSetPopupLabelEnable(KVOHANDLE h, int enable);
int WINAPI kvoGetBackgndPalette(KVOHANDLE h, int* value);
int WINAPI kvoSetBackgndPalette(KVOHANDLE h, int value);
int WINAPI kvoSetColorDepth(KVOHANDLE h, int code);
int WINAPI kvoGetDefaultPTRZ(KVOHANDLE h, kvoPTRZ* out);
int WINAPI kvoSetNotification(KVOHANDLE h, UINT message, int enable);
int WINAPI kvoGetScriptCount(KVOHANDLE h, int* count);
int WINAPI kvoGetScriptPos(KVOHANDLE h, int* position);
int WINAPI kvoGetScriptCmd(KVOHANDLE h, int index, kvoScriptCmd* command);
int WINAPI kvoSetScriptCmd(KVOHANDLE h, int index, kvoScriptCmd command, int insert);
int WINAPI kvoGetKUVOInfo2(const char* path, kvoContentInfo* info);
int WINAPI kvoGetMuteState(KVOHANDLE h, int* muted);
int WINAPI kvoIsKUVO(const char* path, int* isContent);
int WINAPI kvoIsKVScript(const char* path, int* isScript);
int WINAPI kvoSetFilter(KVOHANDLE h, int filter);
int WINAPI kvoSetDDEnable(KVOHANDLE h, int enable);
int WINAPI kvoGetFormatInfo(KVOHANDLE h, kvoFormatInfo* info);
int WINAPI kvoSetSurroundDewarp(KVOHANDLE h, int enable, int a, int b, int c);
}
