// A test host of the viewer engine: it loads kvoview32.dll, binds every function by ordinal, as
// the hosts do, attaches the engine to windows of its own and answers notifications from a table.
// Timer ticks of the engine's stream timer are given by the test (WM_TIMER 200), never waited for.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EngineHost.h"

namespace {

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::viewer::enginetest;

// ---- the tests ----

TEST(ViewerApi, EveryOrdinalIsBound) {
    const Engine& e = TheEngine();
    ASSERT_NE(e.dll, nullptr);
    for (int ordinal = 1; ordinal <= 78; ++ordinal) {
        EXPECT_NE(GetProcAddress(e.dll, MAKEINTRESOURCEA(ordinal)), nullptr) << "ordinal " << ordinal;
    }
    EXPECT_EQ(GetProcAddress(e.dll, MAKEINTRESOURCEA(79)), nullptr);
}

// The checks that come before any work: unknown handles, null pointers, bad arguments, in the
// order the interface makes them.
TEST(ViewerApi, ArgumentChecks) {
    const Engine& e = TheEngine();
    Attached host;
    KVOHANDLE never = reinterpret_cast<KVOHANDLE>(static_cast<intptr_t>(0x1234));
    KVOHANDLE gone = nullptr;
    {
        HWND w = NewHostWindow();
        ASSERT_EQ(e.kvoAttachKUVO(w, 0, 0, 0, &gone), 0);
        ASSERT_EQ(e.kvoDetachKUVO(gone), 0);
        DestroyWindow(w);
    }
    int value = 0;
    ::kvoPTRZ ptrz{};
    kvoContentInfo info{};
    kvoFormatInfo format{};
    kvoMediaInfo media{};
    KVOHANDLE out = nullptr;
    struct Row {
        int ordinal;
        int expected;
        std::function<int()> call;
    };
    const Row rows[] = {
        // A null out pointer is reported even for a window that is no window.
        {1, -3, [&] { return e.kvoAttachKUVO(reinterpret_cast<HWND>(1), 0, 0, 0, nullptr); }},
        {1, -2, [&] { return e.kvoAttachKUVO(reinterpret_cast<HWND>(1), 0, 0, 0, &out); }},
        {1, -2, [&] { return e.kvoAttachKUVO(nullptr, 0, 0, 0, &out); }},
        {1, -5, [&] { return e.kvoAttachKUVO(host.window, 0, 0, 0, &out); }},
        {2, -1, [&] { return e.kvoDetachKUVO(never); }},
        {2, -1, [&] { return e.kvoDetachKUVO(gone); }},
        {3, -1, [&] { return e.kvoLoad(gone, "x.kvo", 0); }},
        {5, -1, [&] { return e.kvoSetPTRZ(never, 1, 2, 3, 1); }},
        {5, -14, [&] { return e.kvoSetPTRZ(host.h, 1, 2, 3, 1); }},
        {6, -3, [&] { return e.kvoGetPTRZ(never, nullptr); }},
        {6, -1, [&] { return e.kvoGetPTRZ(never, &ptrz); }},
        {6, -14, [&] { return e.kvoGetPTRZ(host.h, &ptrz); }},
        {8, -1, [&] { return e.kvoSetDefaultPTRZ(gone, 1, 2, 3, 1); }},
        {11, -3, [&] { return e.kvoIsKUVOLoaded(host.h, nullptr); }},
        {16, -3, [&] { return e.kvoKUVOSDKCount(nullptr); }},
        // The script state checks its pointer first, the mute state its handle.
        {19, -3, [&] { return e.kvoGetScriptState(never, nullptr); }},
        {72, -1, [&] { return e.kvoGetMuteState(never, nullptr); }},
        {72, -3, [&] { return e.kvoGetMuteState(host.h, nullptr); }},
        {22, -9, [&] { return e.kvoProcessStreamBlock(host.h, &value, &value, 4); }},
        {21, -9, [&] { return e.kvoDestroyMediaStream(host.h, &value); }},
        {23, -17, [&] { return e.kvoSetLanguagePath(host.h, "c:\\"); }},
        {38, -14, [&] { return e.kvoGetKUVOInfo(host.h, &info); }},
        {39, -3, [&] { return e.kvoGetVersion(nullptr); }},
        {64, -2, [&] { return e.kvoSetColorDepth(host.h, 4); }},
        {64, -2, [&] { return e.kvoSetColorDepth(host.h, -1); }},
        {64, 0, [&] { return e.kvoSetColorDepth(host.h, 3); }},
        {66, 0, [&] { return e.kvoSetNotification(host.h, 29994, 1); }},
        {66, 0, [&] { return e.kvoSetNotification(host.h, 29951, 1); }},
        {66, -1, [&] { return e.kvoSetNotification(never, 29959, 1); }},
        {71, -3, [&] { return e.kvoGetKUVOInfo2("x", nullptr); }},
        {71, -6, [&] { return e.kvoGetKUVOInfo2((ExeDir() + "missing.kvo").c_str(), &info); }},
        {73, -3, [&] { return e.kvoIsKUVO("x", nullptr); }},
        {77, -14, [&] { return e.kvoGetFormatInfo(host.h, &format); }},
        {36, -14, [&] { return e.kvoGetMediaObject(host.h, 0, &media); }},
        {42, -6,
         [&] {
             return e.kvoGetPalette2((ExeDir() + "missing.kvo").c_str(), reinterpret_cast<RGBQUAD*>(&info),
                                     &value);
         }},
        {29, -7, [&] { return e.kvoGetThumbnail((ExeDir() + "missing.kvo").c_str(), &info); }},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].call(), rows[i].expected) << "row " << i << " (ordinal " << rows[i].ordinal << ")";
    }
    // The first instance is still attached after the refused second attach.
    int count = 0;
    EXPECT_EQ(e.kvoKUVOSDKCount(&count), 0);
    EXPECT_EQ(count, 1);
    // No notification is sent for the numbers outside the table.
    EXPECT_TRUE(g_sent.empty());
}

