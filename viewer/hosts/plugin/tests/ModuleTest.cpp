// The plug-in module through the test browser: entry checks, the attribute table, window
// assignment with its procedures and layouts, instances sharing a parent and the palette,
// printing and the speed kept in the settings file.
#include <algorithm>
#include <cstring>

#include "PluginFixture.h"

namespace kuvo::plugin::testing {
namespace {

using npapi::TestBrowser;

// Asks Windows which loaded module holds the address. The reference count is left unchanged, so
// there is nothing to free afterwards. An address in no module leaves owner null and gives false.
bool InModule(const void* address, const char* module) {
    HMODULE owner = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(address), &owner);
    return owner && owner == GetModuleHandleA(module);
}

// The procedure now at the head of the window's chain. The tests read it the same way before and
// after a change, so that the values can be compared.
WNDPROC ProcOf(HWND w) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(w, GWLP_WNDPROC)); }

// The viewer's folder also holds the engine's library, so a single result shows that the scan
// tells a plug-in from an ordinary library. The types, extensions and names are parallel lists
// split by bars: kvs is fourth and pairs with the fourth type.
TEST(PluginEntry, PickedByItsVersionStrings) {
    std::vector<npapi::PluginFile> found = npapi::FindPlugins(ViewerDir());
    ASSERT_EQ(found.size(), 1u);
    const npapi::PluginFile& f = found[0];
    EXPECT_NE(f.path.find("np_kvo32.dll"), std::string::npos);
    EXPECT_EQ(f.mimeTypes,
              "application/orbishot|application/obautomation|application/x-kuvo|application/x-kvscript");
    EXPECT_EQ(f.extensions, "bub|aut|kvo|kvs");
    EXPECT_EQ(f.openNames, "Orbishot (*.bub)|Automation (*.aut)|KUVO (*.kvo)|KVScript (*.kvs)");
    EXPECT_EQ(f.MimeOfExtension("KVS"), "application/x-kvscript");
    EXPECT_EQ(f.MimeOfExtension("bub"), "application/orbishot");
    EXPECT_TRUE(f.Takes("application/x-kuvo"));
    EXPECT_FALSE(f.Takes("text/html"));
}

