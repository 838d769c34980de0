// Pop-up menus: items, state bits both ways, submenus owned and deleted, and tracking answered
// by keys sent from another thread while the menu loop runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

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

// Presses the keys once the menu is open (its pop-up window shows).
std::thread KeysLater(std::initializer_list<WORD> keys) {
    std::vector<WORD> list(keys);
    return std::thread([list] {
        for (int i = 0; i < 250; ++i) {
            HWND popup = FindWindowA("#32768", nullptr);
            if (popup && IsWindowVisible(popup)) break;
            Sleep(20);
        }
        Sleep(100);
        for (WORD key : list) {
            INPUT in[2] = {};
            in[0].type = in[1].type = INPUT_KEYBOARD;
            in[0].ki.wVk = in[1].ki.wVk = key;
            in[1].ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(2, in, sizeof(INPUT));
            Sleep(100);
        }
    });
}

TEST(MenuTest, TrackAnswersThePickedCommand) {
    // The menu loop needs a foreground window of this thread to take the keys.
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