TEST(ViewerApi, VersionIsTheLowByteOfEachPart) {
    int version = 0;
    ASSERT_EQ(TheEngine().kvoGetVersion(&version), 0);
    EXPECT_EQ(uint32_t(version), 0x05060106u);
    // A build whose third part is 300 gives its low byte, 44.
    Engine other(ExeDir() + "kvoview32_v300.dll");
    ASSERT_NE(other.dll, nullptr);
    ASSERT_EQ(other.kvoGetVersion(&version), 0);
    EXPECT_EQ(uint32_t(version), 0x05062C06u);
}

TEST(ViewerApi, DestroyedWindowDetachesItsInstanceOnly) {
    const Engine& e = TheEngine();
    g_destroys = 0;
    HWND first = NewHostWindow(), second = NewHostWindow();
    KVOHANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(e.kvoAttachKUVO(first, 0, 0, 0, &a), 0);
    ASSERT_EQ(e.kvoAttachKUVO(second, 0, 0, 0, &b), 0);
    DestroyWindow(first);
    EXPECT_EQ(g_destroys, 1);  // the host's procedure saw WM_DESTROY once
    EXPECT_EQ(e.kvoSetNavigationSpeed(a, 3), -1);
    EXPECT_EQ(e.kvoSetNavigationSpeed(b, 3), 0);
    int speed = 0, count = 0;
    EXPECT_EQ(e.kvoGetNavigationSpeed(b, &speed), 0);
    EXPECT_EQ(speed, 3);
    EXPECT_EQ(e.kvoKUVOSDKCount(&count), 0);
    EXPECT_EQ(count, 1);
    // Detach all: the window gets its own procedure back.
    EXPECT_EQ(e.kvoDetachAll(), 0);
    EXPECT_EQ(e.kvoKUVOSDKCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetWindowLongPtrA(second, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&HostProcedure));
    DestroyWindow(second);
    EXPECT_EQ(g_destroys, 2);
}

