// The control in a test container: created as a container creates it (client site, property bag
// with the page's parameters, in-place activation), fed by the loopback server through real URL
// monikers, driven with window messages and the engine's notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Container.h"
#include "ContentKit.h"
#include "DialogDriver.h"
#include "KuvoXCtrl.h"
#include "TestSupport.h"

using namespace kuvo::activex;
using namespace kuvo::activex::testing;
using kuvo::ComPtr;
using kuvo::testing::DialogDriver;

namespace {

std::string ServerRoot() { return KUVOX_SERVER_ROOT; }

std::string BaseUrl() {
    std::ifstream in(ServerRoot() + "\\port");
    int port = 0;
    in >> port;
    return "http://127.0.0.1:" + std::to_string(port);
}

std::vector<std::string> Requests() {
    std::ifstream in(ServerRoot() + "\\requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::vector<uint8_t>& Panorama() {
    static const std::vector<uint8_t> bytes = [] {
        kuvo::viewer::kit::ContentSpec spec;
        // Two hemispheres, one below the other: a sphere image the renderer draws (the engine
        // refuses one it cannot draw).
        spec.width = 256;
        spec.height = 512;
        spec.depths = 8 | 32;
        // No sounds of its own: the engine opens a panorama's own sounds once it shows, and the
        // server has none to give (the tests that want sounds name them).
        spec.mediaSlots = 0;
        return kuvo::viewer::kit::WriteContent(spec);
    }();
    return bytes;
}

void Publish(const std::string& name, const std::vector<uint8_t>& bytes) {
    CreateDirectoryA((ServerRoot() + "\\dir").c_str(), nullptr);
    ASSERT_TRUE(kuvo::viewer::kit::WriteFileBytes(ServerRoot() + "\\" + name, bytes.data(), bytes.size()));
}

int TempFilesNamedKuvo() {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    WIN32_FIND_DATAA found;
    // The system's temporary names keep three letters of the prefix "KUVO".
    HANDLE h = FindFirstFileA((std::string(folder) + "KUV*.tmp").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileA(h, &found));
    FindClose(h);
    return n;
}

// What reached the control's window, in order (seen above the engine's own subclass).
std::vector<UINT>* g_seen = nullptr;
WNDPROC g_previous = nullptr;
LRESULT CALLBACK Watch(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (g_seen && ((m >= VN_FIRST && m <= VN_LAST) || (m >= WM_DOWNLOADDONE && m <= WM_DOWNLOADPROGRESS)))
        g_seen->push_back(m);
    return CallWindowProcA(g_previous, w, m, wp, lp);
}

struct Harness {
    FakeBrowser browser;
    Site site;
    PropertyBag bag;
    ComPtr<IOleObject> object;
    KuvoXCtrl* control = nullptr;
    std::vector<UINT> seen;

    explicit Harness(int w = 800, int h = 600, bool withBrowser = true)
        : site(w, h, withBrowser ? &browser : nullptr) {
        browser.location = BaseUrl() + "/dir/page.html";
    }
    ~Harness() {
        if (object) {
            object->Close(OLECLOSE_NOSAVE);
            object->SetClientSite(nullptr);
        }
        g_seen = nullptr;
    }
    void Create(bool safe = false) {
        ASSERT_EQ(CreateKuvoX(IID_IOleObject, object.PutVoid()), S_OK);
        control = static_cast<KuvoXCtrl*>(static_cast<ControlBase*>(object.Get()));
        if (safe) {
            ComPtr<IObjectSafety> safety;
            ASSERT_EQ(object->QueryInterface(IID_IObjectSafety, safety.PutVoid()), S_OK);
            const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
            ASSERT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, both, both), S_OK);
        }
        ASSERT_EQ(object->SetClientSite(&site), S_OK);
        ComPtr<IPersistPropertyBag> persist;
        ASSERT_EQ(object->QueryInterface(IID_IPersistPropertyBag, persist.PutVoid()), S_OK);
        ASSERT_EQ(persist->Load(&bag, nullptr), S_OK);
        ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, site.window, &site.position),
                  S_OK);
        ASSERT_NE(Window(), nullptr);
        g_seen = &seen;
        g_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch)));
    }
    HWND Window() const { return control ? control->Window() : nullptr; }
    ComPtr<IDispatch> Dispatch() {
        ComPtr<IDispatch> d;
        object->QueryInterface(IID_IDispatch, d.PutVoid());
        return d;
    }
    size_t IndexOf(UINT m) const {
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == m) return i;
        return seen.size();
    }
    bool Saw(UINT m) const { return IndexOf(m) < seen.size(); }
    // Saw(m), giving the engine the tick of its stream timer (every 2 s by itself), on which it
    // shows what has arrived.
    bool SawTicked(UINT m) {
        if (!Saw(m) && IsWindow(Window())) SendMessageA(Window(), WM_TIMER, 200, 0);
        return Saw(m);
    }
};

