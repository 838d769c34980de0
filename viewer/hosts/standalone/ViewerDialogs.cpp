/*
 * Fills the viewer's dialogs as they open and paints the preview area of the open dialog. The
 * about box reads the program's version block, the navigation summary joins string resources, and
 * the content information comes from a record copied at construction. In the open dialog a new
 * selection or a click on the preview box invalidates the window. OnPaint then finds the path,
 * enables or disables the info button and draws either the file's thumbnail or the NOPREVIEW
 * bitmap. Each of the two pictures has its own palette, made in the constructor and freed in the
 * destructor.
 */
#include "ViewerDialogs.h"

#include <cstdio>
#include <cstring>

#include "ViewerIds.h"
#include "ViewerRules.h"
#include "mfc/App.h"

namespace kuvo::standalone {

namespace {

// Joins the strings in list order with nothing between them; an id that fails to load is skipped.
CString JoinStrings(std::initializer_list<UINT> ids) {
    CString text;
    for (UINT id : ids) {
        CString part;
        if (part.LoadString(id)) text += part;
    }
    return text;
}

// A value of the program file's version block, in its first translation (else 040904e4).
CString VersionValue(const char* key, const char* fallback) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return fallback;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) return fallback;
    char translation[16] = "040904e4";
    WORD* pairs = nullptr;
    UINT length = 0;
    // A translation is a language and a code page, two WORDs, hence the minimum of 4 bytes. The
    // pair 0x0409, 0x04e4 prints as "040904e4", which names the string table to query.
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pairs),
                       &length) &&
        length >= 4)
        std::snprintf(translation, sizeof translation, "%04x%04x", pairs[0], pairs[1]);
    char query[96];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%s\\%s", translation, key);
    char* value = nullptr;
    // The value points into block, so it has to be copied into the returned string before block
    // goes away.
    if (VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&value), &length) && length > 0 && value)
        return value;
    return fallback;
}

// Makes a palette that has 256 entries whatever the count: those past the count, or all of them
// when colours is null, are black. The caller owns the handle and must delete it.
HPALETTE PaletteOf(const RGBQUAD* colours, int count) {
    std::vector<uint8_t> bytes(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(bytes.data());
    log->palVersion = 0x300;
    log->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = colours && i < count ? colours[i] : RGBQUAD{0, 0, 0, 0};
        log->palPalEntry[i] = {c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
    }
    return CreatePalette(log);
}

// An explicit biClrUsed wins. Otherwise 8 bits give 1 << 8 = 256 colours, and 24 bits give 0
// because such pixels need no table.
int ColourCount(const BITMAPINFOHEADER* h) {
    if (h->biClrUsed) return int(h->biClrUsed);
    return h->biBitCount <= 8 ? 1 << h->biBitCount : 0;
}

// Header, 256 four-byte colours and 128 rows of 128 one-byte pixels: 40 + 1024 + 16384 = 17448
// bytes.
constexpr size_t kThumbnailBytes = 40 + 256 * 4 + 128 * 128;

}  // namespace

BEGIN_MESSAGE_MAP(CClickAwayDialog, CDialog)
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
AFX_WM(WM_MBUTTONDOWN, t->OnMButtonDown())
END_MESSAGE_MAP()

CViewerAboutDlg::CViewerAboutDlg() : CClickAwayDialog(IDD_ABOUT) {}

BOOL CViewerAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindow(GetDesktopWindow());
    SetDlgItemText(IDC_ABOUT_VERSION, VersionValue("FileVersion", "5.6"));
    SetDlgItemText(IDC_ABOUT_DATE, VersionValue("Release Date", "2026"));
    SetDlgItemText(IDC_ABOUT_LEGAL, VersionValue("LegalCopyright", "Kuvo panorama suite"));
    SetDlgItemText(IDC_ABOUT_DESCRIPTION,
                   JoinStrings({IDS_DESCRIPTION1, IDS_DESCRIPTION2, IDS_DESCRIPTION3}));
    return TRUE;
}

CNavigationHelpDlg::CNavigationHelpDlg() : CClickAwayDialog(IDD_NAVIGATION_HELP) {}

