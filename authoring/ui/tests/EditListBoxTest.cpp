// The in-place editing list box driven as a user drives it: mouse clicks on lines, F2, typing
// and Enter in the field, with a parent window that records the end-edit notifications and
// answers them as told.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/EditListBox.h"

namespace kuvo {
namespace {

constexpr int kListId = 1001;

// One end-edit notification, copied out of the sender's structure. The text becomes an owned
// string, so tests can compare it long after the call that carried it has returned.
struct Notice {
    HWND from;
    UINT_PTR id;
    UINT code;
    std::string text;
};

// The parent: a window that keeps what it was told in its own procedure, under a class-library
// window object that hands the list its own notifications back, as every window of the program
// does.
struct Parent {
    // Static because Proc is a plain callback with no object to reach. All tests therefore share
    // both values, and the fixture's Make resets them.
    static std::vector<Notice> notices;
    static LRESULT answer;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NOTIFY) {
            // Every WM_NOTIFY is read as an EditListNotify, whatever its code, so this window may
            // hold only children that send that structure.
            const auto* notify = reinterpret_cast<const EditListNotify*>(lParam);
            notices.push_back({notify->header.hwndFrom, notify->header.idFrom, notify->header.code,
                               notify->text ? notify->text : "(null)"});
            // The sender gets this value back: with 1 the new text goes into the line, with 0 the
            // line stays as it was.
            return answer;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    static HWND Make() {
        // The static's initializer runs once per process, so the class is registered at the first
        // Make and later calls reuse it. Registering the same name again would fail.
        static ATOM atom = [] {
            WNDCLASSA c = {};
            c.lpfnWndProc = &Proc;
            c.lpszClassName = "edit list parent";
            c.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
            return RegisterClassA(&c);
        }();
        (void)atom;
        return CreateWindowExA(0, "edit list parent", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300,
                               200, testing::TestHost(), nullptr, nullptr, nullptr);
    }
};
std::vector<Notice> Parent::notices;
LRESULT Parent::answer = 1;

class EditListFixture : public ::testing::Test {
protected:
    void Make(DWORD selectionStyle) {
        Parent::notices.clear();
        Parent::answer = 1;
        parent_ = Parent::Make();
        ASSERT_TRUE(parent_);
        ASSERT_TRUE(parentWnd_.SubclassWindow(parent_));
        ASSERT_TRUE(list_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_CLIPCHILDREN |
                                     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | selectionStyle,
                                 CRect(10, 10, 210, 190), CWnd::FromHandle(parent_), kListId));
        for (const char* line : {"Scene 1.kvo", "Scene 2.jpg", "Scene 3.jpg"}) list_.AddString(line);
        // Distinct values (100, 101, 102) let a test see that a line kept its own data when its
        // text was replaced.
        for (int i = 0; i < 3; ++i) list_.SetItemData(i, DWORD_PTR(100 + i));
        list_.SetFocus();
        Pump();
    }
    // Runs twice after a test that calls it directly, since the framework calls it again. Each
    // step therefore checks its handle first, and parent_ is cleared. The list goes before its
    // parent, and the parent is unsubclassed before it is destroyed.
    void TearDown() override {
        if (list_.m_hWnd) list_.DestroyWindow();
        if (parentWnd_.m_hWnd) parentWnd_.UnsubclassWindow();
        if (parent_) DestroyWindow(parent_);
        parent_ = nullptr;
        Pump();
    }
    static void Pump() { testing::Pump(); }

