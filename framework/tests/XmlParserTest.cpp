// The tag-level XML reader over documents held in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "basic/simple/XmlParser.h"

namespace {

using kuvo::XmlElement;
using kuvo::XmlParser;

// The caller owns the element, which outlives the parser and, when a literal is passed, the string
// too. The tests therefore rely on elements needing neither of them.
std::unique_ptr<XmlElement> FirstRoot(const std::string& doc) {
    XmlParser parser(doc.data(), uint32_t(doc.size()));
    return std::unique_ptr<XmlElement>(parser.GetRoot());
}

TEST(XmlParserTest, LeafTextIsTrimmedAndNamesUpperCased) {
    // The end tags differ in case from their start tags, yet must still close them.
    auto root = FirstRoot("<?xml version=\"1.0\"?>\n<UpdateInfo>\r\n <version> \t2.1.0 \n</VERSION>\n</updateinfo>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "UPDATEINFO");
    EXPECT_EQ(root->GetText(), "");
    ASSERT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(root->GetChild(0)->GetName(), "VERSION");
    EXPECT_EQ(root->GetChild(0)->GetText(), "2.1.0");
    // With one child only index 0 is valid; an index past the end or below zero gives null.
    EXPECT_EQ(root->GetChild(1), nullptr);
    EXPECT_EQ(root->GetChild(-1), nullptr);
}

TEST(XmlParserTest, DocumentsWithoutDeclarationOrWithBrokenTagsYieldNothing) {
    const char* cases[] = {
        "<UPDATEINFO><VERSION>2</VERSION></UPDATEINFO>",  // no declaration
        "<?xm?><A>1</A>",                                 // declaration too short
        "<?xml?>",                                        // nothing after it
        "<?xml?></A>",                                    // first tag is an end tag
        "<?xml?><A",                                      // unterminated tag
        "",
    };
    for (const char* doc : cases) {
        // The parser gets a bare pointer and a length, so the string is a named variable that
        // lives as long as the parser does.
        std::string text(doc);
        XmlParser parser(text.data(), uint32_t(text.size()));
        std::unique_ptr<XmlElement> root(parser.GetRoot());
        EXPECT_EQ(root, nullptr) << doc;
    }
    // A null pointer must yield no root even though the length claims 100 bytes.
    XmlParser none(nullptr, 100);
    EXPECT_EQ(none.GetRoot(), nullptr);
}

TEST(XmlParserTest, MixedTextAttributesAndSiblings) {
    auto mixed = FirstRoot("<?xml?><R>text<X>1</X>more</R>");
    ASSERT_NE(mixed, nullptr);
    ASSERT_EQ(mixed->GetChildCount(), 1);
    EXPECT_EQ(mixed->GetChild(0)->GetTextAsInt(), 1);
    // An element with a child reports no text: both "text" before X and "more" after it are
    // dropped.
    EXPECT_EQ(mixed->GetText(), "");

    auto empty = FirstRoot("<?xml?><E> \r\n </E>");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetText(), "");
    // Text that trims down to nothing converts to 0.
    EXPECT_EQ(empty->GetTextAsInt(), 0);

    // An attribute stays in the name; its plain end tag then does not close it.
    auto attr = FirstRoot("<?xml?><VERSION kind=\"x\">5</VERSION>");
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->GetName(), "VERSION KIND=\"X\"");
    // VERSION does not match the stored name VERSION KIND="X", so the element is still open when
    // the data ends and its 5 is not kept as text.
    EXPECT_EQ(attr->GetText(), "");

    std::string doc = "<?xml?><A>1</A><B>22x</B>";
    XmlParser parser(doc.data(), uint32_t(doc.size()));
    // The declarators are initialised from left to right and each call continues after the
    // previous root: A, then B, then null at the end of the data.
    std::unique_ptr<XmlElement> a(parser.GetRoot()), b(parser.GetRoot()), c(parser.GetRoot());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetName(), "A");
    // Conversion stops at the first character that is not a digit, so "22x" gives 22.
    EXPECT_EQ(b->GetTextAsInt(), 22);
    EXPECT_EQ(c, nullptr);
}

TEST(XmlParserTest, DeepOrTruncatedDocumentsEndSafely) {
    std::string deep = "<?xml?>";
    // None of the 5000 tags is closed. Only the root is checked, so the test leaves open how much
    // of the nesting is kept; freeing the result is part of what must work.
    for (int i = 0; i < 5000; ++i) deep += "<D>";
    auto root = FirstRoot(deep);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "D");

    auto cut = FirstRoot("<?xml?><SDK><NAME>XformKit</NAME><URL>http://h/x");
    ASSERT_NE(cut, nullptr);
    // The unfinished URL element ends with the data and has no text.
    ASSERT_EQ(cut->GetChildCount(), 2);
    // NAME was closed and URL was not, but both count as children; the partial address is
    // discarded rather than returned as text.
    EXPECT_EQ(cut->GetChild(1)->GetText(), "");
}

}  // namespace