TEST(PluginEntry, TablesVersionsAndTheSubclassingLibraryAreChecked) {
    // entries is the answer to the entry point call alone and result that of the whole load. A
    // wrong plug-in table fails both, while a short browser table or a bad version shows up in the
    // second alone. Version 0x00FF passes and 0x0100 does not, so a newer low byte is accepted
    // where a higher high byte is refused.
    const struct {
        uint16_t pluginSize, browserSize, version;
        NPError entries, result;
    } rows[] = {
        {sizeof(NPPluginFuncs), sizeof(NPNetscapeFuncs), 0x0013, 0, 0},
        {sizeof(NPPluginFuncs) - 1, sizeof(NPNetscapeFuncs), 0x0013, 3, 3},
        {44, sizeof(NPNetscapeFuncs), 0x0013, 3, 3},  // the 32-bit table on this target
        {sizeof(NPPluginFuncs), sizeof(NPNetscapeFuncs) - 1, 0x0013, 0, 3},
        {sizeof(NPPluginFuncs), 52, 0x0013, 0, 3},
        {sizeof(NPPluginFuncs), sizeof(NPNetscapeFuncs), 0x0100, 0, 8},
        {sizeof(NPPluginFuncs), sizeof(NPNetscapeFuncs), 0x00FF, 0, 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // A new browser for each row, so that no table or module state is carried over from the
        // row before.
        TestBrowser browser;
        NPError entries = -1;
        EXPECT_EQ(
            browser.Load(PluginPath(), {rows[i].browserSize, rows[i].version, rows[i].pluginSize}, &entries),
            rows[i].result)
            << "row " << i;
        EXPECT_EQ(entries, rows[i].entries) << "row " << i;
        // The table is examined just for the rows that loaded. The event entry has to be null, as
        // the plug-in works through a window of its own.
        if (rows[i].result == 0) {
            EXPECT_EQ(browser.Entries().version, 9);
            EXPECT_TRUE(browser.Entries().newp && browser.Entries().print);
            EXPECT_EQ(browser.Entries().event, nullptr);
        }
    }
    // Null tables.
    HMODULE dll = LoadLibraryExA(PluginPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Loaded without the test browser, because the two entry points have to be called directly to
    // hand them null.
    ASSERT_TRUE(dll);
    auto entry = reinterpret_cast<NP_GetEntryPointsProc>(
        reinterpret_cast<void*>(GetProcAddress(dll, "NP_GetEntryPoints")));
    auto init =
        reinterpret_cast<NP_InitializeProc>(reinterpret_cast<void*>(GetProcAddress(dll, "NP_Initialize")));
    EXPECT_EQ(entry(nullptr), 3);
    EXPECT_EQ(init(nullptr), 3);
    FreeLibrary(dll);

    // Without the subclassing library beside it the plug-in refuses to start.
    kuvo::testing::ScratchDir alone("no_helper");
    ASSERT_TRUE(CopyFileA(PluginPath().c_str(), alone.File("np_kvo32.dll").c_str(), FALSE));
    // The engine's library is copied along, which leaves the subclassing library as the missing
    // piece behind the error below.
    ASSERT_TRUE(
        CopyFileA((ViewerDir() + "\\kvoview32.dll").c_str(), alone.File("kvoview32.dll").c_str(), FALSE));
    {
        TestBrowser browser;
        EXPECT_EQ(browser.Load(alone.File("np_kvo32.dll")), 4);
    }
}

// Names match in any letter case and also as part of a longer name: xREFRESHy sets the refresh,
// and loadall_palette sets two fields from one value. Autospin is stricter about its value, taking
// true but not TRUE. A number that cannot be read gives 0, and the palette default depends on the
// mode: 1 embedded, 0 full page.
TEST_F(PluginTest, AttributesAsATable) {
    // Longer than the record can keep; the row below expects the first 259 characters.
    const std::string longLanguage(400, 'l');
    const struct {
        uint16_t mode;
        std::vector<std::pair<std::string, std::string>> attributes;
        int backgroundPalette, loadAll, autospin, refresh, newTimeout;
        std::string language;
    } rows[] = {
        {NP_EMBED, {}, 1, 0, 0, 0, 0, ""},
        {NP_FULL, {}, 0, 0, 0, 0, 0, ""},
        {NP_EMBED, {{"PALETTE", "FOREGROUND"}}, 0, 0, 0, 0, 0, ""},
        {NP_EMBED, {{"palette", "background"}}, 1, 0, 0, 0, 0, ""},
        {NP_EMBED, {{"AutoSpin", "TRUE"}}, 1, 0, 0, 0, 0, ""},
        {NP_EMBED, {{"AUTOSPIN", "true"}}, 1, 0, 1, 0, 0, ""},
        {NP_EMBED, {{"LoadAll", "True"}}, 1, 1, 0, 0, 0, ""},
        {NP_EMBED, {{"xREFRESHy", "30"}, {"NewTimeout", "7"}}, 1, 0, 0, 30, 7, ""},
        {NP_EMBED, {{"Language", "C:\\lang\\de"}}, 1, 0, 0, 0, 0, "C:\\lang\\de"},
        {NP_EMBED, {{"language", longLanguage}}, 1, 0, 0, 0, 0, longLanguage.substr(0, 259)},
        {NP_EMBED, {{"loadall_palette", "Foreground, TRUE"}}, 0, 1, 0, 0, 0, ""},
        {NP_EMBED, {{"refresh", "soon"}, {"", "x"}}, 1, 0, 0, 0, 0, ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        NPError result = -1;
        TestBrowser::Instance* instance =
            browser.New("application/x-kuvo", rows[i].mode, rows[i].attributes, &result);
        ASSERT_EQ(result, 0) << "row " << i;
        PluginInstanceData* d = Data(instance);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->backgroundPalette, rows[i].backgroundPalette) << "row " << i;
        EXPECT_EQ(d->loadAll, rows[i].loadAll) << "row " << i;
        EXPECT_EQ(d->autospin, rows[i].autospin) << "row " << i;
        EXPECT_EQ(d->refreshSeconds, rows[i].refresh) << "row " << i;
        EXPECT_EQ(d->newTimeout, rows[i].newTimeout) << "row " << i;
        EXPECT_EQ(std::string(d->language), rows[i].language) << "row " << i;
        EXPECT_EQ(d->savedCursor, kNoSavedCursor);
        // The record points back at the very NPP the browser holds, not at a copy.
        EXPECT_EQ(d->npp, &instance->npp);
        EXPECT_EQ(browser.Destroy(instance), 0);
    }
    // Calls that carry no instance are answered with 2 by each of these five entries instead of
    // being followed through a null pointer.
    EXPECT_EQ(browser.Entries().newp(const_cast<char*>("application/x-kuvo"), nullptr, 1, 0, nullptr, nullptr,
                                     nullptr),
              2);
    EXPECT_EQ(browser.Entries().setwindow(nullptr, nullptr), 2);
    EXPECT_EQ(browser.Entries().destroy(nullptr, nullptr), 2);
    EXPECT_EQ(browser.Entries().newstream(nullptr, nullptr, nullptr, 0, nullptr), 2);
    EXPECT_EQ(browser.Entries().destroystream(nullptr, nullptr, 0), 2);
    // The records went back to the browser.
    EXPECT_EQ(browser.allocations, 0);
}

// Follows one instance through its window's life: the order of the chained procedures, the move to
// a second window, calls that must change nothing, and the state of the page afterwards.
TEST_F(PluginTest, WindowChainAndNotifications) {
    TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {{"language", "C:\\lang"}});
    // The window is made but not yet given to the plug-in, so this reads the browser's procedure
    // before anything is put in front of it. The lambda runs at once and leaves i->window ready
    // for SetWindow.
    const WNDPROC browserProc = [&] {
        browser.MakeWindow(i, 10, 10, 200, 150);
        return ProcOf(i->window);
    }();
    ASSERT_EQ(browser.SetWindow(i), 0);
    PluginInstanceData* d = Data(i);
    ASSERT_TRUE(d->engine);
    // PluginInstanceWndProc, the engine's subclass procedure, PluginWndProc, the browser's.
    EXPECT_TRUE(InModule(reinterpret_cast<void*>(ProcOf(i->window)), "np_kvo32.dll"));
    EXPECT_TRUE(InModule(reinterpret_cast<void*>(d->engineWindowProc), "kvoview32.dll"));
    EXPECT_EQ(d->browserWindowProc, browserProc);
    // Windows sends double-click messages just to windows whose class has this style.
    EXPECT_NE(GetClassLongPtrA(i->window, GCL_STYLE) & CS_DBLCLKS, 0u);
    EXPECT_EQ(d->parentWindow, browser.Page());
    EXPECT_EQ(d->topWindow, browser.Frame());
    // A message none of them takes goes through all four to the browser's procedure.
    SendMessageA(i->window, WM_APP + 5, 0, 0);
    // The message number means nothing to the layers in between, so finding it in the browser's
    // list shows that each one passes on what it does not handle.
    EXPECT_NE(std::find(browser.windowMessages.begin(), browser.windowMessages.end(),
                        std::make_pair(i->window, UINT(WM_APP + 5))),
              browser.windowMessages.end());
    int speed = 0;
    EXPECT_EQ(engine.speed(d->engine, &speed), 0);
    EXPECT_EQ(speed, 50);  // the default: the settings file has none

    // A second window: the first gets its own procedure back and a new engine takes the new one.
    HWND oldWindow = i->window;
    browser.MakeWindow(i, 20, 20, 100, 100);
    ASSERT_EQ(browser.SetWindow(i), 0);
    EXPECT_EQ(ProcOf(oldWindow), browserProc);
    EXPECT_NE(d->engine, nullptr);
    EXPECT_TRUE(InModule(reinterpret_cast<void*>(ProcOf(i->window)), "np_kvo32.dll"));
    int count = 0;
    engine.count(&count);
    // One engine, not two, shows that the first was detached. Comparing handles would prove less,
    // since a new engine could be given the old address.
    EXPECT_EQ(count, 1);
    // Destroyed here by the test, after the plug-in has let go of it, so its going cannot be taken
    // for the loss of the instance's window.
    DestroyWindow(oldWindow);
    // The same window again changes nothing; a record without a window neither.
    const KVOHANDLE second = d->engine;
    // The unchanged handle shows that the engine was kept, not detached and attached again, which
    // would lose the loaded content.
    EXPECT_EQ(browser.SetWindow(i), 0);
    EXPECT_EQ(d->engine, second);
    NPWindow empty{};
    EXPECT_EQ(browser.Entries().setwindow(&i->npp, &empty), 0);
    EXPECT_EQ(browser.Destroy(i), 0);
    // The page's procedure equals the one of its class again, so the plug-in's hook on the parent
    // went with its last instance.
    EXPECT_EQ(ProcOf(browser.Page()),
              reinterpret_cast<WNDPROC>(GetClassLongPtrA(browser.Page(), GCLP_WNDPROC)));
}

// The plug-in cannot attach where an engine already sits. The instance still exists afterwards, so
// streams, input and Destroy must work on it without an engine.
TEST_F(PluginTest, AFailedAttachIsReportedAndTheInstanceStaysQuiet) {
    TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {});
    browser.MakeWindow(i, 0, 0, 100, 100);
    KVOHANDLE taken = nullptr;
    // The test attaches its own engine first. That engine also serves as a witness below: anything
    // the plug-in lets through would show up in it.
    ASSERT_EQ(engine.attach(i->window, 0, 1, 1, &taken), 0);  // another engine holds the window
    EXPECT_EQ(browser.SetWindow(i), NPERR_GENERIC_ERROR);
    EXPECT_EQ(Data(i)->engine, nullptr);
    npapi::StreamPlan plan;
    plan.url = "http://example.test/tour/room.kvo";
    plan.mime = "application/x-kuvo";
    plan.bytes = RoomContent();
    npapi::StreamResult r = browser.Stream(i, plan);
    // The stream itself is accepted and the refusal comes with the first block. The single -1 in
    // writes shows that the browser stopped there.
    EXPECT_EQ(r.newStream, 0);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.writes, std::vector<int32_t>{-1});
    // With no engine of its own, the instance has to let a timer tick and a key pass without
    // acting on them.
    SendMessageA(i->window, WM_TIMER, 101, 0);
    SendMessageA(i->window, WM_KEYDOWN, VK_LEFT, 0);
    int loaded = -1;
    engine.isLoaded(taken, &loaded);
    // Still 0, so none of the content ended up in the engine that holds the window.
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(browser.Destroy(i), 0);
    // This engine belongs to the test, so the test detaches it, and not before the instance has
    // gone.
    engine.detach(taken);
}

