/*
 * Turns an in-memory document into XmlElement trees with one forward cursor, position_, that every
 * read shares. The constructor's Parse consumes the declaration and sets valid_; after that each
 * GetRoot call starts at the cursor, so repeated calls walk the top-level elements in order.
 * ParseElement recurses through ReadTag, which moves the cursor, and PeekTag, which restores it,
 * to tell a leaf from a parent.
 */
#include "basic/simple/XmlParser.h"

#include <cctype>
#include <cstdlib>

namespace kuvo {

namespace {
// Nesting beyond this is no document of ours; the rest is read as skipped content so that a
// hostile document cannot exhaust the stack.
constexpr int kMaxDepth = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

XmlElement::~XmlElement() {
    for (XmlElement* child : children_) delete child;
}

int XmlElement::GetTextAsInt() const { return std::atoi(text_.c_str()); }

XmlElement* XmlElement::GetChild(int index) const {
    if (index < 0 || size_t(index) >= children_.size()) return nullptr;
    return children_[size_t(index)];
}

void XmlElement::AddChild(XmlElement* child) {
    if (!child) return;
    // Holds the child while push_back may throw, so a failed insertion deletes it instead of
    // leaking it.
    std::unique_ptr<XmlElement> owned(child);
    children_.push_back(child);
    owned.release();
    text_.clear();
}

XmlParser::XmlParser(const char* data, uint32_t length) : data_(data), length_(data ? length : 0) { Parse(); }

String XmlParser::ReadTag(bool* isStart) {
    // At the end of the data *isStart is left untouched, which is why callers initialise it to
    // false.
    if (position_ >= length_) return String();
    *isStart = true;
    while (position_ < length_ && data_[position_] != '<') ++position_;
    ++position_;
    if (position_ >= length_) return String();
    if (data_[position_] == '/') {
        *isStart = false;
        ++position_;
        if (position_ >= length_) return String();
    }
    uint32_t start = position_;
    while (position_ < length_ && data_[position_] != '>') ++position_;
    String tag(data_ + start, position_ - start);
    for (char& c : tag) c = char(std::toupper(static_cast<unsigned char>(c)));
    ++position_;
    // A '>' in the last byte leaves position_ equal to length_ and is accepted: "<a>" ends at 3 of
    // 3. "<a" also ends at 3, but of 2, and is rejected.
    if (position_ > length_) return String();  // no closing '>'
    return tag;
}

String XmlParser::PeekTag(bool* isStart) {
    uint32_t saved = position_;
    String tag = ReadTag(isStart);
    position_ = saved;
    return tag;
}

String XmlParser::Trim(const String& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return String(text.substr(first, last - first));
}

void XmlParser::Parse() {
    bool isStart = false;
    String first = PeekTag(&isStart);
    if (isStart && first.size() >= 4 && first.compare(0, 4, "?XML") == 0) {
        ReadTag(&isStart);
        valid_ = true;
    }
}

XmlElement* XmlParser::GetRoot() {
    if (!valid_) return nullptr;
    return ParseElement(0);
}

XmlElement* XmlParser::ParseElement(int depth) {
    bool isStart = false;
    String name = ReadTag(&isStart);
    if (name.empty() || !isStart) return nullptr;
    std::unique_ptr<XmlElement> element(new XmlElement());
    element->SetName(name);

    bool nextIsStart = false;
    String next = PeekTag(&nextIsStart);
    // An end tag of the same name directly after the start tag marks a leaf: for "<a> 5 </a>" the
    // text up to the next '<' is trimmed to "5".
    if (next == name && !nextIsStart) {
        uint32_t start = position_;
        uint32_t end = start;
        while (end < length_ && data_[end] != '<') ++end;
        element->SetText(Trim(String(data_ + start, end - start)));
        ReadTag(&isStart);
        return element.release();
    }
    for (;;) {
        if (depth < kMaxDepth) {
            // A stray end tag gives null, which AddChild ignores; the tag is consumed all the
            // same, so the loop still advances.
            element->AddChild(ParseElement(depth + 1));
        } else {
            ReadTag(&isStart);  // too deep: skipped
        }
        next = PeekTag(&nextIsStart);
        // An empty tag means the data ran out, so an unclosed element ends here with the children
        // it has.
        if (next.empty() || (next == name && !nextIsStart)) {
            ReadTag(&isStart);
            break;
        }
    }
    return element.release();
}

}  // namespace kuvo