TEST(ViewerApi, LoadedContentAnswersItsRecords) {
    const Engine& e = TheEngine();
    kit::ContentSpec spec = Sphere();
    spec.name = "Hall";
    spec.mediaSlots = 0x6;  // the first slot empty
    const std::string path = WriteContentFile("hall.kvo", spec);
    Attached host;
    char before[MAX_PATH], after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(after, before);  // the library never sets the current directory
    int loaded = 0;
    EXPECT_EQ(e.kvoIsKUVOLoaded(host.h, &loaded), 0);
    EXPECT_EQ(loaded, 1);

    kvoContentInfo info{};
    ASSERT_EQ(e.kvoGetKUVOInfo(host.h, &info), 0);
    EXPECT_STREQ(info.name, "Hall");
    EXPECT_STREQ(info.photographer, "Kit");
    kvoContentInfo fromFile{};
    ASSERT_EQ(e.kvoGetKUVOInfo2(path.c_str(), &fromFile), 0);
    EXPECT_EQ(std::memcmp(&info, &fromFile, sizeof(info)), 0);

    // Media slots: index n is the n-th filled slot.
    int count = 0;
    EXPECT_EQ(e.kvoGetMediaObjectCount(host.h, &count), 0);
    EXPECT_EQ(count, 2);
    kvoMediaInfo media{};
    ASSERT_EQ(e.kvoGetMediaObject(host.h, 0, &media), 0);
    EXPECT_STREQ(media.name, "sea.wav");
    ASSERT_EQ(e.kvoGetMediaObject(host.h, 1, &media), 0);
    EXPECT_STREQ(media.name, "Voice.VOX");
    EXPECT_EQ(e.kvoGetMediaObject(host.h, 2, &media), -10);
    EXPECT_EQ(e.kvoGetMediaObject(host.h, -1, &media), -10);

    // Hot spots keep their whole name (the reader keeps the target part upper-cased), resolved
    // against the content's folder.
    EXPECT_EQ(e.kvoGetHotSpotCount(host.h, &count), 0);
    EXPECT_EQ(count, 2);
    kvoHotSpotInfo hot{};
    ASSERT_EQ(e.kvoGetHotSpotInfo(host.h, 0, &hot), 0);
    EXPECT_EQ(std::string(hot.target.name), ExeDir() + "room2.kvo;MAIN") << hot.target.name;
    EXPECT_EQ(e.kvoGetHotSpotInfo(host.h, 2, &hot), -10);

    // The source DIB is the image the reader gives for the same bytes.
    intptr_t address = 0;
    ASSERT_EQ(e.kvoGetSrcDibAddr(host.h, &address), 0);
    CContentReader reference(0, 0);
    ASSERT_EQ(reference.LoadFile(path.c_str(), 32, 0), kOk);
    EXPECT_EQ(DibSignature(address), kit::Signature(reference));
}

TEST(ViewerApi, FormatInfoFromTheHeaderCode) {
    const Engine& e = TheEngine();
    struct Row {
        int code, tiled, kind, angle, flags;
    } rows[] = {{120, 1, 0, 93, 0x11}, {139, 0, 0, 70, 0},    {124, 0, 2, 93, 0},
                {133, 1, 1, 30, 0x1},  {142, 0, 3, 93, 0x10}, {138, 0, 1, 100, 0x10}};
    for (const Row& row : rows) {
        kvoFormatInfo info{};
        ContentHeader header;
        header.quality8 = uint8_t(row.code);
        header.segmentCode = uint8_t(row.tiled);
        ToFormatInfo(header, info);
        EXPECT_EQ(info.kind, row.kind) << row.code;
        EXPECT_EQ(info.angle, row.angle) << row.code;
        EXPECT_EQ(info.flags, row.flags) << row.code;
    }
    // Through the interface, for loaded content.
    const std::string path = WriteContentFile("format.kvo", Sphere());
    Attached host;
    ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
    kvoFormatInfo info{};
    ASSERT_EQ(e.kvoGetFormatInfo(host.h, &info), 0);
    kvoFormatInfo expected{};
    ContentHeader header;
    ASSERT_EQ(IsContentFile(path.c_str(), &header), kOk);
    ToFormatInfo(header, expected);
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof(info)), 0);
}

TEST(ViewerApi, HitTestNamesAreCutAtTheSemicolon) {
    CHotSpot hot;
    hot.name = "Room2.kvo;Main";
    hot.type = 1;
    hot.label = std::string(600, 'x');
    kvoHotSpotInfo info;
    std::memset(&info, 0x55, sizeof(info));
    ToHotSpotInfo(hot, info, true);
    EXPECT_STREQ(info.target.name, "Room2.kvo");
    EXPECT_EQ(std::strlen(info.label), 511u);  // zero-filled, cut to the array
    ToHotSpotInfo(hot, info, false);
    EXPECT_STREQ(info.target.name, "Room2.kvo;Main");
}

