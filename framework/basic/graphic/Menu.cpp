#include "basic/graphic/Menu.h"

namespace kuvo {

Menu::~Menu() {
    // DestroyMenu of our handle destroys the submenus' Win32 menus with it: the submenu objects
    // must not destroy them a second time.
    for (Menu* submenu : submenus_) {
        submenu->handle_ = nullptr;
        delete submenu;
    }
}

void Menu::AppendItem(int32_t id, const String& text, uint32_t state) {
    MenuItem item;
    item.id = id;
    item.text = text;
    item.state = state;
    PDMenu::AppendItem(item);
}

void Menu::InsertItem(uint32_t position, int32_t id, const String& text, uint32_t state) {
    MenuItem item;
    item.id = id;
    item.text = text;
    item.state = state;
    PDMenu::InsertItem(position, item);
}

void Menu::AppendSubmenu(Menu* submenu, const String& text) {
    PDMenu::AppendSubmenu(submenu, text);
    submenus_.push_back(submenu);
}

void Menu::InsertSubmenu(uint32_t position, Menu* submenu, const String& text) {
    PDMenu::InsertSubmenu(position, submenu, text);
    submenus_.push_back(submenu);
}

}  // namespace kuvo
