#pragma once
// np_kvo32: the browser plug-in's records, its process-wide state and the operations its parts
// share. Everything runs on the browser's thread that owns the plug-in windows.
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "api/KvoView.h"
#include "npapi/PluginInterface.h"

namespace kuvo::plugin {

// The plug-in's own name fields (base folders, local files, copies of names) hold this many bytes
// with the terminating zero; an engine media name holds sizeof(kvoMediaInfo::name).
constexpr size_t kFieldSize = 260;

// Media types and flag bits the plug-in acts on.
constexpr int kTypeNull = 0;
constexpr int kTypePanorama = 1;
constexpr int kTypePicture = 2;
constexpr int kTypeMidi = 4;
constexpr int kTypeScript = 7;
constexpr int kTypeUrl = 8;
constexpr int kTypeProgram = 9;
constexpr int kTypeCustom = 10;
constexpr int kTypeExit = 20;
constexpr int kFlagWholeFile = 0x1;
constexpr int kFlagScript = 0x4;
constexpr int kFlagRefresh = 0x8;
constexpr int kFlagKeep = 0x10;

// Script states.
constexpr int kScriptPlaying = 2;
constexpr int kScriptWaiting = 4;
constexpr int kScriptPaused = 8;
constexpr int kScriptStopped = 16;

// Download entry status bits.
constexpr unsigned kDone = 0x1;
constexpr unsigned kOpen = 0x2;
constexpr unsigned kKept = 0x4;
constexpr unsigned kRequested = 0x8;

// No wait cursor saved.
inline const HCURSOR kNoSavedCursor = reinterpret_cast<HCURSOR>(static_cast<INT_PTR>(-1));

struct DownloadEntry {
    KVOHANDLE engine;
    kvoMediaInfo media;
    KVOSTREAM stream;
    unsigned status;
    unsigned char* data;
    int dataSize;
    char localFile[kFieldSize];
};

// The downloads of one instance, in the order they were made.
class DownloadList {
public:
    ~DownloadList() { Clear(); }
    DownloadEntry* Create(KVOHANDLE engine, const kvoMediaInfo& media);
    DownloadEntry* CreateRequested(KVOHANDLE engine, const kvoMediaInfo& media);
    DownloadEntry* FindByName(KVOHANDLE engine, const char* name) const;
    DownloadEntry* FindByType(KVOHANDLE engine, int type) const;
    // A download of the instance's engine of type 1, or else of type 2.
    DownloadEntry* FindShown(KVOHANDLE engine) const;
    void Remove(DownloadEntry* entry);
    void RetireScript(KVOHANDLE engine, int scriptFlag);
    void RetireInstance(KVOHANDLE engine, int all);
    void RetireRequested(KVOHANDLE engine, int type);
    void Clear();

private:
    struct Node {
        DownloadEntry* entry;
        Node* next;
    };
    DownloadEntry* Append(DownloadEntry* entry);
    Node* head_ = nullptr;
};

struct LocalCopyRecord {
    char originalName[kFieldSize];
    char localFile[kFieldSize];
    char resolvedName[kFieldSize];
    LocalCopyRecord* next;
};

struct PluginInstanceData {
    NPWindow* browserWindow;
    HWND window;
    HWND parentWindow;
    HWND topWindow;
    uint16_t mode;
    WNDPROC browserWindowProc;
    WNDPROC engineWindowProc;
    WNDPROC parentWindowProc;
    KVOHANDLE engine;
    char baseFolder[kFieldSize];
    char language[kFieldSize];
    NPP npp;
    DownloadList* downloads;
    HCURSOR savedCursor;
    unsigned pendingDownloads;
    int newTimeout;
    int backgroundPalette;
    int loadAll;
    LocalCopyRecord* localCopies;
    int64_t refreshStart;
    int refreshSeconds;
    kvoMediaInfo mainMedia;
    PluginInstanceData* next;
    int autospin;
    int contentPlayed;
    char previousBaseFolder[kFieldSize];
    char pendingBaseFolder[kFieldSize];
    int pendingBaseValid;
    int loadUnmatched;
};

typedef int(WINAPI* PaletteCallback)(INT_PTR userData);
typedef int(WINAPI* AttachProc)(INT_PTR userData, HWND window, PaletteCallback callback);
typedef int(WINAPI* DetachProc)(INT_PTR userData);

// Cursor slots: directions 0 to 7, then zoom in and zoom out.
constexpr int kCursorCount = 10;

struct ModuleState {
    NPNetscapeFuncs* browser = nullptr;
    HMODULE self = nullptr;
    HMODULE helper = nullptr;
    AttachProc attach = nullptr;
    DetachProc detach = nullptr;
    HCURSOR cursors[kCursorCount] = {};
    HICON urlIcon = nullptr;
    HICON newTargetIcon = nullptr;
    int navigationSpeed = 50;
    PluginInstanceData* instances = nullptr;
};
ModuleState& Module();

// ---- shared helpers ----
// Copies text into a field of size bytes; refused (false, the field left as it was) when the
// text and its zero do not fit: a cut name would name another item.
bool CopyField(char* field, size_t size, const std::string& text);
template <size_t N>
bool CopyField(char (&field)[N], const std::string& text) {
    return CopyField(field, N, text);
}
// The stream's URL as the plug-in names it (UrlToPath); false when there is none or it does not
// fit a media name.
bool StreamName(const NPStream* stream, std::string& name);
// Script state, 16 (stopped) when the engine has none.
int ScriptState(const PluginInstanceData* data);
void SetScriptState(const PluginInstanceData* data, int state);
// A waiting script goes on without the item.
void ReleaseWaitingScript(const PluginInstanceData* data);
// One pending download fewer; the saved cursor comes back with the last.
void DownloadEnded(PluginInstanceData* data);
void Status(const PluginInstanceData* data, const std::string& text);
void Warning(HWND owner, const char* caption, UINT icon, const char* format, const std::string& name);
// The result of a whole-file play as the user is told it.
void ReportPlayResult(const PluginInstanceData* data, int result, const std::string& name);
// A page loaded over http or https: its content reaches the browser's items only.
bool IsWebPage(const PluginInstanceData* data);
// A name such a page may not open: a drive or server path, or a scheme other than http(s).
bool ReachesLocalFiles(const PluginInstanceData* data, const std::string& resolvedName);

// Names the plug-in hands to the engine itself (the browser's local copies): opening them is the
// plug-in's own doing, also for a page from the web.
void AddOwnName(const std::string& name);
bool IsOwnName(const std::string& name);

PluginInstanceData* FindByWindow(HWND window);
PluginInstanceData* FindByParent(HWND parent);

// ---- downloads (Streams.cpp) ----
int RequestMedia(PluginInstanceData* data, kvoMediaInfo media, const char* target);
void RecordLocalCopy(PluginInstanceData* data, const std::string& localFile);
void FreeLocalCopies(PluginInstanceData* data);

// ---- window procedures (WindowProcs.cpp) ----
LRESULT CALLBACK PluginInstanceWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PluginWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ParentWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- browser callbacks ----
NPError NP_CALL NPP_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                        char* argv[], NPSavedData* saved);
NPError NP_CALL NPP_Destroy(NPP instance, NPSavedData** save);
NPError NP_CALL NPP_SetWindow(NPP instance, NPWindow* window);
NPError NP_CALL NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                              uint16_t* stype);
NPError NP_CALL NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void NP_CALL NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
int32_t NP_CALL NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NP_CALL NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
void NP_CALL NPP_Print(NPP instance, NPPrint* print);

}  // namespace kuvo::plugin