// On a page of 1024 x 768 the window sits at (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144. A
// page smaller than 640 x 480 is filled from its corner.
TEST_F(PluginTest, FullPageWindowsAreCentredAtMost640By480) {
    const struct {
        int pageW, pageH, resizeW, resizeH;
        RECT expected;  // x, y, right, bottom in the page
    } rows[] = {
        {1024, 768, 0, 0, {192, 144, 832, 624}},
        {500, 300, 0, 0, {0, 0, 500, 300}},
        {1024, 768, 800, 600, {80, 60, 720, 540}},
        {640, 480, 0, 0, {0, 0, 640, 480}},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        browser.SetPageSize(rows[k].pageW, rows[k].pageH);
        TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_FULL, {});
        ASSERT_EQ(browser.Show(i), 0);
        if (rows[k].resizeW) {
            // The browser's window shrinks and sizes the plug-in's window to the whole page.
            browser.SetPageSize(rows[k].resizeW, rows[k].resizeH);
            // The plug-in has to answer this size by centring itself again: for 800 x 600 the
            // window moves to 80, 60 and keeps 640 x 480. The null window is ignored because of
            // SWP_NOZORDER.
            SetWindowPos(i->window, nullptr, 0, 0, rows[k].resizeW, rows[k].resizeH, SWP_NOZORDER);
        }
        RECT r{};
        GetWindowRect(i->window, &r);
        // Turns screen coordinates into the page's own. The rectangle is passed as two points, its
        // top left and bottom right corners.
        MapWindowPoints(HWND_DESKTOP, browser.Page(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, rows[k].expected.left) << "row " << k;
        EXPECT_EQ(r.top, rows[k].expected.top) << "row " << k;
        EXPECT_EQ(r.right, rows[k].expected.right) << "row " << k;
        EXPECT_EQ(r.bottom, rows[k].expected.bottom) << "row " << k;
        // Without a resize, the browser's own record must also hold the centred place. After a
        // resize just the real window is checked.
        if (!rows[k].resizeW) {
            EXPECT_EQ(i->record.x, rows[k].expected.left) << "row " << k;
            EXPECT_EQ(i->record.width, uint32_t(rows[k].expected.right - rows[k].expected.left))
                << "row " << k;
        }
        browser.Destroy(i);
    }
}

