// The control's library as a system sees it: registered and unregistered with regsvr32, the
// registry exported before and after and compared, the type library loaded from the registry,
// and the control created by its class through COM in a test container.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "Container.h"
#include "TestSupport.h"

using namespace kuvo::activex::testing;
using kuvo::ComPtr;

namespace {

// The braced text form serves twice: appended to "CLSID\\" it names the control's key, and alone
// it is the data expected in the CLSID values that point back to the control.
const char kControl[] = "{11260943-421B-11D0-8EAC-0000C07D88CF}";
// Used as a prefix of snapshot keys as well as a path, so it has no trailing backslash. The same
// path stands in kRoots, which means Prepare's sweep deletes it before the older release is
// written again.
const char kOlder[] = "CLSID\\{550B32CE-4EDA-11D2-A4C7-00104B9E1179}";
const GUID kLibrary = {0x11260940, 0x421B, 0x11D0, {0x8E, 0xAC, 0x00, 0x00, 0xC0, 0x7D, 0x88, 0xCF}};
// The same identifier as kControl, in the binary form COM takes; the two have to change together.
const CLSID kControlClass = {0x11260943, 0x421B, 0x11D0, {0x8E, 0xAC, 0x00, 0x00, 0xC0, 0x7D, 0x88, 0xCF}};

// Every key below HKEY_CLASSES_ROOT that the control might write, the older release's and the
// safety categories among them.
const char* const kRoots[] = {"CLSID\\{11260943-421B-11D0-8EAC-0000C07D88CF}",
                              "CLSID\\{11260944-421B-11D0-8EAC-0000C07D88CF}",
                              "CLSID\\{550B32CE-4EDA-11D2-A4C7-00104B9E1179}",
                              "TypeLib\\{11260940-421B-11D0-8EAC-0000C07D88CF}",
                              "Interface\\{11260941-421B-11D0-8EAC-0000C07D88CF}",
                              "Interface\\{11260942-421B-11D0-8EAC-0000C07D88CF}",
                              "Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
                              "Component Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}",
                              "MIME\\Database\\Content Type\\application/orbishot",
                              "MIME\\Database\\Content Type\\application/x-kuvo",
                              "MIME\\Database\\Content Type\\application/obautomation",
                              "MIME\\Database\\Content Type\\application/x-kvscript",
                              ".bub",
                              ".kvo",
                              ".aut",
                              ".kvs",
                              "Kuvo.kvofiles.1",
                              "Kuvo.kvsfiles.1",
                              "Kuvo.bamfiles.1",
                              "KUVO.Viewers.5",
                              "KUVO.ActiveXCtrl.5",
                              "KUVOX.KuvoXPropPage.1"};

using Snapshot = std::map<std::string, std::string>;  // "key|value" -> "type:length:text"

// Stops at n or at the first zero, whichever comes first, so text stored with or without a
// terminator gives the same result. Characters from 128 up turn into '?', so two values that
// differ only in those look equal in a snapshot.
std::string Narrow(const wchar_t* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && s[i]; ++i) out += static_cast<char>(s[i] < 128 ? s[i] : '?');
    return out;
}

// Through the wide functions, which give the stored length as it is (the narrow ones count a
// terminator they add themselves).
void Export(HKEY key, const std::string& path, Snapshot& out) {
    // A default value is enumerated with an empty name and so lands on this same entry, replacing
    // the empty string. An entry that stays "" therefore means a key without a default value,
    // while a missing entry means there is no key.
    out[path + "|"] += "";  // the key itself
    wchar_t name[512];
    wchar_t data[2048];
    for (DWORD i = 0;; ++i) {
        // Both sizes are in-out arguments: the call overwrites them with the lengths found, so
        // they need their full capacity again on each round. The name is counted in characters,
        // the data in bytes.
        DWORD nameSize = 512, dataSize = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                          &dataSize) != ERROR_SUCCESS)
            break;
        const size_t chars = dataSize / sizeof(wchar_t);
        // The length is taken from the stored byte count and not from the narrowed text, which is
        // what makes a terminator visible: "Apartment" stored with one is 20 bytes and gives
        // "1:10:Apartment", without one "1:9:Apartment".
        out[path + "|" + Narrow(name, nameSize)] =
            std::to_string(type) + ":" + std::to_string(chars) + ":" + Narrow(data, chars);
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = 512;
        if (RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            // The recursive call has its own name and data buffers, so this loop's index and name
            // are untouched by it. The path grows by one component for each level.
            Export(sub, path + "\\" + Narrow(name, nameSize), out);
            RegCloseKey(sub);
        }
    }
}

