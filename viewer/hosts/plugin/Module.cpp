// The plug-in module: its entry points, start and shut-down, and the instances' creation, window
// assignment, destruction and printing.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Locations.h"
#include "Plugin.h"

namespace kuvo::plugin {
namespace {

// PluginInit reads the speed under this section and key, and PluginShutdown writes it back under
// the same pair. A change to only one of the two calls would lose the saved value.
constexpr const char* kIniSection = "KUVO Plugin";
constexpr const char* kIniKey = "Navigation Speed";
// Sent to the browser's top-level window when an instance goes: the subclassing library drops
// the window's first registration.
constexpr UINT kDropFirstRegistration = 21760;

// Group cursor resources by slot (directions 0 to 7, zoom in, zoom out) and the two icons.
constexpr int kCursorIds[kCursorCount] = {269, 271, 268, 277, 270, 274, 267, 273, 275, 276};
constexpr int kUrlIconId = 231;
constexpr int kNewTargetIconId = 102;

// The notifications the plug-in follows, in the order it enables them.
constexpr UINT kNotifications[] = {VN_CONTENTSHOWN, VN_MEDIALOADED,    VN_MEDIAFAILED,    VN_PRECURSOR,
                                   VN_DRAWTYPEICON, VN_DRAWTARGETICON, VN_DRAWSELECTICON, VN_ACCEPTHOTSPOT,
                                   VN_PREOPENMEDIA, VN_MEDIANOTFOUND,  VN_SCRIPTSTOPPED,  VN_SCRIPTSTARTED,
                                   VN_HSTIMER,      VN_NAVSPEEDCHANGE, VN_SCRIPTCOMMAND,  VN_PREREWIND,
                                   VN_SCRIPTENDED,  VN_DRAWLOGO,       VN_PREVIEWCHANGE,  VN_ERRORMESSAGE,
                                   VN_SCRIPTSTOPPED};

// Depends on DllMain having stored the module handle. With a null handle GetModuleFileNameA would
// give the path of the host program, and both the helper's folder and the settings name would
// follow from that.
std::string ModulePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(Module().self, path, MAX_PATH);
    return path;
}

// The settings file: the library's own file name with ".ini", in the system's folder for them.
std::string IniName() {
    std::string name = ModulePath();
    // The folder is cut before the last dot is looked for, so a dot in a folder name is not taken
    // for the extension. "C:\a.b\view.dll" becomes "view.dll", then "view", then "view.ini".
    const size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".ini";
}

// The number handed back is the engine handle that NPP_SetWindow registered. The same number names
// the registration when DropRegistration removes it.
int WINAPI RealizeCallback(INT_PTR engine) { return kvoRealizePal(reinterpret_cast<KVOHANDLE>(engine)); }

// The helper library and its attach function are required: without them the browser gets an error
// and neither cursors nor settings are loaded. The detach function may be missing, as
// DropRegistration has another way for that case.
NPError PluginInit() {
    ModuleState& m = Module();
    // The helper is named by its full path beside the plug-in, so the loader's search order does
    // not decide which copy is taken. Only a module path without a backslash falls back to the
    // bare name.
    std::string path = ModulePath();
    const size_t slash = path.find_last_of('\\');
    path =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "wnd_subclass_helper.dll";
    // PluginShutdown does not free the helper, so a second start in the same process reuses the
    // handle.
    if (!m.helper) m.helper = LoadLibraryA(path.c_str());
    if (!m.helper) return NPERR_MODULE_LOAD_FAILED_ERROR;
    m.attach = reinterpret_cast<AttachProc>(reinterpret_cast<void*>(GetProcAddress(m.helper, "kuvoAttach")));
    m.detach = reinterpret_cast<DetachProc>(reinterpret_cast<void*>(GetProcAddress(m.helper, "kuvoDetach")));
    if (!m.attach) return NPERR_MODULE_LOAD_FAILED_ERROR;
    for (int i = 0; i < kCursorCount; ++i)
        m.cursors[i] = LoadCursorA(m.self, MAKEINTRESOURCEA(kCursorIds[i]));
    m.urlIcon = LoadIconA(m.self, MAKEINTRESOURCEA(kUrlIconId));
    m.newTargetIcon = LoadIconA(m.self, MAKEINTRESOURCEA(kNewTargetIconId));
    // A missing file or key gives 50, the same value ModuleState starts with.
    m.navigationSpeed = static_cast<int>(GetPrivateProfileIntA(kIniSection, kIniKey, 50, IniName().c_str()));
    return NPERR_NO_ERROR;
}

void PluginShutdown() {
    ModuleState& m = Module();
    for (HCURSOR& c : m.cursors) {
        if (c) DestroyCursor(c);
        // Emptied slots let a repeated shutdown pass over them.
        c = nullptr;
    }
    if (m.urlIcon) DestroyIcon(m.urlIcon);
    if (m.newTargetIcon) DestroyIcon(m.newTargetIcon);
    m.urlIcon = m.newTargetIcon = nullptr;
    // Writes the current value of the shared state, so a speed changed during the session is what
    // the next start reads.
    WritePrivateProfileStringA(kIniSection, kIniKey, std::to_string(m.navigationSpeed).c_str(),
                               IniName().c_str());
}

// A null text counts as empty. The cast to unsigned char is needed because tolower is undefined
// for negative values, which bytes above 127 have where char is signed.
std::string Lower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Called for every new window of an instance, so an instance already listed must stay where it is.
// The list therefore keeps the order of first windows, and NPP_Destroy relies on it when it picks
// the next foreground palette.
void AppendToList(PluginInstanceData* data) {
    PluginInstanceData** link = &Module().instances;
    while (*link) {
        if (*link == data) return;
        link = &(*link)->next;
    }
    data->next = nullptr;
    *link = data;
}

// An instance that never got a window was never listed, and the call then changes nothing.
void RemoveFromList(PluginInstanceData* data) {
    for (PluginInstanceData** link = &Module().instances; *link; link = &(*link)->next) {
        if (*link == data) {
            *link = data->next;
            data->next = nullptr;
            // Leaving at once is required: after the last element is taken out *link is null, and
            // the loop's step would dereference it.
            return;
        }
    }
}

void SetProc(HWND window, WNDPROC proc) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

// Returns the procedure that was there before. The caller has to keep it, as it is the only way to
// restore the window later; SetProc is for the restoring itself.
WNDPROC InstallProc(HWND window, WNDPROC proc) {
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

// The palette registration of the instance's engine leaves the browser's top-level window.
void DropRegistration(PluginInstanceData* data) {
    // Must run before kvoDetachKUVO, as both callers do. Otherwise the helper could still call
    // RealizeCallback with a handle that is no longer attached.
    if (!data->engine) return;
    if (Module().detach) {
        Module().detach(reinterpret_cast<INT_PTR>(data->engine));
    } else if (data->topWindow) {
        SendMessageA(data->topWindow, kDropFirstRegistration, 0, 0);
    }
}

}  // namespace

ModuleState& Module() {
    // Built on first use, so the state is ready even for DllMain, which runs before the browser
    // calls any entry point.
    static ModuleState state;
    return state;
}

NPError NP_CALL NPP_New(NPMIMEType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                        NPSavedData*) {
    // Only the record is made here. The engine, the subclassing and the place in the instance list
    // come with the first window in NPP_SetWindow, so an instance may be destroyed without ever
    // having had them.
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    NPNetscapeFuncs* browser = Module().browser;
    if (!browser || !browser->memalloc) return NPERR_OUT_OF_MEMORY_ERROR;
    auto* data = static_cast<PluginInstanceData*>(browser->memalloc(sizeof(PluginInstanceData)));
    if (!data) return NPERR_OUT_OF_MEMORY_ERROR;
    // No constructor runs on memory from the browser, so zeroing is the record's whole
    // initialisation: null engine, empty folders, no pending downloads. It works only while the
    // members are plain data, which is why the download list is a pointer to an object made with
    // new.
    std::memset(data, 0, sizeof(*data));
    data->downloads = new (std::nothrow) DownloadList;
    if (!data->downloads) {
        browser->memfree(data);
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    instance->pdata = data;
    data->mode = mode;
    data->npp = instance;
    // SetCursor may return null as a genuine previous cursor, so the zero left by memset cannot
    // stand for "none saved".
    data->savedCursor = kNoSavedCursor;
    // 0 asks for the foreground palette and 1 for the background one. A full-page instance starts
    // with 0, an embedded one gets it only through a palette attribute below.
    data->backgroundPalette = mode == NP_FULL ? 0 : 1;
    // Names are matched by part and without regard to case, and the tests do not exclude each
    // other. "LoadAll" with the value "TRUE" sets loadAll. Of two attributes for the same number
    // or path, the later one wins.
    for (int i = 0; i < argc && argn && argv; ++i) {
        if (!argn[i]) continue;
        const std::string name = Lower(argn[i]);
        // An attribute without a value reads as empty text, from which atoi makes 0.
        const char* value = argv[i] ? argv[i] : "";
        if (Has(name, "palette") && Has(Lower(value), "foreground")) data->backgroundPalette = 0;
        if (Has(name, "loadall") && Has(Lower(value), "true")) data->loadAll = 1;
        if (Has(name, "language")) {
            // The browser does not bound attribute values: a long language path is cut.
            std::strncpy(data->language, value, kFieldSize - 1);
            data->language[kFieldSize - 1] = 0;
        }
        if (Has(name, "newtimeout")) data->newTimeout = std::atoi(value);
        if (Has(name, "refresh")) {
            data->refreshSeconds = std::atoi(value);
            data->refreshStart = static_cast<int64_t>(std::time(nullptr));
        }
        if (Has(name, "autospin") && std::strstr(value, "true")) data->autospin = 1;
    }
    return NPERR_NO_ERROR;
}

NPError NP_CALL NPP_SetWindow(NPP instance, NPWindow* record) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    auto* data = static_cast<PluginInstanceData*>(instance->pdata);
    if (!data) return NPERR_INVALID_INSTANCE_ERROR;
    // A missing window is no error: the instance keeps the window and engine it has.
    if (!record || !record->window) return NPERR_NO_ERROR;
    HWND window = static_cast<HWND>(record->window);
    if (!IsWindow(window)) return NPERR_GENERIC_ERROR;
    NPError result = NPERR_NO_ERROR;
    // The browser may call again with the same window, which then only passes through the placing
    // at the end. A different window is taken over in layers: PluginWndProc first, then the
    // engine, then PluginInstanceWndProc outermost, each earlier procedure being saved for the way
    // back.
    if (window != data->window) {
        data->browserWindow = record;
        if (data->window) {
            // The layers come off in reverse order, so the engine is detached while the window has
            // the procedure it had right after attaching. The browser's own procedure returns
            // last.
            if (data->engineWindowProc) SetProc(data->window, data->engineWindowProc);
            if (data->engine) {
                DropRegistration(data);
                kvoDetachKUVO(data->engine);
            }
            if (data->browserWindowProc) SetProc(data->window, data->browserWindowProc);
            data->engine = nullptr;
            data->engineWindowProc = nullptr;
            data->browserWindowProc = nullptr;
        } else {
            HWND parent = GetParent(window);
            // Only the first instance in a parent subclasses it. A second installation would save
            // ParentWndProc as the previous procedure, and the parent's real one would be lost on
            // restoring.
            if (parent && !FindByParent(parent)) data->parentWindowProc = InstallProc(parent, &ParentWndProc);
        }
        data->window = window;
        // Windows sends double-click messages only to classes with this style. The change applies
        // to every window of the class.
        SetClassLongPtrA(window, GCL_STYLE, GetClassLongPtrA(window, GCL_STYLE) | CS_DBLCLKS);
        data->browserWindowProc = InstallProc(window, &PluginWndProc);
        // At most one engine is to hold the foreground palette, so the others step back before
        // this one attaches. Their backgroundPalette fields stay as they are, which lets
        // NPP_Destroy find one that wants it back.
        if (data->backgroundPalette == 0) {
            for (PluginInstanceData* p = Module().instances; p; p = p->next) {
                if (p->engine) kvoSetBackgndPalette(p->engine, 1);
            }
        }
        data->parentWindow = GetParent(window);
        HWND top = window;
        while (HWND up = GetParent(top)) top = up;
        data->topWindow = top;
        // Listed before the engine attaches, so FindByWindow already finds the instance if
        // attaching sends messages to the window.
        AppendToList(data);
        KVOHANDLE engine = nullptr;
        const int attached =
            kvoAttachKUVO(window, data->backgroundPalette == 0 ? 1 : 0, 1, data->backgroundPalette, &engine);
        if (attached != KVO_OK || !engine) {
            // Without an engine the instance stays quiet: no engine call is made for it.
            data->engine = nullptr;
            result = NPERR_GENERIC_ERROR;
        } else {
            data->engine = engine;
            if (Module().attach) Module().attach(reinterpret_cast<INT_PTR>(engine), top, &RealizeCallback);
            for (UINT message : kNotifications) kvoSetNotification(engine, message, 1);
            // Has to follow the attach: engineWindowProc then holds whatever procedure the window
            // had with the engine in place.
            data->engineWindowProc = InstallProc(window, &PluginInstanceWndProc);
            kvoSetLanguagePath(engine, data->language);
            kvoSetPopupLabelEnable(engine, 1);
            kvoSetNavigationSpeed(engine, Module().navigationSpeed);
        }
    }
    // A full-page window is centred at no more than 640 by 480. A parent of 1000 by 700 gives 640
    // by 480 at 180, 110; one of 500 by 400 gives 500 by 400 at 0, 0.
    if (data->mode != NP_EMBED && data->parentWindow) {
        RECT parent{}, client{};
        GetClientRect(data->parentWindow, &parent);
        GetClientRect(window, &client);
        const int W = parent.right, H = parent.bottom;
        const int w = std::min(W, 640), h = std::min(H, 480);
        const int x = (W - w) / 2, y = (H - h) / 2;
        // Nothing is moved when the window already fills a parent no larger than the limit.
        if (!(client.right == w && client.bottom == h && x == 0 && y == 0)) {
            record->x = x;
            record->y = y;
            record->width = static_cast<uint32_t>(w);
            record->height = static_cast<uint32_t>(h);
            SetWindowPos(window, nullptr, x, y, w, h, SWP_NOZORDER);
        }
    }
    return result;
}

NPError NP_CALL NPP_Destroy(NPP instance, NPSavedData**) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    auto* data = static_cast<PluginInstanceData*>(instance->pdata);
    if (!data) return NPERR_NO_ERROR;
    // Cleared first: a message sent below must not find the instance again.
    instance->pdata = nullptr;
    int palette = 1;
    // Asked before the detach, since the handle cannot be used afterwards. If the engine cannot
    // tell, it counts as background and no palette is passed on.
    if (data->engine && kvoGetBackgndPalette(data->engine, &palette) != KVO_OK) palette = 1;
    // The browser may have destroyed the window already, hence the test before each restoring.
    if (data->window && data->engineWindowProc && IsWindow(data->window))
        SetProc(data->window, data->engineWindowProc);
    if (data->engine) {
        DropRegistration(data);
        kvoDetachKUVO(data->engine);
    }
    // Taken off the list before the searches below, which would otherwise find this instance as
    // its own successor.
    RemoveFromList(data);
    if (data->window) {
        if (data->browserWindowProc && IsWindow(data->window)) SetProc(data->window, data->browserWindowProc);
        // Only the instance that subclassed the parent holds its original procedure. With A and B
        // in one parent and A the holder, A's end passes the procedure to B, and B's end puts it
        // back on the parent.
        if (data->parentWindowProc) {
            PluginInstanceData* heir = FindByParent(data->parentWindow);
            if (heir) {
                heir->parentWindowProc = data->parentWindowProc;
            } else if (IsWindow(data->parentWindow)) {
                SetProc(data->parentWindow, data->parentWindowProc);
            }
        }
    }
    // The handle serves only as a sign that there was an engine. The foreground palette goes to
    // the first listed instance that asked for it, and to no more than one.
    if (palette == 0 && data->engine) {
        for (PluginInstanceData* p = Module().instances; p; p = p->next) {
            if (p->backgroundPalette == 0 && p->engine) {
                kvoSetBackgndPalette(p->engine, 0);
                break;
            }
        }
    }
    // The record has no destructor run, so what it owns is released by hand, each part by its own
    // allocator: the list with delete, the local copies and the record with the browser's memfree.
    // The record goes last because the other two are reached through it.
    delete data->downloads;
    FreeLocalCopies(data);
    if (Module().browser && Module().browser->memfree) Module().browser->memfree(data);
    return NPERR_NO_ERROR;
}

