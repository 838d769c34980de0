/*
 * Wraps a Win32 pop-up menu handle and translates between MenuItem state bits and the MF_ flags of
 * the menu calls. Items are written through FlagsOf and read back through StateOf, while text and
 * id live in the Win32 menu itself and no copy is kept here. A failed append, insert or modify
 * goes through Fail, which must run right after the failing call because it reads GetLastError.
 */
#include "basic/graphic/win/PDMenu.h"

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {

void Fail() { KUVO_THROW(OSException, kNoDetail, int(GetLastError())); }

}  // namespace

PDMenu::PDMenu() : handle_(CreatePopupMenu()) {}

PDMenu::~PDMenu() {
    if (handle_) DestroyMenu(handle_);
}

void PDMenu::SetHandle(HMENU handle) {
    // Setting the handle already held must not destroy it, or handle_ would name a dead menu.
    if (handle_ && handle_ != handle) DestroyMenu(handle_);
    handle_ = handle;
}

// MF_STRING is 0, so a plain item yields no bits; state 0x3 (disabled and checked) gives MF_GRAYED
// | MF_CHECKED, which is 0x9.
UINT PDMenu::FlagsOf(uint32_t state) {
    UINT flags = MF_STRING;
    if (state & kMenuDisabled) flags |= MF_GRAYED;
    if (state & kMenuChecked) flags |= MF_CHECKED;
    if (state & kMenuSeparator) flags |= MF_SEPARATOR;
    return flags;
}

uint32_t PDMenu::StateOf(UINT flags) {
    // A separator can be neither picked nor greyed; some systems report it greyed as well.
    if (flags & MF_SEPARATOR)
        return uint32_t(kMenuSeparator) | ((flags & MF_CHECKED) ? uint32_t(kMenuChecked) : 0u);
    uint32_t state = 0;
    if (flags & MF_GRAYED) state |= kMenuDisabled;
    if (flags & MF_CHECKED) state |= kMenuChecked;
    if (flags & MF_SEPARATOR) state |= kMenuSeparator;
    return state;
}

void PDMenu::AppendItem(const MenuItem& item) {
    if (!AppendMenuA(handle_, FlagsOf(item.state), UINT_PTR(item.id), item.text.c_str())) Fail();
}

void PDMenu::InsertItem(uint32_t position, const MenuItem& item) {
    if (!InsertMenuA(handle_, position, FlagsOf(item.state) | MF_BYPOSITION, UINT_PTR(item.id),
                     item.text.c_str()))
        Fail();
}

void PDMenu::AppendSubmenu(PDMenu* submenu, const String& text) {
    if (!submenu || !AppendMenuA(handle_, MF_POPUP, UINT_PTR(submenu->GetHandle()), text.c_str())) Fail();
}

void PDMenu::InsertSubmenu(uint32_t position, PDMenu* submenu, const String& text) {
    if (!submenu || !InsertMenuA(handle_, position, MF_BYPOSITION | MF_POPUP, UINT_PTR(submenu->GetHandle()),
                                 text.c_str()))
        Fail();
}

int32_t PDMenu::GetItemCount() const { return GetMenuItemCount(handle_); }

uint32_t PDMenu::GetItem(uint32_t position, MenuItem* item) const {
    char buffer[255] = {0};
    int n = GetMenuStringA(handle_, position, buffer, sizeof buffer, MF_BYPOSITION);
    UINT flags = GetMenuState(handle_, position, MF_BYPOSITION);
    // UINT(-1) means there is no such item; StateOf would find its bits set and report a checked
    // separator, so the state is 0 instead.
    uint32_t state = flags == UINT(-1) ? 0 : StateOf(flags);
    if (item) {
        item->text = String(buffer, n > 0 ? size_t(n) : 0);
        item->id = int32_t(GetMenuItemID(handle_, int(position)));
        item->state = state;
    }
    return state;
}

void PDMenu::ModifyItem(uint32_t position, const MenuItem& item) {
    if (!ModifyMenuA(handle_, position, FlagsOf(item.state) | MF_BYPOSITION, UINT_PTR(item.id),
                     item.text.c_str()))
        Fail();
}

int32_t PDMenu::Track(const Point& screenPoint) {
    // TrackPopupMenuEx needs an owner window, so an invisible one lives for the length of the
    // call. TPM_RETURNCMD turns the return value into the picked id, so an item with id 0 cannot
    // be told from a dismissal.
    HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    int32_t result = int32_t(TrackPopupMenuEx(handle_, TPM_RETURNCMD | TPM_NONOTIFY, screenPoint.x,
                                              screenPoint.y, owner, nullptr));
    if (owner) DestroyWindow(owner);
    return result;
}

}  // namespace kuvo
