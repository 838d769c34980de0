/*
 * Defines the vocabulary that event makers and listeners share: interface ids, four-character
 * event types, bit codes and the abstract interfaces. A listener subscribes through kvIEventSource
 * with a type and a mask of codes, and is then called through HandleEvent with a kvIEvent. It
 * reads the type and code first, since the type tells which derived interface carries the details.
 * Values, ids and the order of the virtual methods are all part of the binary contract, so
 * changing one breaks modules already built.
 */
#pragma once
// The event interfaces: what a listener in another module reads of an event, how it is called,
// and how it subscribes to a window. These are fixed contracts between separately built modules.
#include <windows.h>

#include <cstdint>

#include "basic/graphic/Geometry.h"
#include "object/Unknown.h"

namespace kuvo {
// {12EAEA5D-4853-4DA9-98E3-9C759ED43017}
inline constexpr GUID IID_kvIEvent =
    KUVO_GUID(0x12EAEA5D, 0x4853, 0x4DA9, 0x98, 0xE3, 0x9C, 0x75, 0x9E, 0xD4, 0x30, 0x17);
// {54B45908-F36D-404E-9891-998DE6228B25}
inline constexpr GUID IID_kvIWindowEvent =
    KUVO_GUID(0x54B45908, 0xF36D, 0x404E, 0x98, 0x91, 0x99, 0x8D, 0xE6, 0x22, 0x8B, 0x25);
// {7EDBC58C-A5EE-438D-B1C6-851C2B9D9F17}
inline constexpr GUID IID_kvIMouseEvent =
    KUVO_GUID(0x7EDBC58C, 0xA5EE, 0x438D, 0xB1, 0xC6, 0x85, 0x1C, 0x2B, 0x9D, 0x9F, 0x17);
// {F6B620B8-BDDD-4F2F-9011-E645E9996371}
inline constexpr GUID IID_kvIKeyEvent =
    KUVO_GUID(0xF6B620B8, 0xBDDD, 0x4F2F, 0x90, 0x11, 0xE6, 0x45, 0xE9, 0x99, 0x63, 0x71);
// {79315A46-70FA-4BCE-82D3-5DBB9373F00D}
inline constexpr GUID IID_kvIEventListener =
    KUVO_GUID(0x79315A46, 0x70FA, 0x4BCE, 0x82, 0xD3, 0x5D, 0xBB, 0x93, 0x73, 0xF0, 0x0D);
// {7F38BF75-2581-4F87-A4B9-742D39C4C273}
inline constexpr GUID IID_kvIEventSource =
    KUVO_GUID(0x7F38BF75, 0x2581, 0x4F87, 0xA4, 0xB9, 0x74, 0x2D, 0x39, 0xC4, 0xC2, 0x73);

// Event types.
constexpr uint32_t kWindowEventType = FourCC("wnev");
// Types serve as registry keys and must not be 0, which at registration stands for every event.
constexpr uint32_t kMouseEventType = FourCC("msev");
constexpr uint32_t kKeyEventType = FourCC("kyev");
constexpr uint32_t kLdevEventType = FourCC("ldev");

// Codes of 'wnev'.
enum : uint32_t {
    // One bit per code, so that codes combine into a subscription mask: kWindowMoved |
    // kWindowResized is 0x18 and makes two entries. An event itself carries a single code.
    kWindowCreated = 0x1,
    kWindowClose = 0x2,
    kWindowDestroyed = 0x4,
    kWindowMoved = 0x8,
    kWindowResized = 0x10,
    kWindowActivated = 0x20,
    kWindowShown = 0x40,
    kWindowMinimized = 0x80,
    kWindowMaximized = 0x100,
    kWindowPaint = 0x200,
};
// Window state bits.
enum : uint32_t {
    // Unlike the codes, state bits may be set together in one value.
    kStateIconic = 0x1,
    kStateZoomed = 0x2,
    kStateHidden = 0x4,
    kStateFocus = 0x8,  // for kWindowActivated: being activated
};
// Codes of 'msev'.
enum : uint32_t {
    // Numbered from 0x1 again, as the codes of another type are; a code means something only
    // together with its type.
    kMouseEnter = 0x1,
    kMouseLeave = 0x2,
    kMouseDown = 0x4,
    kMouseUp = 0x8,
    kMouseMove = 0x10,
    kMouseDrag = 0x20,
};
// Mouse button bits.
enum : uint32_t {
    kButtonCtrl = 0x1,
    kButtonAlt = 0x2,
    kButtonWin = 0x4,
    kButtonShift = 0x8,
    // Keys and buttons share one value, so the primary button with Ctrl held is 0x11; test single
    // bits, not equality.
    kButtonPrimary = 0x10,
    kButtonSecondary = 0x20,
    kButtonDoubleClick = 0x80,
};
// Codes of 'kyev'.
enum : uint32_t {
    kKeyUp = 0x1,
    kKeyDown = 0x2,
};
// Key modifier bits.
enum : uint32_t {
    // These differ from the mouse bits: Shift is 0x200 here but 0x8 there, so the two sets cannot
    // be tested with each other's names.
    kModifierWin = 0x100,
    kModifierShift = 0x200,
    kModifierCapsKey = 0x400,
    kModifierAlt = 0x800,
    kModifierCtrl = 0x1000,
    kModifierLeftButton = 0x20000,
    kModifierMiddleButton = 0x40000,
    kModifierRightButton = 0x80000,
};

}  // namespace kuvo