void NP_CALL NPP_Print(NPP instance, NPPrint* print) {
    if (!instance || !print) return;
    if (print->mode == NP_FULL) {
        // Zero tells the browser that the plug-in has not printed the page, so the browser prints
        // it itself. An embedded instance prints a grey outline of its rectangle.
        print->print.fullPrint.pluginPrinted = 0;
        return;
    }
    const NPWindow& w = print->print.embedPrint.window;
    HDC dc = static_cast<HDC>(print->print.embedPrint.platformPrint);
    if (!dc) return;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, w.x, w.y, w.x + static_cast<int>(w.width), w.y + static_cast<int>(w.height));
    // The old objects go back first, as a pen still selected into a device context must not be
    // deleted. The stock brush needs no deletion.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// ---- shared helpers ----

bool CopyField(char* field, size_t size, const std::string& text) {
    // A field of 260 bytes takes 259 characters at most. An embedded zero is refused too, because
    // the stored name would end there and differ from the text.
    if (text.size() + 1 > size || text.find('\0') != std::string::npos) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

bool StreamName(const NPStream* stream, std::string& name) {
    if (!stream || !stream->url) return false;
    const size_t n = strnlen(stream->url, 4096);
    if (n >= sizeof(kvoMediaInfo::name)) return false;
    name.assign(stream->url, n);
    UrlToPath(name);
    // Checked again because UrlToPath rewrites the name. Callers rely on a true result to copy
    // size() + 1 bytes into a media name without a test of their own.
    return name.size() < sizeof(kvoMediaInfo::name) && name.find('\0') == std::string::npos;
}

int ScriptState(const PluginInstanceData* data) {
    int state = kScriptStopped;
    if (!data->engine || kvoGetScriptState(data->engine, &state) != KVO_OK) return kScriptStopped;
    return state;
}

void SetScriptState(const PluginInstanceData* data, int state) {
    if (data->engine) kvoSetScriptState(data->engine, state);
}

void ReleaseWaitingScript(const PluginInstanceData* data) {
    // Only the waiting state is changed, so a script that was paused or stopped meanwhile is not
    // set going. RequestMedia is where a playing script is made to wait.
    if (ScriptState(data) == kScriptWaiting) SetScriptState(data, kScriptPlaying);
}

void DownloadEnded(PluginInstanceData* data) {
    // NPP_DestroyStream also calls this for streams that have no entry, and without the test the
    // unsigned count would wrap below zero.
    if (data->pendingDownloads > 0) --data->pendingDownloads;
    if (data->pendingDownloads == 0 && data->savedCursor != kNoSavedCursor) {
        SetCursor(data->savedCursor);
        data->savedCursor = kNoSavedCursor;
    }
}

void Status(const PluginInstanceData* data, const std::string& text) {
    NPNetscapeFuncs* b = Module().browser;
    if (b && b->status) b->status(data->npp, text.c_str());
}

void Warning(HWND owner, const char* caption, UINT icon, const char* format, const std::string& name) {
    // The format must hold exactly one %s, whose two characters leave room to spare. "Corrupt file
    // : %s" (17) with "a.kvo" (5) gets 23 bytes and needs 21. A percent sign in the name is
    // harmless, as the name is an argument and not the format.
    std::string text(std::strlen(format) + name.size() + 1, '\0');
    std::snprintf(text.data(), text.size(), format, name.c_str());
    text.resize(std::strlen(text.c_str()));
    MessageBoxA(owner, text.c_str(), caption, MB_OK | MB_TASKMODAL | icon);
}

void ReportPlayResult(const PluginInstanceData* data, int result, const std::string& name) {
    // An item that was not found brings up no message box here; every other failure but a refused
    // format is reported as a corrupt file.
    if (result == KVO_E_REFUSED) {
        Warning(data->window, "Warning", MB_ICONWARNING, "KUVO format no longer supported: %s", name);
    } else if (result != KVO_E_MEDIA_NOT_FOUND && result != KVO_OK && result != KVO_OPENED_ONE) {
        Warning(data->window, "Warning", MB_ICONWARNING, "Corrupt file : %s", name);
    }
}

// Judged by mainMedia, which NPP_NewStream fills from a stream that nobody had asked for through
// the download list.
bool IsWebPage(const PluginInstanceData* data) { return IsWebAddress(data->mainMedia.name); }

bool ReachesLocalFiles(const PluginInstanceData* data, const std::string& resolvedName) {
    return IsWebPage(data) && !IsWebAddress(resolvedName);
}

namespace {
// One set for the whole process, shared by all instances. Names are compared exactly, including
// case.
std::set<std::string>& OwnNames() {
    static std::set<std::string> names;
    return names;
}
}  // namespace

void AddOwnName(const std::string& name) { OwnNames().insert(name); }
bool IsOwnName(const std::string& name) { return OwnNames().count(name) != 0; }

PluginInstanceData* FindByWindow(HWND window) {
    for (PluginInstanceData* p = Module().instances; p; p = p->next) {
        if (p->window == window) return p;
    }
    return nullptr;
}

PluginInstanceData* FindByParent(HWND parent) {
    for (PluginInstanceData* p = Module().instances; p; p = p->next) {
        if (p->parentWindow == parent) return p;
    }
    return nullptr;
}

}  // namespace kuvo::plugin