// A root that doesn't exist adds no entry, so absence shows up in comparisons just as a deleted
// key does. Paths start with the spelling in kRoots, and lookups in the map are case-sensitive.
Snapshot ExportRoots() {
    Snapshot s;
    for (const char* root : kRoots) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, root, 0, KEY_READ, &k) == ERROR_SUCCESS) {
            Export(k, root, s);
            RegCloseKey(k);
        }
    }
    return s;
}

// Missing parent keys are created on the way, and a null name sets the default value. The function
// returns void because ASSERT_EQ needs that; a failed assertion leaves only this function, and the
// caller goes on.
void SetDefault(const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        0);
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}

// The system's regsvr32 by its full path; a failure to start or to end says why on stderr.
DWORD Regsvr32(bool unregister) {
    const std::string ocx = kuvo::testing::StageDir() + "\\Viewer\\KUVOX.ocx";
    char system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    // GetSystemDirectoryA returns 0 on failure and the size it needs when the buffer is too small,
    // so both ends are checked. 9999 is this function's result whenever no exit code could be had;
    // callers compare with 0 for success.
    if (length == 0 || length >= MAX_PATH) return 9999;
    const std::string program = std::string(system) + "\\regsvr32.exe";
    // Both paths are quoted because they may contain spaces. The /s switch suppresses regsvr32's
    // message boxes, which would otherwise hold the process until somebody closed them.
    std::string command = "\"" + program + "\" /s " + (unregister ? "/u " : "") + "\"" + ocx + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        std::fprintf(stderr, "regsvr32 not started: error %lu\n", GetLastError());
        return 9999;
    }
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 9999;
    // The exit code is asked for only after the process has ended; for a running one
    // GetExitCodeProcess succeeds and gives STILL_ACTIVE, which would pass for a real code.
    if (waited != WAIT_OBJECT_0)
        std::fprintf(stderr, "regsvr32 did not end within 60 s (wait result %lu)\n", waited);
    else if (!GetExitCodeProcess(pi.hProcess, &code))
        std::fprintf(stderr, "regsvr32's exit code unknown: error %lu\n", GetLastError());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// Looks up with find, so asking never adds an entry, and "(none)" keeps a missing key or value
// apart from the "" of a key that has no default value.
std::string Value(const Snapshot& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? std::string("(none)") : it->second;
}

// A string value as the export shows it. Wine stores a terminator with every string written
// through the narrow functions, so only the threading value's length tells anything.
std::string Sz(const std::string& text) { return "1:" + std::to_string(text.size() + 1) + ":" + text; }

// A clean start: nothing of an earlier run, an older release of version 6.2, a viewer's open
// command.
void Prepare() {
    // The result is ignored, since there may be nothing registered yet. The order matters:
    // unregister, sweep the roots, then write the three values, because their keys lie below roots
    // that the sweep deletes.
    Regsvr32(true);
    for (const char* root : kRoots) RegDeleteTreeA(HKEY_CLASSES_ROOT, root);
    SetDefault(std::string(kOlder) + "\\Version", nullptr, "6.2");
    SetDefault(std::string(kOlder) + "\\InprocServer32", nullptr, "C:\\old\\older.ocx");
    SetDefault("KUVO.Viewers.5\\shell\\open\\command", nullptr, "\"C:\\viewer.exe\" \"%1\"");
}

}  // namespace

