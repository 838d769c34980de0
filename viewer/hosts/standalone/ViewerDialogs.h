#pragma once
// The viewer's dialogs: the about box (100), the navigation summary (149), the information about
// a content file (159) and the open dialog with its preview area (template 154).
#include <cstdint>
#include <vector>

#include "api/KvoView.h"
#include "mfc/Dialog.h"
#include "mfc/FileDialog.h"

namespace kuvo::standalone {

// A dialog that any mouse button press closes.
class CClickAwayDialog : public CDialog {
public:
    explicit CClickAwayDialog(UINT templateId) : CDialog(templateId) {}
    void OnLButtonDown(UINT, CPoint) { EndDialog(IDOK); }
    void OnRButtonDown(UINT, CPoint) { EndDialog(IDOK); }
    void OnMButtonDown() { EndDialog(IDOK); }

protected:
    DECLARE_MESSAGE_MAP()
};

class CViewerAboutDlg : public CClickAwayDialog {
public:
    CViewerAboutDlg();
    BOOL OnInitDialog() override;
};

class CNavigationHelpDlg : public CClickAwayDialog {
public:
    CNavigationHelpDlg();
    BOOL OnInitDialog() override;
};

class CContentInfoDlg : public CDialog {
public:
    CContentInfoDlg(const kvoContentInfo& info, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

private:
    kvoContentInfo info_;
};

class CKUVODialog : public CFileDialog {
public:
    explicit CKUVODialog(CWnd* parent = nullptr);
    ~CKUVODialog() override;

    BOOL OnInitDialog() override;
    void OnFileNameChange() override;
    void OnPaint();
    void OnPreview();
    void OnInfo();

    // The picture shown: the thumbnail, or NOPREVIEW (for tests: true after a thumbnail).
    bool ShowedThumbnail() const { return showedThumbnail_; }

private:
    CString SelectedPath() const;
    void Draw(HDC dc, const BITMAPINFOHEADER* picture, HPALETTE palette);
    std::vector<uint8_t> noPreview_;  // header, 256-entry colour table, rows
    std::vector<uint8_t> thumbnail_;  // 40 + 1024 + 128 x 128 bytes
    HPALETTE noPreviewPalette_ = nullptr;
    HPALETTE thumbnailPalette_ = nullptr;
    bool showedThumbnail_ = false;

protected:
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo::standalone
