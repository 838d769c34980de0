#pragma once
// Scripted dialogs: the dialog runs modally as in a plug-in, and once its loop runs the script
// drives the real controls with messages and ends it. Message boxes the dialog shows are read
// and closed by a hook on the test thread, so no test waits for anything.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/ModalDialog.h"

namespace kuvo::testing {

constexpr UINT kScriptMessage = WM_APP + 7;

template <class D>
class Scripted : public D {
public:
    template <class... A>
    explicit Scripted(A&&... args) : D(std::forward<A>(args)...) {}
    std::function<void(Scripted&)> script;

    BOOL OnInitDialog() override {
        const BOOL answer = D::OnInitDialog();
        PostMessageA(this->Window(), kScriptMessage, 0, 0);
        return answer;
    }
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kScriptMessage) {
            if (script) {
                script(*this);
            }
            return TRUE;
        }
        return D::WindowProc(message, wParam, lParam);
    }
    // A command as the control sends it to its dialog.
    void Notify(int id, UINT code) {
        SendMessageA(this->Window(), WM_COMMAND, MAKEWPARAM(id, code),
                     reinterpret_cast<LPARAM>(this->Item(id)));
    }
    void Press(int id) { Notify(id, BN_CLICKED); }
    std::string Text(int id) {
        char text[1100] = {};
        GetDlgItemTextA(this->Window(), id, text, sizeof(text));
        return text;
    }
    void Type(int id, const std::string& text) { SetDlgItemTextA(this->Window(), id, text.c_str()); }
    void ChooseItem(int id, int index) {
        SendDlgItemMessageA(this->Window(), id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        Notify(id, CBN_SELCHANGE);
    }
    int Chosen(int id) {
        return static_cast<int>(SendDlgItemMessageA(this->Window(), id, CB_GETCURSEL, 0, 0));
    }
    bool Enabled(int id) { return IsWindowEnabled(this->Item(id)) != FALSE; }
};

// Message boxes shown on this thread while it lives: caption and text recorded, closed with OK.
class MessageBoxCatcher {
public:
    struct Shown {
        std::string caption;
        std::string text;
    };
    MessageBoxCatcher();
    ~MessageBoxCatcher();
    std::vector<Shown> shown;
};

// Loads a template library of the tests and makes it the dialogs' resource module.
HMODULE UseTemplates(const char* name);

}  // namespace kuvo::testing