TEST(ActiveXRegistration, WritesTheKeysAndLeavesOthersAlone) {
    Prepare();
    // Taken after Prepare, so below the roots it holds just what was planted there.
    const Snapshot before = ExportRoots();
    ASSERT_EQ(Regsvr32(false), 0u);
    const Snapshot after = ExportRoots();
    const std::string control = std::string("CLSID\\") + kControl;
    const struct {
        std::string key, value;
    } rows[] = {
        {control + "\\EnableFullPage\\.bub|", ""},
        {control + "\\EnableFullPage\\.kvo|", ""},
        {control + "\\EnableFullPage\\.aut|", ""},
        {control + "\\EnableFullPage\\.kvs|", ""},
        {"MIME\\Database\\Content Type\\application/x-kuvo|", Sz(".kvo")},
        {"MIME\\Database\\Content Type\\application/x-kuvo|CLSID", Sz(kControl)},
        {"MIME\\Database\\Content Type\\application/orbishot|", Sz(".bub")},
        {"MIME\\Database\\Content Type\\application/x-kvscript|CLSID", Sz(kControl)},
        {".kvo|", Sz("Kuvo.kvofiles.1")},
        {".kvo|Content Type", Sz("application/x-kuvo")},
        {".aut|", Sz("Kuvo.kvsfiles.1")},
        {".aut|Content Type", Sz("application/obautomation")},
        {"Kuvo.kvofiles.1\\CLSID|", Sz("KUVO.ActiveXCtrl.5")},
        {"Kuvo.kvsfiles.1\\CLSID|", Sz("KUVO.ActiveXCtrl.5")},
        {"KUVO.Viewers.5\\DefaultIcon|", Sz("kvoview32d.dll,0")},
        {"Kuvo.kvofiles.1\\DefaultIcon|", Sz("kvoview32d.dll,1")},
        {"Kuvo.kvsfiles.1\\DefaultIcon|", Sz("kvoview32d.dll,2")},
        {"Kuvo.bamfiles.1\\DefaultIcon|", Sz("kvoview32d.dll,3")},
        {"Kuvo.kvofiles.1\\shell\\open\\command|", Sz("\"C:\\viewer.exe\" \"%1\"")},
        {"Kuvo.kvsfiles.1\\shell\\open\\command|", Sz("\"C:\\viewer.exe\" \"%1\"")},
        // Stored with its terminator.
        {control + "\\InprocServer32|ThreadingModel", Sz("Apartment")},
        {"KUVO.ActiveXCtrl.5\\CLSID|", Sz(kControl)},
    };
    // Each row must be absent before and exact afterwards, which shows that registration wrote it.
    // For ".kvo|" the expected text is "1:16:Kuvo.kvofiles.1": type 1, fifteen characters and the
    // terminator.
    for (const auto& r : rows) {
        EXPECT_EQ(Value(before, r.key), "(none)") << r.key;
        EXPECT_EQ(Value(after, r.key), r.value) << r.key;
    }
    // The older release keeps its own registration; no safety category is claimed.
    for (const auto& [key, value] : before) {
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test.
        if (key.rfind(kOlder, 0) == 0) {
            EXPECT_EQ(Value(after, key), value) << key;
        }
    }
    for (const auto& [key, value] : after) {
        EXPECT_EQ(key.find("Component Categories"), std::string::npos) << key;
        EXPECT_EQ(key.find("Implemented Categories"), std::string::npos) << key;
        EXPECT_EQ(key.find("TreatAs"), std::string::npos) << key;
    }
    // The type library, from the registry, as 6.2.
    ComPtr<ITypeLib> library;
    // The loader may settle for a higher minor version of the same major one, so success alone
    // doesn't prove 6.2; the attributes are checked for that.
    ASSERT_EQ(LoadRegTypeLib(kLibrary, 6, 2, 0, library.Put()), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->wMajorVerNum, 6);
    EXPECT_EQ(attributes->wMinorVerNum, 2);
    // The attributes belong to the library and have to be handed back while it is still held.
    library->ReleaseTLibAttr(attributes);
    // A second run changes nothing.
    ASSERT_EQ(Regsvr32(false), 0u);
    // Whole maps are compared, so an added key, a lost value or a changed type or length fails
    // here.
    EXPECT_EQ(ExportRoots(), after);

    // Unregistration removes the classes, the program identifiers' class and the MIME entries'
    // class, and keeps the file types.
    ASSERT_EQ(Regsvr32(true), 0u);
    const Snapshot gone = ExportRoots();
    // A name ending in "|" stands for the key itself, so "(none)" means the key is gone; for the
    // MIME entry only its CLSID value has to go.
    for (const char* key : {"Kuvo.kvofiles.1\\CLSID|", "Kuvo.kvsfiles.1\\CLSID|",
                            "MIME\\Database\\Content Type\\application/x-kuvo|CLSID",
                            "TypeLib\\{11260940-421B-11D0-8EAC-0000C07D88CF}|",
                            "Interface\\{11260941-421B-11D0-8EAC-0000C07D88CF}|",
                            "CLSID\\{11260943-421B-11D0-8EAC-0000C07D88CF}|"})
        EXPECT_EQ(Value(gone, key), "(none)") << key;
    for (const char* key : {".kvo|", ".kvo|Content Type", "MIME\\Database\\Content Type\\application/x-kuvo|",
                            "Kuvo.kvofiles.1\\DefaultIcon|", "Kuvo.kvofiles.1\\shell\\open\\command|"})
        EXPECT_EQ(Value(gone, key), Value(after, key)) << key;
    for (const auto& [key, value] : before) {
        if (key.rfind(kOlder, 0) == 0) {
            EXPECT_EQ(Value(gone, key), value) << key;
        }
    }
}

