// The text type's operations at their edges (counts past the end, empty texts, replacements that
// contain what they replace) and its string resources.
#include <gtest/gtest.h>

#include "TestFrame.h"

using namespace kuvo;

namespace {

// Negative counts and starts act as 0, and counts past the end stop at the last character: Mid(-2,
// 2) starts at 0 and still takes two characters, "fr", while Mid(1, 99) ends with "ront".
TEST(CString, CutsStayInsideTheText) {
    const CString s("front");
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {s.Left(0), ""},        {s.Left(-1), ""},      {s.Left(9), "front"},
        {s.Right(2), "nt"},     {s.Right(9), "front"}, {s.Mid(4), "t"},
        {s.Mid(5), ""},         {s.Mid(9), ""},        {s.Mid(-2, 2), "fr"},
        {s.Mid(1, 99), "ront"}, {s.Mid(2, 0), ""},     {CString("a;b;c").SpanExcluding(";"), "a"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
    EXPECT_EQ(s.Find('o'), 2);
    EXPECT_EQ(s.Find('o', 3), -1);
    EXPECT_EQ(s.Find("nt"), 3);
    EXPECT_EQ(s.ReverseFind('x'), -1);
    EXPECT_EQ(CString("a.b.c").ReverseFind('.'), 3);
}

TEST(CString, ChangesInPlace) {
    CString s("aXbXc");
    EXPECT_EQ(s.Replace("X", "XX"), 2);  // the new text is not searched again
    EXPECT_EQ(s, "aXXbXXc");
    // An empty search text matches nowhere, so the text stays as it was and the count is 0.
    EXPECT_EQ(s.Replace("", "y"), 0);
    EXPECT_EQ(s.Remove('X'), 4);
    EXPECT_EQ(s, "abc");
    s.MakeUpper();
    EXPECT_EQ(s, "ABC");
    EXPECT_EQ(s.CompareNoCase("abc"), 0);
    CString t("  \tpad \r\n");
    EXPECT_EQ(t.Trim(), "pad");
    CString f;
    f.Format("%s %d x %d", "Size", 4096, 2048);
    EXPECT_EQ(f, "Size 4096 x 2048");
    // Between GetBuffer and ReleaseBuffer the text is raw memory with room for 64 characters.
    // ReleaseBuffer without a length measures up to the terminator, which gives 5 here.
    char* b = f.GetBuffer(64);
    lstrcpyA(b, "short");
    f.ReleaseBuffer();
    EXPECT_EQ(f.GetLength(), 5);
    f.Insert(99, "!");
    EXPECT_EQ(f, "short!");
    f.Delete(0, 99);
    EXPECT_TRUE(f.IsEmpty());
}

TEST(CString, LoadsStringResources) {
    CString s;
    EXPECT_TRUE(s.LoadString(AFX_IDS_APP_TITLE));
    EXPECT_EQ(s, "Kuvo Test Frame");
    // The text still holds the title from the load before, so the next check shows that a failed
    // load empties it.
    EXPECT_FALSE(s.LoadString(12345));
    EXPECT_TRUE(s.IsEmpty());
}

}  // namespace
