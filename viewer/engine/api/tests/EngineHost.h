/*
 * Gives the engine tests a loaded DLL, a window to attach it to and a log of what it sends back. A
 * test takes the functions from TheEngine, builds an Attached, turns on notifications with Notify
 * and puts replies in g_answers. HostProcedure then logs each notification in g_sent and looks up
 * its reply. Both tables are global and emptied by each new Attached, so answers must be set after
 * it is built, and two at once would share them.
 */
#pragma once
// The test host's half of the engine: kvoview32.dll loaded and bound by ordinal, as the hosts do,
// host windows whose procedure records the notifications and answers them from a table, content
// files written by the file I/O components' document.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ContentKit.h"
#include "TestSupport.h"
#include "api/Instance.h"
#include "api/KvoView.h"
#include "bubble/Dib.h"

namespace kuvo::viewer::enginetest {

using kuvo::testing::ExeDir;

// ---- the engine bound by ordinal ----

struct Engine {
    // Must be set before the function pointers below, whose initialisers call Bind; members are
    // initialised in declaration order.
    HMODULE dll;
    explicit Engine(const std::string& path) : dll(LoadLibraryA(path.c_str())) {}
    ~Engine() {
        if (dll) FreeLibrary(dll);
    }
    // A copy would free the same library a second time.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    template <typename F>
    F Bind(int ordinal) const {
        // The ordinal travels in the name argument's low word. The step through void (*)() keeps
        // GCC's function cast warning quiet.
        return reinterpret_cast<F>(
            reinterpret_cast<void (*)()>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal))));
    }
// KVO_AT(kvoLoad, 3) declares a member kvoLoad with the type of the global kvoLoad and fills it
// from ordinal 3. The compiler checks calls against that type but not the number: a wrong ordinal
// still builds and calls another function.
#define KVO_AT(name, ordinal) decltype(&::name) name = Bind<decltype(&::name)>(ordinal)
    KVO_AT(kvoAttachKUVO, 1);
    KVO_AT(kvoDetachKUVO, 2);
    KVO_AT(kvoLoad, 3);
    KVO_AT(kvoClose, 4);
    KVO_AT(kvoSetPTRZ, 5);
    KVO_AT(kvoGetPTRZ, 6);
    KVO_AT(kvoResetPTRZ, 7);
    KVO_AT(kvoSetDefaultPTRZ, 8);
    KVO_AT(kvoGetSrcDibAddr, 9);
    KVO_AT(kvoGetDestDibAddr, 10);
    KVO_AT(kvoIsKUVOLoaded, 11);
    KVO_AT(kvoPlayMedia, 13);
    KVO_AT(kvoRealizePal, 14);
    KVO_AT(kvoSetDrawWindow, 15);
    KVO_AT(kvoKUVOSDKCount, 16);
    KVO_AT(kvoDetachAll, 17);
    KVO_AT(kvoSetScriptState, 18);
    KVO_AT(kvoGetScriptState, 19);
    KVO_AT(kvoCreateMediaStream, 20);
    KVO_AT(kvoDestroyMediaStream, 21);
    KVO_AT(kvoProcessStreamBlock, 22);
    KVO_AT(kvoSetLanguagePath, 23);
    KVO_AT(kvoHitTest, 25);
    KVO_AT(kvoLoad2, 26);
    KVO_AT(kvoSetNavigationSpeed, 27);
    KVO_AT(kvoGetNavigationSpeed, 28);
    KVO_AT(kvoGetThumbnail, 29);
    KVO_AT(kvoGetMediaStreamStatus, 32);
    KVO_AT(kvoGetHotSpotInfo, 33);
    KVO_AT(kvoGetHotSpotCount, 34);
    KVO_AT(kvoGetMediaObject, 36);
    KVO_AT(kvoGetMediaObjectCount, 37);
    KVO_AT(kvoGetKUVOInfo, 38);
    KVO_AT(kvoGetVersion, 39);
    KVO_AT(kvoSetWindowRect, 40);
    KVO_AT(kvoGetPalette, 41);
    KVO_AT(kvoGetPalette2, 42);
    KVO_AT(kvoGetBookmarkPos, 53);
    KVO_AT(kvoGetBookmarkCount, 54);
    KVO_AT(kvoForward, 56);
    KVO_AT(kvoBack, 57);
    KVO_AT(kvoSetAutoIdleQuit, 59);
    KVO_AT(kvoGetAutoIdleQuit, 58);
    KVO_AT(kvoSetColorDepth, 64);
    KVO_AT(kvoGetUIMethod, 47);
    KVO_AT(kvoSetUIMethod, 48);
    KVO_AT(kvoRewindScript, 49);
    KVO_AT(kvoSetNotification, 66);
    KVO_AT(kvoGetScriptCount, 67);
    KVO_AT(kvoGetScriptPos, 68);
    KVO_AT(kvoGetScriptCmd, 69);
    KVO_AT(kvoSetScriptCmd, 70);
    KVO_AT(kvoGetKUVOInfo2, 71);
    KVO_AT(kvoGetMuteState, 72);
    KVO_AT(kvoIsKVScript, 74);
    KVO_AT(kvoIsKUVO, 73);
    KVO_AT(kvoSetDDEnable, 76);
    KVO_AT(kvoGetFormatInfo, 77);
    KVO_AT(kvoSetSurroundDewarp, 78);