TEST(ActiveXRegistration, OpenCommandCopiedOnlyWhenThePanoramaTypeHasNone) {
    Prepare();
    // Must follow Prepare, which clears this key.
    SetDefault("Kuvo.kvofiles.1\\shell\\open\\command", nullptr, "own");
    ASSERT_EQ(Regsvr32(false), 0u);
    const Snapshot after = ExportRoots();
    EXPECT_EQ(Value(after, "Kuvo.kvofiles.1\\shell\\open\\command|"), "1:4:own");
    // The viewer's command is there to copy, yet this type gets none either: the command already
    // present at Kuvo.kvofiles.1 decides for both types. In the first test neither had one and
    // both received it.
    EXPECT_EQ(Value(after, "Kuvo.kvsfiles.1\\shell\\open\\command|"), "(none)");
    ASSERT_EQ(Regsvr32(true), 0u);
}

TEST(ActiveXRegistration, TheRegisteredClassRunsInAContainer) {
    Prepare();
    ASSERT_EQ(Regsvr32(false), 0u);
    OleInitialize(nullptr);
    {
        // The inner block ends the lives of the site and all COM pointers before OleUninitialize.
        // The browser is declared first, so it outlives the site that points to it.
        FakeBrowser browser;
        browser.location = "http://127.0.0.1:1/dir/page.html";
        Site site(800, 600, &browser);
        ComPtr<IOleObject> object;
        ASSERT_EQ(
            CoCreateInstance(kControlClass, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, object.PutVoid()),
            S_OK);
        DWORD status = 0;
        object->GetMiscStatus(DVASPECT_CONTENT, &status);
        // Compared as a whole, so one status flag more or less fails. Starting from 0 makes a call
        // that sets nothing fail too.
        EXPECT_EQ(status, 0x20191u);
        // The site comes before the verb, since in-place activation works through it.
        ASSERT_EQ(object->SetClientSite(&site), S_OK);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, site.window, &site.position),
                  S_OK);
        HWND control = GetWindow(site.window, GW_CHILD);
        ASSERT_NE(control, nullptr);
        EXPECT_NE(browser.events.Get(), nullptr);
        // The names of the dispatch interface come from the registered type library.
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.PutVoid()), S_OK);
        VARIANT speed;
        ASSERT_EQ(CallByName(dispatch.Get(), L"KvoNavigationSpeed", DISPATCH_PROPERTYGET, {}, &speed), S_OK);
        EXPECT_EQ(speed.vt, VT_I2);
        // The hide verb closes the window.
        EXPECT_EQ(object->DoVerb(OLEIVERB_HIDE, nullptr, &site, 0, site.window, &site.position), S_OK);
        // Messages are pumped while waiting because the window may close only once they are
        // handled; the check after it decides the test if the limit runs out.
        PumpUntil([&] { return !IsWindow(control); }, 5000);
        EXPECT_FALSE(IsWindow(control));
        object->Close(OLECLOSE_NOSAVE);
        // Makes the object let go of the site, a local that is about to be destroyed.
        object->SetClientSite(nullptr);
    }
    // Comes after the block, because a library can be unloaded only when its objects are released,
    // and before COM itself is shut down.
    CoFreeUnusedLibraries();
    OleUninitialize();
    ASSERT_EQ(Regsvr32(true), 0u);
}