// Three instances share two things: the parent's replaced procedure and the one foreground
// palette. They are destroyed in an order that makes each shared thing change hands: c holds the
// palette, a holds the saved procedure, and b is left to restore the page.
TEST_F(PluginTest, InstancesOnOneParentShareItsProcedureAndThePalette) {
    // Read before any instance is shown, as the value the page must return to at the end.
    const WNDPROC pageProc = ProcOf(browser.Page());
    TestBrowser::Instance* a = browser.New("application/x-kuvo", NP_EMBED, {{"palette", "foreground"}});
    TestBrowser::Instance* b = browser.New("application/x-kuvo", NP_EMBED, {});
    TestBrowser::Instance* c = browser.New("application/x-kuvo", NP_EMBED, {{"palette", "foreground"}});
    ASSERT_EQ(browser.Show(a, 0, 0, 100, 100), 0);
    const WNDPROC parentProc = ProcOf(browser.Page());
    EXPECT_NE(parentProc, pageProc);
    // The first instance keeps the page's old procedure. The second finds the parent already
    // hooked and keeps none; otherwise it would save the plug-in's own procedure as the one to
    // restore.
    EXPECT_EQ(Data(a)->parentWindowProc, pageProc);
    ASSERT_EQ(browser.Show(b, 100, 0, 100, 100), 0);
    ASSERT_EQ(browser.Show(c, 200, 0, 100, 100), 0);
    EXPECT_EQ(Data(b)->parentWindowProc, nullptr);
    // Reads the flag from the engine itself, not from the attributes. The -1 shows a call that
    // wrote nothing.
    auto palette = [&](TestBrowser::Instance* i) {
        int p = -1;
        engine.backgroundPalette(Data(i)->engine, &p);
        return p;
    };
    // The last instance that asked for the foreground palette holds it.
    EXPECT_EQ(palette(a), 1);
    EXPECT_EQ(palette(b), 1);
    EXPECT_EQ(palette(c), 0);
    // The parent's focus goes to an embedded window.
    SendMessageA(browser.Page(), WM_SETFOCUS, 0, 0);
    // GetFocus knows just the windows of the calling thread, which works here because the test's
    // windows live on it.
    EXPECT_EQ(GetFocus(), a->window);

    ASSERT_EQ(browser.Destroy(c), 0);
    EXPECT_EQ(palette(a), 0);  // the first remaining one that asked for it
    EXPECT_EQ(palette(b), 1);
    ASSERT_EQ(browser.Destroy(a), 0);
    // The hook stays while b still needs it, and the saved procedure has passed from a to b, so it
    // is not lost with the record that first held it.
    EXPECT_EQ(ProcOf(browser.Page()), parentProc);
    EXPECT_EQ(Data(b)->parentWindowProc, pageProc);
    ASSERT_EQ(browser.Destroy(b), 0);
    // The last instance on the parent puts the original procedure back.
    EXPECT_EQ(ProcOf(browser.Page()), pageProc);
}

