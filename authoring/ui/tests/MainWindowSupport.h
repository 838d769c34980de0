#pragma once
// The main window's tests run the real application object in this test program: its start-up
// (Workspace, real plug-ins copied below this program's folder, the frame from the document
// template), with the program's files in a scratch program folder, the update description from a
// loopback server and the web address recorded instead of opened. The frame is the program's own
// but for its drop menu, whose choice the test makes.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "ui/AuthoringApp.h"
#include "ui/MainFrame.h"

namespace kuvo::testing {

class TestMainFrame : public CMainFrame {
    DECLARE_DYNCREATE(TestMainFrame)
public:
    UINT TrackDropMenu(HMENU menu) override;
    // The texts of the last drop menu (submenus' items after their title, indented by one blank).
    static std::vector<std::string>& MenuTexts();
    // Chooses from the menu; 0 when unset.
    static std::function<UINT(HMENU)>& Chooser();
};

class TestApp : public CAuthoringApp {
public:
    String ProgramFolder() override { return folder; }
    int DisplayBitsPerPixel() override { return bits; }
    String UpdateDescriptionUrl() override { return updateUrl; }
    bool OpenWebAddress(const String& address) override {
        opened.push_back(address);
        return true;
    }
    const CRuntimeClass* FrameClass() override { return RUNTIME_CLASS(TestMainFrame); }
    // Start-up steps 13 and 14, for the tests.
    using CAuthoringApp::PushPreferredPlugins;
    using CAuthoringApp::WritePreferredPluginsBack;

    String folder;
    int bits = 16;  // the least a display may have
    String updateUrl;
    std::vector<String> opened;
};

// The application, set up once: a scratch program folder below this program's with its version
// text and resource data file; nothing is started.
TestApp& App();
// The started application's frame (started at the first call).
TestMainFrame* Frame();
// Every waiting message of this thread but the timers'.
void PumpAll();
// Pumps until the condition holds or the milliseconds ran out.
bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds = 20000);
// The loopback server's folder (swupdatewin.xml is served from it) and its base address.
std::string UpdateFolder();
std::string UpdateBase();
// A drop handle as the shell makes one, for the paths given.
HDROP MakeDrop(const std::vector<std::string>& paths);
// A small 24-bit shot.
void WriteShot(const std::string& path, int width, int height, uint8_t shade);

}  // namespace kuvo::testing