using namespace kuvo::plugin;

extern "C" {

NPError NP_CALL NP_GetEntryPoints(NPPluginFuncs* table) {
    // The table's size is that of the browser's build: one smaller than ours cannot take the
    // entries.
    if (!table || table->size < sizeof(NPPluginFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
    table->version = 9;
    table->newp = &NPP_New;
    table->destroy = &NPP_Destroy;
    table->setwindow = &NPP_SetWindow;
    table->newstream = &NPP_NewStream;
    table->destroystream = &NPP_DestroyStream;
    table->asfile = &NPP_StreamAsFile;
    table->writeready = &NPP_WriteReady;
    table->write = &NPP_Write;
    table->print = &NPP_Print;
    // No event handler: the instance has a window of its own and gets its input through the window
    // procedures.
    table->event = nullptr;
    return NPERR_NO_ERROR;
}

NPError NP_CALL NP_Initialize(NPNetscapeFuncs* browser) {
    if (!browser) return NPERR_INVALID_FUNCTABLE_ERROR;
    Module().browser = browser;
    // The high byte is the major version and has to be 0: 0x0014 passes, 0x0100 is refused.
    if ((browser->version >> 8) > 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    // A smaller table would end before some of the members that the plug-in reads later.
    if (browser->size < sizeof(NPNetscapeFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
    return PluginInit();
}

NPError NP_CALL NP_Shutdown() {
    PluginShutdown();
    // Cleared last; the calls that use the browser's table test it for null first.
    Module().browser = nullptr;
    return NPERR_NO_ERROR;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Stored at load time because the module path, cursors and icons are all found through it.
    // Loading the helper waits for NP_Initialize, since a library must not be loaded from within
    // DllMain.
    if (reason == DLL_PROCESS_ATTACH) Module().self = instance;
    return TRUE;
}
}
