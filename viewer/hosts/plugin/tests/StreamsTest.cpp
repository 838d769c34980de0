// Streams through the test browser (fixture bytes and a loopback HTTP server), the engine's
// notifications sent to the plug-in window as the engine sends them, the requests the plug-in
// makes of the browser and the autospin.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "PluginFixture.h"

namespace kuvo::plugin::testing {
namespace {

using npapi::StreamPlan;
using npapi::StreamResult;
using npapi::TestBrowser;

// The loopback server's folder (the test writes items into it) and its address.
struct Server {
    std::string root = KUVO_PLUGIN_HTTP_ROOT;
    std::string base;
    Server() {
        std::ifstream port(root + "\\port");
        std::string p;
        port >> p;
        base = "http://127.0.0.1:" + p;
    }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::string path = root + "\\" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        CreateDirectoryA(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

class Streams : public PluginTest {
protected:
    // A shown instance whose page content came from url.
    TestBrowser::Instance* Page(const std::string& url,
                                std::vector<std::pair<std::string, std::string>> attributes = {},
                                bool load = true) {
        TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, attributes);
        EXPECT_EQ(browser.Show(i, 0, 0, 320, 240), 0);
        StreamPlan plan;
        plan.url = url;
        plan.mime = "application/x-kuvo";
        plan.bytes = room;
        StreamResult r = browser.Stream(i, plan);
        EXPECT_FALSE(r.aborted);
        if (load) {
            EXPECT_TRUE(TickUntilLoaded(browser, i));
        }
        return i;
    }
    LRESULT Notify(TestBrowser::Instance* i, UINT message, const void* record) {
        return SendMessageA(i->window, message, reinterpret_cast<WPARAM>(Data(i)->engine),
                            reinterpret_cast<LPARAM>(record));
    }
    static kvoMediaInfo Media(const char* name, int type, int flags = 0) {
        kvoMediaInfo m{};
        std::strncpy(m.name, name, sizeof(m.name) - 1);
        m.type = type;
        m.flags = flags;
        return m;
    }
    bool Reached(TestBrowser::Instance* i, UINT message) const {
        return std::find(browser.windowMessages.begin(), browser.windowMessages.end(),
                         std::make_pair(i->window, message)) != browser.windowMessages.end();
    }
    std::vector<uint8_t> room = RoomContent();
};

TEST_F(Streams, APanoramaStreamsInBlocksAndTheBaseFollowsIt) {
    TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {});
    ASSERT_EQ(browser.Show(i, 0, 0, 320, 240), 0);
    StreamPlan plan;
    plan.url = "http://example.test/tour/room.kvo";
    plan.mime = "application/x-kuvo";
    plan.bytes = room;
    plan.blockSize = 1000;
    StreamResult r = browser.Stream(i, plan);
    EXPECT_EQ(r.newStream, 0);
    EXPECT_EQ(r.streamType, NP_ASFILE);
    ASSERT_FALSE(r.aborted);
    for (size_t k = 0; k < r.writes.size(); ++k) {
        EXPECT_EQ(r.writes[k], int32_t(std::min<size_t>(1000, room.size() - 1000 * k))) << k;
    }
    PluginInstanceData* d = Data(i);
    EXPECT_STREQ(d->baseFolder, "http://example.test/tour/");
    EXPECT_EQ(d->mainMedia.type, 1);
    EXPECT_EQ(d->mainMedia.flags, 0);
    EXPECT_STREQ(d->mainMedia.name, "http://example.test/tour/room.kvo");
    EXPECT_EQ(d->pendingDownloads, 1u);  // until the content shows
    ASSERT_TRUE(TickUntilLoaded(browser, i));
    int loaded = 0;
    engine.isLoaded(d->engine, &loaded);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(d->pendingDownloads, 0u);
    EXPECT_EQ(d->savedCursor, kNoSavedCursor);
    EXPECT_TRUE(Reached(i, VN_MEDIALOADED));
    EXPECT_TRUE(browser.boxes.empty());
}

TEST_F(Streams, LoadAllPlaysTheBrowsersLocalCopy) {
    // The copy's name only: a URL that mentions a file: URL inside does not pick that file.
    for (const char* url :
         {"http://example.test/tour/room.kvo", "http://example.test/get?u=file:///C|/windows/win.ini"}) {
        TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {{"loadall", "TRUE"}});
        ASSERT_EQ(browser.Show(i, 0, 0, 320, 240), 0);
        StreamPlan plan;
        plan.url = url;
        plan.mime = "application/x-kuvo";
        plan.bytes = room;
        StreamResult r = browser.Stream(i, plan);
        ASSERT_FALSE(r.aborted) << url;
        EXPECT_EQ(Data(i)->mainMedia.flags, kFlagWholeFile);
        EXPECT_EQ(Data(i)->contentPlayed, 1) << url;
        int loaded = 0;
        engine.isLoaded(Data(i)->engine, &loaded);
        EXPECT_EQ(loaded, 1) << url;
        EXPECT_TRUE(browser.boxes.empty())
            << url << ": " << (browser.boxes.empty() ? "" : browser.boxes[0].second);
        browser.Destroy(i);
    }
}

TEST_F(Streams, OnlyBlocksInOrderAreTaken) {
    const struct {
        std::vector<int32_t> offsets;
        std::vector<int32_t> writes;
    } rows[] = {
        {{0, 2000}, {1000, -1}},  // a gap
        {{0, 0}, {1000, -1}},     // the same block twice
        {{0, 1000, 500}, {1000, 1000, -1}},
        {{-5}, {-1}},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {});
        ASSERT_EQ(browser.Show(i, 0, 0, 100, 100), 0);
        StreamPlan plan;
        plan.url = "http://example.test/room.kvo";
        plan.mime = "application/x-kuvo";
        plan.bytes = room;
        plan.blockSize = 1000;
        plan.offsets = rows[k].offsets;
        StreamResult r = browser.Stream(i, plan);
        EXPECT_EQ(r.writes, rows[k].writes) << "row " << k;
        EXPECT_TRUE(r.aborted);
        browser.Destroy(i);
    }
}

