#include "ui/CategoryDialogs.h"

#include "ui/StringListDialogs.h"

namespace kuvo {

bool RunRemoveStrings(const String& title, const std::vector<String>& names, std::vector<String>& removed,
                      CWnd* parent) {
    removed.clear();
    CRemoveStringsDlg dialog(title, parent);
    for (const String& name : names) dialog.AddString(name);
    if (dialog.DoModal() != IDOK) return false;
    for (int i = 0; i < dialog.GetRemovedCount(); ++i) removed.push_back(dialog.GetRemovedString(i));
    return true;
}

}  // namespace kuvo
