// The save road on a real workspace with the installed plug-ins, driven through the windows as a
// user drives them: the save dialog on the system's save dialog (its layout, the Output Types
// list, output names, groups, renames, the overwrite question), Edit Groups with the exporters'
// own dialogs, and the Saving dialog as the workspace's sink (progress, Cancel, failures), up to
// a whole save of a stitched scene. The program lives in the program folder, where the
// workspace's plug-in manager looks. The stitched scene comes from the road's own sample shots
// (kvo_road --make-shots); the files of the whole save go to the folder KUVO_SAVE_ROAD_OUT names
// when it is set, for the outside checks (check_save_road.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "Bmp24.h"
#include "DialogDriver.h"
#include "TestSupport.h"
#include "core/Workspace.h"
#include "data/OutputType.h"
#include "data/Settings.h"
#include "ui/OutputNames.h"
#include "ui/PathFunctions.h"
#include "ui/SaveDialog.h"
#include "ui/SavingDialog.h"
#include "ui/SmallDialogs.h"
#include "ui/StringListDialogs.h"

namespace kuvo {
namespace {

using testing::DialogDriver;

// Gives the folder with its trailing backslash, because the cut is made one place after the last
// one; callers append names directly, as in ProgramFolder() + "Plugins".
std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

// Reads in binary, so the bytes can be compared exactly. A file that cannot be opened gives an
// empty string, the same as an empty file, so a check on content or size also fails when the file
// is missing.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The stream is a temporary and closes at the end of the statement, so
// the bytes can be read back on the next line. A file that cannot be opened for writing is passed
// over without a report, which is why a read-only mark has to be taken off beforehand.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// True for folders as well as files, since it asks only whether the path has attributes.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Serves for captions as well as for the text of controls. Text longer than 1023 characters is cut
// to fit the buffer.
std::string WindowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The text of a message box (its static control 0xFFFF).
std::string MessageText(HWND box) { return WindowText(GetDlgItem(box, 0xFFFF)); }

// LB_GETTEXT copies a line whole, whatever its length, so the lists read here must keep their
// lines under 512 characters. If the count comes back as LB_ERR (-1) the loop does not run and the
// result is empty.
std::vector<std::string> ListLines(HWND list) {
    std::vector<std::string> lines;
    const int count = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[512] = {};
        SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
        lines.push_back(text);
    }
    return lines;
}

// The same reading for a combo box, which has its own messages for the count and the text; the
// limit of 512 characters a line holds here too.
std::vector<std::string> ComboLines(HWND combo) {
    std::vector<std::string> lines;
    const int count = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[512] = {};
        SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        lines.push_back(text);
    }
    return lines;
}

// Gives the window's rectangle in the client coordinates of the other window, so places of
// controls with different parents can be compared with each other. The RECT is handed to
// MapWindowPoints as its two corner points, hence the cast and the 2.
RECT PlaceIn(HWND window, HWND in) {
    RECT r = {};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, in, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The defaults files of the staged plug-ins (".cfg" beside each library) as they are, to put back:
// an exporter's dialog accepted here writes its file, which the other programs would read.
std::vector<std::pair<std::string, std::string>> DefaultsFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that does not exist gives an empty list, not an error.
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        const std::string name = found.cFileName;
        // Without this the recursion below would enter the same folder again without end.
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (auto& file : DefaultsFiles(path)) files.push_back(std::move(file));
        } else if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".cfg") == 0) {
            // The extension is compared without regard to case, and the length test above keeps
            // the comparison from starting before the beginning of a short name. A file called
            // just ".cfg" is not taken.
            files.emplace_back(path, FileBytes(path));
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

// Forwards the workspace's reports to the Saving dialog, holding the task at its start until the
// test lets it go (what the dialog shows is then the test's doing alone), and counts the reports
// that came and those the dialog answered.
class GateSink : public WorkspaceSink {
public:
    // Keeps only the pointer, so the sink behind it has to live longer than the gate. The tests
    // declare the Saving dialog before its gate, which gives that order.
    explicit GateSink(WorkspaceSink* to) : to_(to) {}
    // The gate never closes again, so it does not matter whether Open comes before or after the
    // task reaches Wait.
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int ReportsCome() const { return come_; }
    int ReportsThrough() const { return through_; }

    // The wait comes before the forwarding, so the dialog does not even hear of the task's start
    // until the gate is open. The calling thread is held meanwhile, and with it the task.
    void OnTaskStarted() override {
        Wait();
        to_->OnTaskStarted();
    }
    // Counts once before and once after the call to the dialog. While the dialog holds a report
    // the first count is ahead of the second: 1 come and 0 through is what the Cancel test looks
    // for.
    bool OnProgress(String text, uint32_t percent) override {
        ++come_;
        const bool answer = to_->OnProgress(text, percent);
        ++through_;
        return answer;
    }
    void OnTaskFinished(int32_t result, const String* errorText) override {
        result_ = result;
        to_->OnTaskFinished(result, errorText);
    }
    int32_t result_ = 0;

private:
    // Gives up after 60 seconds, so a test that never opens the gate lets the task run on instead
    // of hanging. The condition is checked before the first sleep too, which covers a gate that is
    // open already.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
    }
    WorkspaceSink* to_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    // Atomic because the task's thread counts while the test's thread reads, and neither takes the
    // mutex for it.
    std::atomic<int> come_{0};
    std::atomic<int> through_{0};
};

// Waits for the workspace's tasks (stitching before a save).
class WaitingSink : public WorkspaceSink {
public:
    void OnTaskStarted() override {}
    bool OnProgress(String, uint32_t) override { return true; }
    // Adds to both lists under the one lock, with an empty text where there is no error, so the
    // same index always finds the result and the text of the same task.
    void OnTaskFinished(int32_t result, const String* errorText) override {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(result);
        texts_.push_back(errorText ? *errorText : String());
        done_.notify_all();
    }
    // Waits until n tasks have finished since the sink was made, then gives the result and text of
    // the n-th; n counts from 1, so Wait(1) reads index 0. Results are kept, so a task that
    // finished before the call is found at once. There is no time limit.
    int32_t Wait(size_t n, String* text) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return results_.size() >= n; });
        *text = texts_[n - 1];
        return results_[n - 1];
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<int32_t> results_;
    std::vector<String> texts_;
};

