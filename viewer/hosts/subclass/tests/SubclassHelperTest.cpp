// The subclassing library as a client sees it: loaded by path, two exports by name, windows of
// the test's own thread driven with real messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SubclassHelper.h"
#include "TestSupport.h"

namespace {
using kuvo::subclass::PaletteCallback;

std::vector<std::string> g_log;  // callbacks and the window's own procedure, in order

int WINAPI Record(INT_PTR userData) {
    g_log.push_back("cb" + std::to_string(userData));
    return 7;
}

LRESULT CALLBACK OwnProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_QUERYNEWPALETTE || m == WM_PALETTECHANGED || m == WM_DISPLAYCHANGE || m == WM_CLOSE ||
        m == WM_DESTROY || m == WM_APP) {
        g_log.push_back("own" + std::to_string(m));
    }
    if (m == WM_APP) return 42;
    if (m == WM_CLOSE) return 0;  // the window stays: the test looks at its procedure afterwards
    return DefWindowProcA(w, m, wp, lp);
}

struct Helper {
    HMODULE dll = kuvo::testing::LoadOrFail(kuvo::testing::StageDir() + "\\Viewer\\wnd_subclass_helper.dll");
    decltype(&kuvoAttach) attach = reinterpret_cast<decltype(&kuvoAttach)>(GetProcAddress(dll, "kuvoAttach"));
    decltype(&kuvoDetach) detach = reinterpret_cast<decltype(&kuvoDetach)>(GetProcAddress(dll, "kuvoDetach"));
};

class SubclassHelper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.attach && h.detach);
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "SubclassHelperTestWindow";
        RegisterClassA(&wc);
        window = CreateWindowA(wc.lpszClassName, "", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_TRUE(window);
        g_log.clear();
    }
    void TearDown() override {
        if (IsWindow(window)) DestroyWindow(window);
        Pump();
    }
    WNDPROC Proc() const { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)); }
    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    Helper h;
    HWND window = nullptr;
};

// Each row: registrations (user data, with a callback or without), a message, the log it gives.
TEST_F(SubclassHelper, PaletteAndDisplayMessagesReachTheCallbacksInRegistrationOrder) {
    struct Row {
        std::vector<INT_PTR> users;  // negative: registered without a callback
        UINT message;
        bool fromItself;  // WM_PALETTECHANGED caused by the observed window
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {{1, 2}, WM_QUERYNEWPALETTE, false, {"cb1", "cb2"}},
        {{1, 2}, WM_PALETTECHANGED, false, {"cb1", "cb2"}},
        {{1, 2}, WM_PALETTECHANGED, true, {}},
        {{0, 3}, WM_QUERYNEWPALETTE, false, {"cb3"}},
        {{0, 3}, WM_PALETTECHANGED, false, {"cb3"}},
        {{0, 3}, WM_DISPLAYCHANGE, false, {"cb0", "cb3"}},
        {{-4, 5}, WM_DISPLAYCHANGE, false, {"cb5"}},
        {{}, WM_QUERYNEWPALETTE, false, {"own" + std::to_string(WM_QUERYNEWPALETTE)}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        for (INT_PTR u : r.users) h.attach(u < 0 ? -u : u, window, u < 0 ? nullptr : &Record);
        g_log.clear();
        WPARAM wp = r.fromItself ? reinterpret_cast<WPARAM>(window) : 0;
        EXPECT_EQ(SendMessageA(window, r.message, wp, 0), 0) << "row " << i;
        EXPECT_EQ(g_log, r.expected) << "row " << i;
        for (INT_PTR u : r.users) h.detach(u < 0 ? -u : u);
        EXPECT_EQ(Proc(), &OwnProc) << "row " << i;
    }
}

TEST_F(SubclassHelper, SavedProcedureMovesToTheNextRegistrationAndComesBackWithTheLast) {
    h.attach(1, window, &Record);
    WNDPROC helperProc = Proc();
    EXPECT_NE(helperProc, &OwnProc);
    h.attach(2, window, &Record);
    EXPECT_EQ(Proc(), helperProc);
    // Other messages go through to the window's own procedure with its answer.
    EXPECT_EQ(SendMessageA(window, WM_APP, 0, 0), 42);

    // Detaching the second leaves the first as it was; detaching an unknown one does nothing.
    h.detach(2);
    h.detach(99);
    g_log.clear();
    SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"cb1"});
    EXPECT_EQ(SendMessageA(window, WM_APP, 0, 0), 42);

    // Detaching the first hands the saved procedure to the next one.
    h.attach(3, window, &Record);
    h.detach(1);
    EXPECT_EQ(Proc(), helperProc);
    EXPECT_EQ(SendMessageA(window, WM_APP, 0, 0), 42);
    h.detach(3);
    EXPECT_EQ(Proc(), &OwnProc);
}

TEST_F(SubclassHelper, CloseWithTwoRegistrationsIsPostedTwiceBeforeTheWindowSeesIt) {
    h.attach(1, window, &Record);
    h.attach(2, window, &Record);
    const std::string close = "own" + std::to_string(WM_CLOSE);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(g_log.empty());
    MSG msg;
    int reposts = 0;
    while (PeekMessageA(&msg, window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
        ++reposts;
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(reposts, 2);
    EXPECT_EQ(g_log, std::vector<std::string>{close});
    EXPECT_EQ(Proc(), &OwnProc);
}

TEST_F(SubclassHelper, DropMessageRemovesTheFirstRegistrationOnly) {
    h.attach(1, window, &Record);
    h.attach(2, window, &Record);
    EXPECT_EQ(SendMessageA(window, kuvo::subclass::kDropFirstMessage, 0, 0), 0);
    g_log.clear();
    SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"cb2"});
    SendMessageA(window, kuvo::subclass::kDropFirstMessage, 0, 0);
    EXPECT_EQ(Proc(), &OwnProc);
}

// A destroyed window cannot take a re-posted message: its own procedure sees the destruction
// once, with every registration gone.
TEST_F(SubclassHelper, DestroyReachesTheWindowsOwnProcedureAtOnce) {
    h.attach(1, window, &Record);
    h.attach(2, window, &Record);
    DestroyWindow(window);
    EXPECT_EQ(g_log, std::vector<std::string>{"own" + std::to_string(WM_DESTROY)});
    // The registrations left with the window: a new window with a reused handle starts unobserved.
    HWND other = CreateWindowA("SubclassHelperTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    h.attach(5, other, &Record);
    g_log.clear();
    SendMessageA(other, WM_QUERYNEWPALETTE, 0, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"cb5"});
    h.detach(5);
    DestroyWindow(other);
}
}  // namespace