TEST(ViewerApi, IdleActionTimeZeroIsOff) {
    const Engine& e = TheEngine();
    Attached host;
    int time = -5;
    kvoMediaInfo media{};
    for (int set : {0, 30}) {
        ASSERT_EQ(e.kvoSetAutoIdleQuit(host.h, Media("quit", 20), set), 0);
        ASSERT_EQ(e.kvoGetAutoIdleQuit(host.h, &media, &time), 0);
        EXPECT_EQ(time, set);
        EXPECT_STREQ(media.name, "quit");
    }
}

TEST(ViewerApi, ScriptTestOfFiles) {
    const Engine& e = TheEngine();
    const struct {
        const char* name;
        const char* text;  // null: no file
        int isScript;
    } cases[] = {{"tour.kvs", "\r\n  [START][][][][][][][][][][O]\n[DWELL]\n", 1},
                 {"plain.kvs", "[LAUNCH][a.kvo][KUVO]\n[START]\n", 0},
                 {"empty.kvs", "", 0},
                 {"missing.kvs", nullptr, 0}};
    for (const auto& c : cases) {
        const std::string path = ExeDir() + c.name;
        DeleteFileA(path.c_str());
        if (c.text) kit::WriteFileBytes(path, c.text, strlen(c.text));
        int isScript = -1;
        EXPECT_EQ(e.kvoIsKVScript(path.c_str(), &isScript), 0) << c.name;
        EXPECT_EQ(isScript, c.isScript) << c.name;
    }
    int isScript = -1;
    EXPECT_EQ(e.kvoIsKVScript(nullptr, &isScript), 0);
    EXPECT_EQ(isScript, 0);
    EXPECT_EQ(e.kvoIsKVScript("x.kvs", nullptr), -3);
}

// ---- notifications answered from a table ----

TEST(ViewerApiNotifications, ViewChangeVetoAndEdit) {
    const Engine& e = TheEngine();
    const std::string path = WriteContentFile("view.kvo", Sphere());
    Attached host;
    ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
    host.Notify(VN_PREVIEWCHANGE);
    host.Notify(VN_POSTVIEWCHANGE);
    ::kvoPTRZ now{}, before{};
    ASSERT_EQ(e.kvoGetPTRZ(host.h, &before), 0);
    g_answers[VN_PREVIEWCHANGE] = [](LPARAM) { return LRESULT(1); };
    EXPECT_EQ(e.kvoSetPTRZ(host.h, 50, 0, 0, 1), 0);
    ASSERT_EQ(e.kvoGetPTRZ(host.h, &now), 0);
    EXPECT_EQ(now.pan, before.pan);  // vetoed
    g_answers[VN_PREVIEWCHANGE] = [](LPARAM l) {
        reinterpret_cast<::kvoPTRZ*>(l)->pan = 10;
        return LRESULT(0);
    };
    EXPECT_EQ(e.kvoSetPTRZ(host.h, 50, 5, 0, 1), 0);
    ASSERT_EQ(e.kvoGetPTRZ(host.h, &now), 0);
    // The view goes through the renderer's radians and back.
    EXPECT_NEAR(now.pan, 10.0, 1e-9);
    EXPECT_NEAR(now.tilt, 5.0, 1e-9);
    const std::vector<UINT> expected = {VN_PREVIEWCHANGE, VN_PREVIEWCHANGE, VN_POSTVIEWCHANGE};
    EXPECT_EQ(SentMessages(), expected);
    // wParam is the handle.
    for (const Sent& s : g_sent) EXPECT_EQ(reinterpret_cast<KVOHANDLE>(s.wParam), host.h);
}