#undef KVO_AT
};

// Loaded at the first call and kept until the process exits, so the tests in one program share one
// engine and whatever state it keeps.
inline Engine& TheEngine() {
    static Engine engine(ExeDir() + "kvoview32.dll");
    return engine;
}

// ---- the host window ----

struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// In order of arrival. lParam is stored as a bare number, so data it points to has to be copied by
// the answer function while the message is handled.
inline std::vector<Sent> g_sent;
inline std::map<UINT, std::function<LRESULT(LPARAM)>> g_answers;
inline int g_destroys = 0;

inline LRESULT CALLBACK HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= VN_FIRST && message <= VN_LAST) {
        g_sent.push_back({message, wParam, lParam});
        auto it = g_answers.find(message);
        // Uses find because operator[] would insert an empty function, and calling that throws. A
        // message without an entry answers 0.
        return it == g_answers.end() ? 0 : it->second(lParam);
    }
    if (message == WM_DESTROY) ++g_destroys;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Width and height are the outer size: the default style's frame leaves a client area below 640 x
// 480, while a plain WS_POPUP window gets all of it.
inline HWND NewHostWindow(DWORD style = WS_OVERLAPPEDWINDOW, int width = 640, int height = 480) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProcedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KvoTestHost";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowA("KvoTestHost", "host", style, 0, 0, width, height, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

inline std::vector<UINT> SentMessages() {
    std::vector<UINT> m;
    for (const Sent& s : g_sent) m.push_back(s.message);
    return m;
}

// An attached host window, detached and destroyed at the end.
struct Attached {
    HWND window;
    KVOHANDLE h = nullptr;
    explicit Attached(HWND host = NewHostWindow()) : window(host) {
        // Emptied before attaching, so anything sent during the attach stays in the log.
        g_sent.clear();
        g_answers.clear();
        EXPECT_EQ(TheEngine().kvoAttachKUVO(window, 0, 0, 0, &h), 0);
    }
    ~Attached() {
        // Detached first, while the window still exists.
        TheEngine().kvoDetachKUVO(h);
        DestroyWindow(window);
    }
    void Notify(UINT message) { EXPECT_EQ(TheEngine().kvoSetNotification(h, message, 1), 0); }
};

inline kvoMediaInfo Media(const std::string& name, int type, int flags = 0) {
    kvoMediaInfo m{};
    // Copies at most size - 1 characters; the zeroed last byte ends a name that is cut.
    std::strncpy(m.name, name.c_str(), sizeof(m.name) - 1);
    m.type = type;
    m.flags = flags;
    m.view.zoom = 1.0;
    return m;
}

// A small panorama the renderer draws: two hemispheres, the back one below the front one (a
// sphere image less tall than that is refused, as no frame of it can be drawn).
inline kit::ContentSpec Sphere() {
    kit::ContentSpec spec;
    spec.width = 64;
    spec.height = 128;
    return spec;
}

inline std::string WriteContentFile(const std::string& name, const kit::ContentSpec& spec) {
    const std::vector<uint8_t> bytes = kit::WriteContent(spec);
    const std::string path = ExeDir() + name;
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the path comes back
    // even if writing failed.
    EXPECT_TRUE(kit::WriteFileBytes(path, bytes.data(), bytes.size()));
    return path;
}

// The signature of the packed DIB at an address the engine gave.
inline uint64_t DibSignature(intptr_t address) {
    kuvo::viewer::CDib image;
    image.Attach(reinterpret_cast<uint8_t*>(address));
    const uint64_t s = kit::Signature(image);
    image.Detach();
    return s;
}

}  // namespace kuvo::viewer::enginetest
