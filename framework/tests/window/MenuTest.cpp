// Pop-up menus: items, state bits both ways, submenus owned and deleted, and tracking answered
// by keys posted from another thread while the menu loop runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"
#include "basic/graphic/Menu.h"

namespace {

using namespace kuvo;

int g_deleted = 0;

class CountedMenu : public Menu {
public:
    ~CountedMenu() override { ++g_deleted; }
};

TEST(MenuTest, ItemsAndStateBits) {
    Menu menu;
    menu.AppendItem(101, "&Open", 0);
    menu.AppendItem(102, "Greyed and checked", kMenuDisabled | kMenuChecked);
    menu.AppendItem(0, "", kMenuSeparator);
    menu.InsertItem(0, 100, "First", kMenuChecked);
    EXPECT_EQ(menu.GetItemCount(), 4);
    MenuItem item;
    EXPECT_EQ(menu.GetItem(0, &item), kMenuChecked);
    EXPECT_EQ(item.id, 100);
    EXPECT_EQ(item.text, "First");
    EXPECT_EQ(menu.GetItem(1, &item), 0u);
    EXPECT_EQ(item.text, "&Open");
    EXPECT_EQ(menu.GetItem(2, &item), kMenuDisabled | kMenuChecked);
    EXPECT_EQ(item.id, 102);
    EXPECT_EQ(menu.GetItem(3, &item), kMenuSeparator);
    item.id = 103;
    item.text = String(300, 'w');
    item.state = kMenuDisabled;
    menu.ModifyItem(1, item);
    EXPECT_EQ(menu.GetItem(1, &item), kMenuDisabled);
    EXPECT_EQ(item.text.size(), 254u);
    EXPECT_EQ(item.id, 103);

    g_deleted = 0;
    {
        Menu parent;
        parent.AppendItem(1, "one", 0);
        CountedMenu* a = new CountedMenu;
        a->AppendItem(11, "a", 0);
        CountedMenu* b = new CountedMenu;
        parent.AppendSubmenu(a, "A");
        parent.InsertSubmenu(0, b, "B");
        EXPECT_EQ(parent.GetItemCount(), 3);
        EXPECT_EQ(GetSubMenu(parent.GetHandle(), 0), b->GetHandle());
    }
    EXPECT_EQ(g_deleted, 2);
}

// The visible pop-up menu window (class "#32768") of the thread, or null. Test programs share one
// desktop: a menu found by class alone may be another program's.
HWND ThreadPopupMenu(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
            char name[16] = {};
            GetClassNameA(window, name, sizeof(name));
            if (std::string(name) != "#32768" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Presses the keys once the calling thread's menu is open (its pop-up window shows). The keys are
// posted into the menu loop's own queue: input sent through the system goes to the foreground
// window, which any other program on the desktop may take meanwhile, and the loop would then wait
// for a key that never comes.
std::thread KeysLater(std::initializer_list<WORD> keys) {
    std::vector<WORD> list(keys);
    const DWORD thread = GetCurrentThreadId();
    return std::thread([list, thread] {
        HWND popup = nullptr;
        for (int i = 0; i < 250 && !popup; ++i) {
            popup = ThreadPopupMenu(thread);
            if (!popup) Sleep(20);
        }
        for (WORD key : list) {
            PostMessageA(popup, WM_KEYDOWN, key, 1);
            PostMessageA(popup, WM_KEYUP, key, 0xC0000001);
            Sleep(100);
        }
    });
}

TEST(MenuTest, TrackAnswersThePickedCommand) {
    SetForegroundWindow(kuvo::testing::Host());
    Menu menu;
    menu.AppendItem(201, "&Alpha", kMenuDisabled);
    menu.AppendItem(202, "&Beta", 0);
    menu.AppendItem(0, "", kMenuSeparator);
    menu.AppendItem(203, "&Gamma", 0);
    std::thread pick = KeysLater({'G'});
    int32_t picked = menu.Track(Point(310, 310));
    pick.join();
    EXPECT_EQ(picked, 203);
    std::thread dismiss = KeysLater({VK_ESCAPE});
    EXPECT_EQ(menu.Track(Point(310, 310)), 0);
    dismiss.join();
}

}  // namespace