// The window disappears before the browser calls Destroy, so the plug-in has to clean up from its
// window messages, and the later Destroy must not free anything twice.
TEST_F(PluginTest, TheWindowGoingDestroysTheInstance) {
    TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {});
    ASSERT_EQ(browser.Show(i, 0, 0, 100, 100), 0);
    // Kept to look up the window's messages after it has gone.
    HWND w = i->window;
    browser.DestroyWindowOf(i);
    // The cleared pointer is what tells the browser's later calls that the record is no longer
    // there.
    EXPECT_EQ(i->npp.pdata, nullptr);
    int count = -1;
    engine.count(&count);
    EXPECT_EQ(count, 0);
    // The browser's own procedure saw the window go.
    EXPECT_NE(std::find(browser.windowMessages.begin(), browser.windowMessages.end(),
                        std::make_pair(w, UINT(WM_DESTROY))),
              browser.windowMessages.end());
    EXPECT_EQ(browser.Destroy(i), 0);  // the browser's own call finds nothing left
    EXPECT_EQ(browser.allocations, 0);
}

// The picture is printed into a memory bitmap, so that single pixels can be read back.
TEST_F(PluginTest, PrintingAnEmbeddedInstanceDrawsAGreyFrame) {
    TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {});
    ASSERT_EQ(browser.Show(i, 0, 0, 100, 100), 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made to match the screen and not dc, because a new memory DC holds a monochrome bitmap and
    // would give one without grey.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 30);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 40, 30};
    // A known background: pixels the plug-in leaves alone stay white.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    NPPrint print{};
    print.mode = NP_EMBED;
    // With x 5 and width 20 the frame covers columns 5 to 24, and with y 4 and height 10 rows 4 to
    // 13. The pixels at 25 and 14 lie just outside and must stay white, as must 15, 8 inside the
    // frame.
    print.print.embedPrint.window.x = 5;
    print.print.embedPrint.window.y = 4;
    print.print.embedPrint.window.width = 20;
    print.print.embedPrint.window.height = 10;
    print.print.embedPrint.platformPrint = dc;
    browser.Entries().print(&i->npp, &print);
    const COLORREF grey = RGB(128, 128, 128), white = RGB(255, 255, 255);
    const struct {
        int x, y;
        COLORREF colour;
    } pixels[] = {{5, 4, grey},   {24, 4, grey}, {5, 13, grey},  {24, 13, grey}, {15, 4, grey},
                  {15, 8, white}, {4, 4, white}, {25, 4, white}, {5, 14, white}, {0, 0, white}};
    for (const auto& p : pixels) EXPECT_EQ(GetPixel(dc, p.x, p.y), p.colour) << p.x << "," << p.y;
    // The old bitmap is selected again first, since a bitmap still selected into a DC cannot be
    // deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // A full page leaves printing to the browser; nothing happens without a record.
    NPPrint full{};
    full.mode = NP_FULL;
    // Set to 1 beforehand, so that the 0 checked below must have been written by the plug-in.
    full.print.fullPrint.pluginPrinted = 1;
    browser.Entries().print(&i->npp, &full);
    EXPECT_EQ(full.print.fullPrint.pluginPrinted, 0);
    // A null record and a null instance must both return quietly; there is no result to check.
    browser.Entries().print(&i->npp, nullptr);
    browser.Entries().print(nullptr, &full);
}

