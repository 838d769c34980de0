#pragma once
// The Open dialog: the system's explorer open dialog with a child panel. Its file-type list is
// the Scene Category list and its file list is for browsing; the file-name box and OK are
// hidden. The panel holds the Scene Type list, the slot strip (one cell a source of the scene
// type), Show Image Previews, Add Files, Clear Files and Open. Each placed file gets its image
// loader at once; the dialog makes no scene, the Open command does from its results.
#include <windows.h>

#include <vector>

#include "basic/simple/String.h"
#include "mfc/FileDialog.h"
#include "ui/SourceSlotStrip.h"

namespace kuvo {

class Settings;
class Workspace;

class COpenDlg : public CFileDialog {
public:
    static constexpr UINT kTemplate = 105;
    static constexpr int kPreviewsId = 1016;
    static constexpr int kAddFilesId = 1019;
    static constexpr int kClearFilesId = 1020;
    static constexpr int kStripPlaceId = 1085;
    static constexpr int kCategoryPlaceId = 1083;
    static constexpr int kSceneTypeId = 1082;
    static constexpr int kOpenId = 1018;
    static constexpr DWORD kBufferSize = 26000;

    // Reads the remembered category (scat), the scene type of each category (typs) and the
    // previews flag (shpv) from the settings, which outlive the dialog; the chosen scene type is
    // written back to typs as soon as one is laid out.
    COpenDlg(Workspace* workspace, Settings* settings, const String& folder, CWnd* parent);
    ~COpenDlg() override;

    // After the run: the slots' files and loaders (a reference for the caller), the chosen
    // category and scene type.
    String GetSlotFileName(int index) const;
    kvIImageLoader* GetSlotLoader(int index) const;
    int GetSlotCount() const;
    uint32_t GetCategoryCode() const;
    uint32_t GetSceneTypeCode() const;
    bool GetShowPreviews() const { return showPreviews_; }
    int GetCategoryIndex() const { return category_; }
    int GetSceneTypeIndex() const { return sceneType_; }
    // The filter text given to the system and the category of each of its entries.
    const String& GetFilter() const { return filterText_; }
    const std::vector<int>& GetFilterCategories() const { return filterCategories_; }
    // The strip while the dialog runs (tests and the screenshot).
    CSourceSlotStrip& Strip() { return strip_; }
    // The last message the dialog showed about a file it could not place ("" when none).
    const String& LastRefusal() const { return refusal_; }

    BOOL OnInitDialog() override;
    void OnInitDone() override;
    void OnTypeChange() override;
    BOOL OnFileNameOK() override;

    void OnShowPreviews();
    void OnSceneTypeChosen();
    void OnAddFiles();
    void OnClearFiles();
    void OnOpen();
    void OnDestroy();

private:
    void BuildFilter();
    void FitSystemDialog();
    void FillSceneTypes();
    void ApplySceneType(bool keepFiles);
    void UpdateOpenButton();
    void PlaceFile(const String& path, int slot);
    uint32_t CategoryCodeAt(int index) const;
    int FilterSelectionToCategory(int selection) const;

    Workspace* workspace_;
    Settings* settings_;
    CSourceSlotStrip strip_;
    int category_ = 0;
    int sceneType_ = 0;
    bool showPreviews_ = true;
    bool adding_ = false;
    std::vector<char> buffer_;
    String filterText_;
    std::vector<int> filterCategories_;  // filter entry -> category index
    String refusal_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
