#pragma once
// The save dialog: the system's save-file dialog with a child template below its folder view,
// where the user picks an exporter or an output-type group and a suffix and turns the selected
// scenes into outputs. Every output line is queued in the workspace at once (scene, exporter,
// file name); the dialog keeps only the lines. The file-name part of the system dialog is hidden:
// only the folder it ends in is used.
#include <windows.h>

#include <memory>
#include <vector>

#include "basic/simple/String.h"
#include "mfc/Controls.h"
#include "mfc/FileDialog.h"
#include "ui/EditListBox.h"

struct kvISceneType;
struct kvIExporterPlugin;

namespace kuvo {

class OutputType;
class Settings;
class Workspace;

// The item data of an output line; the workspace's queued output holds the exporter's reference.
struct OutputListItem {
    kvISceneType* scene;
    kvIExporterPlugin* exporter;
    String name;
};

class CSaveDlg : public CFileDialog {
public:
    static constexpr UINT kTemplate = 102;
    static constexpr int kOutputsId = 1001;
    static constexpr int kTypesId = 1002;
    static constexpr int kScenesId = 1003;
    static constexpr int kAddOutputsId = 1004;
    static constexpr int kSelectScenesId = 1005;
    static constexpr int kSuffixesId = 1009;
    static constexpr int kSelectOutputsId = 1010;
    static constexpr int kDeleteId = 1011;
    static constexpr int kFrameId = 1012;
    static constexpr int kEditGroupsId = 1013;
    static constexpr int kEditSuffixesId = 1014;
    static constexpr UINT kArrowBitmap = 158;
    // Posted to itself once the system dialog is set up: the folder view is placed again.
    static constexpr UINT kPlaceViewMessage = WM_APP + 0x102;

    // The workspace is not owned; the settings give the suffixes and groups and get their edits.
    CSaveDlg(Workspace* workspace, Settings& settings, const String& folder, CWnd* parent);
    ~CSaveDlg() override;

    // The accepted Output Types entry: set before the run (it is checked when the lists are
    // filled), read afterwards whatever the result.
    int currentEntry = 0;

    // The output lines as the list shows them.
    std::vector<String> OutputNames() const;

    BOOL OnInitDialog() override;
    void OnInitDone() override;
    void OnFolderChange() override;
    BOOL OnFileNameOK() override;

    void OnPaint();
    void OnSelectAllScenes();
    void OnSelectAllOutputs();
    void OnDelete();
    void OnAddOutputs();
    void OnSuffixChosen();
    void OnTypeChosen();
    void OnScenesChanged();
    void OnEditGroups();
    void OnEditSuffixes();
    void OnEndEdit(NMHDR* header, LRESULT* result);
    void OnDestroy();

private:
    // The folder view (and the system's placeholder for it) over the frame's width.
    void PlaceFolderView();
    LRESULT OnPlaceView(WPARAM, LPARAM);
    // The sunken edge, painted or printed.
    LRESULT OnPrintClient(WPARAM dc, LPARAM);
    // Adds an output of every selected scene for the exporter, with the type's stored settings
    // and suffix or, without one, after the exporter's own dialog. Failure (nothing added) is
    // false.
    bool AddOutputsFor(kvIExporterPlugin* exporter, const OutputType* type, const std::vector<int>& scenes);
    String OutputName(kvISceneType* scene, kvIExporterPlugin* exporter, const String& suffix,
                      const OutputListItem* except) const;
    // The folder the dialog shows, without a trailing backslash.
    String Folder() const;
    void FillGroups();
    void FillSuffixes();
    void AcceptEntry(int index);
    void EnableOk();
    void RemoveLine(int line);

    Workspace* workspace_;
    Settings& settings_;
    int exporterCount_ = 0;
    int firstGroup_ = 2;
    int viewLeft_ = 0;
    int viewWidth_ = 0;
    bool scenesAccepted_ = false;
    HBITMAP arrow_ = nullptr;
    CEditListBox outputs_;
    CComboBox types_;
    CListBox scenes_;
    CButton addOutputs_;
    CButton selectScenes_;
    CComboBox suffixes_;
    CStatic frame_;
    std::vector<std::unique_ptr<OutputListItem>> items_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
