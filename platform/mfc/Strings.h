#pragma once
// The text type of the class library: a value string of narrow characters (the programs' texts
// and paths are in the system code page), with the operations the windows and dialogs use. The
// buffer handed out by GetBuffer stays valid until ReleaseBuffer or the next change.
#include <windows.h>

#include <cstdarg>
#include <list>
#include <string>

namespace kuvo {

class CString {
public:
    CString() = default;
    CString(const char* text) : s_(text ? text : "") {}
    CString(const char* text, int length) : s_(text ? std::string(text, size_t(length)) : std::string()) {}
    CString(const std::string& text) : s_(text) {}
    CString(char c, int repeat = 1) : s_(size_t(repeat > 0 ? repeat : 0), c) {}

    int GetLength() const { return int(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    operator const char*() const { return s_.c_str(); }
    const char* GetString() const { return s_.c_str(); }
    const std::string& Str() const { return s_; }
    char GetAt(int i) const { return s_.at(size_t(i)); }
    void SetAt(int i, char c) { s_.at(size_t(i)) = c; }
    char operator[](int i) const { return GetAt(i); }

    CString& operator=(const char* text) {
        s_ = text ? text : "";
        return *this;
    }
    CString& operator+=(const CString& t) {
        s_ += t.s_;
        return *this;
    }
    CString& operator+=(const char* t) {
        if (t) s_ += t;
        return *this;
    }
    CString& operator+=(char c) {
        s_ += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
    friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

    // Ordinal comparisons: negative, 0 or positive.
    int Compare(const char* t) const { return s_.compare(t ? t : ""); }
    int CompareNoCase(const char* t) const { return lstrcmpiA(s_.c_str(), t ? t : ""); }

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    // -1 when absent.
    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char c) const;
    int FindOneOf(const char* chars) const;
    CString& MakeUpper();
    CString& MakeLower();
    int Replace(const char* from, const char* to);
    int Replace(char from, char to);
    int Remove(char c);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);
    CString& TrimLeft(const char* chars = " \t\r\n");
    CString& TrimRight(const char* chars = " \t\r\n");
    CString& Trim() { return TrimLeft().TrimRight(); }
    CString SpanExcluding(const char* chars) const;

    void Format(const char* format, ...);
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...);
    // The string resource of the resource module; false (and the string emptied) when absent.
    bool LoadString(UINT id);

    // A writable buffer of at least minLength characters and the terminator.
    char* GetBuffer(int minLength = 0);
    char* GetBufferSetLength(int length);
    // Takes the text up to the first terminator, or the first length characters.
    void ReleaseBuffer(int length = -1);

private:
    std::string s_;
};

// A list of strings kept in order.
class CStringList {
public:
    void AddTail(const CString& s) { items_.push_back(s); }
    void AddHead(const CString& s) { items_.push_front(s); }
    int GetCount() const { return int(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    void RemoveAll() { items_.clear(); }
    CString RemoveHead();
    const CString& GetHead() const { return items_.front(); }
    const CString& GetTail() const { return items_.back(); }
    // The position of the first entry equal to s, or end().
    std::list<CString>::iterator Find(const CString& s);
    std::list<CString>::iterator begin() { return items_.begin(); }
    std::list<CString>::iterator end() { return items_.end(); }
    std::list<CString>::const_iterator begin() const { return items_.begin(); }
    std::list<CString>::const_iterator end() const { return items_.end(); }

private:
    std::list<CString> items_;
};

}  // namespace kuvo