// URLs and names go into the plug-in's 260-byte fields and the engine's 256-byte media names with
// their terminating zero: what fits is taken, what does not is refused rather than cut (a cut
// name would name another item).
TEST_F(Streams, NamesThatDoNotFitAreRefused) {
    TestBrowser::Instance* i = Page("http://example.test/tour/room.kvo", {}, false);
    const std::string base = "http://example.test/tour/";  // 25 characters
    auto named = [](size_t length) { return std::string(length - 4, 'a') + ".kvo"; };
    const struct {
        size_t length;  // of the resolved name
        bool taken;
    } rows[] = {{255, true}, {256, false}, {1000, false}};
    for (size_t k = 0; k < std::size(rows); ++k) {
        const std::string relative = named(rows[k].length - base.size());
        // A stream of the browser.
        TestBrowser::Instance* s = browser.New("application/x-kuvo", NP_EMBED, {{"loadall", "true"}});
        ASSERT_EQ(browser.Show(s, 0, 0, 100, 100), 0);
        StreamPlan plan;
        plan.url = base + relative;
        plan.mime = "application/x-kuvo";
        plan.bytes = room;
        StreamResult r = browser.Stream(s, plan);
        EXPECT_EQ(r.newStream == NPERR_NO_ERROR, rows[k].taken) << "row " << k;
        EXPECT_EQ(Data(s)->contentPlayed, rows[k].taken ? 1 : 0) << "row " << k;
        browser.Destroy(s);
        // A PRELOAD line and a link of the page's content, both relative to the base.
        browser.requests.clear();
        kvoScriptCmd line{};
        line.command = 16;
        line.media = Media(relative.c_str(), kTypePanorama);
        Notify(i, VN_SCRIPTCOMMAND, &line);
        kvoMediaInfo link = Media(relative.c_str(), kTypeUrl);
        EXPECT_EQ(Notify(i, VN_PREOPENMEDIA, &link), 1) << "row " << k;
        ASSERT_EQ(browser.requests.size(), rows[k].taken ? 2u : 0u) << "row " << k;
        if (rows[k].taken) {
            EXPECT_EQ(browser.requests[0].url, base + relative) << "row " << k;
            EXPECT_EQ(browser.requests[1].url, base + relative) << "row " << k;
        }
    }
    EXPECT_TRUE(browser.boxes.empty()) << (browser.boxes.empty() ? "" : browser.boxes[0].second);
}