TEST(ViewerApiNotifications, OpenMediaTakenOverRenamedOrNotFound) {
    const Engine& e = TheEngine();
    const std::string path = WriteContentFile("open.kvo", Sphere());
    Attached host;
    for (UINT m : {VN_PREOPENMEDIA, VN_MEDIANOTFOUND, VN_POSTOPENMEDIA, VN_MEDIALOADED}) host.Notify(m);
    int loaded = 0;
    // Exactly 1: the host took the item over.
    g_answers[VN_PREOPENMEDIA] = [](LPARAM) { return LRESULT(1); };
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media(path, 1)), 0);
    e.kvoIsKUVOLoaded(host.h, &loaded);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(SentMessages(), std::vector<UINT>{VN_PREOPENMEDIA});
    // 2 is not 1: the engine opens it.
    g_sent.clear();
    g_answers[VN_PREOPENMEDIA] = [](LPARAM) { return LRESULT(2); };
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media(path, 1)), 0);
    e.kvoIsKUVOLoaded(host.h, &loaded);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(SentMessages(), (std::vector<UINT>{VN_PREOPENMEDIA, VN_MEDIALOADED, VN_POSTOPENMEDIA}));
    // A missing file renamed by the host: opened, then 29973 carries the replacement.
    g_sent.clear();
    g_answers.erase(VN_PREOPENMEDIA);
    std::string posted;
    g_answers[VN_MEDIANOTFOUND] = [&](LPARAM l) {
        std::strcpy(reinterpret_cast<kvoMediaInfo*>(l)->name, path.c_str());
        return LRESULT(0);
    };
    g_answers[VN_POSTOPENMEDIA] = [&](LPARAM l) {
        posted = reinterpret_cast<kvoMediaInfo*>(l)->name;
        return LRESULT(0);
    };
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media(ExeDir() + "gone.kvo", 1)), 0);
    EXPECT_EQ(SentMessages(),
              (std::vector<UINT>{VN_PREOPENMEDIA, VN_MEDIANOTFOUND, VN_MEDIALOADED, VN_POSTOPENMEDIA}));
    EXPECT_EQ(_stricmp(posted.c_str(), path.c_str()), 0) << posted;
    // Unchanged name: media not found.
    g_answers.erase(VN_MEDIANOTFOUND);
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media(ExeDir() + "gone.kvo", 1)), -20);
    // The host sees the name it saw before the open, not the engine's resolution of it.
    std::string missing;
    g_answers[VN_MEDIANOTFOUND] = [&](LPARAM l) {
        missing = reinterpret_cast<kvoMediaInfo*>(l)->name;
        return LRESULT(0);
    };
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media("sub/gone.kvo", 1)), -20);
    EXPECT_EQ(missing, "sub/gone.kvo");
    for (int sound : {3, 4, 11, 7}) {  // sounds and scripts too
        missing.clear();
        EXPECT_EQ(e.kvoPlayMedia(host.h, Media("sub/gone.snd", sound)), -20) << sound;
        EXPECT_EQ(missing, "sub/gone.snd") << sound;
    }
    g_answers.erase(VN_MEDIANOTFOUND);
}

