#pragma once
// The Remove String(s) dialog as the scene list's category commands use it: the names listed,
// and after OK the names the user removed, in the order removed.
#include <vector>

#include "basic/simple/String.h"

namespace kuvo {

class CWnd;

// False when the dialog was not ended with OK (removed is then empty).
bool RunRemoveStrings(const String& title, const std::vector<String>& names, std::vector<String>& removed,
                      CWnd* parent);

}  // namespace kuvo
