// The main window's answers to the update check, against descriptions served on loopback: an
// automatic check announces a version once, a user's check every time or says there is nothing
// new, a failed fetch or an address that is not a plain web page shows nothing, and OK opens the
// address that was shown.
#include <gtest/gtest.h>

#include <fstream>

#include "MainWindowSupport.h"
#include "basic/simple/Thread.h"

namespace kuvo::testing {
namespace {

void Serve(const char* version, const std::string& address) {
    const std::string path = UpdateFolder() + "\\swupdatewin.xml";
    if (!version) {
        DeleteFileA(path.c_str());
        return;
    }
    std::ofstream(path, std::ios::binary)
        << "<?xml version=\"1.0\"?>\n<UPDATEINFO><VERSION>" << version << "</VERSION><DOWNLOADURL>" << address
        << "</DOWNLOADURL></UPDATEINFO>\n";
}

// One check and its answer; the texts of the boxes shown, each answered with `answer`.
std::vector<std::string> Check(bool user, int answer = IDCANCEL) {
    CMainFrame* frame = Frame();
    std::vector<std::string> shown;
    {
        DialogDriver driver;
        for (int i = 0; i < 2; ++i)
            driver.Then([&shown, answer](HWND box) {
                shown.push_back(DialogDriver::Text(box, 0xFFFF));
                PostMessageA(box, WM_COMMAND, WPARAM(answer), 0);
            });
        frame->StartUpdateCheck(user);
        // The check runs on its own thread and answers with a posted message.
        PumpUntil([&] { return frame->Checker()->GetState() == Thread::kNotRunning; });
        PumpAll();
    }
    return shown;
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Frame(), nullptr);
        PumpUntil([&] { return Frame()->Checker()->GetState() == Thread::kNotRunning; });
        PumpAll();
    }
};

const char* const kNothingNew = "No new updates for the Scenewright are available at this time.";

std::string Offer(const char* version, const std::string& address) {
    return std::string("Version ") + version +
           " of the Scenewright is now available.\nWould you like to visit the Kuvo Web site to retrieve the "
           "update "
           "at this time?\n\n" +
           address;
}

TEST_F(UpdateCheck, AnAutomaticCheckAnnouncesOnceTheUsersEveryTime) {
    ProgramSettings().lastAnnouncedVersion = 0;
    const std::string page = "http://127.0.0.1/download/";
    using Texts = std::vector<std::string>;
    const struct {
        bool user;
        const char* version;
        Texts shown;
    } steps[] = {
        {false, "3.2", {Offer("3.2.0", page)}},
        {false, "3.2", {}},
        {true, "3.2", {Offer("3.2.0", page)}},
        {true, "3.2", {Offer("3.2.0", page)}},
        {false, "3.2.1", {Offer("3.2.1", page)}},
        {true, "3.1.0.7", {kNothingNew}},
        {false, "3.1.0.7", {}},
        {true, "2.0", {kNothingNew}},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        Serve(steps[i].version, page);
        EXPECT_EQ(Check(steps[i].user), steps[i].shown) << "step " << i;
    }
    EXPECT_EQ(ProgramSettings().lastAnnouncedVersion, 0x03020100u);
    // Cancelled every time: nothing was opened.
    EXPECT_TRUE(App().opened.empty());
}

TEST_F(UpdateCheck, OkOpensTheAddressThatWasShown) {
    App().opened.clear();
    Serve("4.0", "https://example.org/get?v=4");
    EXPECT_EQ(Check(true, IDOK), std::vector<std::string>{Offer("4.0.0", "https://example.org/get?v=4")});
    ASSERT_EQ(App().opened.size(), 1u);
    EXPECT_EQ(App().opened[0], "https://example.org/get?v=4");
}

TEST_F(UpdateCheck, FailedFetchesAndUnsafeAddressesShowNothing) {
    App().opened.clear();
    const struct {
        const char* version;
        std::string address;
    } cases[] = {
        {nullptr, ""},
        {"9.0", "file:///C:/windows/system32/calc.exe"},
        {"9.0", "\\\\server\\share\\setup.html"},
        {"9.0", "http://example.org/setup.exe"},
        {"9.0", "http://example.org/Update.EXE?x=1"},
    };
    for (const auto& c : cases) {
        Serve(c.version, c.address);
        EXPECT_TRUE(Check(true, IDOK).empty()) << c.address;
    }
    EXPECT_TRUE(App().opened.empty());
}

}  // namespace
}  // namespace kuvo::testing