TEST_F(Streams, StatusTexts) {
    const struct {
        const char* url;
        size_t size;
        int block;
        int64_t expected;
        std::vector<std::string> texts;
    } rows[] = {
        {"http://Example.test/Tour/ROOM.kvo",
         10000,
         4000,
         -1,
         {"http://example.test/tour/room.kvo: 40% of 9k", "http://example.test/tour/room.kvo: 80% of 9k",
          "http://example.test/tour/room.kvo: decompressing"}},
        {"http://h/a.kvo", 3000, 2000, 0, {"http://h/a.kvo: downloading", "http://h/a.kvo: downloading"}},
        // A server that announced fewer bytes than it sends.
        {"http://h/b.kvo",
         3000,
         1000,
         2000,
         {"http://h/b.kvo: 50% of 1k", "http://h/b.kvo: decompressing", "http://h/b.kvo: 150% of 1k"}},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {{"loadall", "true"}});
        ASSERT_EQ(browser.Show(i, 0, 0, 100, 100), 0);
        browser.statusTexts.clear();
        StreamPlan plan;
        plan.url = rows[k].url;
        plan.mime = "application/x-kuvo";
        plan.bytes.assign(rows[k].size, 7);
        plan.blockSize = rows[k].block;
        plan.expected = rows[k].expected;
        browser.Stream(i, plan);
        std::vector<std::string> texts(
            browser.statusTexts.begin(),
            browser.statusTexts.begin() + std::min(browser.statusTexts.size(), rows[k].texts.size()));
        EXPECT_EQ(texts, rows[k].texts) << "row " << k;
        browser.boxes.clear();  // the bytes are no panorama
        browser.Destroy(i);
    }
}

TEST_F(Streams, ErrorPagesAndMissingItemsOverHttp) {
    Server server;
    server.Put("tour/room.kvo", room);
    TestBrowser::Instance* i = browser.New("application/x-kuvo", NP_EMBED, {});
    ASSERT_EQ(browser.Show(i, 0, 0, 320, 240), 0);
    StreamResult r = browser.Fetch(i, server.base + "/tour/room.kvo", 4096);
    EXPECT_EQ(r.newStream, 0);
    EXPECT_FALSE(r.aborted);
    ASSERT_TRUE(TickUntilLoaded(browser, i));
    EXPECT_EQ(std::string(Data(i)->baseFolder), server.base + "/tour/");
    EXPECT_TRUE(browser.boxes.empty());

    r = browser.Fetch(i, server.base + "/tour/Missing.kvo", 4096);
    EXPECT_EQ(r.newStream, 0);
    EXPECT_TRUE(r.writes.empty() || r.aborted);
    ASSERT_EQ(browser.boxes.size(), 1u);
    EXPECT_EQ(browser.boxes[0].second, "Invalid or missing file: " + server.base + "/tour/Missing.kvo.");
    int loaded = 0;
    engine.isLoaded(Data(i)->engine, &loaded);
    EXPECT_EQ(loaded, 1);  // what was shown stays
}

