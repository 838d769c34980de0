// Names of the plug-in's items: URLs and paths both ways, and names against a base.
#include <gtest/gtest.h>

#include "Locations.h"

namespace kuvo::plugin {
namespace {

// Three slashes after file: lead to a drive and four to a server share, with the scheme in any
// letter case. Web addresses come out with forward slashes and everything else with backslashes.
// In "%zz%41" the first escape is not hexadecimal and stays, while the second still becomes A.
TEST(Locations, UrlToPath) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"file:///C|/My%20Tours/a.kvo", "C:\\My Tours\\a.kvo"},
        {"file:////server/share/a.kvo", "\\\\server\\share\\a.kvo"},
        {"FILE:///C|/a.kvo", "C:\\a.kvo"},
        {"File://C:/tours/a.kvo", "C:\\tours\\a.kvo"},
        {"http://example.test/tour/room.kvo", "http://example.test/tour/room.kvo"},
        {"http://example.test\\tour\\room.kvo", "http://example.test/tour/room.kvo"},
        {"tour/room.kvo", "tour\\room.kvo"},
        // A file: inside another URL is part of its name: nothing before it is dropped.
        {"http://example.test/get?u=file:///C|/windows/win.ini",
         "http://example.test/get?u=file:///C|/windows/win.ini"},
        // Malformed escapes stay as they are.
        {"http://h/a%2", "http://h/a%2"},
        {"http://h/a%zz%41", "http://h/a%zzA"},
        {"%", "%"},
        {"", ""},
    };
    for (const auto& r : rows) {
        std::string t = r.in;
        // The function rewrites its argument, so each row works on a copy and r.in stays available
        // for the failure text.
        UrlToPath(t);
        EXPECT_EQ(t, r.out) << r.in;
    }
}

TEST(Locations, PathToUrl) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"C:\\My Tours\\a b.kvo", "file:///C%7C/My%20Tours/a%20b.kvo"},
        {"\\\\server\\share\\a.kvo", "file:////server/share/a.kvo"},
        {"http://example.test/tour/a b.kvo", "http://example.test/tour/a%20b.kvo"},
        {"http://example.test/q?x=1&y=2", "http://example.test/q?x=1%26y=2"},
        {"https://h/%41", "https://h/%2541"},
    };
    for (const auto& r : rows) {
        std::string t = r.in;
        PathToUrl(t);
        EXPECT_EQ(t, r.out) << r.in;
        // Back again where the path had no characters the URL form changes for good.
        if (std::string(r.in).find('%') == std::string::npos &&
            std::string(r.in).find("://") == std::string::npos) {
            // Just the drive and share rows get here. For the drive, %7C turns back into a bar and
            // then a colon, and %20 into a space.
            UrlToPath(t);
            EXPECT_EQ(t, r.in);
        }
    }
}

TEST(Locations, ResolveLocation) {
    const struct {
        const char* name;
        const char* base;
        const char* out;
    } rows[] = {
        {"../b.kvo", "http://example.test/tour/room/", "http://example.test/tour/b.kvo"},
        {"\\pics\\c.jpg", "C:\\tours\\", "C:\\pics\\c.jpg"},
        {"b.kvo", "http://example.test/tour/", "http://example.test/tour/b.kvo"},
        {"pics/c.jpg", "C:\\tours\\", "C:\\tours\\pics\\c.jpg"},
        {"./a/../b.kvo", "C:\\tours\\", "C:\\tours\\b.kvo"},
        {"/root.kvo", "http://example.test/tour/room/", "http://example.test/root.kvo"},
        {"../../../../x.kvo", "http://example.test/a/", "http://example.test/x.kvo"},
        {"..\\..\\..\\x.kvo", "C:\\a\\", "C:\\x.kvo"},
        {"http://other.test/x.kvo", "C:\\tours\\", "http://other.test/x.kvo"},
        {"D:\\x.kvo", "http://example.test/", "D:\\x.kvo"},
        {"\\\\server\\share\\x.kvo", "http://example.test/", "\\\\server\\share\\x.kvo"},
        {"x.kvo", "", "x.kvo"},
        {"", "http://example.test/tour/", "http://example.test/tour/"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ResolveLocation(r.name, r.base), r.out) << r.name << " against " << r.base;
}

TEST(Locations, RootsAndFolders) {
    EXPECT_EQ(LocationRoot("\\\\server\\share\\a"), "\\\\server\\");
    EXPECT_EQ(LocationRoot("http://h/tour/room/"), "http://h/");
    EXPECT_EQ(LocationRoot("http://h"), "http://h");
    EXPECT_EQ(LocationRoot("C:\\tours\\a"), "C:\\");
    EXPECT_EQ(LocationRoot("tours"), "tours");
    // FolderOf returns an optional. The "-" stands in for a missing folder, so the comparison
    // fails with a readable text and no empty optional is read.
    EXPECT_EQ(FolderOf("http://h/tour/room.kvo").value_or("-"), "http://h/tour/");
    EXPECT_EQ(FolderOf("C:\\t/a\\b.kvo").value_or("-"), "C:\\t/a\\");
    EXPECT_FALSE(FolderOf("room.kvo"));
}

// The web test accepts http and https alone, in any case, while the other also accepts different
// schemes, drives and servers. A colon after a slash is no scheme, so a/b:c stays on the page; one
// leading slash stays as well, but two name a server and leave it.
TEST(Locations, SchemesThatLeaveThePage) {
    const struct {
        const char* name;
        bool web;
        bool leaves;
    } rows[] = {
        {"http://h/x", true, true},
        {"HTTPS://h/x", true, true},
        {"file:///C|/x", false, true},
        {"javascript:alert(1)", false, true},
        {"C:\\x", false, true},
        {"\\\\srv\\x", false, true},
        {"//srv/x", false, true},
        {"next.html", false, false},
        {"a/b:c", false, false},
        {"/root.html", false, false},
        {"", false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(IsWebAddress(r.name), r.web) << r.name;
        EXPECT_EQ(HasSchemeOrServer(r.name), r.leaves) << r.name;
    }
}

}  // namespace
}  // namespace kuvo::plugin
