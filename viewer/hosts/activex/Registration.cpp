// The library's four exports: its class objects, unloading, and the registration that lets a
// browser and the shell show panoramas, bubbles and scripts in the control.
#include <olectl.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "KuvoXCtrl.h"

using namespace kuvo::activex;

namespace {

// Answers COM's requests for the library's two classes and writes or removes their registry
// entries under HKEY_CLASSES_ROOT. DllGetClassObject picks one of two static factories by class
// identifier, and DllCanUnloadNow consults the module's object and lock counts. Registration
// writes the file type and MIME entries first, then the type library, then the class keys, and a
// failure in either of the last two stages ends it with an error. One table of file types feeds
// both registration and unregistration.
ClassFactory g_controlFactory(&CreateKuvoX);
ClassFactory g_pageFactory(&CreateKuvoXPropPage);

// The class strings must name the same classes as CLSID_KuvoX and CLSID_KuvoXPropPage; otherwise
// COM would load this library for a class that DllGetClassObject refuses.
const char kControl[] = "{11260943-421B-11D0-8EAC-0000C07D88CF}";
const char kPage[] = "{11260944-421B-11D0-8EAC-0000C07D88CF}";
const char kLibrary[] = "{11260940-421B-11D0-8EAC-0000C07D88CF}";
const char kOlder[] = "CLSID\\{550B32CE-4EDA-11D2-A4C7-00104B9E1179}";
const char kProgId[] = "KUVO.ActiveXCtrl.5";
const char kPageProgId[] = "KUVOX.KuvoXPropPage.1";

// Each row links an extension, a MIME type and a file type key. The first row makes .bub point to
// Kuvo.kvofiles.1 and makes the MIME key of application/orbishot name .bub and the control's
// class.
const struct {
    const char* ext;
    const char* mime;
    const char* fileType;
} kFileTypes[] = {{".bub", "application/orbishot", "Kuvo.kvofiles.1"},
                  {".kvo", "application/x-kuvo", "Kuvo.kvofiles.1"},
                  {".aut", "application/obautomation", "Kuvo.kvsfiles.1"},
                  {".kvs", "application/x-kvscript", "Kuvo.kvsfiles.1"}};

// Writes a string value (the default value when name is null), creating the key.
void SetString(const std::string& key, const char* name, const std::string& value,
               bool withTerminator = false) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != 0)
        return;
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + (withTerminator ? 1 : 0)));
    RegCloseKey(k);
}

void CreateKey(const std::string& key) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) == 0)
        RegCloseKey(k);
}

bool KeyExists(const std::string& key) {
    HKEY k = nullptr;
    // A key that exists but cannot be opened for reading also counts as absent.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
}

bool ReadDefault(const std::string& key, std::string& value, DWORD limit) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != 0) return false;
    // The spare byte leaves room for a terminator, as registry strings may be stored without one.
    // With a limit of 1024 the buffer has 1025 bytes and the terminator lands at index 1024 at the
    // latest. A longer value makes the query fail, and the caller's string stays unchanged.
    std::string buffer(limit + 1, '\0');
    DWORD size = limit, type = 0;
    const LONG r =
        RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(k);
    if (r != 0) return false;
    buffer[size < limit ? size : limit] = '\0';
    value = buffer.c_str();
    return true;
}

void DeleteTree(const std::string& key) { RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str()); }

std::string ModulePath() {
    // Zero filling makes the result an empty string when the call fails.
    char path[MAX_PATH] = {};
    GetModuleFileNameA(ThisModule(), path, MAX_PATH);
    return path;
}

// The standard entries of an in-process class: name, program identifier, server and threading.
bool RegisterClassKeys(const char* clsid, const char* progId, const std::string& userType, bool control) {
    const std::string key = std::string("CLSID\\") + clsid;
    SetString(key, nullptr, userType);
    SetString(key + "\\ProgID", nullptr, progId);
    SetString(key + "\\InprocServer32", nullptr, ModulePath());
    SetString(progId, nullptr, userType);
    SetString(std::string(progId) + "\\CLSID", nullptr, clsid);
    if (control) {
        CreateKey(key + "\\Control");
        SetString(key + "\\ToolboxBitmap32", nullptr, ModulePath() + ", 1");
        SetString(key + "\\MiscStatus", nullptr, "0");
        // The number is stored as decimal text, here 131473.
        SetString(key + "\\MiscStatus\\1", nullptr, std::to_string(0x20191));
        SetString(key + "\\TypeLib", nullptr, kLibrary);
        // This version has to agree with the 6 and 2 that DllUnregisterServer passes to
        // UnRegisterTypeLib.
        SetString(key + "\\Version", nullptr, "6.2");
    }
    // Threading: the value's stored length counts its terminator.
    HKEY k = nullptr, server = nullptr;
    // SetString reports no errors, so reopening the class key and its server subkey, without
    // creating them, is what reveals that they could not be written.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &k) != 0) return false;
    bool ok = RegOpenKeyExA(k, "InprocServer32", 0, KEY_ALL_ACCESS, &server) == 0;
    if (ok) {
        static const char kApartment[] = "Apartment";
        // The array's size includes the terminating zero, so 10 bytes are stored for the 9
        // letters.
        ok = RegSetValueExA(server, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(kApartment),
                            sizeof kApartment) == 0;
        RegCloseKey(server);
    }
    RegCloseKey(k);
    return ok;
}

