// The update check against the loopback server of update_server.py, and the version helpers it
// uses.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "basic/stream/input/HttpInputStream.h"
#include "data/ProgramHelpers.h"
#include "data/UpdateChecker.h"

namespace {

using kuvo::UpdateChecker;
using kuvo::URL;

// The port is read from a file beside the test program, so the server can listen on whichever port
// it was given. Without the file the port stays empty and the requests fail.
std::string Base() {
    std::ifstream in(kuvo::testing::ExeDir() + "update-http\\port");
    std::string port;
    in >> port;
    return "http://127.0.0.1:" + port;
}

// The members are atomic because the notification may arrive on the checker's own thread. The
// initial -1 differs from both flags the tests use, 0 and 1, so a missing call is visible.
class RecordingSink : public kuvo::UpdateCheckSink {
public:
    bool OnUpdateChecked(int32_t percent, int32_t userRequested) override {
        ++calls;
        lastPercent = percent;
        lastFlag = userRequested;
        return true;
    }
    std::atomic<int> calls{0};
    std::atomic<int> lastPercent{-1};
    std::atomic<int> lastFlag{-1};
};

// Reads once and takes at most 63 bytes, enough for the one-word answers of the server. A failed
// read gives a count of zero or less and so an empty string.
std::string Fetch(const std::string& url) {
    kuvo::HttpInputStream stream{URL(url.c_str())};
    char buffer[64] = {};
    int n = stream.Read(buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? n : 0);
}

// Each of up to four parts fills one byte and keeps only its low 8 bits: 300 is 0x12C and becomes
// 0x2C. Parts that are not numbers count as 0 without ending the text, so " 3.x.7" gives 3.0.7,
// and a fifth part is ignored.
TEST(UpdateCheckerTest, VersionTexts) {
    const struct {
        const char* text;
        uint32_t packed;
    } cases[] = {
        {"2.1", 0x02010000},           {"2.1.3.4", 0x02010304},
        {"2.0", 0x02000000},           {"2.0.0.0", 0x02000000},
        {"1.300", 0x012C0000},         {"1.200", 0x01C80000},
        {"1.2.3.4.5", 0x01020304},     {"", 0},
        {"Version File Not Found", 0}, {" 3.x.7", 0x03000700},
    };
    for (const auto& c : cases) EXPECT_EQ(kuvo::ParseVersion(c.text), c.packed) << c.text;
    // The second argument is the number of parts to print. More than four is cut to four, and zero
    // gives an empty text.
    EXPECT_EQ(kuvo::FormatVersion(0x01020304, 3), "1.2.3");
    EXPECT_EQ(kuvo::FormatVersion(0x02000000, 4), "2.0.0.0");
    EXPECT_EQ(kuvo::FormatVersion(0x02000000, 9), "2.0.0.0");
    EXPECT_EQ(kuvo::FormatVersion(0x02000000, 0), "");
}

// Only http and https pass, in any case and with a host after the slashes. A space, a quote or a
// tab anywhere refuses the whole address.
TEST(UpdateCheckerTest, DownloadAddresses) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"http://example.org/get", true},
        {"HTTPS://example.org", true},
        {"http://127.0.0.1:8080/a?b=c", true},
        {"http://", false},
        {"http:///etc", false},
        {"ftp://example.org", false},
        {"file:///C:/windows/notepad.exe", false},
        {"C:\\windows\\notepad.exe", false},
        {"javascript:alert(1)", false},
        {"http://example.org/a b", false},
        {"http://example.org/\"x", false},
        {"http://example.org/\tx", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::IsAcceptableDownloadUrl(c.text), c.accepted) << c.text;
}

