#pragma once
// A small tag-level reader for short XML documents held in memory (update descriptions, the
// component referral lists). It knows start tags, end tags and the text of leaf elements only:
// attributes stay part of the tag name, and there are no entities, comments or CDATA sections.
// Tag names are upper-cased, so matching ignores the document's letter case.
#include <cstdint>
#include <memory>
#include <vector>

#include "basic/simple/String.h"

namespace kuvo {

class XmlElement : public virtual Object {
public:
    XmlElement() = default;
    ~XmlElement() override;
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;

    String GetName() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    String GetText() const { return text_; }
    void SetText(const String& text) { text_ = text; }
    // The text as the C library's atoi reads it: leading decimal digits, 0 when there are none.
    int GetTextAsInt() const;
    int GetChildCount() const { return int(children_.size()); }
    // The child at the index; null when the index is out of range.
    XmlElement* GetChild(int index) const;
    // Takes ownership; a null child is ignored. An element with children has no text.
    void AddChild(XmlElement* child);

private:
    String name_;
    String text_;
    std::vector<XmlElement*> children_;
};

class XmlParser : public virtual Object {
public:
    // The buffer is borrowed and must outlive the parser.
    XmlParser(const char* data, uint32_t length);

    // The next top-level element in document order, owned by the caller; null after the last,
    // and always null for a document that does not begin with the XML declaration.
    XmlElement* GetRoot();
    XmlElement* NextElement() { return GetRoot(); }
    bool IsValid() const { return valid_; }

    // Upper-case text of the next tag and whether it is a start tag; "" when no complete tag
    // follows. PeekTag does not move the position.
    String ReadTag(bool* isStart);
    String PeekTag(bool* isStart);
    static String Trim(const String& text);

private:
    void Parse();
    XmlElement* ParseElement(int depth);

    const char* data_;
    uint32_t length_;
    uint32_t position_ = 0;
    bool valid_ = false;
};

}  // namespace kuvo