    // A click on the line as the mouse makes it: press and release over its middle.
    void Click(int line, WPARAM keys = 0) {
        RECT r;
        list_.GetItemRect(line, &r);
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        PostMessageA(list_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
        // MK_LBUTTON is left out here because the button is already up when the release arrives.
        PostMessageA(list_.m_hWnd, WM_LBUTTONUP, keys, at);
        Pump();
    }
    void Key(HWND window, UINT key) {
        PostMessageA(window, WM_KEYDOWN, key, 1);
        // Both messages are queued before Pump runs, while the window still exists: Enter can
        // destroy the field at the press. In the last argument, bits 30 and 31 say that the key
        // was down and is now going up, and the low 1 is the repeat count.
        PostMessageA(window, WM_KEYUP, key, 0xC0000001);
        Pump();
    }
    void Type(const std::string& text) {
        HWND edit = list_.EditWindow();
        // Selects the whole text, so the first character typed replaces it. The messages are sent,
        // not posted, so the text is in place on return without a Pump.
        SendMessageA(edit, EM_SETSEL, 0, -1);
        for (char c : text) SendMessageA(edit, WM_CHAR, WPARAM(c), 1);
    }
    std::string Line(int index) {
        CString text;
        list_.GetText(index, text);
        return static_cast<const char*>(text);
    }
    std::string FieldText() {
        // Zeroed, so that the result is an empty string when no field is open.
        char text[256] = {};
        GetWindowTextA(list_.EditWindow(), text, sizeof text);
        return text;
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (int i = 0; i < list_.GetCount(); ++i) lines.push_back(Line(i));
        return lines;
    }

    HWND parent_ = nullptr;
    CWnd parentWnd_;
    CEditListBox list_;
};

TEST_F(EditListFixture, ClickOnTheSelectedLineEditsItAndEnterEndsIt) {
    Make(LBS_EXTENDEDSEL);
    Click(1);
    EXPECT_EQ(list_.EditWindow(), nullptr) << "a first click only selects";
    Click(1);
    HWND edit = list_.EditWindow();
    ASSERT_NE(edit, nullptr) << "a click on the selected line edits it";
    EXPECT_EQ(GetDlgCtrlID(edit), CEditListBox::kEditId);
    EXPECT_EQ(GetParent(edit), list_.m_hWnd);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(FieldText(), "Scene 2.jpg");
    // Both start with values the checks below reject, so a message that fills in nothing fails the
    // test.
    DWORD start = 1, end = 0;
    SendMessageA(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 11u) << "the whole text is selected";
    // The field covers the line, two pixels more above and below.
    RECT line, field;
    list_.GetItemRect(1, &line);
    GetWindowRect(edit, &field);
    // Converts the two corners from screen coordinates to the list's client coordinates, which
    // GetItemRect uses.
    MapWindowPoints(nullptr, list_.m_hWnd, reinterpret_cast<POINT*>(&field), 2);
    EXPECT_EQ(field.top, line.top - 2);
    EXPECT_EQ(field.bottom, line.bottom + 2);

    Type("Lobby.jpg");
    Key(edit, VK_RETURN);
    // Exactly one, although losing the focus also ends a field: Enter must not notify a second
    // time when the focus returns to the list.
    ASSERT_EQ(Parent::notices.size(), 1u);
    const Notice& n = Parent::notices[0];
    EXPECT_EQ(n.from, list_.m_hWnd);
    EXPECT_EQ(n.id, UINT_PTR(kListId));
    EXPECT_EQ(n.code, 6u);
    EXPECT_EQ(n.text, "Lobby.jpg") << "Enter ends the field without a line break";
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Scene 1.kvo", "Lobby.jpg", "Scene 3.jpg"}));
    EXPECT_EQ(list_.GetItemData(1), DWORD_PTR(101)) << "the line keeps its item data";
    // GetSel gives 0 for an unselected line and a negative value on error, so only a positive one
    // passes.
    EXPECT_GT(list_.GetSel(1), 0) << "the line is selected again";
    EXPECT_EQ(GetFocus(), list_.m_hWnd);
    EXPECT_FALSE(IsWindow(edit)) << "the field is gone";
    EXPECT_EQ(list_.EditWindow(), nullptr);
}

TEST_F(EditListFixture, WhichClicksStartAnEdit) {
    // Each case: the clicks (line, with Ctrl), whether the last one opens the field.
    const struct {
        const char* what;
        std::vector<std::pair<int, bool>> clicks;
        bool edits;
    } cases[] = {
        {"another line than the selected one", {{0, false}, {2, false}}, false},
        {"one of two selected lines", {{0, false}, {2, true}, {2, false}}, true},
        {"a line Ctrl adds to the selection", {{0, false}, {1, true}}, false},
        {"the selected line again", {{2, false}, {2, false}}, true},
    };
    for (const auto& c : cases) {
        Make(LBS_EXTENDEDSEL);
        for (const auto& [line, ctrl] : c.clicks) Click(line, ctrl ? MK_CONTROL : 0);
        EXPECT_EQ(list_.EditWindow() != nullptr, c.edits) << c.what;
        // Each case needs new windows, or the selection left by one would change the next.
        TearDown();
    }
}

TEST_F(EditListFixture, F2EditsTheCurrentLineAndARefusedTextLeavesTheLine) {
    Make(0);
    Click(2);
    Key(list_.m_hWnd, VK_F2);
    ASSERT_NE(list_.EditWindow(), nullptr) << "F2 edits the current line";
    EXPECT_EQ(FieldText(), "Scene 3.jpg");
    // Set before the field ends, because the notification is answered while it ends.
    Parent::answer = 0;
    Type("Atrium.jpg");
    // The field ends when it loses the focus, here to the list.
    list_.SetFocus();
    Pump();
    ASSERT_EQ(Parent::notices.size(), 1u);
    // The parent is still told the new text; only the line keeps the old one.
    EXPECT_EQ(Parent::notices[0].text, "Atrium.jpg");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Scene 1.kvo", "Scene 2.jpg", "Scene 3.jpg"}));
    EXPECT_EQ(list_.EditWindow(), nullptr);
}

}  // namespace
}  // namespace kuvo