BOOL CNavigationHelpDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindow(GetDesktopWindow());
    SetDlgItemText(IDC_HELP_MOUSE, JoinStrings({IDS_HELP_MOUSE1, IDS_HELP_MOUSE2}));
    SetDlgItemText(IDC_HELP_KEYS, JoinStrings({IDS_HELP_KEYS1, IDS_HELP_KEYS2}));
    return TRUE;
}

CContentInfoDlg::CContentInfoDlg(const kvoContentInfo& info, CWnd* parent)
    : CDialog(IDD_CONTENT_INFO, parent), info_(info) {}

BOOL CContentInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const InfoTexts t = TextsOf(info_);
    SetDlgItemText(IDC_INFO_NAME, t.name.c_str());
    SetDlgItemText(IDC_INFO_PHOTOGRAPHER, t.photographer.c_str());
    SetDlgItemText(IDC_INFO_KEYWORDS, t.keywords.c_str());
    SetDlgItemText(IDC_INFO_FORMAT, t.format.c_str());
    SetDlgItemText(IDC_INFO_PROTECTION, t.protection.c_str());
    SetDlgItemText(IDC_INFO_SIZE, t.size.c_str());
    CenterWindow(m_pParentWnd ? m_pParentWnd : GetDesktopWindow());
    return TRUE;
}

// --- The open dialog ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CKUVODialog, CFileDialog)
ON_WM_PAINT()
ON_BN_CLICKED(IDC_PREVIEW_CHECK, OnPreview)
ON_BN_CLICKED(IDC_INFO_BUTTON, OnInfo)
END_MESSAGE_MAP()

CKUVODialog::CKUVODialog(CWnd* parent)
    : CFileDialog(TRUE, "kvo", nullptr, OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLETEMPLATE,
                  "KUVO Files|*.kvo;*.bub;*.kvs;*.aut|All Files|*.*||", parent),
      thumbnail_(kThumbnailBytes) {
    m_ofn.lpTemplateName = MAKEINTRESOURCEA(IDD_OPEN_PREVIEW);
    HINSTANCE module = AfxGetResourceHandle();
    if (HRSRC found = FindResourceA(module, "NOPREVIEW", MAKEINTRESOURCEA(2))) {  // RT_BITMAP
        const DWORD size = SizeofResource(module, found);
        if (const void* bytes = LockResource(LoadResource(module, found))) {
            // A bitmap resource has no file header, so the copy starts directly at its
            // BITMAPINFOHEADER.
            const auto* p = static_cast<const uint8_t*>(bytes);
            noPreview_.assign(p, p + size);
        }
    }
    const auto* h = noPreview_.size() >= sizeof(BITMAPINFOHEADER)
                        ? reinterpret_cast<const BITMAPINFOHEADER*>(noPreview_.data())
                        : nullptr;
    noPreviewPalette_ =
        PaletteOf(h ? reinterpret_cast<const RGBQUAD*>(noPreview_.data() + h->biSize) : nullptr,
                  h ? ColourCount(h) : 0);
    // Starts all black; OnPaint writes the colours of the current thumbnail into it before
    // drawing.
    thumbnailPalette_ = PaletteOf(nullptr, 0);
}

CKUVODialog::~CKUVODialog() {
    if (noPreviewPalette_) DeleteObject(noPreviewPalette_);
    if (thumbnailPalette_) DeleteObject(thumbnailPalette_);
}