// Gives each test its own workspace, settings and temporary folder, and puts the plug-ins'
// defaults files back afterwards. Tests make scenes through Scene or StitchedScene, queue what
// each coming window should be answered with on a DialogDriver, and then run the dialog; results
// are gathered while the windows exist and mostly checked after they are gone.
class SaveRoad : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps two runs of the program at the same time apart. Tests of one run
        // use the same name one after another, which works because TearDown removes the folder.
        folder_ = std::string(temp) + "kvo_save_road_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
        // Let go with Release in TearDown, not with delete.
        workspace_ = new Workspace();
        workspace_->Initialize(Path(temp), "Kuvo Scenewright", 1, "1.1.0.0");
        // Index 0 adds nothing to an output name and index 1 adds "_lo": the tests get "a.jpg"
        // with the first and "MyScene_lo.jpg" with the second.
        settings_.AddSuffix("No Suffix");
        settings_.AddSuffix("_lo");
        settings_.SetCurrentSuffix(0);
        // Has to be taken before a test accepts an exporter's dialog, since TearDown takes this
        // list for the state to return to.
        defaults_ = DefaultsFiles(ProgramFolder() + "Plugins");
    }
    void TearDown() override {
        // The sinks are locals of the test bodies and are gone by now, also when a failed ASSERT
        // left a test early. The workspace must not keep a pointer to one of them while it shuts
        // down.
        workspace_->SetSink(nullptr);
        workspace_->Shutdown();
        workspace_->Release();
        testing::RemoveTree(folder_);
        // Files that were not there in SetUp are deleted, and those that were get their old bytes
        // back, whether they were changed or removed. Both steps are needed: writing back alone
        // would leave new files behind for later runs.
        for (const auto& file : DefaultsFiles(ProgramFolder() + "Plugins")) {
            bool kept = false;
            for (const auto& before : defaults_) kept = kept || before.first == file.first;
            if (!kept) DeleteFileA(file.first.c_str());
        }
        for (const auto& before : defaults_) WriteBytes(before.first, before.second);
    }

    // Only forms the path; the file need not exist.
    std::string File(const std::string& name) const { return folder_ + "\\" + name; }
    // The index serves both CreateExporter and the entry in the Output Types list, where the
    // exporters come first. Tests check that it is not negative before they use it, so an exporter
    // that is not installed fails there.
    int Exporter(const char* name) { return FindExporterByName(workspace_, name); }

    // An open two-shot fisheye scene of small flat shots (nothing is stitched from them).
    ComPtr<kvISceneType> Scene(const std::string& name) {
        std::vector<std::string> shots;
        for (int i = 0; i < 2; ++i) {
            // The counter runs on over all scenes of a test, so no scene writes over another's
            // shots: the first scene gets shot0 and shot1, the second shot2 and shot3.
            const std::string path = File("shot" + std::to_string(shotCount_++) + ".bmp");
            // The two shots differ in grey, 60 and 100. Row y starts at byte y * 96, as a row is
            // 32 pixels of 3 bytes.
            std::vector<uint8_t> grey(32 * 32 * 3, uint8_t(60 + 40 * i));
            EXPECT_TRUE(WriteBmp24(path, 32, 32, 3, [&](int32_t y) { return &grey[size_t(y) * 32 * 3]; }));
            shots.push_back(path);
        }
        return SceneOf(name, shots);
    }
    ComPtr<kvISceneType> SceneOf(const std::string& name, const std::vector<std::string>& shots) {
        // The workspace keeps the scene by itself: several tests drop the returned pointer and
        // still find the scene in the save dialog's list.
        ComPtr<kvISceneType> scene(workspace_->CreateScene(FourCC("2hmi"), name));
        EXPECT_TRUE(scene) << name;
        // A scene that could not be made skips the loop. The helpers use EXPECT and go on with
        // null checks, because ASSERT cannot be used in a function that returns a value.
        for (uint32_t i = 0; scene && i < shots.size(); ++i) {
            ComPtr<kvIImageLoader> loader;
            EXPECT_EQ(kOk, workspace_->CreateImageLoader(shots[i].c_str(), loader.Put())) << shots[i];
            if (loader) {
                // The place in the list is the index of the source image, so the order of the
                // paths matters.
                EXPECT_EQ(kOk, scene->SetSourceImage(i, loader.Get()));
            }
        }
        return scene;
    }

    // A stitched scene of the road's sample shots, made by the road's own shot maker from a
    // panorama of sky above coloured stripes.
    ComPtr<kvISceneType> StitchedScene(const std::string& name) {
        const std::string ppm = File("panorama.ppm");
        {
            // The block around the stream closes the file before the shot maker opens it;
            // otherwise the end of the picture could still be in the buffer. Binary mode keeps
            // pixel bytes of value 10 from being turned into two bytes.
            std::ofstream out(ppm, std::ios::binary);
            const int w = 512, h = 256;
            out << "P6\n" << w << " " << h << "\n255\n";
            static const uint8_t bases[4][3] = {{140, 90, 40}, {60, 140, 50}, {180, 170, 90}, {90, 70, 60}};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t p[3];
                    if (y < h / 2) {
                        // t runs from 0 at the top to 127/128 just above the middle, so the sky
                        // grows lighter downwards: the top row is 70, 120, 184 and row 64 is 145,
                        // 170, 214. No value passes 255.
                        const double t = y / (h / 2.0);
                        p[0] = uint8_t(70 + 150 * t), p[1] = uint8_t(120 + 100 * t),
                        p[2] = uint8_t(184 + 60 * t);
                    } else {
                        // Cuts the width into 16 stripes of 32 pixels that repeat the four
                        // colours: x = 100 gives 3.125, so colour 3, and x = 128 gives 4, so
                        // colour 0 again.
                        const uint8_t* base = bases[int(x / double(w) * 16) % 4];
                        // Stays between 0.2 and 1.0, so a colour is only darkened and its product
                        // always fits a byte.
                        const double k = 0.6 + 0.4 * std::sin(y / 9.0);
                        for (int c = 0; c < 3; ++c) p[c] = uint8_t(base[c] * k);
                    }
                    out.write(reinterpret_cast<const char*>(p), 3);
                }
        }
        // The paths are quoted because the program's and the temporary folder may contain spaces.
        // The string is not const, as CreateProcessA takes the command line as a writable buffer.
        std::string command =
            "\"" + ProgramFolder() + "kvo_road.exe\" --make-shots \"" + ppm + "\" \"" + folder_ + "\" 256";
        STARTUPINFOA start = {sizeof start};
        PROCESS_INFORMATION process = {};
        const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                            nullptr, nullptr, &start, &process);
        EXPECT_TRUE(started) << command << ": error " << GetLastError();
        // Null when the process did not start, because the structure was zeroed; there is then
        // nothing to wait for or to close.
        if (process.hProcess) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000)) << command;
            // Not zero, so a shot maker that is still running after the 60 seconds, or whose exit
            // code cannot be read, also fails the check below.
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(process.hProcess, &code);
            EXPECT_EQ(0u, code) << command;
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        // Front first, as the order gives the index of each source image. The shot maker has put
        // both files in the test's folder.
        ComPtr<kvISceneType> scene = SceneOf(name, {File("front.bmp"), File("back.bmp")});
        if (!scene) return scene;
        WaitingSink sink;
        // Set before the task is queued, or a quick end of the stitching could be missed and the
        // wait would never return.
        workspace_->SetSink(&sink);
        workspace_->SetCurrentScene(scene.Get(), kChangeSourceImage, 0);
        workspace_->QueueTask({kTaskAutoStitch, kTaskCurrentScene, nullptr});
        String text;
        EXPECT_EQ(kOk, sink.Wait(1, &text)) << text;
        // The sink is a local here, so the workspace has to let it go before the function returns.
        workspace_->SetSink(nullptr);
        return scene;
    }

    // Runs the save dialog with the script on the system's dialog; the script gets the template.
    INT_PTR RunSaveDialog(CSaveDlg& dialog, DialogDriver& driver,
                          std::function<void(HWND system, HWND own)> script) {
        // The dialog is caught by reference and its handle read only when the script runs, because
        // m_hWnd is set while DoModal creates the window. The script is caught by value, as the
        // driver keeps it beyond this statement.
        driver.Then([&dialog, script](HWND system) { script(system, dialog.m_hWnd); });
        return dialog.DoModal();
    }

    // Setting the selection by message sends no notification to the parent, so the WM_COMMAND that
    // a user's choice would cause is sent by hand. Without it the dialog would not learn of the
    // new entry.
    static void Choose(HWND own, int id, int index) {
        SendDlgItemMessageA(own, id, CB_SETCURSEL, WPARAM(index), 0);
        SendMessageA(own, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), LPARAM(GetDlgItem(own, id)));
    }
    // Makes exactly the given lines the selection: index -1 clears all lines first, as the dialog
    // opens with its scenes selected. One LBN_SELCHANGE at the end stands for the user's clicks,
    // since LB_SETSEL sends none.
    static void SelectScenes(HWND own, std::vector<int> lines) {
        SendDlgItemMessageA(own, CSaveDlg::kScenesId, LB_SETSEL, FALSE, -1);
        for (int line : lines) SendDlgItemMessageA(own, CSaveDlg::kScenesId, LB_SETSEL, TRUE, line);
        SendMessageA(own, WM_COMMAND, MAKEWPARAM(CSaveDlg::kScenesId, LBN_SELCHANGE),
                     LPARAM(GetDlgItem(own, CSaveDlg::kScenesId)));
    }
    static std::vector<std::string> Outputs(HWND own) {
        return ListLines(GetDlgItem(own, CSaveDlg::kOutputsId));
    }
    // The exporter's own settings dialog that Add Outputs shows, accepted as it is.
    static void AcceptSettings(DialogDriver& driver) {
        // To be called before the press that opens the settings dialog, because the press returns
        // only after that dialog has been answered.
        driver.Then([](HWND settings) { DialogDriver::Press(settings, IDOK); });
    }
    // The next message box: its text kept, then OK.
    static void ReadMessage(DialogDriver& driver, std::string* text) {
        driver.Then([text](HWND box) {
            *text = MessageText(box);
            // The text is read before the press, as the box is gone afterwards. It goes through
            // the caller's pointer when the box appears, so the string has to live until then.
            DialogDriver::Press(box, IDOK);
        });
    }

    Workspace* workspace_ = nullptr;
    Settings settings_;
    std::string folder_;
    int shotCount_ = 0;
    std::vector<std::pair<std::string, std::string>> defaults_;
};

