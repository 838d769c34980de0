/*
 * Implements the string class on top of std::string, counting in bytes, and two operations of the
 * string list. Searches turn npos into -1, and the slicing and inserting methods bring
 * out-of-range positions and counts into range instead of failing. Formatted text is measured
 * first and then written, and resource text is converted from its wide form to the system code
 * page. A caller that writes through GetBuffer must call ReleaseBuffer afterwards, since only that
 * sets the length to match the text.
 */
#include "mfc/Strings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mfc/App.h"

namespace kuvo {

CString CString::Left(int count) const {
    if (count <= 0) return {};
    return CString(s_.substr(0, size_t(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return {};
    // Without this test the subtraction below would wrap around for a count larger than the
    // string.
    if (size_t(count) >= s_.size()) return *this;
    return CString(s_.substr(s_.size() - size_t(count)));
}

// The full length is always a large enough count, because substr stops at the end.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    // A negative start moves to 0 without shortening count: Mid(-2, 3) of "abcdef" is "abc".
    if (first < 0) first = 0;
    if (count <= 0 || size_t(first) >= s_.size()) return {};
    return CString(s_.substr(size_t(first), size_t(count)));
}

int CString::Find(char c, int start) const {
    if (start < 0) start = 0;
    const size_t at = s_.find(c, size_t(start));
    return at == std::string::npos ? -1 : int(at);
}

int CString::Find(const char* sub, int start) const {
    if (start < 0) start = 0;
    const size_t at = s_.find(sub ? sub : "", size_t(start));
    return at == std::string::npos ? -1 : int(at);
}

int CString::ReverseFind(char c) const {
    const size_t at = s_.rfind(c);
    return at == std::string::npos ? -1 : int(at);
}

int CString::FindOneOf(const char* chars) const {
    const size_t at = s_.find_first_of(chars ? chars : "");
    return at == std::string::npos ? -1 : int(at);
}

CString& CString::MakeUpper() {
    // The cast keeps characters above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char& c : s_) c = char(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower() {
    for (char& c : s_) c = char(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

int CString::Replace(const char* from, const char* to) {
    if (!from || !*from) return 0;
    // Copies, because from or to may point into this string's own buffer, which the loop changes.
    const std::string f = from, t = to ? to : "";
    int count = 0;
    // The search resumes behind the inserted text, so a replacement containing the search text is
    // not replaced again: "a" to "aa" turns "aba" into "aabaa" and returns 2.
    for (size_t at = s_.find(f); at != std::string::npos; at = s_.find(f, at + t.size())) {
        s_.replace(at, f.size(), t);
        ++count;
    }
    return count;
}

int CString::Replace(char from, char to) {
    int count = 0;
    for (char& c : s_)
        if (c == from) {
            c = to;
            ++count;
        }
    return count;
}

int CString::Remove(char c) {
    const size_t before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
    return int(before - s_.size());
}

int CString::Insert(int index, const char* text) {
    // An index past the end appends, a negative one inserts at the front.
    index = std::clamp(index, 0, GetLength());
    s_.insert(size_t(index), text ? text : "");
    return GetLength();
}

int CString::Delete(int index, int count) {
    // An index outside the string changes nothing; a count that is too large deletes up to the
    // end.
    if (index >= 0 && index < GetLength() && count > 0) s_.erase(size_t(index), size_t(count));
    return GetLength();
}

CString& CString::TrimLeft(const char* chars) {
    // When every character is to be trimmed the search gives npos, which min turns into the full
    // length.
    s_.erase(0, std::min(s_.find_first_not_of(chars), s_.size()));
    return *this;
}

CString& CString::TrimRight(const char* chars) {
    const size_t last = s_.find_last_not_of(chars);
    // For "  ab  " last is 3, so erasing starts at 4; if nothing is to be kept, it starts at 0.
    s_.erase(last == std::string::npos ? 0 : last + 1);
    return *this;
}

CString CString::SpanExcluding(const char* chars) const {
    return CString(s_.substr(0, std::min(s_.find_first_of(chars ? chars : ""), s_.size())));
}

// Formats in two passes, the first only to learn the length. The text goes through a separate
// buffer, so arguments may point into this string; a formatting error leaves it empty.
void CString::FormatV(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        s_.clear();
        return;
    }
    std::vector<char> buffer(size_t(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    s_.assign(buffer.data(), size_t(length));
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
    // Formatting apart keeps the present text intact, both as a possible argument and when
    // formatting fails.
    CString more;
    va_list args;
    va_start(args, format);
    more.FormatV(format, args);
    va_end(args);
    s_ += more.s_;
}

bool CString::LoadString(UINT id) {
    // A string resource holds at most 65535 characters; the wide form tells its length.
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself. That text need
    // not end in a terminator, so the length is passed on explicitly.
    const int length = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) {
        s_.clear();
        return false;
    }
    // The byte count can differ from length, as a double-byte code page may need two bytes for a
    // character.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    s_.assign(size_t(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, s_.data(), bytes, nullptr, nullptr);
    return true;
}

// Only grows the string. Until ReleaseBuffer, GetLength counts the padding too: after
// GetBuffer(260) and writing "abc" it is 260, and ReleaseBuffer() makes it 3.
char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) s_.resize(size_t(minLength));
    return s_.data();
}

char* CString::GetBufferSetLength(int length) {
    s_.resize(size_t(length > 0 ? length : 0));
    return s_.data();
}

// A given length can only shorten the string, never extend it.
void CString::ReleaseBuffer(int length) {
    if (length < 0)
        s_.resize(std::strlen(s_.c_str()));
    else
        s_.resize(std::min(size_t(length), s_.size()));
}

// The list must not be empty. The head is copied out before its node is destroyed.
CString CStringList::RemoveHead() {
    CString head = items_.front();
    items_.pop_front();
    return head;
}

std::list<CString>::iterator CStringList::Find(const CString& s) {
    return std::find(items_.begin(), items_.end(), s);
}

}  // namespace kuvo
