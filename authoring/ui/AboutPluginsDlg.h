#pragma once
// "About Plugins": every plug-in class the workspace registered, one line each, its kind's
// prefix before its name; About... shows the selected plug-in's own about image.
#include <windows.h>

#include <functional>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/graphic/Pixmap.h"
#include "basic/simple/String.h"
#include "mfc/Dialog.h"

namespace kuvo {

class Workspace;

// The line of a plug-in in the plug-in lists: its kind's prefix ("Filter -  " with two blanks;
// none for an unknown kind) and its name without a final "...". The Preferences page writes the
// mixer's prefix without the blank after its hyphen.
enum class PrefixStyle { kAboutList, kPreferencesList };
String PluginLineText(const GUID& kind, const String& name, PrefixStyle style);

class CAboutPluginsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 147;
    static constexpr int kListId = 1051;
    static constexpr int kAboutId = 1070;
    // How an about image is shown: modal over the owner until clicked. The program sets it to
    // its splash window; without it nothing is shown.
    using ImageShower = std::function<void(const Pixmap& image, const char* caption, HWND owner)>;
    static ImageShower& ShowImage();

    CAboutPluginsDlg(Workspace* workspace, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnAbout();
    void OnDestroy();

    void OnItemChanged(NMHDR*, LRESULT* result);
    void OnDoubleClick(NMHDR*, LRESULT* result);

private:
    Workspace* workspace_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