// Takes all places and texts while the dialog is open and checks them after it has closed, so a
// failing check cannot leave a modal dialog waiting. The places are in the system dialog's client
// coordinates.
TEST_F(SaveRoad, TheSystemDialogMakesRoomForTheOutputs) {
    const ComPtr<kvISceneType> a = Scene("Hall"), b = Scene("Garden");
    const int exporters = int(workspace_->GetExporterCount());
    ASSERT_GE(Exporter("Kuvo Image"), 0);
    DialogDriver driver;
    std::vector<bool> hidden;
    RECT frame = {}, view = {}, ok = {}, cancel = {}, nameField = {}, client = {}, ownPlace = {};
    bool okEnabled = true;
    std::vector<std::string> types, scenes;
    int selectedScenes = 0;
    CSaveDlg dialog(workspace_, settings_, folder_, nullptr);
    const INT_PTR result = RunSaveDialog(dialog, driver, [&](HWND system, HWND ownWindow) {
        const HWND own = ownWindow;
        GetClientRect(system, &client);
        ownPlace = PlaceIn(own, system);
        for (int id : {1090, 1152, 1089, 1136}) {
            CWnd* control = dialog.GetSystemControl(id);
            // A control that is not found counts as not hidden, so it fails the check instead of
            // passing it by its absence.
            hidden.push_back(control && !IsWindowVisible(control->m_hWnd));
        }
        frame = PlaceIn(GetDlgItem(own, CSaveDlg::kFrameId), system);
        view = PlaceIn(dialog.GetSystemControl(1120)->m_hWnd, system);
        nameField = PlaceIn(dialog.GetSystemControl(1152)->m_hWnd, system);
        ok = PlaceIn(GetDlgItem(system, IDOK), system);
        cancel = PlaceIn(GetDlgItem(system, IDCANCEL), system);
        okEnabled = IsWindowEnabled(GetDlgItem(system, IDOK)) != FALSE;
        types = ComboLines(GetDlgItem(own, CSaveDlg::kTypesId));
        scenes = ListLines(GetDlgItem(own, CSaveDlg::kScenesId));
        selectedScenes = int(SendDlgItemMessageA(own, CSaveDlg::kScenesId, LB_GETSELCOUNT, 0, 0));
        DialogDriver::Press(system, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(hidden, (std::vector<bool>{true, true, true, true})) << "file name and type, labels and fields";
    EXPECT_EQ(view.left, frame.left);
    EXPECT_EQ(view.right - view.left, frame.right - frame.left) << "the folder view as wide as the frame";
    EXPECT_EQ(frame.top, nameField.top) << "the outputs take the place of the file name";
    EXPECT_LE(view.bottom, frame.top);
    EXPECT_EQ(ok.right, frame.right);
    EXPECT_EQ(ok.top, frame.bottom + 10);
    EXPECT_EQ(cancel.top, ok.top);
    EXPECT_EQ(cancel.right, ok.left - 10);
    EXPECT_FALSE(okEnabled) << "no output yet";
    // Everything lies inside the dialog.
    EXPECT_GE(ownPlace.left, 0);
    EXPECT_LE(ownPlace.right, client.right) << "the outputs' part";
    EXPECT_LE(ownPlace.bottom, client.bottom);
    EXPECT_LE(view.right, client.right);
    EXPECT_LE(ok.bottom, client.bottom);
    // The three entries after the exporters are the blank, the separator and the line that stands
    // in for the groups. With 5 exporters there would be 8 entries: 0 to 4 the exporters, 5 the
    // blank, 6 the separator and 7 "No Groups Defined".
    ASSERT_EQ(int(types.size()), exporters + 3);
    for (int i = 0; i < exporters; ++i) EXPECT_EQ(types[size_t(i)], workspace_->GetExporterName(uint32_t(i)));
    EXPECT_EQ(types[size_t(exporters)], " ");
    EXPECT_EQ(types[size_t(exporters) + 1], "******** Output Type Groups ********");
    EXPECT_EQ(types[size_t(exporters) + 2], "No Groups Defined");
    EXPECT_EQ(scenes, (std::vector<std::string>{"Hall", "Garden"}));
    // All scenes are selected at the start; the tests that press Add Outputs without selecting
    // anything depend on this.
    EXPECT_EQ(selectedScenes, 2);
}

TEST_F(SaveRoad, ARememberedEntryStaysOnlyWhereItCanBeChosen) {
    Scene("Hall");
    const int e = int(workspace_->GetExporterCount());
    // The cases use entries 1 and 2 as exporters, so there have to be at least three.
    ASSERT_GE(e, 3);
    // With two groups the entries are the exporters, the blank, the separator and the groups.
    const struct {
        int groups;
        int remembered;
        // The entry expected on opening. With 5 exporters and two groups the groups are 7 and 8: 7
        // and 8 stay, 9 and 14 lie past the end and become 8, and the blank 5 and the separator 6
        // become 0. Without groups entry 7 only says that there are none, so it becomes 0, as does
        // 10.
        int entry;
    } cases[] = {
        {2, e + 3, e + 3}, {2, e + 4, e + 3}, {2, e + 9, e + 3}, {2, e, 0},     {2, e + 1, 0},
        {2, e + 2, e + 2}, {2, 1, 1},         {0, e + 2, 0},     {0, e + 5, 0}, {0, 2, 2},
    };
    for (const auto& c : cases) {
        // The settings are shared by all passes, so the groups of the pass before have to go
        // first; the second case would otherwise have four.
        settings_.ClearGroups();
        for (int g = 0; g < c.groups; ++g)
            settings_.AddGroup(new OutputTypeGroup("Group " + std::to_string(g)));
        DialogDriver driver;
        int shown = -1;
        CSaveDlg dialog(workspace_, settings_, folder_, nullptr);
        // Set before DoModal, because the entry is checked and shown as the dialog opens.
        dialog.currentEntry = c.remembered;
        RunSaveDialog(dialog, driver, [&](HWND system, HWND own) {
            shown = int(SendDlgItemMessageA(own, CSaveDlg::kTypesId, CB_GETCURSEL, 0, 0));
            DialogDriver::Press(system, IDCANCEL);
        });
        EXPECT_EQ(shown, c.entry) << c.groups << " groups, remembered " << c.remembered;
        // The corrected entry is also what the dialog hands back, even though it was ended with
        // Cancel.
        EXPECT_EQ(dialog.currentEntry, c.entry) << c.groups << " groups, remembered " << c.remembered;
    }
}

TEST_F(SaveRoad, OutputsAreNamedUniquelyAndQueuedAtOnce) {
    // Two names that differ only in case, which Windows takes for the same file, and one with a
    // space and a character that a file name cannot contain.
    Scene("a"), Scene("A"), Scene("My Scene?");
    const int equirect = Exporter("Equirectangular Projection");
    ASSERT_GE(equirect, 0);
    DialogDriver driver;
    std::vector<std::string> first, second, afterDelete;
    // The starting values are wrong on purpose for what is checked below, so a script that never
    // ran cannot pass.
    int queued[3] = {-1, -1, -1};
    bool okEnabled[3] = {false, true, true};
    CSaveDlg dialog(workspace_, settings_, folder_, nullptr);
    dialog.currentEntry = equirect;
    RunSaveDialog(dialog, driver, [&](HWND system, HWND own) {
        SelectScenes(own, {0, 1});
        // One answer for two scenes: the exporter's settings are asked for once for each press of
        // Add Outputs. A second settings dialog would find no answer waiting for it.
        AcceptSettings(driver);
        DialogDriver::Press(own, CSaveDlg::kAddOutputsId);
        first = Outputs(own);
        queued[0] = workspace_->GetOutputCount();
        okEnabled[0] = IsWindowEnabled(GetDlgItem(system, IDOK)) != FALSE;
        // The suffix the user chooses is the settings' current one from then on.
        Choose(own, CSaveDlg::kSuffixesId, 1);
        // Only the third scene is added this time, with the suffix just chosen; the lines already
        // in the list keep their names.
        SelectScenes(own, {2});
        AcceptSettings(driver);
        DialogDriver::Press(own, CSaveDlg::kAddOutputsId);
        second = Outputs(own);
        queued[1] = workspace_->GetOutputCount();
        // Delete takes out the selected lines and their queued outputs.
        SendDlgItemMessageA(own, CSaveDlg::kOutputsId, LB_SETSEL, FALSE, -1);
        SendDlgItemMessageA(own, CSaveDlg::kOutputsId, LB_SETSEL, TRUE, 0);
        SendDlgItemMessageA(own, CSaveDlg::kOutputsId, LB_SETSEL, TRUE, 2);
        DialogDriver::Press(own, CSaveDlg::kDeleteId);
        afterDelete = Outputs(own);
        queued[2] = workspace_->GetOutputCount();
        // Selects every line, so the Delete after it empties the list and OK is disabled again.
        DialogDriver::Press(own, CSaveDlg::kSelectOutputsId);
        DialogDriver::Press(own, CSaveDlg::kDeleteId);
        okEnabled[2] = IsWindowEnabled(GetDlgItem(system, IDOK)) != FALSE;
        DialogDriver::Press(system, IDCANCEL);
    });
    EXPECT_EQ(first, (std::vector<std::string>{"a.jpg", "A_1.jpg"}));
    EXPECT_EQ(second, (std::vector<std::string>{"a.jpg", "A_1.jpg", "MyScene_lo.jpg"}));
    EXPECT_EQ(afterDelete, (std::vector<std::string>{"A_1.jpg"}));
    EXPECT_EQ(queued[0], 2);
    EXPECT_EQ(queued[1], 3);
    EXPECT_EQ(queued[2], 1);
    EXPECT_TRUE(okEnabled[0]);
    EXPECT_FALSE(okEnabled[2]);
    EXPECT_EQ(settings_.GetCurrentSuffix(), 1u);
    // Each queued answer was used, so each expected dialog really appeared.
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST_F(SaveRoad, AGroupAddsTheTypesWhoseExportersAreInstalled) {
    Scene("Hall");
    ASSERT_GE(Exporter("Thumbnail"), 0);
    // The types are handed to the group and the group to the settings; the test deletes none of
    // them.
    auto* group = new OutputTypeGroup("Web");
    auto* big = new OutputType("Big", "Equirectangular Projection");
    big->SetSuffix("_big");
    auto* gone = new OutputType("Gone", "Panorama of a plug-in no longer installed");
    auto* thumb = new OutputType("Small", "Thumbnail");
    thumb->SetSuffix("_th");
    group->AddType(big), group->AddType(gone), group->AddType(thumb);
    settings_.AddGroup(group);
    const int e = int(workspace_->GetExporterCount());
    DialogDriver driver;
    std::vector<std::string> lines;
    CSaveDlg dialog(workspace_, settings_, folder_, nullptr);
    // The first group's entry: e is the blank and e + 1 the separator.
    dialog.currentEntry = e + 2;
    RunSaveDialog(dialog, driver, [&](HWND system, HWND own) {
        DialogDriver::Press(own, CSaveDlg::kAddOutputsId);
        lines = Outputs(own);
        DialogDriver::Press(system, IDCANCEL);
    });
    // No exporter dialog: a type brings its settings.
    EXPECT_EQ(driver.captions.size(), 1u);
    // The type whose exporter is not installed is left out without a message, and the types around
    // it are still added in their order.
    EXPECT_EQ(lines, (std::vector<std::string>{"Hall_big.jpg", "Hall_th.jpg"}));
    EXPECT_EQ(workspace_->GetOutputCount(), 2);
}

TEST_F(SaveRoad, AnExporterThatRefusesASceneAddsNothing) {
    Scene("Hall");
    const int flat = Exporter("Flat Image");
    ASSERT_GE(flat, 0);
    DialogDriver driver;
    std::string message;
    std::vector<std::string> lines;
    CSaveDlg dialog(workspace_, settings_, folder_, nullptr);
    dialog.currentEntry = flat;
    RunSaveDialog(dialog, driver, [&](HWND system, HWND own) {
        // Only the message is expected here and no settings dialog: the scene is refused before
        // the exporter's settings are asked for.
        ReadMessage(driver, &message);
        DialogDriver::Press(own, CSaveDlg::kAddOutputsId);
        lines = Outputs(own);
        DialogDriver::Press(system, IDCANCEL);
    });
    EXPECT_EQ(message, "One or more selected scenes cannot be saved with the selected exporter.");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(workspace_->GetOutputCount(), 0);
}

TEST_F(SaveRoad, RenamesAreCleanedAndKeptUniqueAndLongPathsRefused) {
    // The third name makes a path that is too long on any machine: "kvo_save_road_" with 14
    // characters, a backslash, 240 letters and ".jpg" make 259, and the process id and the
    // temporary folder come on top.
    Scene("a"), Scene("b"), Scene(std::string(240, 'x'));
    const int equirect = Exporter("Equirectangular Projection");
    ASSERT_GE(equirect, 0);
    DialogDriver driver;
    std::vector<std::vector<std::string>> seen;
    std::string tooLong, renamedTooLong;
    int queued = -1;
    CSaveDlg dialog(workspace_, settings_, folder_, nullptr);
    dialog.currentEntry = equirect;
    RunSaveDialog(dialog, driver, [&](HWND system, HWND own) {
        AcceptSettings(driver);
        // Queued after the settings answer, as the answers are used in the order in which the
        // windows appear: first the settings, then the message about the third scene.
        ReadMessage(driver, &tooLong);
        DialogDriver::Press(own, CSaveDlg::kAddOutputsId);
        seen.push_back(Outputs(own));
        // Typed over a line as a user types: the field, then Enter.
        auto rename = [&](int line, const std::string& text) {
            // FromHandlePermanent gives the object the dialog itself attached to the list. A
            // temporary CWnd made for the handle would not be a CEditListBox, and the cast would
            // be wrong.
            auto* list =
                static_cast<CEditListBox*>(CWnd::FromHandlePermanent(GetDlgItem(own, CSaveDlg::kOutputsId)));
            list->BeginEdit(line);
            SetWindowTextA(list->EditWindow(), text.c_str());
            SendMessageA(list->EditWindow(), WM_KEYDOWN, VK_RETURN, 1);
            seen.push_back(Outputs(own));
        };
        // Backslashes and the colon are dropped while the dots stay, giving
        // "....Windowsb.jpghidden". Without separators the name cannot lead out of the chosen
        // folder, and without the colon it names no stream.
        rename(1, "..\\..\\Windows\\b.jpg:hidden");
        rename(1, "A.JPG");
        ReadMessage(driver, &renamedTooLong);
        rename(0, std::string(250, 'y') + ".jpg");
        // Windows takes LPT1 for a device even with an extension, so the name gets an underscore
        // in front.
        rename(1, "lpt1.jpg");
        queued = workspace_->GetOutputCount();
        DialogDriver::Press(system, IDCANCEL);
    });
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"a.jpg", "b.jpg"})) << "the 240-letter scene is refused";
    EXPECT_EQ(seen[1], (std::vector<std::string>{"a.jpg", "....Windowsb.jpghidden"}));
    EXPECT_EQ(seen[2], (std::vector<std::string>{"a.jpg", "A_1.JPG"})) << "unique without regard to case";
    EXPECT_EQ(seen[3], (std::vector<std::string>{"a.jpg", "A_1.JPG"})) << "a path of 260 or more is refused";
    EXPECT_EQ(seen[4], (std::vector<std::string>{"a.jpg", "_lpt1.jpg"})) << "never a device";
    // rfind from position 0 finds only a match at the very start. The rest of the message is left
    // open, as the path in it differs between machines.
    EXPECT_EQ(tooLong.rfind("The output path is ", 0), 0u) << tooLong;
    EXPECT_EQ(renamedTooLong.rfind("The output path is ", 0), 0u) << renamedTooLong;
    // The refused scene was never queued, and the renames added or removed nothing.
    EXPECT_EQ(queued, 2);
}

TEST_F(SaveRoad, TheOverwriteQuestionAsksForEachExistingFile) {
    Scene("a"), Scene("b"), Scene("c");
    const int equirect = Exporter("Equirectangular Projection");
    ASSERT_GE(equirect, 0);
    // The files for scenes a and c exist and the one for b does not, so there are at most two
    // questions for the three outputs.
    WriteBytes(File("a.jpg"), "old a");
    WriteBytes(File("c.jpg"), "old c");
    // The answers to the questions, whether the dialog then ended with OK, the questions asked.
    const struct {
        const char* what;
        // Given in turn, one for each question. Yes All settles the remaining files too, so it
        // stands alone, and Cancel ends the asking at the first or second file.
        std::vector<int> answers;
        bool ended;
        int asked;
    } cases[] = {
        {"Yes to both", {IDYES, IDYES}, true, 2},
        {"Yes All", {CYesAllDlg::kYesAll}, true, 1},
        {"Yes, then Cancel", {IDYES, IDCANCEL}, false, 2},
        {"Cancel", {IDCANCEL}, false, 1},
    };
    for (const auto& c : cases) {
        DialogDriver driver;
        std::vector<std::string> questions;
        bool open = false;
        CSaveDlg dialog(workspace_, settings_, folder_, nullptr);
        dialog.currentEntry = equirect;
        const INT_PTR result = RunSaveDialog(dialog, driver, [&](HWND system, HWND own) {
            AcceptSettings(driver);
            DialogDriver::Press(own, CSaveDlg::kAddOutputsId);
            // All answers are queued before OK is pressed, because the questions come up during
            // that press.
            for (int answer : c.answers)
                driver.Then([&questions, answer](HWND question) {
                    questions.push_back(WindowText(GetDlgItem(question, CYesAllDlg::kMessageId)));
                    DialogDriver::Press(question, answer);
                });
            DialogDriver::Press(system, IDOK);
            open = IsWindow(system) && IsWindowVisible(system);
            // After a cancelled question the save dialog stays open with its outputs, so the
            // script has to close it or DoModal would not return.
            if (open) DialogDriver::Press(system, IDCANCEL);
        });
        EXPECT_EQ(result, c.ended ? IDOK : IDCANCEL) << c.what;
        EXPECT_EQ(open, !c.ended) << c.what;
        // Stops the test on a wrong count, since the questions are read by index below.
        ASSERT_EQ(int(questions.size()), c.asked) << c.what;
        const std::string a = File("a.jpg");
        EXPECT_EQ(questions[0], "The following file already exists:\n" + std::string(ShownPath(a)) +
                                    "\nAre you sure you want to overwrite this file?")
            << c.what;
        if (c.asked > 1) {
            // That the second question names c.jpg also shows that b.jpg, which does not exist,
            // was passed over.
            EXPECT_NE(questions[1].find("c.jpg"), std::string::npos) << c.what;
        }
    }
}

// ---- Edit Groups ----

TEST_F(SaveRoad, EditGroupsKeepsWhatTheExporterDialogAccepted) {
    const int equirect = Exporter("Equirectangular Projection");
    ASSERT_GE(equirect, 0);
    settings_.AddGroup(new OutputTypeGroup("Web"));
    DialogDriver driver;
    std::string newGroupCaption, duplicate;
    std::vector<std::string> groupsAfterCancel, typesShown;
    int chosenAfterCancel = -1;
    driver.Then([&](HWND d) {
        // "New Group" cancelled: the last group is chosen all the same.
        driver.Then([&](HWND prompt) {
            newGroupCaption = WindowText(prompt);
            DialogDriver::Press(prompt, IDCANCEL);
        });
        // The answer to the prompt was queued just before, and the press returns after the prompt
        // has closed, so the lists read next show the state after the cancel.
        DialogDriver::Press(d, CEditGroupsDlg::kAddGroupId);
        groupsAfterCancel = ComboLines(GetDlgItem(d, CEditGroupsDlg::kGroupsId));
        chosenAfterCancel = DialogDriver::Chosen(d, CEditGroupsDlg::kGroupsId);
        // A new group, then a type of the equirectangular exporter named twice alike.
        driver.Then([](HWND prompt) {
            SetDlgItemTextA(prompt, CTextPromptDlg::kEditId, "Print");
            DialogDriver::Press(prompt, IDOK);
        });
        DialogDriver::Press(d, CEditGroupsDlg::kAddGroupId);
        // The list of available exporters has the same order as the workspace, so the exporter's
        // index is also its line.
        SendDlgItemMessageA(d, CEditGroupsDlg::kAvailableId, LB_SETCURSEL, WPARAM(equirect), 0);
        driver.Then([](HWND add) {
            SetDlgItemTextA(add, CAddTypeDlg::kNameId, "Half");
            SetDlgItemTextA(add, CAddTypeDlg::kSuffixId, "_half");
            DialogDriver::Press(add, IDOK);
        });
        // The exporter's dialog: half the width, in percent.
        driver.Then([](HWND settings) {
            SetDlgItemTextA(settings, 1005, "50");
            DialogDriver::Press(settings, IDOK);
        });
        // Opens two windows one after the other: the name and suffix of the type, then the
        // exporter's own dialog. The two answers above are queued in that order.
        DialogDriver::Press(d, CEditGroupsDlg::kAddToGroupId);
        driver.Then([](HWND add) {  // "Half" again
            SetDlgItemTextA(add, CAddTypeDlg::kNameId, "Half");
            DialogDriver::Press(add, IDOK);
        });
        driver.Then([&](HWND box) {
            duplicate = MessageText(box);
            DialogDriver::Press(box, IDOK);
        });
        // A refused name leads back to the dialog for the name, so a third answer is needed to
        // leave it. No settings dialog comes up for the duplicate.
        driver.Then([](HWND add) { DialogDriver::Press(add, IDCANCEL); });
        DialogDriver::Press(d, CEditGroupsDlg::kAddToGroupId);
        typesShown = ListLines(GetDlgItem(d, CEditGroupsDlg::kTypesId));
        DialogDriver::Press(d, IDOK);
    });
    ASSERT_EQ(EditGroups(workspace_, settings_, nullptr), IDOK);
    EXPECT_EQ(newGroupCaption, "New Group");
    EXPECT_EQ(groupsAfterCancel, (std::vector<std::string>{"Web"}));
    EXPECT_EQ(chosenAfterCancel, 0);
    EXPECT_EQ(
        duplicate,
        "A type with the specified name is already included in this group.\nPlease specify a unique name for "
        "this type.");
    EXPECT_EQ(typesShown, (std::vector<std::string>{"Half"}));
    // Both the count here and that of the types are asserted, because the entries are then read by
    // index.
    ASSERT_EQ(settings_.GetGroupCount(), 2u);
    const OutputTypeGroup* print = settings_.GetGroup(1);
    EXPECT_EQ(print->GetName(), "Print");
    ASSERT_EQ(print->GetTypeCount(), 1u);
    const OutputType* half = print->GetType(0);
    EXPECT_EQ(half->GetName(), "Half");
    EXPECT_EQ(half->GetExporterName(), "Equirectangular Projection");
    EXPECT_EQ(half->GetSuffix(), "_half");
    ASSERT_EQ(half->GetSettingSize(FourCC("wdth")), 4u);
    int32_t width = 0;
    // The setting is held as plain bytes, so it is copied out instead of being read through a cast
    // pointer. The size was asserted to be 4 beforehand.
    std::memcpy(&width, half->GetSettingData(FourCC("wdth")), 4);
    EXPECT_EQ(width, 50) << "the settings the exporter's dialog accepted";
    EXPECT_EQ(driver.Pending(), 0u);
}

// ---- The Saving dialog ----

TEST_F(SaveRoad, SavingShowsReportsAndPostsNothingForARepeat) {
    Scene("Hall");
    DialogDriver driver;
    std::vector<std::string> texts;
    std::vector<int> percents;
    int posted[2] = {-1, -1};
    CSavingDlg dialog(workspace_, folder_, nullptr);
    // Holds the task at its start, so the only reports the dialog gets while the script checks it
    // are those the script makes.
    GateSink gate(&dialog);
    workspace_->SetSink(&gate);
    auto updates = [](HWND d) {
        int n = 0;
        MSG msg;
        // The range holds just the one message, so other messages stay in the queue and are not
        // counted. Dispatching matters as much as counting: the dialog shows a report only when
        // its message is handled.
        while (PeekMessageA(&msg, d, CSavingDlg::kProgressMessage, CSavingDlg::kProgressMessage, PM_REMOVE)) {
            DispatchMessageA(&msg);
            ++n;
        }
        return n;
    };
    driver.Then([&](HWND d) {
        auto shown = [&] {
            texts.push_back(DialogDriver::Text(d, CSavingDlg::kTextId));
            percents.push_back(dialog.Bar().GetPos());
        };
        EXPECT_TRUE(dialog.OnProgress("Saving Hall.kvo", 40));
        posted[0] = updates(d);
        shown();
        // A report without text clears the line and puts the bar back to 0, whatever its
        // percentage: the 55 is never shown.
        EXPECT_TRUE(dialog.OnProgress("", 55));
        updates(d);
        shown();
        // Three equal reports come before a message is handled, and one message is all they may
        // leave in the queue.
        EXPECT_TRUE(dialog.OnProgress("Saving Hall.jpg", 70));
        EXPECT_TRUE(dialog.OnProgress("Saving Hall.jpg", 70));
        EXPECT_TRUE(dialog.OnProgress("Saving Hall.jpg", 70));
        posted[1] = updates(d);
        shown();
        // Lets the real task go last; it has no outputs to save, so it ends at once and the dialog
        // closes by itself.
        gate.Open();
    });
    EXPECT_EQ(dialog.DoModal(), CSavingDlg::kFinished);
    workspace_->SetSink(nullptr);
    EXPECT_EQ(driver.captions, std::vector<std::string>{"Saving..."}) << "no message after a finished save";
    EXPECT_EQ(texts, (std::vector<std::string>{"Saving Hall.kvo", "", "Saving Hall.jpg"}));
    EXPECT_EQ(percents, (std::vector<int>{40, 0, 70}));
    EXPECT_EQ(posted[0], 1);
    EXPECT_EQ(posted[1], 1) << "a repeated report posts nothing";
}

// Cancel, and a failure: an existing file keeps its bytes, no temporary file stays, and the
// question holds the task at its report without holding the workspace.
TEST_F(SaveRoad, CancelAsksFirstAndAFailedOrCancelledSaveLeavesTheOldFiles) {
    const ComPtr<kvISceneType> scene = StitchedScene("Field");
    ASSERT_TRUE(scene);
    const int native = Exporter("Kuvo Image"), equirect = Exporter("Equirectangular Projection");
    ASSERT_GE(native, 0);
    ASSERT_GE(equirect, 0);
    const struct {
        const char* what;
        // The answer also decides the order of things: with one, the gate is opened only while the
        // question is up; with 0, at once.
        int answer;  // to the Cancel question; 0: Cancel not pressed
        bool readOnly;
        int result;
        bool message;
        bool nativeWritten;
        bool pictureWritten;
    } cases[] = {
        // Cancel is asked before the first report: the native exporter, which reports only at
        // its start and end, writes its file all the same; the picture's conversion stops.
        {"Cancel answered No", IDNO, false, CSavingDlg::kFinished, false, true, true},
        {"Cancel answered Yes", IDYES, false, CSavingDlg::kStopped, false, true, false},
        {"files that cannot be replaced", 0, true, CSavingDlg::kStopped, true, false, false},
    };
    for (const auto& c : cases) {
        const std::string kvo = File("Field.kvo"), jpg = File("Field.jpg");
        // A read-only file cannot be written anew, so the mark is taken off before the old content
        // is put in place. On the first pass the files do not exist yet and these calls simply
        // fail.
        SetFileAttributesA(kvo.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesA(jpg.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Known texts that begin unlike a saved panorama or a JPEG, so the checks below can tell
        // an old file from a new one and see that it was not cut short.
        WriteBytes(kvo, "yesterday's panorama");
        WriteBytes(jpg, "yesterday's picture");
        if (c.readOnly) {
            SetFileAttributesA(kvo.c_str(), FILE_ATTRIBUTE_READONLY);
            SetFileAttributesA(jpg.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        ComPtr<kvIExporterPlugin> first(workspace_->CreateExporter(uint32_t(native)));
        ComPtr<kvIExporterPlugin> second(workspace_->CreateExporter(uint32_t(equirect)));
        // Only file names are queued; the folder is given to the Saving dialog.
        workspace_->AddOutput(scene.Get(), first.Get(), "Field.kvo");
        workspace_->AddOutput(scene.Get(), second.Get(), "Field.jpg");

        DialogDriver driver;
        std::string question, error;
        int throughWhileAsked = -1;
        int cameWhileAsked = -1;
        int outputsWhileAsked = -1;
        CSavingDlg dialog(workspace_, folder_, nullptr);
        GateSink gate(&dialog);
        workspace_->SetPreferAutoStitch(1);
        workspace_->SetSink(&gate);
        driver.Then([&](HWND d) {
            if (c.answer) {
                driver.Then([&](HWND box) {
                    question = MessageText(box);
                    // The task goes on to its next report and waits there for the answer.
                    gate.Open();
                    // Waits up to 5 seconds for the task's first report to reach the gate.
                    for (int i = 0; i < 500 && gate.ReportsCome() == 0; ++i) Sleep(10);
                    // Leaves time for the report to get through if nothing were holding it, so
                    // that a count of 0 below really shows it waiting.
                    Sleep(300);
                    cameWhileAsked = gate.ReportsCome();
                    throughWhileAsked = gate.ReportsThrough();
                    // Would not return if the workspace were locked while the report waits. Both
                    // outputs are still queued at this point.
                    outputsWhileAsked = workspace_->GetOutputCount();
                    DialogDriver::Press(box, c.answer);
                });
                DialogDriver::Press(d, IDCANCEL);
            } else {
                gate.Open();
            }
            // Queued after any Cancel question, so it meets the error message, which comes once
            // the task has failed.
            if (c.message)
                driver.Then([&](HWND box) {
                    error = MessageText(box);
                    DialogDriver::Press(box, IDOK);
                });
        });
        const int result = int(dialog.DoModal());
        // The gate and the dialog are locals of this pass, so the workspace lets go of them here,
        // before they are destroyed.
        workspace_->SetSink(nullptr);
        // The outputs are cleared by hand, so the next case starts with its own two only.
        workspace_->ClearOutputs();
        EXPECT_EQ(result, c.result) << c.what;
        if (c.answer) {
            EXPECT_EQ(question, "Are you sure you want to cancel saving?") << c.what;
            EXPECT_EQ(cameWhileAsked, 1) << c.what;
            EXPECT_EQ(throughWhileAsked, 0) << c.what << ": the report waits for the answer";
            EXPECT_EQ(outputsWhileAsked, 2) << c.what << ": the workspace is not held meanwhile";
        }
        if (c.message) {
            // Only the beginning is compared; the error code after "0x" is left open.
            EXPECT_EQ(error.rfind("Failed to save Field.kvo\nError 0x", 0), 0u) << c.what << ": " << error;
        }
        EXPECT_EQ(driver.captions.size(), 1u + (c.answer ? 1 : 0) + (c.message ? 1 : 0)) << c.what;
        EXPECT_EQ(FileBytes(kvo).substr(0, 2) == "sb", c.nativeWritten) << c.what;
        // FF D8 are the first two bytes of any JPEG file, so this tells a newly written picture
        // from the old text.
        EXPECT_EQ(FileBytes(jpg).substr(0, 2) == "\xFF\xD8", c.pictureWritten) << c.what;
        if (!c.nativeWritten) {
            EXPECT_EQ(FileBytes(kvo), "yesterday's panorama") << c.what;
        }
        if (!c.pictureWritten) {
            EXPECT_EQ(FileBytes(jpg), "yesterday's picture") << c.what;
        }
        EXPECT_FALSE(Exists(kvo + ".part")) << c.what;
        EXPECT_FALSE(Exists(jpg + ".part")) << c.what;
        // Takes the read-only mark off again, as such files could not be deleted when the folder
        // is cleared.
        SetFileAttributesA(kvo.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesA(jpg.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// The whole save as the user makes it: the stitched scene through the native exporter and a
// group of an equirectangular JPEG at half size and a thumbnail, OK, and the Saving dialog.
TEST_F(SaveRoad, AStitchedSceneIsSavedThroughTheDialogs) {
    const ComPtr<kvISceneType> scene = StitchedScene("Grossmugl");
    ASSERT_TRUE(scene);
    char out[MAX_PATH] = {};
    // The call gives 0 when the variable is not set, and the files then go to a folder inside the
    // test's own, which TearDown removes. In a folder named from outside they stay.
    std::string folder = GetEnvironmentVariableA("KUVO_SAVE_ROAD_OUT", out, sizeof out) ? out : File("out");
    CreateDirectoryA(folder.c_str(), nullptr);
    const int native = Exporter("Kuvo Image");
    ASSERT_GE(native, 0);
    auto* group = new OutputTypeGroup("Web");
    auto* half = new OutputType("Half", "Equirectangular Projection");
    half->SetSuffix("_half");
    // The sizes must match what is stored, 1 byte for "pcnt" and 4 for "wdth". The test of Edit
    // Groups reads the same 50 in 4 bytes after accepting it in the exporter's dialog.
    const uint8_t percent = 1;
    const int32_t width = 50;
    half->SetSetting(FourCC("pcnt"), &percent, 1);
    half->SetSetting(FourCC("wdth"), &width, 4);
    auto* thumb = new OutputType("Thumb", "Thumbnail");
    thumb->SetSuffix("_thumb");
    group->AddType(half), group->AddType(thumb);
    settings_.AddGroup(group);
    const int e = int(workspace_->GetExporterCount());
    // Files left by an earlier run would bring up the overwrite question, for which this test has
    // no answer queued.
    for (const char* name : {"Grossmugl.kvo", "Grossmugl_half.jpg", "Grossmugl_thumb.jpg"})
        DeleteFileA((folder + "\\" + name).c_str());

    DialogDriver driver;
    std::vector<std::string> lines;
    CSaveDlg dialog(workspace_, settings_, folder, nullptr);
    dialog.currentEntry = native;
    const INT_PTR chosen = RunSaveDialog(dialog, driver, [&](HWND system, HWND own) {
        AcceptSettings(driver);
        DialogDriver::Press(own, CSaveDlg::kAddOutputsId);
        Choose(own, CSaveDlg::kTypesId, e + 2);
        // No answer is queued for this press, because the types of a group bring their settings
        // with them; only the native exporter above shows its dialog.
        DialogDriver::Press(own, CSaveDlg::kAddOutputsId);
        lines = Outputs(own);
        DialogDriver::Press(system, IDOK);
    });
    ASSERT_EQ(chosen, IDOK);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Grossmugl.kvo", "Grossmugl_half.jpg", "Grossmugl_thumb.jpg"}));
    EXPECT_EQ(dialog.currentEntry, e + 2);
    // The path name from the dialog has a file name at its end, so only the folder part is passed
    // on to the save.
    const String chosenFolder = PathFolder(static_cast<const char*>(dialog.GetPathName()));
    EXPECT_TRUE(SameFileName(chosenFolder, folder)) << chosenFolder;

    driver.Then([](HWND) {});  // the Saving dialog runs to its end by itself
    // Saves what the save dialog queued in the workspace; apart from the folder nothing is carried
    // over from that dialog here.
    const int result = RunSave(workspace_, chosenFolder, 1, nullptr, nullptr);
    EXPECT_EQ(result, CSavingDlg::kFinished);
    EXPECT_EQ(workspace_->GetOutputCount(), 0) << "the queued outputs are cleared afterwards";
    for (const char* name : {"Grossmugl.kvo", "Grossmugl_half.jpg", "Grossmugl_thumb.jpg"}) {
        const std::string path = folder + "\\" + name;
        // Checks existence as well, since a missing file reads as empty. The small bound leaves
        // the exact size to the exporters.
        EXPECT_GT(FileBytes(path).size(), 1000u) << path;
        EXPECT_FALSE(Exists(path + ".part")) << path;
    }
}

}  // namespace
}  // namespace kuvo