// A view-timer tick as the engine hands it on to the control once its own view has taken it (the
// control's class procedure, below the engine's subclass, which keeps the ticks to itself while
// its output is not ready).
void Tick(HWND w, UINT_PTR id) {
    CallWindowProcA(reinterpret_cast<WNDPROC>(GetClassLongPtrA(w, GCLP_WNDPROC)), w, WM_TIMER, id, 0);
}

VARIANT Float(float f) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = f;
    return v;
}

VARIANT Bool(bool b) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT Short(short s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = s;
    return v;
}

class ActiveXContainer : public ::testing::Test {
protected:
    void SetUp() override {
        OleInitialize(nullptr);
        // No stored speed: the default is 50.
        WritePrivateProfileStringA("KUVO ActiveX", nullptr, nullptr, "kuvoActivex.ini");
        Publish("dir\\pano.kvo", Panorama());
    }
    void TearDown() override { OleUninitialize(); }
};

}  // namespace

TEST_F(ActiveXContainer, PageParameterStreamsThePanoramaBeforeTheDownloadEnds) {
    const int tempBefore = TempFilesNamedKuvo();
    {
        Harness h;
        h.bag.values[L"SRC"] = L"../slow/dir/pano.kvo";
        const std::string release = ServerRoot() + "\\release";
        DeleteFileA(release.c_str());
        h.Create();
        // The server keeps the last piece back until the test lets it go.
        EXPECT_TRUE(PumpUntil([&] { return h.SawTicked(VN_CONTENTSHOWN); }, 20000))
            << "the panorama shows while it arrives";
        std::ofstream(release).put('1');
        ASSERT_TRUE(PumpUntil([&] { return h.Saw(WM_DOWNLOADDONE) && h.SawTicked(VN_MEDIALOADED); }, 60000))
            << "seen " << h.seen.size();
        EXPECT_LT(h.IndexOf(VN_CONTENTSHOWN), h.IndexOf(WM_DOWNLOADDONE));
        DeleteFileA(release.c_str());
        const std::string url = BaseUrl() + "/slow/dir/pano.kvo";
        EXPECT_EQ(Requests().back(), "/slow/dir/pano.kvo");
        bool progress = false, downloading = false;
        for (const std::string& t : h.browser.statusTexts) {
            downloading = downloading || t == "Downloading";
            const size_t percent = t.find("%  ");
            progress = progress || (percent != std::string::npos && t.substr(percent + 3) == url);
        }
        EXPECT_TRUE(downloading);
        EXPECT_TRUE(progress);
        EXPECT_EQ(h.browser.statusTexts.back(), "Done");
        EXPECT_NE(h.browser.events.Get(), nullptr) << "the browser's events reach the control";
        kvoPTRZ view{};
        EXPECT_EQ(TheEngine().kvoGetPTRZ(h.control->host.engine, &view), 0);
    }
    EXPECT_EQ(TempFilesNamedKuvo(), tempBefore) << "no temporary file outlives the control";
}

TEST_F(ActiveXContainer, FailuresAnswerWithTheirMessagesOrSilence) {
    const std::string absent = BaseUrl() + "/nothere.kvo";
    const struct {
        std::string src;
        std::string message;  // empty: no message box
        const char* request;  // the first request the server saw
    } rows[] = {
        // The resolved name fails first, then the name as the page gave it.
        {"missing.kvo", "Failed to launch Kuvo: missing.kvo.", "/dir/missing.kvo"},
        {absent, "Failed to launch Kuvo: " + absent + ".", "/nothere.kvo"},
        // A cut connection and a length that lies close the content without a word.
        {"../drop/dir/pano.kvo", "", "/drop/dir/pano.kvo"},
        {"../lie/dir/pano.kvo", "", "/lie/dir/pano.kvo"},
    };
    for (const auto& r : rows) {
        DialogDriver driver;
        std::string text;
        if (!r.message.empty())
            driver.Then([&](HWND box) {
                char buffer[512] = {};
                GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
                text = buffer;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            });
        const size_t before = Requests().size();
        Harness h;
        h.bag.values[L"SRC"] = std::wstring(r.src.begin(), r.src.end());
        h.Create();
        PumpUntil([&] { return h.control->host.downloads.empty() && driver.Pending() == 0; }, 20000);
        EXPECT_EQ(driver.Pending(), 0u) << r.src;
        EXPECT_EQ(text, r.message) << r.src;
        EXPECT_TRUE(h.control->host.downloads.empty()) << r.src;
        const std::vector<std::string> seen = Requests();
        ASSERT_GT(seen.size(), before) << r.src;
        EXPECT_EQ(seen[before], r.request) << r.src;
        EXPECT_EQ(driver.captions.size(), r.message.empty() ? 0u : 1u) << r.src;
    }
}

