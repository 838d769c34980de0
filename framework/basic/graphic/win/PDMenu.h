#pragma once
// A Win32 pop-up menu built item by item and shown at a screen point.
#include <windows.h>

#include "basic/graphic/Geometry.h"
#include "basic/simple/String.h"

namespace kuvo {

// Item state bits.
enum : uint32_t {
    kMenuDisabled = 0x1,
    kMenuChecked = 0x2,
    kMenuSeparator = 0x4,
};

struct MenuItem {
    int32_t id = 0;
    String text;
    uint32_t state = 0;
};

class PDMenu : public virtual Object {
public:
    PDMenu();
    ~PDMenu() override;
    PDMenu(const PDMenu&) = delete;
    PDMenu& operator=(const PDMenu&) = delete;

    // Failures throw OSException; the menu is unchanged then.
    virtual void AppendItem(const MenuItem& item);
    virtual void InsertItem(uint32_t position, const MenuItem& item);
    // The submenu stays the caller's object (its Win32 menu goes with this one).
    virtual void AppendSubmenu(PDMenu* submenu, const String& text);
    virtual void InsertSubmenu(uint32_t position, PDMenu* submenu, const String& text);
    virtual int32_t GetItemCount() const;
    // Text (at most 254 characters), id and state of the item; returns the state.
    virtual uint32_t GetItem(uint32_t position, MenuItem* item) const;
    virtual void ModifyItem(uint32_t position, const MenuItem& item);
    // Runs the menu at the point; the id of the picked item, 0 when dismissed.
    virtual int32_t Track(const Point& screenPoint);

    HMENU GetHandle() const { return handle_; }
    // Replaces (and destroys) the held menu.
    void SetHandle(HMENU handle);

    static UINT FlagsOf(uint32_t state);
    static uint32_t StateOf(UINT flags);

protected:
    HMENU handle_ = nullptr;
};

}  // namespace kuvo
