#pragma once
// Dialogs a plug-in library shows from inside one of its operations, driven by a test that
// cannot reach the dialog object: each dialog this thread opens is handed, once its modal loop
// runs, to the next script of the queue, which works the real controls with messages and ends
// it. A dialog without a script is cancelled; range messages ("Out of Range Error") are read and
// closed. Nothing waits on time.
#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kuvo::testing {

class DialogDriver {
public:
    using Script = std::function<void(HWND dialog)>;
    // Hooks the calling thread (the one the dialogs run on).
    DialogDriver();
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Queues the script for the next dialog.
    void Then(Script script) { scripts_.push_back(std::move(script)); }
    // The captions of the dialogs seen, in order, and the texts of the range messages.
    std::vector<std::string> captions;
    std::vector<std::string> messages;
    size_t Pending() const { return scripts_.size(); }

    // What the scripts do to the controls, as a user's input reaches them.
    static std::string Text(HWND dialog, int id);
    static void Type(HWND dialog, int id, const std::string& text);
    static void Press(HWND dialog, int id);
    static void Choose(HWND dialog, int id, int index);
    static int Chosen(HWND dialog, int id);
    static bool Checked(HWND dialog, int id);
    static bool Enabled(HWND dialog, int id);
    // The edit loses the focus (its range check runs).
    static void Leave(HWND dialog, int id);

private:
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK OnMessage(int code, WPARAM wParam, LPARAM lParam);
    HHOOK cbt_ = nullptr;
    HHOOK messages_ = nullptr;
    std::deque<Script> scripts_;
    std::vector<HWND> started_;
};

}  // namespace kuvo::testing