std::string LoadText(UINT id) {
    char text[256] = {};
    LoadStringA(ThisModule(), id, text, sizeof text);
    return text;
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The factories are static objects, so nothing is allocated here; an interface the factory
    // does not support is refused by its own QueryInterface.
    if (clsid == CLSID_KuvoX) return g_controlFactory.QueryInterface(iid, out);
    if (clsid == CLSID_KuvoXPropPage) return g_pageFactory.QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// S_OK allows COM to unload the library, so a living object such as a property page, or an
// outstanding lock, has to hold it back.
STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

// The older control release's class is left alone in both directions: a page that names it keeps
// what its own installer registered, and this library never answers for it.
STDAPI DllRegisterServer() {
    const std::string control = std::string("CLSID\\") + kControl;
    // Creating a nested key also creates its missing parents, so the control's class key exists
    // from here on, before RegisterClassKeys fills it.
    for (const auto& t : kFileTypes) CreateKey(control + "\\EnableFullPage\\" + t.ext);
    std::string command;
    // An open command already present for the panorama type is kept. Otherwise the command of
    // KUVO.Viewers.5, if it can be read, is copied to both file types.
    if (!KeyExists("Kuvo.kvofiles.1\\shell\\open\\command") &&
        ReadDefault("KUVO.Viewers.5\\shell\\open\\command", command, 1024)) {
        SetString("Kuvo.kvofiles.1\\shell\\open\\command", nullptr, command);
        SetString("Kuvo.kvsfiles.1\\shell\\open\\command", nullptr, command);
    }
    for (const auto& t : kFileTypes) {
        const std::string mime = std::string("MIME\\Database\\Content Type\\") + t.mime;
        // The slash in a MIME type is an ordinary character in a key name; only backslashes
        // separate levels, so each type is a single key.
        SetString(mime, nullptr, t.ext);
        SetString(mime, "CLSID", kControl);
    }
    for (const auto& t : kFileTypes) {
        SetString(t.ext, nullptr, t.fileType);
        SetString(t.ext, "Content Type", t.mime);
    }
    SetString("Kuvo.kvofiles.1\\CLSID", nullptr, kProgId);
    SetString("Kuvo.kvsfiles.1\\CLSID", nullptr, kProgId);
    SetString("KUVO.Viewers.5\\DefaultIcon", nullptr, "kvoview32d.dll,0");
    SetString("Kuvo.kvofiles.1\\DefaultIcon", nullptr, "kvoview32d.dll,1");
    SetString("Kuvo.kvsfiles.1\\DefaultIcon", nullptr, "kvoview32d.dll,2");
    SetString("Kuvo.bamfiles.1\\DefaultIcon", nullptr, "kvoview32d.dll,3");

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(ThisModule(), path, MAX_PATH);
    kuvo::ComPtr<ITypeLib> library;
    // REGKIND_NONE only loads the library; the registration is the separate second call, which is
    // skipped when loading fails.
    if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, library.Put())) ||
        FAILED(RegisterTypeLib(library.Get(), path, nullptr))) {
        MessageBoxA(nullptr, "AfxOleRegisterTypeLib", "error", MB_OK);
        return SELFREG_E_TYPELIB;
    }
    // The property page is registered only after the control has succeeded, because the second
    // call is not evaluated otherwise.
    const bool ok = RegisterClassKeys(kControl, kProgId, LoadText(1), true) &&
                    RegisterClassKeys(kPage, kPageProgId, LoadText(2), false);
    if (!ok) {
        MessageBoxA(nullptr, "UpdateRegistryAll", "error", MB_OK);
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    for (const char* key : {"KUVO.Viewers.5\\CLSID", "Kuvo.kvofiles.1\\CLSID", "Kuvo.kvsfiles.1\\CLSID"})
        DeleteTree(key);
    for (const auto& t : kFileTypes) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("MIME\\Database\\Content Type\\") + t.mime).c_str(),
                          0, KEY_ALL_ACCESS, &k) == 0) {
            // Only the link to the control is removed; the MIME key and its extension stay.
            RegDeleteValueA(k, "CLSID");
            RegCloseKey(k);
        }
    }
    DeleteTree("Interface\\{11260941-421B-11D0-8EAC-0000C07D88CF}");
    DeleteTree("Interface\\{11260942-421B-11D0-8EAC-0000C07D88CF}");
    HRESULT result = S_OK;
    // A failure counts only while the library's key is still there, so unregistering a library
    // that was never registered, or doing it twice, is no error. The remaining keys are deleted in
    // either case and the result is returned at the end.
    if (FAILED(UnRegisterTypeLib(LIBID_KUVOXLib, 6, 2, 0, SYS_WIN64)) &&
        KeyExists(std::string("TypeLib\\") + kLibrary))
        result = SELFREG_E_TYPELIB;
    DeleteTree(std::string("CLSID\\") + kControl);
    DeleteTree(kProgId);
    DeleteTree(std::string("CLSID\\") + kPage);
    DeleteTree(kPageProgId);
    return result;
}
