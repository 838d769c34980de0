#include "SubclassHelper.h"

#include <new>

namespace {
using kuvo::subclass::PaletteCallback;

// One registration. The first node of a window in list order holds the procedure that the
// subclassing replaced; the others hold null.
struct Node {
    INT_PTR userData;
    HWND window;
    WNDPROC savedWindowProc;
    PaletteCallback callback;
    Node* next;
};

// Registration order; used only on the thread that owns the observed windows.
Node* g_head = nullptr;

LRESULT CALLBACK HelperWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

Node* FirstOf(HWND window) {
    for (Node* n = g_head; n; n = n->next) {
        if (n->window == window) return n;
    }
    return nullptr;
}

void Unlink(Node* node) {
    for (Node** link = &g_head; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            return;
        }
    }
}

// Takes the node out of the list and keeps the window's subclassing consistent: the saved
// procedure moves to the window's next node, or goes back into the window with the last node.
void Remove(Node* node) {
    Unlink(node);
    if (Node* heir = FirstOf(node->window)) {
        if (node->savedWindowProc) heir->savedWindowProc = node->savedWindowProc;
    } else if (node->savedWindowProc) {
        SetWindowLongPtrA(node->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(node->savedWindowProc));
    }
    delete node;
}

void CallEach(HWND window, bool skipZeroUserData) {
    // A callback may register or drop nodes; take the next link before each call.
    for (Node* n = g_head; n;) {
        Node* next = n->next;
        if (n->window == window && n->callback && !(skipZeroUserData && n->userData == 0)) {
            n->callback(n->userData);
        }
        n = next;
    }
}

LRESULT CALLBACK HelperWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return 0;
    Node* first = FirstOf(window);
    if (!first) return 0;
    switch (message) {
        case WM_QUERYNEWPALETTE:
            CallEach(window, true);
            return 0;
        case WM_PALETTECHANGED:
            if (reinterpret_cast<HWND>(wParam) != window) CallEach(window, true);
            return 0;
        case WM_DISPLAYCHANGE:
            CallEach(window, false);
            return 0;
        case WM_DESTROY: {
            // The window is going: a re-posted message would never arrive, and its own procedure
            // must still see the message. Every node of the window leaves at once.
            WNDPROC own = nullptr;
            while (Node* n = FirstOf(window)) {
                if (n->savedWindowProc) own = n->savedWindowProc;
                Unlink(n);
                delete n;
            }
            if (!own) return 0;
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
            return CallWindowProcA(own, window, message, wParam, lParam);
        }
        case WM_CLOSE:
            // One node leaves a pass; the message comes back until the window's own procedure is in
            // place again and receives it.
            Remove(first);
            PostMessageA(window, message, wParam, lParam);
            return 0;
        case kuvo::subclass::kDropFirstMessage:
            Remove(first);
            return 0;
        default:
            return CallWindowProcA(first->savedWindowProc, window, message, wParam, lParam);
    }
}
}  // namespace

extern "C" int WINAPI kuvoAttach(INT_PTR userData, HWND window, PaletteCallback callback) {
    Node* node = new (std::nothrow) Node{userData, window, nullptr, callback, nullptr};
    if (!node) return 0;
    if (!FirstOf(window)) {
        node->savedWindowProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HelperWndProc)));
    }
    Node** link = &g_head;
    while (*link) link = &(*link)->next;
    *link = node;
    return 0;
}

extern "C" int WINAPI kuvoDetach(INT_PTR userData) {
    for (Node* n = g_head; n; n = n->next) {
        if (n->userData == userData) {
            Remove(n);
            break;
        }
    }
    return 0;
}