TEST_F(ActiveXContainer, SafeModeKeepsPagesToTheWeb) {
    const struct {
        const char* src;
        bool requested;
    } rows[] = {{"C:\\windows\\pano.kvo", false}, {"file:///C:/windows/pano.kvo", false}, {"pano.kvo", true}};
    for (const auto& r : rows) {
        const size_t before = Requests().size();
        Harness h;
        h.bag.values[L"SRC"] = std::wstring(r.src, r.src + strlen(r.src));
        h.Create(true);
        EXPECT_EQ(h.control->host.downloads.empty(), !r.requested) << r.src;
        if (r.requested) PumpUntil([&] { return Requests().size() > before; }, 20000);
        EXPECT_EQ(Requests().size() > before, r.requested) << r.src;
    }
}

TEST_F(ActiveXContainer, DispatchByNameMovesTheViewWithTheControlsTiltSign) {
    Harness h;
    h.bag.values[L"SRC"] = L"pano.kvo";
    h.Create();
    ASSERT_TRUE(PumpUntil([&] { return h.SawTicked(VN_CONTENTSHOWN); }, 30000));
    ComPtr<IDispatch> d = h.Dispatch();
    const KVOHANDLE e = h.control->host.engine;
    ASSERT_EQ(TheEngine().kvoSetPTRZ(e, 0, 0, 3, 1), 0);
    VARIANT r;
    ASSERT_EQ(
        CallByName(d.Get(), L"KvoSetPTZ", DISPATCH_METHOD, {Bool(true), Float(10), Float(5), Float(0)}, &r),
        S_OK);
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    kvoPTRZ v{};
    TheEngine().kvoGetPTRZ(e, &v);
    EXPECT_NEAR(v.pan, 10, 1e-4);
    EXPECT_NEAR(v.tilt, -5, 1e-4);
    ASSERT_EQ(
        CallByName(d.Get(), L"KvoSetPTZ", DISPATCH_METHOD, {Bool(false), Float(20), Float(-7), Float(1)}, &r),
        S_OK);
    TheEngine().kvoGetPTRZ(e, &v);
    EXPECT_NEAR(v.pan, 20, 1e-4);
    EXPECT_NEAR(v.tilt, 7, 1e-4);
    EXPECT_NEAR(v.rotate, 3, 1e-4);
    ASSERT_EQ(CallByName(d.Get(), L"Tilt", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_NEAR(r.fltVal, -7, 1e-4);
    // Navigation speed: clamped, and -1 takes the stored setting.
    const short speeds[][2] = {{150, 100}, {-5, 0}, {-1, 50}};
    for (const auto& s : speeds) {
        ASSERT_EQ(CallByName(d.Get(), L"KvoNavigationSpeed", DISPATCH_PROPERTYPUT, {Short(s[0])}, nullptr),
                  S_OK);
        ASSERT_EQ(CallByName(d.Get(), L"KvoNavigationSpeed", DISPATCH_PROPERTYGET, {}, &r), S_OK);
        EXPECT_EQ(r.iVal, s[1]) << s[0];
    }
    // Auto-spin on the view timer: half a degree a tick.
    ASSERT_EQ(CallByName(d.Get(), L"KvoAutoSpin", DISPATCH_PROPERTYPUT, {Short(1)}, nullptr), S_OK);
    TheEngine().kvoSetPTRZ(e, 10, 0, 0, 1);
    Tick(h.Window(), 101);
    TheEngine().kvoGetPTRZ(e, &v);
    EXPECT_NEAR(v.pan, 10.5, 1e-6);
    // The first press while the user may navigate stops it.
    SendMessageA(h.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300));
    SendMessageA(h.Window(), WM_LBUTTONUP, 0, MAKELPARAM(400, 300));
    ASSERT_EQ(CallByName(d.Get(), L"KvoAutoSpin", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.iVal, 0);
}

TEST_F(ActiveXContainer, NotificationsAnswerForThePage) {
    Harness h;
    h.Create();
    HWND w = h.Window();
    const KVOHANDLE e = h.control->host.engine;
    ASSERT_NE(e, nullptr);
    // Link cursors: kind 8 with the engine's index.
    HCURSOR expected = LoadCursorA(ThisModule(), MAKEINTRESOURCEA(275));
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(SendMessageA(w, VN_PRECURSOR, reinterpret_cast<WPARAM>(e), MAKELPARAM(8, 16)), 1);
    EXPECT_EQ(GetCursor(), expected);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(SendMessageA(w, VN_PRECURSOR, reinterpret_cast<WPARAM>(e), MAKELPARAM(8, 8)), 1);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(SendMessageA(w, VN_PRECURSOR, reinterpret_cast<WPARAM>(e), MAKELPARAM(3, 16)), 0);
    // New hot spots within the period the script set.
    EXPECT_EQ(SendMessageA(w, VN_HSTIMER, reinterpret_cast<WPARAM>(e), 7), 1);
    const struct {
        int daysAgo;
        LRESULT answer;
    } spots[] = {{2, 1}, {10, 0}};
    for (const auto& s : spots) {
        VN_HOTSPOTDRAW draw{};
        draw.hdc = GetDC(w);
        draw.hotSpot.value = static_cast<int>(Now() - s.daysAgo * 86400);
        draw.hotSpot.target.type = 8;
        EXPECT_EQ(
            SendMessageA(w, VN_DRAWTARGETICON, reinterpret_cast<WPARAM>(e), reinterpret_cast<LPARAM>(&draw)),
            s.answer)
            << s.daysAgo;
        EXPECT_EQ(draw.hotSpot.target.type, 1);
        ReleaseDC(w, draw.hdc);
    }
    // A right-button press leaves the control where the page put it.
    RECT before{}, after{};
    GetWindowRect(w, &before);
    SendMessageA(w, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
    SendMessageA(w, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    GetWindowRect(w, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    // The output area follows the window's size.
    SetWindowPos(w, nullptr, 0, 0, 1024, 768, SWP_NOZORDER | SWP_NOMOVE);
    // Links: ";main" names the frame MAIN, ";blank" a new window (the browser of this test is of
    // generation 4, which navigates itself).
    kvoMediaInfo link{};
    strcpy(link.name, "http://example.test/next.html;main");
    link.type = 8;
    EXPECT_EQ(SendMessageA(w, VN_MEDIANOTFOUND, reinterpret_cast<WPARAM>(e), reinterpret_cast<LPARAM>(&link)),
              1);
    strcpy(link.name, "http://example.test/other.html;blank");
    SendMessageA(w, VN_MEDIANOTFOUND, reinterpret_cast<WPARAM>(e), reinterpret_cast<LPARAM>(&link));
    ASSERT_EQ(h.browser.navigations.size(), 2u);
    EXPECT_EQ(h.browser.navigations[0].url, "http://example.test/next.html");
    EXPECT_EQ(h.browser.navigations[0].frame, "MAIN");
    EXPECT_EQ(h.browser.navigations[1].frame, "BLANK");
    // The background MIDI keeps playing unless the stop asks for the "C" flag's records.
    EXPECT_EQ(SendMessageA(w, VN_PRESTOPBKGND, reinterpret_cast<WPARAM>(e), 0), 0);
}

namespace {

// The shell's handler of a scheme of the test's own: its open command appends the link to a file,
// so that a link the system opens in a new window is seen without starting a real browser.
struct LinkRecorder {
    static constexpr const char* kScheme = "kuvoxlink";
    std::string file;
    LinkRecorder() {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        file = std::string(folder) + "kuvox-links.txt";
        DeleteFileA(file.c_str());
        const std::string command = "cmd.exe /c echo %1>>\"" + file + "\"";
        HKEY k = nullptr;
        RegCreateKeyExA(HKEY_CLASSES_ROOT, kScheme, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        RegSetValueExA(k, "URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
        RegCloseKey(k);
        RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(kScheme) + "\\shell\\open\\command").c_str(), 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>(command.size() + 1));
        RegCloseKey(k);
    }
    ~LinkRecorder() {
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kScheme);
        DeleteFileA(file.c_str());
    }
    std::vector<std::string> Opened() const {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }
};

}  // namespace

// Without a browser of generation 4 a link goes to the system's hyperlink service: ";blank" asks
// for a new window, any other frame for a jump in the same one. The service hands a link to the
// browser frame that the control's container offers (the fake browser records it) or, as Wine's
// does for a new window, to the shell (the recorder's scheme).
TEST_F(ActiveXContainer, LinksGoThroughTheHyperlinkService) {
    LinkRecorder recorder;
    const std::string scheme = LinkRecorder::kScheme;
    const struct {
        bool withBrowser;
        std::string link;
        bool newWindow;
    } rows[] = {
        {true, scheme + "://example.test/next.html;main", false},
        {true, scheme + "://example.test/other.html;blank", true},
        {false, scheme + "://example.test/third.html;Blank", true},
    };
    std::vector<std::string> expected;
    for (const auto& r : rows) {
        Harness h(800, 600, r.withBrowser);
        h.Create();
        if (r.withBrowser) h.control->host.browserGeneration = 3;
        kvoMediaInfo link{};
        strcpy(link.name, r.link.c_str());
        link.type = 8;
        EXPECT_EQ(SendMessageA(h.Window(), VN_MEDIANOTFOUND, reinterpret_cast<WPARAM>(h.control->host.engine),
                               reinterpret_cast<LPARAM>(&link)),
                  1)
            << r.link;
        const std::string address = r.link.substr(0, r.link.find(';'));
        EXPECT_TRUE(h.browser.navigations.empty()) << "not through the browser's own navigation: " << r.link;
        const auto& framed = h.browser.hlinkFrame.navigations;
        if (!framed.empty()) {
            // Through the browser frame: the flags say which window.
            ASSERT_EQ(framed.size(), 1u) << r.link;
            EXPECT_EQ(framed[0].target, address);
            EXPECT_EQ(framed[0].flags, DWORD(r.newWindow ? HLNF_OPENINNEWWINDOW : HLNF_INTERNALJUMP))
                << r.link;
            continue;
        }
        if (!r.newWindow) continue;
        expected.push_back(address);
        EXPECT_TRUE(PumpUntil([&] { return recorder.Opened().size() >= expected.size(); }, 15000)) << r.link;
    }
    EXPECT_EQ(recorder.Opened(), expected) << "only the new-window links open a window";
}

TEST_F(ActiveXContainer, NavigationSpeedIsSharedBetweenControls) {
    Harness a, b;
    a.Create();
    b.Create();
    SendMessageA(a.Window(), VN_NAVSPEEDCHANGE, reinterpret_cast<WPARAM>(a.control->host.engine), 77);
    PumpUntil([&] { return b.control->NavigationSpeed() == 77; }, 5000);
    EXPECT_EQ(b.control->NavigationSpeed(), 77);
    EXPECT_EQ(a.control->NavigationSpeed(), 77);
}

TEST_F(ActiveXContainer, RefreshReplacesTheOlderTemporaryFile) {
    Harness h;
    h.bag.values[L"SRC"] = L"pano.kvo";
    h.bag.values[L"refresh"] = L"30";
    h.bag.values[L"loadall"] = L"TRUE";
    h.Create();
    EXPECT_EQ(h.control->host.loadAll, 1);
    ASSERT_TRUE(PumpUntil([&] { return h.control->host.loadedFiles.size() == 1; }, 30000));
    const std::string first = h.control->host.loadedFiles[0]->url;
    EXPECT_NE(GetFileAttributesA(first.c_str()), INVALID_FILE_ATTRIBUTES);
    Tick(h.Window(), 101);  // not yet due
    EXPECT_EQ(h.control->host.loadedFiles[0]->url, first);
    SetClockOffsetForTesting(31);
    Tick(h.Window(), 101);
    const bool replaced = PumpUntil(
        [&] {
            return h.control->host.loadedFiles.size() == 1 && h.control->host.loadedFiles[0]->url != first;
        },
        30000);
    SetClockOffsetForTesting(0);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(GetFileAttributesA(first.c_str()), INVALID_FILE_ATTRIBUTES) << "the older file is deleted";
}

TEST_F(ActiveXContainer, HostileParametersEndInMessagesOrSilence) {
    // Page parameters and media names no page should give: far too long, a port nobody listens
    // on, a bare scheme, nothing but dots and separators. Every one ends and the control stays.
    const std::string longName = std::string(3000, 'a') + ".kvo";
    const std::string longPath = BaseUrl() + "/" + std::string(600, 'd') + "/pano.kvo";
    const std::string rows[] = {longName,
                                longPath,
                                "http://127.0.0.1:1/pano.kvo",
                                "http:.kvo",
                                "../../../../../../../../x.kvo",
                                "/\\/..\\.kvo",
                                "pano.kvo;blank"};
    const int tempBefore = TempFilesNamedKuvo();
    for (const std::string& src : rows) {
        DialogDriver driver;  // every message box is cancelled
        Harness h;
        h.bag.values[L"SRC"] = std::wstring(src.begin(), src.end());
        h.Create();
        PumpUntil([&] { return h.control->host.downloads.empty(); }, 10000);
        kvoMediaInfo m{};
        std::memset(m.name, 'x', sizeof m.name);  // not terminated
        m.type = 1;
        SendMessageA(h.Window(), VN_PREOPENMEDIA, reinterpret_cast<WPARAM>(h.control->host.engine),
                     reinterpret_cast<LPARAM>(&m));
        SendMessageA(h.Window(), VN_MEDIANOTFOUND, reinterpret_cast<WPARAM>(h.control->host.engine),
                     reinterpret_cast<LPARAM>(&m));
        PumpUntil([&] { return h.control->host.downloads.empty(); }, 10000);
        EXPECT_TRUE(IsWindow(h.Window())) << src.substr(0, 80);
    }
    EXPECT_EQ(TempFilesNamedKuvo(), tempBefore);
}

TEST_F(ActiveXContainer, HostileBodiesEndInMessagesOrSilence) {
    // Mutated panoramas from the server: bytes flipped in the header and the image, cut short, a
    // header whose lengths lie. Every one ends (shown, refused with a message, or closed) and the
    // control stays.
    std::vector<uint8_t> base = Panorama();
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> bytes = base;
        if (i % 4 == 0) bytes.resize(next() % bytes.size());
        for (int k = 0; k < 1 + i * 3; ++k)
            bytes[(i % 2 ? next() % 600 : next()) % bytes.size()] ^= uint8_t(1 + next() % 255);
        if (i == 7) {
            bytes[20] = bytes[21] = bytes[22] = bytes[23] = 0xFF;
            kuvo::viewer::kit::FixChecksum(bytes);
        }
        const std::string name = "dir\\hostile" + std::to_string(i) + ".kvo";
        Publish(name, bytes);
        DialogDriver driver;  // every message box is cancelled
        Harness h;
        const std::string src = "hostile" + std::to_string(i) + ".kvo";
        h.bag.values[L"SRC"] = std::wstring(src.begin(), src.end());
        h.Create();
        PumpUntil(
            [&] { return h.Saw(WM_DOWNLOADDONE) || h.Saw(WM_DOWNLOADABORTED) || h.Saw(WM_DOWNLOADFAILED); },
            20000);
        // The engine's verdict (loaded or failed), or a shown content whose bytes have all come
        // (a body cut short is shown as far as it goes and never loaded).
        PumpUntil(
            [&] { return h.Saw(VN_MEDIALOADED) || h.Saw(VN_MEDIAFAILED) || h.SawTicked(VN_CONTENTSHOWN); },
            5000);
        const DWORD settle = GetTickCount();
        PumpUntil([&] { return GetTickCount() - settle > 300; }, 1000);
        EXPECT_TRUE(IsWindow(h.Window())) << src;
    }
}

namespace {

int RequestsOf(const std::string& path) {
    int n = 0;
    for (const std::string& r : Requests()) n += r == path;
    return n;
}

LRESULT Preload(Harness& h, const char* name, int type) {
    kvoScriptCmd c{};
    c.command = 16;
    c.media.type = type;
    strcpy(c.media.name, name);
    return SendMessageA(h.Window(), VN_SCRIPTCOMMAND, reinterpret_cast<WPARAM>(h.control->host.engine),
                        reinterpret_cast<LPARAM>(&c));
}

LRESULT Request(Harness& h, const char* name, int type, int flags = 0) {
    kvoMediaInfo m{};
    strcpy(m.name, name);
    m.type = type;
    m.flags = flags;
    return SendMessageA(h.Window(), VN_MEDIANOTFOUND, reinterpret_cast<WPARAM>(h.control->host.engine),
                        reinterpret_cast<LPARAM>(&m));
}

DownloadRecord* RecordEndingIn(Harness& h, const std::string& tail) {
    for (const auto& r : h.control->host.downloads)
        if (r->url.size() >= tail.size() &&
            r->url.compare(r->url.size() - tail.size(), tail.size(), tail) == 0)
            return r.get();
    return nullptr;
}

}  // namespace

// PRELOAD commands of a script: a newer sound preload releases the earlier one and its file; a
// request for a preloaded name plays the finished preload's file, or takes the running download
// over, and never asks the server again.
TEST_F(ActiveXContainer, PreloadsAreTakenOverReleasedAndPlayed) {
    const std::vector<uint8_t> sound(3000, 0x80);
    Publish("dir\\a.wav", sound);
    Publish("dir\\b.wav", sound);
    Publish("dir\\pre.kvo", Panorama());
    const std::string release = ServerRoot() + "\\release";
    DeleteFileA(release.c_str());
    const int tempBefore = TempFilesNamedKuvo();
    DialogDriver driver;  // a sound that cannot play may say so
    {
        Harness h;
        h.Create();
        EXPECT_EQ(Preload(h, "a.wav", 3), 0);
        ASSERT_TRUE(PumpUntil(
            [&] { return RecordEndingIn(h, "/a.wav") && !RecordEndingIn(h, "/a.wav")->localFile.empty(); },
            10000));
        const std::string first = RecordEndingIn(h, "/a.wav")->localFile;
        Preload(h, "b.wav", 3);
        EXPECT_EQ(RecordEndingIn(h, "/a.wav"), nullptr) << "the earlier sound preload is released";
        EXPECT_EQ(GetFileAttributesA(first.c_str()), INVALID_FILE_ATTRIBUTES) << "with its file";
        ASSERT_NE(RecordEndingIn(h, "/b.wav"), nullptr);
        EXPECT_EQ(RecordEndingIn(h, "/b.wav")->preload, 1);

        // A finished panorama preload is played from its file when the content asks for it.
        const int asked = RequestsOf("/dir/pre.kvo");
        Preload(h, "pre.kvo", 1);
        ASSERT_TRUE(PumpUntil(
            [&] {
                return RecordEndingIn(h, "/pre.kvo") && !RecordEndingIn(h, "/pre.kvo")->localFile.empty();
            },
            10000));
        h.seen.clear();
        EXPECT_EQ(Request(h, "pre.kvo", 1), 1);
        EXPECT_EQ(RecordEndingIn(h, "/pre.kvo"), nullptr) << "played and done with";
        EXPECT_TRUE(PumpUntil([&] { return h.SawTicked(VN_MEDIALOADED); }, 10000));
        EXPECT_EQ(RequestsOf("/dir/pre.kvo"), asked + 1);

        // A running one is taken over: the server holds its last piece back.
        // (Absolute names: a panorama requested outside a script's play moves the base folder.)
        const std::string slow = BaseUrl() + "/slow/dir/pano.kvo";
        const size_t before = static_cast<size_t>(RequestsOf("/slow/dir/pano.kvo"));
        Preload(h, slow.c_str(), 1);
        ASSERT_NE(RecordEndingIn(h, "/slow/dir/pano.kvo"), nullptr);
        EXPECT_EQ(Request(h, slow.c_str(), 1), 1);
        DownloadRecord* taken = RecordEndingIn(h, "/slow/dir/pano.kvo");
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->preload, 0);
        h.seen.clear();
        std::ofstream(release).put('1');
        EXPECT_TRUE(PumpUntil([&] { return h.Saw(WM_DOWNLOADDONE) && h.SawTicked(VN_MEDIALOADED); }, 20000));
        EXPECT_EQ(static_cast<size_t>(RequestsOf("/slow/dir/pano.kvo")), before + 1) << "one download only";
    }
    EXPECT_EQ(TempFilesNamedKuvo(), tempBefore) << "played and preloaded files go with the control";
}

// The background MIDI sound of 29977: it stops only for a stop without flags when its request
// carried the script's "C" flag (0x10).
TEST_F(ActiveXContainer, BackgroundMidiFollowsTheStopFlags) {
    const std::vector<uint8_t> midi(3000, 0);
    Publish("dir\\m1.mid", midi);
    Publish("dir\\m2.mid", midi);
    const std::string release = ServerRoot() + "\\release";
    DeleteFileA(release.c_str());
    Harness h;
    h.Create();
    const WPARAM e = reinterpret_cast<WPARAM>(h.control->host.engine);
    EXPECT_EQ(SendMessageA(h.Window(), VN_PRESTOPBKGND, e, 0), 0) << "no background sound";
    const struct {
        const char* name;
        int flags;
        LPARAM stop;
        LRESULT answer;
    } rows[] = {{"../slow/dir/m1.mid", 0x10, 0, 0},
                {"../slow/dir/m1.mid", 0x10, 1, 1},
                {"../slow/dir/m2.mid", 0, 0, 1}};
    for (const auto& r : rows) {
        // The server holds the sound's last piece: its record stays while the rule is asked.
        Request(h, r.name, 4, r.flags);
        ASSERT_NE(h.control->host.RecordOfType(4), nullptr) << r.name;
        EXPECT_EQ(SendMessageA(h.Window(), VN_PRESTOPBKGND, e, r.stop), r.answer) << r.name << " " << r.stop;
    }
    std::ofstream(release).put('1');
}

// The read buffer is sized from the panorama header only when its length is plausible; a header
// that claims gigabytes leaves the buffer growing with what arrives.
TEST_F(ActiveXContainer, TheHeaderSizesTheReadBufferWithinItsCap) {
    std::vector<uint8_t> lying = Panorama();
    lying[20] = lying[21] = lying[22] = lying[23] = 0xFF;
    kuvo::viewer::kit::FixChecksum(lying);
    ASSERT_GT(ProbeContentLength(lying.data(), lying.size()), kMaxPresize);
    Publish("dir\\lying.kvo", lying);
    HWND sink = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const struct {
        const char* name;
        size_t size;
        bool exact;
    } rows[] = {{"/dir/pano.kvo", Panorama().size(), true}, {"/dir/lying.kvo", lying.size(), false}};
    for (const auto& r : rows) {
        auto* path = new DataPath(sink);
        ASSERT_TRUE(path->Start(BaseUrl() + r.name, 1, false, false)) << r.name;
        EXPECT_TRUE(PumpUntil([&] { return path->GetState() == DataPath::kComplete; }, 10000)) << r.name;
        EXPECT_EQ(path->Data().size(), r.size) << r.name;
        if (r.exact)
            EXPECT_EQ(path->Reserved(), r.size) << r.name;
        else
            EXPECT_LE(path->Reserved(), 2 * r.size) << r.name;
        path->Close();
        path->Release();
    }
    DestroyWindow(sink);
}

// Once a container asked for safe operation: the options stay on, links go only to the web,
// scripts only from the page's origin, and the engine opens no local file a web page names.
TEST_F(ActiveXContainer, SafeModeRulesForOptionsLinksScriptsAndLocalNames) {
    // The page-origin script below is not on the server: its failure's box (which comes whenever
    // the answer is in before the control closes) is cancelled.
    DialogDriver driver;
    Harness h;
    h.Create(true);
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(h.object->QueryInterface(IID_IObjectSafety, safety.PutVoid()), S_OK);
    const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x100, 0x100), E_FAIL) << "an unknown option";
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IOleObject, both, both), E_NOINTERFACE);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, both, 0), S_OK);
    DWORD supported = 0, enabled = 0;
    ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, both);
    EXPECT_EQ(enabled, both) << "a page cannot switch the checks off again";

    const WPARAM e = reinterpret_cast<WPARAM>(h.control->host.engine);
    const std::string web = BaseUrl() + "/dir/pano.kvo";
    const struct {
        const char* name;
        int type;
        LRESULT answer;  // 1: the engine does not open it
    } opens[] = {{"C:\\windows\\win.ini", 1, 1},
                 {"file:///C:/windows/pano.kvo", 2, 1},
                 {"\\\\server\\share\\pano.kvo", 1, 1},
                 {web.c_str(), 1, 0}};
    for (const auto& o : opens) {
        kvoMediaInfo m{};
        strcpy(m.name, o.name);
        m.type = o.type;
        EXPECT_EQ(SendMessageA(h.Window(), VN_PREOPENMEDIA, e, reinterpret_cast<LPARAM>(&m)), o.answer)
            << o.name;
    }

    const char* links[] = {"javascript:alert(1)", "file:///C:/windows/win.ini;main",
                           "\\\\server\\x.html;blank", "http://example.test/ok.html;main"};
    for (const char* l : links) Request(h, l, 8);
    // A name without a scheme of its own ("javascript:" has no "//") is a name in the page's
    // folder; the local ones go nowhere.
    ASSERT_EQ(h.browser.navigations.size(), 2u);
    EXPECT_EQ(h.browser.navigations[0].url, BaseUrl() + "/dir/javascript:alert(1)");
    EXPECT_EQ(h.browser.navigations[1].url, "http://example.test/ok.html");

    const std::string foreign =
        "http://localhost:" + BaseUrl().substr(BaseUrl().rfind(':') + 1) + "/dir/s.kvs";
    Request(h, foreign.c_str(), 7);
    EXPECT_EQ(h.control->host.RecordOfType(7), nullptr) << "a script of another origin";
    Request(h, "s.kvs", 7);
    EXPECT_NE(h.control->host.RecordOfType(7), nullptr) << "a script of the page's origin";
}