TEST_F(Streams, PreOpenAnswersByType) {
    TestBrowser::Instance* web = Page("http://example.test/tour/room.kvo");
    const struct {
        kvoMediaInfo media;
        LRESULT answer;
        bool reachesBrowserProc;
        std::string url, target;  // the request made; empty: none
    } rows[] = {
        {Media("x.kvo", kTypeNull), 1, false, "", ""},
        {Media("setup.exe", kTypeProgram), 1, false, "", ""},
        {Media("thing", kTypeCustom), 1, false, "", ""},
        {Media("", kTypeExit), 1, false, "", ""},
        {Media("next.html;main", kTypeUrl), 1, false, "http://example.test/tour/next.html", "MAIN"},
        {Media("next.html;_blank", kTypeUrl), 1, false, "http://example.test/tour/next.html", "_blank"},
        {Media("http://other.test/a b.html", kTypeUrl), 1, false, "http://other.test/a%20b.html", "_self"},
        {Media("javascript:alert(1)", kTypeUrl), 1, false, "", ""},
        {Media("file:///C|/windows/win.ini", kTypeUrl), 1, false, "", ""},
        {Media("C:\\windows\\win.ini;main", kTypeUrl), 1, false, "", ""},
        {Media("\\\\server\\share\\a.html", kTypeUrl), 1, false, "", ""},
        // A page from the web does not open the machine's files.
        {Media("C:\\tours\\b.kvo", kTypePanorama), 1, false, "", ""},
        {Media("file:///C|/tours/b.kvo", kTypePanorama), 1, false, "", ""},
        {Media("\\\\server\\b.kvo", kTypePicture), 1, false, "", ""},
        {Media("b.kvo", kTypePanorama), 0, true, "", ""},
        {Media("sea.wav", 3), 0, true, "", ""},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        const size_t requests = browser.requests.size();
        browser.windowMessages.clear();
        kvoMediaInfo m = rows[k].media;
        EXPECT_EQ(Notify(web, VN_PREOPENMEDIA, &m), rows[k].answer) << "row " << k;
        EXPECT_EQ(Reached(web, VN_PREOPENMEDIA), rows[k].reachesBrowserProc) << "row " << k;
        if (rows[k].url.empty()) {
            EXPECT_EQ(browser.requests.size(), requests) << "row " << k;
        } else {
            ASSERT_EQ(browser.requests.size(), requests + 1) << "row " << k;
            EXPECT_EQ(browser.requests.back().url, rows[k].url) << "row " << k;
            EXPECT_TRUE(browser.requests.back().hasTarget) << "row " << k;
            EXPECT_EQ(browser.requests.back().target, rows[k].target) << "row " << k;
        }
    }
    // A page of the machine's own files opens them; its links stay relative for the browser.
    TestBrowser::Instance* local = Page("file:///C|/tours/room.kvo", {}, false);
    EXPECT_STREQ(Data(local)->baseFolder, "C:\\tours\\");
    kvoMediaInfo m = Media("C:\\tours\\b.kvo", kTypePanorama);
    EXPECT_EQ(Notify(local, VN_PREOPENMEDIA, &m), 0);
    m = Media("next.html;main", kTypeUrl);
    EXPECT_EQ(Notify(local, VN_PREOPENMEDIA, &m), 1);
    EXPECT_EQ(browser.requests.back().url, "next.html");
}