// Content never starts programs or closes the host unless the host, with 29971 on, permits it.
TEST(ViewerApiNotifications, ProgramsAndExitsOnlyWhenPermitted) {
    const Engine& e = TheEngine();
    Attached host;
    const std::string program = ExeDir() + "missing-program.exe";
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media(program, 9)), -6);  // 29971 off
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media("", 20)), -6);
    host.Notify(VN_PREOPENMEDIA);
    for (LRESULT answer : {LRESULT(0), LRESULT(2), VN_ANSWER_NOERASE}) {
        g_answers[VN_PREOPENMEDIA] = [answer](LPARAM) { return answer; };
        EXPECT_EQ(e.kvoPlayMedia(host.h, Media(program, 9)), -6) << answer;
        EXPECT_EQ(e.kvoPlayMedia(host.h, Media("", 20)), -6) << answer;
    }
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, host.window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    g_answers[VN_PREOPENMEDIA] = [](LPARAM) { return VN_ANSWER_PERMITTED; };
    // Permitted: the program is looked for by its resolved full path only.
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media(program, 9)), -20);
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media("cmd.exe", 9)), -6);  // no search of the system path
    EXPECT_EQ(e.kvoPlayMedia(host.h, Media("", 20)), 0);
    EXPECT_TRUE(PeekMessageA(&msg, host.window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

// Errors are offered to the host (29987) before a message box; its answer 1 keeps the box away.
TEST(ViewerApiNotifications, ErrorTextsGoToTheHostFirst) {
    const Engine& e = TheEngine();
    std::vector<uint8_t> bytes = kit::WriteContent(Sphere());
    // The image blocks' format codes are none the reader knows.
    bytes[11] = bytes[12] = bytes[13] = 0xEE;
    kit::FixChecksum(bytes);
    const std::string path = ExeDir() + "damaged.kvo";
    ASSERT_TRUE(kit::WriteFileBytes(path, bytes.data(), bytes.size()));
    Attached host;
    host.Notify(VN_ERRORMESSAGE);
    host.Notify(VN_MEDIAFAILED);
    std::string text;
    g_answers[VN_ERRORMESSAGE] = [&](LPARAM l) {
        text = reinterpret_cast<const char*>(l);
        return LRESULT(1);
    };
    EXPECT_EQ(e.kvoLoad(host.h, path.c_str(), 0), -6);
    EXPECT_EQ(text, "Error reading KUVO.");  // the reader answers 0x80000012 for the block
    EXPECT_EQ(SentMessages(), (std::vector<UINT>{VN_ERRORMESSAGE, VN_MEDIAFAILED}));
    int loaded = 1;
    e.kvoIsKUVOLoaded(host.h, &loaded);
    EXPECT_EQ(loaded, 0);
}

TEST(ViewerApiNotifications, NavigationSpeedChangeOnlyForANewValue) {
    const Engine& e = TheEngine();
    Attached host;
    host.Notify(VN_NAVSPEEDCHANGE);
    int speed = 0;
    e.kvoGetNavigationSpeed(host.h, &speed);
    EXPECT_EQ(e.kvoSetNavigationSpeed(host.h, speed), 0);
    EXPECT_TRUE(g_sent.empty());
    g_answers[VN_NAVSPEEDCHANGE] = [](LPARAM) { return LRESULT(1); };
    EXPECT_EQ(e.kvoSetNavigationSpeed(host.h, speed + 2), 0);
    int now = 0;
    e.kvoGetNavigationSpeed(host.h, &now);
    EXPECT_EQ(now, speed);  // vetoed
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].lParam, speed + 2);
}

// A host whose window belongs to a thread that sleeps past 25 ms counts as answering 0.
TEST(ViewerApiNotifications, AHostAsleepCountsAsNoAnswer) {
    const Engine& e = TheEngine();
    HWND window = nullptr;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread hostThread([&] {
        window = NewHostWindow();
        SetEvent(ready);
        MSG msg;
        while (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Sleep(1);
        }
        DestroyWindow(window);
    });
    WaitForSingleObject(ready, INFINITE);
    g_answers.clear();
    g_sent.clear();
    g_answers[VN_NAVSPEEDCHANGE] = [](LPARAM) {
        Sleep(200);
        return LRESULT(1);
    };
    KVOHANDLE h = nullptr;
    ASSERT_EQ(e.kvoAttachKUVO(window, 0, 0, 0, &h), 0);
    e.kvoSetNotification(h, VN_NAVSPEEDCHANGE, 1);
    const DWORD start = GetTickCount();
    EXPECT_EQ(e.kvoSetNavigationSpeed(h, 9), 0);
    EXPECT_LT(GetTickCount() - start, 150u);
    int speed = 0;
    e.kvoGetNavigationSpeed(h, &speed);
    EXPECT_EQ(speed, 9);  // the veto came too late
    Sleep(250);
    EXPECT_EQ(e.kvoDetachKUVO(h), 0);
    SetEvent(done);
    hostThread.join();
    CloseHandle(ready);
    CloseHandle(done);
}

// ---- streams ----

// Ticks the stream timer until the host has seen `message` (at most a few seconds).
bool TickUntil(HWND window, UINT message) {
    for (int i = 0; i < 500; ++i) {
        SendMessageA(window, WM_TIMER, 200, 0);
        for (const Sent& s : g_sent) {
            if (s.message == message) return true;
        }
        Sleep(10);
    }
    return false;
}