// Covers the speed's whole way: read from the settings file at the start, passed from one instance
// to the other, and written back. The test makes its own browser after preparing the file.
TEST(PluginSettings, ASpeedChangeReachesTheOtherInstanceAndIsKept) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string ini = std::string(windows) + "\\np_kvo32.ini";
    // 35 differs from the default of 50, so reading it back from b's engine shows that it came
    // from the file.
    WritePrivateProfileStringA("KUVO Plugin", "Navigation Speed", "35", ini.c_str());
    {
        TestBrowser browser;
        ASSERT_EQ(browser.Load(PluginPath()), 0);
        EngineProbe engine;
        TestBrowser::Instance* a = browser.New("application/x-kuvo", NP_EMBED, {});
        TestBrowser::Instance* b = browser.New("application/x-kuvo", NP_EMBED, {});
        ASSERT_EQ(browser.Show(a, 0, 0, 100, 100), 0);
        ASSERT_EQ(browser.Show(b, 100, 0, 100, 100), 0);
        int speed = 0;
        engine.speed(Data(b)->engine, &speed);
        EXPECT_EQ(speed, 35);
        // The engine of a reports a new speed; b follows once the posted message arrives.
        SendMessageA(a->window, VN_NAVSPEEDCHANGE, reinterpret_cast<WPARAM>(Data(a)->engine), 72);
        engine.speed(Data(b)->engine, &speed);
        // Still the old speed, because the news for b travels as a posted message and waits in the
        // queue until Pump runs.
        EXPECT_EQ(speed, 35);
        TestBrowser::Pump();
        engine.speed(Data(b)->engine, &speed);
        EXPECT_EQ(speed, 72);
    }
    // Read after the block has ended and its browser is gone. The fallback of 0 would show a
    // missing entry.
    EXPECT_EQ(GetPrivateProfileIntA("KUVO Plugin", "Navigation Speed", 0, ini.c_str()), 72u);
    // A null value deletes the entry, so that other tests find the default speed of 50 again.
    WritePrivateProfileStringA("KUVO Plugin", "Navigation Speed", nullptr, ini.c_str());
}

}  // namespace
}  // namespace kuvo::plugin::testing