TEST_F(Streams, MissingItemsAreFetchedThroughTheBaseOrReported) {
    TestBrowser::Instance* i = Page("http://example.test/tour/room.kvo");
    const struct {
        kvoMediaInfo media;
        std::string box;  // "Missing file : ..." shown
        std::string url;  // requested without a target
    } rows[] = {
        {Media("C:\\tours\\gone.kvo", kTypePanorama), "Missing file : C:\\tours\\gone.kvo", ""},
        {Media("\\\\server\\share\\gone.jpg", kTypePicture), "Missing file : \\\\server\\share\\gone.jpg",
         ""},
        {Media("file:///C|/gone.kvo", kTypePanorama), "Missing file : file:///C|/gone.kvo", ""},
        {Media("setup.exe", kTypeProgram), "", ""},
        {Media("", kTypePanorama), "", ""},
        {Media("b.kvo", kTypePanorama), "", "http://example.test/tour/b.kvo"},
        {Media("b.kvo", kTypePanorama), "", ""},  // already on its way
        {Media("../pics/c d.jpg", kTypePicture), "", "http://example.test/pics/c%20d.jpg"},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        browser.boxes.clear();
        const size_t requests = browser.requests.size();
        kvoMediaInfo m = rows[k].media;
        Notify(i, VN_MEDIANOTFOUND, &m);
        EXPECT_EQ(browser.boxes.empty() ? "" : browser.boxes[0].second, rows[k].box) << "row " << k;
        if (rows[k].url.empty()) {
            EXPECT_EQ(browser.requests.size(), requests) << "row " << k;
        } else {
            ASSERT_EQ(browser.requests.size(), requests + 1) << "row " << k;
            EXPECT_EQ(browser.requests.back().url, rows[k].url) << "row " << k;
            EXPECT_FALSE(browser.requests.back().hasTarget) << "row " << k;
        }
    }
    EXPECT_EQ(Data(i)->pendingDownloads, 0u);
}

TEST_F(Streams, PreloadedItemsReachTheEngineWhenItAsksForThem) {
    kvoScriptCmd line{};
    line.command = 16;
    TestBrowser::Instance* i = nullptr;
    for (bool early : {false, true}) {
        // Late: a page whose own panorama is still on its way names the item relative to it.
        // Early: an instance without content of its own names it in full (the engine's stream
        // is then the instance's first).
        const char* name = early ? "http://example.test/tour/next/b.kvo" : "next/b.kvo";
        if (early) {
            i = browser.New("application/x-kuvo", NP_EMBED, {});
            ASSERT_EQ(browser.Show(i, 0, 0, 320, 240), 0);
        } else {
            i = Page("http://example.test/tour/room.kvo", {}, false);
        }
        browser.requests.clear();
        browser.served = 0;
        line.media = Media(name, kTypePanorama);
        Notify(i, VN_SCRIPTCOMMAND, &line);
        ASSERT_EQ(browser.requests.size(), 1u);
        EXPECT_EQ(browser.requests[0].url, "http://example.test/tour/next/b.kvo");
        EXPECT_FALSE(browser.requests[0].hasTarget);
        kvoMediaInfo m = Media(name, kTypePanorama);
        StreamPlan plan;
        plan.url = browser.requests[0].url;
        plan.mime = "application/x-kuvo";
        plan.bytes = RoomContent();
        plan.blockSize = 700;
        LRESULT answer = -1;
        if (early) plan.afterWrites = [&] { answer = Notify(i, VN_MEDIANOTFOUND, &m); };
        StreamResult r = browser.Stream(i, plan);
        EXPECT_FALSE(r.aborted) << early;
        for (int32_t w : r.writes) EXPECT_GT(w, 0);
        if (!early) answer = Notify(i, VN_MEDIANOTFOUND, &m);
        EXPECT_EQ(answer, 1) << early;
        EXPECT_EQ(browser.requests.size(), 1u) << "nothing asked twice";
        // The collected bytes load on the engine's stream; the browser's copy loads at once.
        if (early) {
            ASSERT_TRUE(TickUntilLoaded(browser, i));
        }
        int loaded = 0;
        engine.isLoaded(Data(i)->engine, &loaded);
        EXPECT_EQ(loaded, 1) << early;
        EXPECT_TRUE(browser.boxes.empty()) << (browser.boxes.empty() ? "" : browser.boxes[0].second);
    }
    // On a page from the web drive and server paths are never preloaded; URL, program, custom,
    // exit and null items nowhere.
    i = Page("http://example.test/tour/room.kvo", {}, false);
    browser.requests.clear();
    for (const char* name : {"C:\\x.kvo", "\\\\server\\x.kvo", "file:///C|/x.kvo"}) {
        line.media = Media(name, kTypePanorama);
        Notify(i, VN_SCRIPTCOMMAND, &line);
        EXPECT_TRUE(browser.requests.empty()) << name;
    }
    for (int type : {kTypeUrl, kTypeProgram, kTypeCustom, kTypeExit, kTypeNull}) {
        line.media = Media("x.kvo", type);
        Notify(i, VN_SCRIPTCOMMAND, &line);
        EXPECT_TRUE(browser.requests.empty()) << type;
    }
}