// One checker through every scenario in turn (the server's "current.xml" is replaced before each
// check): a check that does not notify leaves the results of the last one that did.
TEST(UpdateCheckerTest, NotifiesOnlyForOneVersionAndOneAddress) {
    const std::string root = kuvo::testing::ExeDir() + "update-http\\";
    const std::string current = root + "current.xml";
    // The order of the rows matters, because the expected values carry over from earlier ones: the
    // first two still see nothing, while "twoversions.xml" repeats the results of "good.xml". The
    // last row goes from 3.0 back to 2.1, so a lower version also replaces a higher one.
    const struct {
        const char* scenario;  // null: no such file (404)
        bool notifies;
        uint32_t latest;
        const char* download;
    } cases[] = {
        {"twourls.xml", false, 0, ""},
        {"noversion.xml", false, 0, ""},
        {"good.xml", true, 0x02010000, "http://127.0.0.1/download/"},
        {"twoversions.xml", false, 0x02010000, "http://127.0.0.1/download/"},
        {"nourl.xml", false, 0x02010000, "http://127.0.0.1/download/"},
        {"nodecl.xml", false, 0x02010000, "http://127.0.0.1/download/"},
        {"otherroot.xml", false, 0x02010000, "http://127.0.0.1/download/"},
        {"fileurl.xml", false, 0x02010000, "http://127.0.0.1/download/"},
        {"quoteurl.xml", false, 0x02010000, "http://127.0.0.1/download/"},
        {"empty.xml", false, 0x02010000, "http://127.0.0.1/download/"},
        {"over.xml", false, 0x02010000, "http://127.0.0.1/download/"},
        {nullptr, false, 0x02010000, "http://127.0.0.1/download/"},
        {"lower.xml", true, 0x02010304, "https://example.org/get"},
        {"extra.xml", true, 0x03000000, "http://127.0.0.1/three"},
        {"limit.xml", true, 0x02010000, "http://127.0.0.1/download/"},
    };
    UpdateChecker checker{URL((Base() + "/current.xml").c_str())};
    RecordingSink sink;
    int expectedCalls = 0;
    int32_t flag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario ? c.scenario : "404");
        // The old file is deleted first, so the row without a scenario really finds nothing.
        DeleteFileA(current.c_str());
        if (c.scenario) {
            ASSERT_TRUE(CopyFileA((root + c.scenario).c_str(), current.c_str(), FALSE));
        }
        // The flag changes with each row, so one left over from the check before would be noticed:
        // "lower.xml" expects 1 and "extra.xml" 0.
        flag = 1 - flag;
        checker.Start(&sink, flag);
        checker.Stop();  // waits until the check has ended
        if (c.notifies) {
            ++expectedCalls;
            EXPECT_EQ(sink.lastPercent, 100);
            EXPECT_EQ(sink.lastFlag, flag);
        }
        // Checked for silent rows as well, so an unwanted notification fails at the row that
        // caused it.
        EXPECT_EQ(sink.calls, expectedCalls);
        EXPECT_EQ(checker.GetLatestVersion(), c.latest);
        EXPECT_EQ(checker.GetDownloadUrl(), c.download);
    }
}

// Nothing is expected to listen on port 1, so the connection fails. Even a check the user asked
// for then ends without a notification.
TEST(UpdateCheckerTest, AnUnreachableServerSendsNothing) {
    UpdateChecker checker{URL("http://127.0.0.1:1/swupdatewin.xml")};
    RecordingSink sink;
    checker.Start(&sink, 1);
    checker.Stop();
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(checker.GetLatestVersion(), 0u);
}

// "slow.xml" answers only after "release" was asked for, so the first check is still running
// when the second one is requested.
TEST(UpdateCheckerTest, ARequestDuringACheckStartsNoSecondOne) {
    // The server keeps its state between requests, so the count and the release are reset before
    // the first check.
    ASSERT_EQ(Fetch(Base() + "/reset"), "reset");
    UpdateChecker checker{URL((Base() + "/slow.xml").c_str())};
    RecordingSink automatic, requested;
    checker.Start(&automatic, 0);
    // The second request starts no download but takes over the running one: its sink and flag
    // replace the first, which is never called.
    checker.Start(&requested, 1);
    // The release must come before Stop. Stop waits for the check to end, and the check waits for
    // this answer.
    EXPECT_EQ(Fetch(Base() + "/release"), "released");
    checker.Stop();
    EXPECT_EQ(automatic.calls, 0);
    EXPECT_EQ(requested.calls, 1);
    EXPECT_EQ(requested.lastFlag, 1);
    EXPECT_EQ(checker.GetLatestVersion(), 0x02010000u);
    // One request reached the server although Start was called twice.
    EXPECT_EQ(Fetch(Base() + "/count"), "1");
}

}  // namespace
