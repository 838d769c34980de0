#pragma once
// A numeric field: an EDIT control of a plug-in dialog that keeps only allowed characters as
// they are typed and, when it loses the focus, forces its value into a range and tells the user.
#include <windows.h>

#include <cstdint>
#include <string>

namespace kuvo {

class NumberField {
public:
    explicit NumberField(HWND edit = nullptr);
    ~NumberField();
    NumberField(const NumberField&) = delete;
    NumberField& operator=(const NumberField&) = delete;

    void Attach(HWND edit);
    void AttachDlgItem(HWND dialog, int controlId) { Attach(GetDlgItem(dialog, controlId)); }
    HWND Detach();
    HWND Edit() const { return edit_; }

    void SetTextLimit(int32_t limit);
    void SetValidChars(const std::string& chars) { validChars_ = chars; }
    // The range is ordered whichever way the bounds come.
    void SetIntRange(int32_t a, int32_t b);
    void SetFloatRange(float a, float b);

    std::string GetText() const;
    void SetText(const std::string& text);
    int32_t GetInt() const;
    void SetInt(int32_t value);
    float GetFloat() const;
    void SetFloat(float value, const char* format);

    // What the range check shows; MessageBoxA unless replaced.
    using MessageFn = int(WINAPI*)(HWND owner, const char* text, const char* caption, UINT style);
    static void SetMessageFunction(MessageFn fn);

    // The range check the field runs when it loses the focus: a value outside the range is
    // replaced by the closest bound and the user told so (over the control). False then, true
    // when the value was in range or no range is set. A dialog's OK runs it too: Enter inside a
    // field presses OK before the field loses the focus.
    bool CheckRange();

    int32_t Mode() const { return mode_; }
    int32_t IntMin() const { return intMin_; }
    int32_t IntMax() const { return intMax_; }

private:
    friend LRESULT CALLBACK NumberFieldProc(HWND, UINT, WPARAM, LPARAM);
    void FilterText();

    HWND edit_ = nullptr;
    WNDPROC previous_ = nullptr;
    int32_t intMin_ = 0;
    int32_t intMax_ = 0;
    float floatMin_ = 0;
    float floatMax_ = 0;
    int32_t mode_ = 0;  // 0 no range, 1 integer, 2 float
    int32_t textLimit_ = 0;
    std::string validChars_;
    std::string text_;
    std::string floatFormat_ = "%g";
};

LRESULT CALLBACK NumberFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kuvo