// A page script preloads a panorama that the browser delivers as a file (loadall). Its LAUNCH
// line misses the item, waits for it and takes the browser's copy; its SNDWAIT line takes the
// copy too (SNDWAIT lines take copies by the exact name); a rewind puts the script's own names
// back.
TEST_F(Streams, ScriptLinesTakeTheLocalCopiesAndARewindPutsTheNamesBack) {
    TestBrowser::Instance* i = browser.New("application/x-kvscript", NP_EMBED, {{"loadall", "true"}});
    ASSERT_EQ(browser.Show(i, 0, 0, 320, 240), 0);
    KVOHANDLE h = Data(i)->engine;
    const std::string text =
        "[START]\n[PRELOAD][next.kvo][KUVO]\n[LAUNCH][next.kvo][KUVO]\n[SNDWAIT][next.kvo][WAVE]\n";
    StreamPlan page;
    page.url = "http://example.test/tour/tour.kvs";
    page.mime = "application/x-kvscript";
    page.bytes.assign(text.begin(), text.end());
    ASSERT_FALSE(browser.Stream(i, page).aborted);
    auto state = [&] {
        int s = -1;
        return engine.scriptState(h, &s) == 0 ? s : -1;
    };
    auto lineName = [&](int index) {
        kvoScriptCmd line{};
        engine.scriptLine(h, index, &line);
        return std::string(line.media.name);
    };
    // The script's steps are posted messages, its other lines ride on the view's ticks.
    auto play = [&](const std::function<bool()>& until) {
        for (int tick = 0; tick < 100 && !until(); ++tick) {
            TestBrowser::PumpWithoutTimers();
            if (!until()) SendMessageA(i->window, WM_TIMER, 101, 0);
        }
        return until();
    };

    // The PRELOAD line asks the browser; the LAUNCH line misses the item and waits.
    ASSERT_TRUE(play([&] { return state() == kScriptWaiting; })) << state();
    ASSERT_EQ(browser.requests.size(), 1u);
    EXPECT_EQ(browser.requests[0].url, "http://example.test/tour/next.kvo");
    EXPECT_FALSE(browser.requests[0].hasTarget);
    int position = -1;
    ASSERT_EQ(engine.scriptPos(h, &position), 0);
    EXPECT_EQ(lineName(position), "next.kvo");
    EXPECT_TRUE(browser.boxes.empty()) << (browser.boxes.empty() ? "" : browser.boxes[0].second);

    // The browser delivers it as a file: the waiting line takes the copy, the script goes on.
    StreamPlan next;
    next.url = browser.requests[0].url;
    next.mime = "application/x-kuvo";
    next.bytes = room;
    StreamResult r = browser.Stream(i, next);
    ASSERT_FALSE(r.aborted);
    ASSERT_FALSE(r.localFile.empty());
    ASSERT_TRUE(Data(i)->localCopies);
    EXPECT_STREQ(Data(i)->localCopies->originalName, "next.kvo");
    EXPECT_EQ(Data(i)->localCopies->localFile, r.localFile);
    EXPECT_STREQ(Data(i)->localCopies->resolvedName, "http://example.test/tour/next.kvo");
    EXPECT_EQ(Data(i)->localCopies->next, nullptr);
    EXPECT_EQ(lineName(position), r.localFile);
    EXPECT_EQ(state(), kScriptPlaying);
    int loaded = 0;
    engine.isLoaded(h, &loaded);
    EXPECT_EQ(loaded, 1);

    // The SNDWAIT line takes the copy; the script runs to its end.
    int last = -1;
    ASSERT_TRUE(play([&] {
        engine.scriptPos(h, &last);
        return last == position + 1 && lineName(last) == r.localFile;
    })) << last
        << " " << lineName(last);
    EXPECT_EQ(browser.requests.size(), 1u) << "nothing asked twice";
    EXPECT_TRUE(browser.boxes.empty()) << (browser.boxes.empty() ? "" : browser.boxes[0].second);
    const struct {
        int command;
        const char* name;
        std::string expected;
    } rows[] = {{7, "next.kvo", r.localFile},
                {7, "NEXT.kvo", "NEXT.kvo"},
                {7, "other.wav", "other.wav"},
                {1, "next.kvo", "next.kvo"}};
    for (size_t k = 0; k < std::size(rows); ++k) {
        kvoScriptCmd wait{};
        wait.command = rows[k].command;
        wait.media = Media(rows[k].name, 3);
        Notify(i, VN_SCRIPTCOMMAND, &wait);
        EXPECT_EQ(wait.media.name, rows[k].expected) << "row " << k;
    }

    // A rewind: every line up to the script's position gets its own name back.
    Data(i)->pendingBaseValid = 0;
    ASSERT_EQ(engine.rewind(h), 0);
    TestBrowser::PumpWithoutTimers();
    for (int k = 0; k <= last; ++k) EXPECT_NE(lineName(k), r.localFile) << "line " << k;
    EXPECT_EQ(lineName(position), "next.kvo");
    EXPECT_EQ(lineName(last), "next.kvo");
    EXPECT_EQ(Data(i)->pendingBaseValid, 1);
}

