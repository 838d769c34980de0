/*
 * Fills a list view with the registered plug-ins and shows the about image of the selected one.
 * When the dialog opens, each description the workspace gives becomes a row whose lParam carries
 * the plug-in's interface pointer. The row owns that reference: the About button and a
 * double-click borrow it, and the destroy handler releases it. The image is shown by a function
 * installed through ShowImage, so the dialog needs no picture window of its own.
 */
#include "ui/AboutPluginsDlg.h"

#include <commctrl.h>

#include "core/Workspace.h"
#include "object/Unknown.h"
#include "runtime/FCWPixmap.h"

namespace kuvo {

String PluginLineText(const GUID& kind, const String& name, PrefixStyle style) {
    struct Prefix {
        const GUID* kind;
        const char* text;
    };
    const Prefix prefixes[] = {
        {&IID_kvIExporterPlugin, "Exporter - "},
        {&IID_kvIFilter, "Filter -  "},
        {&IID_kvIMetaData, "MetaData - "},
        {&IID_kvIPaintTool, "Paint Tool - "},
        {&IID_kvISceneType, "Scene Type - "},
        {&IID_kvIImageLoader, "Image Loader - "},
        {&IID_kvIImageMixer, style == PrefixStyle::kAboutList ? "Image Mixer - " : "Image Mixer -"},
        {&IID_kvIAutoStitcher, "Auto Stitcher - "},
        {&IID_kvIManualStitcher, "Manual Stitcher - "},
        {&IID_kvIWarp, "Warp - "},
    };
    String text;
    for (const Prefix& p : prefixes)
        if (IsEqualGUID(*p.kind, kind)) {
            text = p.text;
            break;
        }
    text += name;
    // The dots are cut after prefix and name are joined: a filter named "Blur..." gives "Filter -
    // Blur". One set of three is removed, and a shorter text is left alone.
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "...") == 0) text.resize(text.size() - 3);
    return text;
}

BEGIN_MESSAGE_MAP(CAboutPluginsDlg, CDialog)
ON_BN_CLICKED(CAboutPluginsDlg::kAboutId, OnAbout)
ON_NOTIFY(LVN_ITEMCHANGED, CAboutPluginsDlg::kListId, OnItemChanged)
ON_NOTIFY(NM_DBLCLK, CAboutPluginsDlg::kListId, OnDoubleClick)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAboutPluginsDlg::ImageShower& CAboutPluginsDlg::ShowImage() {
    // Built on the first call and empty until the program assigns it, so callers test it before
    // use.
    static ImageShower shower;
    return shower;
}

CAboutPluginsDlg::CAboutPluginsDlg(Workspace* workspace, CWnd* parent)
    : CDialog(kTemplate, parent), workspace_(workspace) {}

BOOL CAboutPluginsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    RECT client;
    ::GetClientRect(list, &client);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    // Two thirds of the list's client width less 9 pixels: a width of 300 gives 191.
    column.cx = client.right * 2 / 3 - 9;
    column.pszText = const_cast<char*>("Plugin");
    ::SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    const uint32_t count = workspace_ ? workspace_->GetPluginCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        PluginDescription description{};
        workspace_->GetPluginDescription(&description, i);
        const String text = PluginLineText(description.kind, description.name, PrefixStyle::kAboutList);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = int(i);
        item.pszText = const_cast<char*>(text.c_str());
        // The line holds the description's reference until the window goes.
        item.lParam = reinterpret_cast<LPARAM>(description.object);
        // A negative index means that no row was made. OnDestroy would then never meet this
        // pointer, so its reference is given back here.
        if (::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)) < 0 &&
            description.object)
            description.object->Release();
    }
    return TRUE;
}

void CAboutPluginsDlg::OnItemChanged(NMHDR*, LRESULT* result) {
    // Starting from -1 searches from the first row; the answer is -1 when nothing is selected,
    // which disables the button.
    const LRESULT selected = SendDlgItemMessage(kListId, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
    ::EnableWindow(::GetDlgItem(m_hWnd, kAboutId), selected >= 0);
    *result = 0;
}

void CAboutPluginsDlg::OnDoubleClick(NMHDR*, LRESULT* result) {
    OnAbout();
    *result = 0;
}

void CAboutPluginsDlg::OnAbout() {
    const LRESULT selected = SendDlgItemMessage(kListId, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
    if (selected < 0) return;
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = int(selected);
    SendDlgItemMessage(kListId, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // The pointer is borrowed from the row, without a reference of its own, and must not be
    // released here.
    auto* plugin = reinterpret_cast<kvIPlugin*>(item.lParam);
    if (!plugin) return;
    ComPtr<kvIImage> image;
    if (plugin->GetAboutImage(image.Put()) < 0 || !image) return;
    FCWPixmap pixmap(image.Get());
    image.Reset();
    // The function is tested first because calling an empty std::function throws.
    if (pixmap.GetWidth() > 0 && ShowImage()) ShowImage()(pixmap, "About Plug-in", m_hWnd);
}

void CAboutPluginsDlg::OnDestroy() {
    // WM_DESTROY reaches the dialog before its child windows are destroyed, so the list can still
    // be read here.
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    const int count = int(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        ::SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        if (auto* plugin = reinterpret_cast<kvIPlugin*>(item.lParam)) plugin->Release();
    }
    Default();
}

}  // namespace kuvo
