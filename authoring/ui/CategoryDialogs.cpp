/*
 * Clears the removed names and returns false, showing no dialog.
 */
#include "ui/CategoryDialogs.h"

namespace kuvo {

bool RunRemoveStrings(const String&, const std::vector<String>&, std::vector<String>& removed, CWnd*) {
    removed.clear();
    return false;
}

}  // namespace kuvo