TEST_F(Streams, DirectAnswers) {
    TestBrowser::Instance* i = Page("http://example.test/tour/room.kvo", {{"autospin", "true"}});
    kvoHotSpotInfo link{};
    link.target.type = kTypeUrl;
    kvoHotSpotInfo pano{};
    pano.target.type = kTypePanorama;
    EXPECT_EQ(Notify(i, VN_ACCEPTHOTSPOT, &link), 1);
    EXPECT_EQ(Notify(i, VN_ACCEPTHOTSPOT, &pano), 0);
    EXPECT_EQ(Notify(i, VN_DRAWLOGO, nullptr), VN_ANSWER_NOLOGO);
    EXPECT_EQ(SendMessageA(i->window, VN_HSTIMER, 0, 3), 1);
    EXPECT_EQ(Data(i)->newTimeout, 3);
    // Cursors of link hot spots: kind 8 with direction and zoom indices.
    EXPECT_EQ(SendMessageA(i->window, VN_PRECURSOR, 0, MAKELPARAM(8, 3)), 1);
    EXPECT_EQ(SendMessageA(i->window, VN_PRECURSOR, 0, MAKELPARAM(8, 16)), 1);
    EXPECT_EQ(SendMessageA(i->window, VN_PRECURSOR, 0, MAKELPARAM(1, 3)), 0);
    // New targets: an icon while the target is newer than the time-out, else a panorama marker.
    VN_HOTSPOTDRAW draw{};
    draw.hotSpot.target.type = kTypeUrl;
    draw.hotSpot.value = static_cast<int>(std::time(nullptr) - 86400);
    EXPECT_EQ(Notify(i, VN_DRAWTARGETICON, &draw), 1);
    draw.hotSpot.value = static_cast<int>(std::time(nullptr) - 4 * 86400);
    EXPECT_EQ(Notify(i, VN_DRAWTARGETICON, &draw), 0);
    EXPECT_EQ(draw.hotSpot.target.type, kTypePanorama);
    // The first script line ends the autospin.
    kvoScriptCmd line{};
    line.command = 1;
    Notify(i, VN_SCRIPTCOMMAND, &line);
    EXPECT_EQ(Data(i)->autospin, 0);
    EXPECT_EQ(Notify(i, VN_DRAWLOGO, nullptr), 0);
}

