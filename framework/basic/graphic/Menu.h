#pragma once
// The pop-up menu the system builds: items from their parts, and submenus it owns.
#include <vector>

#include "basic/graphic/win/PDMenu.h"

namespace kuvo {

class Menu : public PDMenu {
public:
    Menu() = default;
    // Deletes the owned submenus, then the Win32 menu goes.
    ~Menu() override;

    using PDMenu::AppendItem;
    using PDMenu::InsertItem;
    virtual void AppendItem(int32_t id, const String& text, uint32_t state);
    virtual void InsertItem(uint32_t position, int32_t id, const String& text, uint32_t state);
    // Ownership of the submenu passes to this menu.
    virtual void AppendSubmenu(Menu* submenu, const String& text);
    virtual void InsertSubmenu(uint32_t position, Menu* submenu, const String& text);

private:
    std::vector<Menu*> submenus_;
};

}  // namespace kuvo