BOOL CKUVODialog::OnInitDialog() {
    CFileDialog::OnInitDialog();
    if (CWnd* area = GetDlgItem(IDC_PREVIEW_AREA)) {
        RECT r;
        area->GetClientRect(&r);
        // The area becomes a square of its shorter side, so the 128 x 128 thumbnail is stretched
        // equally both ways: 200 x 150 becomes 150 x 150.
        const int side = std::min(r.right, r.bottom);
        area->SetWindowPos(nullptr, 0, 0, side, side, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // With an Explorer-style template this window is a child of the system's dialog, so the parent
    // is what has to be centred.
    if (CWnd* whole = GetParent()) whole->CenterWindow(GetDesktopWindow());
    CheckDlgButton(IDC_PREVIEW_CHECK,
                   AfxGetApp()->GetProfileInt("Config", "Preview", 1) ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

CString CKUVODialog::SelectedPath() const {
    // A full path typed into the name box stands as it is (Wine's dialog would put the folder
    // shown in front of it too).
    char typed[MAX_PATH * 2] = {};
    // The name box belongs to the parent dialog, which is asked for its text. Only a drive or a
    // network prefix counts as a full path: "C:\a.kvo" is returned as typed, while "a.kvo" goes on
    // to GetPathName.
    if (m_hWnd &&
        ::SendMessageA(::GetParent(m_hWnd), CDM_GETSPEC, sizeof typed, reinterpret_cast<LPARAM>(typed)) > 0 &&
        ((typed[0] && typed[1] == ':') || (typed[0] == '\\' && typed[1] == '\\')))
        return typed;
    return GetPathName();
}

void CKUVODialog::OnFileNameChange() { Invalidate(TRUE); }

void CKUVODialog::Draw(HDC dc, const BITMAPINFOHEADER* picture, HPALETTE palette) {
    CWnd* area = GetDlgItem(IDC_PREVIEW_AREA);
    if (!area || !picture) return;
    RECT r;
    area->GetWindowRect(&r);
    // The device context is the dialog's, so the area's screen rectangle is converted to the
    // dialog's client coordinates.
    ScreenToClient(&r);
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(picture);
    // The pixels follow the header and the colour table; with a 40-byte header and 256 colours
    // they start at 40 + 4 * 256 = 1064. A caller's buffer must hold all three parts in one block.
    const uint8_t* bits =
        reinterpret_cast<const uint8_t*>(picture) + picture->biSize + 4 * ColourCount(picture);
    SetStretchBltMode(dc, COLORONCOLOR);
    // A negative biHeight marks rows stored top-down, so the source height is taken without its
    // sign.
    StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, picture->biWidth,
                  std::abs(picture->biHeight), bits, info, DIB_RGB_COLORS, SRCCOPY);
    // Puts the earlier palette back so that ours is not left selected in the device context when
    // the destructor deletes it.
    if (old) SelectPalette(dc, old, FALSE);
}

void CKUVODialog::OnPaint() {
    CPaintDC paint(m_hWnd);
    const CString path = SelectedPath();
    int content = 0;
    // The call must succeed and also report content. This runs at each paint, which keeps the info
    // button in step with the selection even when the preview is off.
    const bool isContent = !path.IsEmpty() && kvoIsKUVO(path, &content) == KVO_OK && content;
    if (CWnd* info = GetDlgItem(IDC_INFO_BUTTON)) info->EnableWindow(isContent);
    showedThumbnail_ = false;
    if (isContent && IsDlgButtonChecked(IDC_PREVIEW_CHECK) &&
        kvoGetThumbnail(path, thumbnail_.data()) == KVO_OK) {
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(thumbnail_.data());
        // The cap keeps the loop within the 256 entries, whatever colour count the header gives.
        const int colours = std::min(ColourCount(h), 256);
        std::vector<PALETTEENTRY> entries(256);
        const auto* table = reinterpret_cast<const RGBQUAD*>(thumbnail_.data() + h->biSize);
        for (int i = 0; i < colours; ++i)
            entries[size_t(i)] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
        // The one palette is refilled for each thumbnail; entries beyond the picture's colours
        // become black, so none remain from the file shown before.
        SetPaletteEntries(thumbnailPalette_, 0, 256, entries.data());
        Draw(paint.m_hDC, h, thumbnailPalette_);
        showedThumbnail_ = true;
        return;
    }
    // Reached when there is no content file, the box is unchecked or the thumbnail could not be
    // read.
    if (noPreview_.size() >= sizeof(BITMAPINFOHEADER))
        Draw(paint.m_hDC, reinterpret_cast<const BITMAPINFOHEADER*>(noPreview_.data()), noPreviewPalette_);
}

void CKUVODialog::OnPreview() {
    // Painting comes later as a message, and OnPaint then reads the new state of the box. The
    // state is also stored for OnInitDialog to restore next time, where a missing entry counts as
    // checked.
    Invalidate(TRUE);
    AfxGetApp()->WriteProfileInt("Config", "Preview", IsDlgButtonChecked(IDC_PREVIEW_CHECK) ? 1 : 0);
}

void CKUVODialog::OnInfo() {
    kvoContentInfo info{};
    // If the file's information can't be read, no dialog opens.
    if (kvoGetKUVOInfo2(SelectedPath(), &info) != KVO_OK) return;
    CContentInfoDlg dialog(info, this);
    dialog.DoModal();
}

}  // namespace kuvo::standalone