TEST_F(Streams, AutospinTurnsHalfADegreeATickUntilAKey) {
    TestBrowser::Instance* i = Page("http://example.test/tour/room.kvo", {{"autospin", "true"}});
    KVOHANDLE h = Data(i)->engine;
    ASSERT_EQ(engine.setPtrz(h, 179.8, 0, 0, 1), 0);
    kvoPTRZ v{};
    const double expectedTilt = -std::sin(0.011f) * 180 / 3.141592654;
    SendMessageA(i->window, WM_TIMER, 101, 0);
    ASSERT_EQ(engine.getPtrz(h, &v), 0);
    EXPECT_NEAR(v.pan, -179.7, 1e-9);
    EXPECT_NEAR(v.tilt, expectedTilt, 1e-6);
    SendMessageA(i->window, WM_TIMER, 102, 0);
    SendMessageA(i->window, WM_TIMER, 103, 0);
    engine.getPtrz(h, &v);
    EXPECT_NEAR(v.pan, -178.7, 1e-9);
    SendMessageA(i->window, WM_TIMER, 104, 0);  // not a view timer
    engine.getPtrz(h, &v);
    EXPECT_NEAR(v.pan, -178.7, 1e-9);
    // The tilt turns back at the limit.
    engine.setPtrz(h, 0, -57.29, 0, 1);
    SendMessageA(i->window, WM_TIMER, 101, 0);
    engine.getPtrz(h, &v);
    EXPECT_LT(v.tilt, 57.3);
    // A key while the user navigates stops it for good. The key goes on to the engine, which
    // turns the view itself while the key is held (left: the pan goes down); once it is up the
    // view stays where it is.
    engine.setInteract(h, 1);
    engine.getPtrz(h, &v);
    const double before = v.pan;
    SendMessageA(i->window, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(Data(i)->autospin, 0);
    SendMessageA(i->window, WM_TIMER, 101, 0);
    engine.getPtrz(h, &v);
    EXPECT_LT(v.pan, before) << "the held key turns the view left, no autospin step on top";
    SendMessageA(i->window, WM_KEYUP, VK_LEFT, 0);
    engine.getPtrz(h, &v);
    const double pan = v.pan;
    for (WPARAM timer : {101, 102, 103}) SendMessageA(i->window, WM_TIMER, timer, 0);
    engine.getPtrz(h, &v);
    EXPECT_EQ(v.pan, pan);
    EXPECT_EQ(Data(i)->autospin, 0);

    // Button presses stop it only while the last end of a load matched no download, keys only
    // otherwise (kept as the plug-in always had it).
    const struct {
        UINT down, up;
        int unmatched;
        bool stops;
    } rows[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, 0, false},
                {WM_LBUTTONDOWN, WM_LBUTTONUP, 1, true},
                {WM_RBUTTONDOWN, WM_RBUTTONUP, 1, true},
                {WM_KEYDOWN, WM_KEYUP, 1, false},
                {WM_KEYDOWN, WM_KEYUP, 0, true}};
    for (size_t k = 0; k < std::size(rows); ++k) {
        Data(i)->autospin = 1;
        Data(i)->loadUnmatched = rows[k].unmatched;
        const WPARAM key = rows[k].down == WM_KEYDOWN ? 'A' : 0;
        SendMessageA(i->window, rows[k].down, key, MAKELPARAM(10, 10));
        EXPECT_EQ(Data(i)->autospin, rows[k].stops ? 0 : 1) << "row " << k;
        SendMessageA(i->window, rows[k].up, key, MAKELPARAM(10, 10));
    }
    Data(i)->loadUnmatched = 0;
    EXPECT_EQ(browser.menus, 1) << "the right press reached the engine's context menu";
}

}  // namespace
}  // namespace kuvo::plugin::testing