struct kvIEvent : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE GetConsumed(uint8_t* consumed) = 0;
    // EventDispatcher::Dispatch does not read this flag, so setting it does not keep the event
    // from later listeners.
    virtual kvResult STDMETHODCALLTYPE SetConsumed(uint8_t consumed) = 0;
    // The source with a reference the caller releases (null when there is none).
    virtual kvResult STDMETHODCALLTYPE GetSource(kvIUnknown** source) = 0;
    virtual kvResult STDMETHODCALLTYPE GetType(uint32_t* type) = 0;
    // Has to be a single bit to match a typed subscription.
    virtual kvResult STDMETHODCALLTYPE GetCode(uint32_t* code) = 0;
    virtual kvResult STDMETHODCALLTYPE GetValue(uint32_t* value) = 0;
};

struct kvIWindowEvent : kvIEvent {
    virtual kvResult STDMETHODCALLTYPE GetWindowHandle(HWND* handle) = 0;
    virtual kvResult STDMETHODCALLTYPE GetState(uint32_t* state) = 0;
    virtual kvResult STDMETHODCALLTYPE GetRect(kuvo::RectRecord* rect) = 0;
};

struct kvIMouseEvent : kvIEvent {
    virtual kvResult STDMETHODCALLTYPE GetWindowHandle(HWND* handle) = 0;
    // Coordinates are the window's event coordinates, not necessarily those of the screen.
    virtual kvResult STDMETHODCALLTYPE GetPoint(kuvo::PointRecord* point) = 0;
    virtual kvResult STDMETHODCALLTYPE GetButtons(uint32_t* buttons) = 0;
};

struct kvIKeyEvent : kvIEvent {
    virtual kvResult STDMETHODCALLTYPE GetWindowHandle(HWND* handle) = 0;
    virtual kvResult STDMETHODCALLTYPE GetKey(uint32_t* key) = 0;
    virtual kvResult STDMETHODCALLTYPE GetModifiers(uint32_t* modifiers) = 0;
};

struct kvIEventListener : kvIUnknown {
    // The first non-zero answer becomes the result of the dispatch. The maker releases its
    // reference afterwards, so a listener that keeps the event must add its own.
    virtual kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) = 0;
};

// The results are counts, or the codes named by the source, not success codes.
struct kvIEventSource : kvIUnknown {
    // Type 0 subscribes to every event and ignores the mask.
    virtual kvResult STDMETHODCALLTYPE AddListener(kvIEventListener* listener, uint32_t type,
                                                   uint32_t mask) = 0;
    virtual kvResult STDMETHODCALLTYPE RemoveListenerFor(kvIEventListener* listener, uint32_t type,
                                                         uint32_t mask) = 0;
    // Takes away one type 0 entry if there is one, otherwise the typed entries, so repeat it until
    // 0 to be fully unsubscribed.
    virtual kvResult STDMETHODCALLTYPE RemoveListener(kvIEventListener* listener) = 0;
    virtual kvResult STDMETHODCALLTYPE SetListenerPosition(kvIEventListener* listener, uint32_t type,
                                                           uint32_t mask, uint32_t position) = 0;
    virtual kvResult STDMETHODCALLTYPE GetListenerPosition(kvIEventListener* listener, uint32_t type,
                                                           uint32_t mask, uint32_t* position) = 0;
};
