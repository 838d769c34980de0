/*
 * Turns an edit control into a checked number field by replacing its window procedure. Attach
 * records the window in a shared table and keeps the old procedure; NumberFieldProc looks the
 * field up there, lets the old procedure act, then filters the text after a character or checks
 * the range when the focus goes. Detach undoes this, on request, on destruction of either side, or
 * before another attach. Limit, text and range can be set before attaching and outlast a detach.
 */
#include "dialogs/NumberField.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace kuvo {
namespace {

std::map<HWND, NumberField*>& FieldTable() {
    static std::map<HWND, NumberField*> table;
    return table;
}

// Shared by all fields, so replacing it changes the message of each one.
NumberField::MessageFn g_message = MessageBoxA;

constexpr const char* kRangeCaption = "Out of Range Error";

}  // namespace

void NumberField::SetMessageFunction(MessageFn fn) { g_message = fn ? fn : MessageBoxA; }

NumberField::NumberField(HWND edit) { Attach(edit); }

// The field may go before its window: the edit gets its old procedure back and no longer leads to
// this object.
NumberField::~NumberField() { Detach(); }

void NumberField::Attach(HWND edit) {
    if (edit_) {
        Detach();
    }
    edit_ = edit;
    if (!edit) {
        return;
    }
    // Entered before the procedure is swapped, because NumberFieldProc finds the field, and
    // through it the old procedure, by this entry.
    FieldTable()[edit] = this;
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NumberFieldProc)));
    if (textLimit_ > 0) {
        SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(textLimit_), 0);
    }
    // Shows a value set before there was a window. text_ holds the last text set by code, not what
    // the user typed; when it is empty the control keeps its own text.
    if (!text_.empty()) {
        SetWindowTextA(edit, text_.c_str());
    }
}

HWND NumberField::Detach() {
    HWND edit = edit_;
    if (edit) {
        FieldTable().erase(edit);
        if (previous_) {
            SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        }
        previous_ = nullptr;
        edit_ = nullptr;
    }
    return edit;
}

void NumberField::SetTextLimit(int32_t limit) {
    textLimit_ = limit;
    if (edit_) {
        SendMessageA(edit_, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    }
}

void NumberField::SetIntRange(int32_t a, int32_t b) {
    intMin_ = std::min(a, b);
    intMax_ = std::max(a, b);
    // The range set last decides which check runs; bounds of the other kind stay stored but
    // unused.
    mode_ = 1;
}

void NumberField::SetFloatRange(float a, float b) {
    floatMin_ = std::min(a, b);
    floatMax_ = std::max(a, b);
    mode_ = 2;
}

std::string NumberField::GetText() const {
    if (!edit_) {
        return {};
    }
    // The reported length can exceed the real one, so the buffer is cut to the count actually
    // copied, which also drops the terminator.
    const int length = GetWindowTextLengthA(edit_);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(edit_, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

void NumberField::SetText(const std::string& text) {
    text_ = text;
    if (edit_) {
        SetWindowTextA(edit_, text.c_str());
    }
}

// Empty text, or a field without a window, reads as 0. With a range from 1 up, an empty field
// therefore fails the check and becomes 1.
int32_t NumberField::GetInt() const { return std::atoi(GetText().c_str()); }

void NumberField::SetInt(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    SetText(text);
}

float NumberField::GetFloat() const { return static_cast<float>(std::atof(GetText().c_str())); }

void NumberField::SetFloat(float value, const char* format) {
    // Kept so that a later range check writes the corrected value and the bounds in the same
    // format.
    floatFormat_ = format ? format : "%g";
    char text[64];
    std::snprintf(text, sizeof(text), floatFormat_.c_str(), static_cast<double>(value));
    SetText(text);
}

bool NumberField::CheckRange() {
    char message[256];
    if (mode_ == 1) {
        const int32_t value = GetInt();
        const int32_t clamped = std::clamp(value, intMin_, intMax_);
        if (clamped == value) {
            return true;
        }
        // With a range of 90 to 360, 400 becomes 360. The value is written before the message
        // appears, so when the box takes the focus and sets off this check again, the number is
        // already in range and no second box opens.
        SetInt(clamped);
        std::snprintf(message, sizeof(message),
                      "An integer between %d and %d is required.\nClosest value inserted.", intMin_, intMax_);
    } else if (mode_ == 2) {
        const float value = GetFloat();
        const float clamped = std::clamp(value, floatMin_, floatMax_);
        if (clamped == value) {
            return true;
        }
        SetFloat(clamped, floatFormat_.c_str());
        // The format goes in twice, once for each bound: "%.1f" with 0.5 and 2 reads "between 0.5
        // and 2.0".
        const std::string pattern = "A number between " + floatFormat_ + " and " + floatFormat_ +
                                    " is required.\nClosest value inserted.";
        std::snprintf(message, sizeof(message), pattern.c_str(), static_cast<double>(floatMin_),
                      static_cast<double>(floatMax_));
    } else {
        return true;
    }
    g_message(edit_, message, kRangeCaption, MB_OK);
    return false;
}

void NumberField::FilterText() {
    const std::string text = GetText();
    if (validChars_.empty()) {
        return;
    }
    DWORD start = 0;
    DWORD end = 0;
    SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    std::string kept;
    DWORD removedBeforeStart = 0;
    DWORD removedBeforeEnd = 0;
    // Typing a after 12 in "123" gives "12a3" with the caret at 3. The a at index 2 lies before
    // it, so one is taken off and the caret returns to 2 in "123".
    for (size_t i = 0; i < text.size(); ++i) {
        if (validChars_.find(text[i]) != std::string::npos) {
            kept += text[i];
        } else {
            removedBeforeStart += i < start ? 1 : 0;
            removedBeforeEnd += i < end ? 1 : 0;
        }
    }
    if (kept == text) {
        return;
    }
    SetText(kept);
    // The caret stays where it was in the text the user sees: before the removed characters.
    SendMessageA(edit_, EM_SETSEL, start - removedBeforeStart, end - removedBeforeEnd);
}

LRESULT CALLBACK NumberFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& table = FieldTable();
    auto it = table.find(window);
    if (it == table.end()) {
        return 0;
    }
    NumberField* field = it->second;
    // The old procedure goes first: the filter needs the new character already in the text, and
    // Detach clears previous_.
    const LRESULT answer = CallWindowProcA(field->previous_, window, message, wParam, lParam);
    switch (message) {
        case WM_DESTROY:
            // Clears edit_ and the table entry, so a field that outlives its window does not touch
            // the dead handle.
            field->Detach();
            break;
        case WM_KILLFOCUS:
            field->CheckRange();
            break;
        case WM_CHAR:
            field->FilterText();
            break;
        default:
            break;
    }
    return answer;
}

}  // namespace kuvo