TEST(ViewerApiStreams, BlocksOfAnySizeShowTheSamePixels) {
    const Engine& e = TheEngine();
    kit::ContentSpec spec;
    spec.width = 128;
    spec.height = 256;
    const std::vector<uint8_t> bytes = kit::WriteContent(spec);
    ASSERT_FALSE(bytes.empty());
    CContentReader reference(0, 0);
    ASSERT_EQ(kit::LoadWhole(reference, bytes, 32, 0), kOk);
    for (int block : {1, 7, 460, 4096, 65536}) {
        Attached host;
        for (UINT m : {VN_CONTENTSHOWN, VN_MEDIALOADED, VN_MEDIAFAILED}) host.Notify(m);
        ASSERT_EQ(e.kvoSetColorDepth(host.h, 3), 0);
        KVOSTREAM stream = nullptr;
        ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("http://example.test/pano.kvo", 1), &stream), 0);
        for (size_t at = 0; at < bytes.size(); at += block) {
            const int n = int(std::min<size_t>(block, bytes.size() - at));
            ASSERT_EQ(e.kvoProcessStreamBlock(host.h, stream, bytes.data() + at, n), 0) << block;
        }
        kvoStreamStatus status{};
        ASSERT_EQ(e.kvoGetMediaStreamStatus(host.h, stream, &status), 0);
        EXPECT_EQ(status.received, int(bytes.size()));
        EXPECT_EQ(status.receivedOfKnown, int(bytes.size()));
        ASSERT_TRUE(TickUntil(host.window, VN_MEDIALOADED)) << block;
        EXPECT_EQ(SentMessages(), (std::vector<UINT>{VN_CONTENTSHOWN, VN_MEDIALOADED})) << block;
        intptr_t address = 0;
        ASSERT_EQ(e.kvoGetSrcDibAddr(host.h, &address), 0);
        EXPECT_EQ(DibSignature(address), kit::Signature(reference)) << block;
        // A block after the end keeps the image.
        EXPECT_EQ(e.kvoProcessStreamBlock(host.h, stream, bytes.data(), 100), 0);
        int loaded = 0;
        e.kvoIsKUVOLoaded(host.h, &loaded);
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(DibSignature(address), kit::Signature(reference)) << block;
        EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), 0);
        EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), -9);
    }
}

TEST(ViewerApiStreams, OtherTypesRefusedAndEarlyEndsFail) {
    const Engine& e = TheEngine();
    const std::vector<uint8_t> bytes = kit::WriteContent(Sphere());
    Attached host;
    for (UINT m : {VN_MEDIALOADED, VN_MEDIAFAILED, VN_LOADABORTED}) host.Notify(m);
    // A sound stream keeps its data but the document takes only panoramas and pictures.
    KVOSTREAM sound = nullptr;
    ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("sea.wav", 3), &sound), 0);
    EXPECT_EQ(e.kvoProcessStreamBlock(host.h, sound, bytes.data(), 10), -6);
    EXPECT_EQ(e.kvoProcessStreamBlock(host.h, sound, nullptr, 0), -2);
    EXPECT_EQ(e.kvoProcessStreamBlock(host.h, sound, bytes.data(), 0), 0);
    kvoStreamStatus status{};
    ASSERT_EQ(e.kvoGetMediaStreamStatus(host.h, sound, &status), 0);
    EXPECT_EQ(status.received, 10);
    EXPECT_EQ(e.kvoDestroyMediaStream(host.h, sound), 0);
    EXPECT_TRUE(g_sent.empty());
    // A panorama stream destroyed before its image: the load failed.
    KVOSTREAM pano = nullptr;
    ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("pano.kvo", 1), &pano), 0);
    ASSERT_EQ(e.kvoProcessStreamBlock(host.h, pano, bytes.data(), 300), 0);
    EXPECT_EQ(e.kvoDestroyMediaStream(host.h, pano), 0);
    EXPECT_EQ(SentMessages(), std::vector<UINT>{VN_MEDIAFAILED});
    // Content the reader refuses ends in 29993 in place of 29958.
    g_sent.clear();
    std::vector<uint8_t> refused = bytes;
    refused[0] ^= 0xFF;  // no content signature
    ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("bad.kvo", 1), &pano), 0);
    ASSERT_EQ(e.kvoProcessStreamBlock(host.h, pano, refused.data(), int(refused.size())), 0);
    EXPECT_TRUE(TickUntil(host.window, VN_MEDIAFAILED) || TickUntil(host.window, VN_LOADABORTED));
    EXPECT_EQ(e.kvoDestroyMediaStream(host.h, pano), 0);
}

}  // namespace
