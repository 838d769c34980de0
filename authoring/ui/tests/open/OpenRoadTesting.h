#pragma once
// What the tests of the open road's windows share: one workspace over the real plug-ins of the
// program folder (the test program lives there), for the program's whole run; settings of the
// test's own; scratch files; and the dialogs of this thread found by their controls.
#include <windows.h>

#include <string>
#include <vector>

#include "core/Workspace.h"
#include "data/Settings.h"

namespace kuvo::testing {

// Initialised on first use, shut down when the program ends.
Workspace* TestWorkspace();

// Writes each named file (empty, or with the bytes given) into the folder.
void WriteFiles(const std::string& folder, const std::vector<std::string>& names,
                const std::string& bytes = "");

// The child window of the parent (at any depth) of the window class that holds a control of
// the id; null when there is none.
HWND FindChildWithControl(HWND parent, int id);

// The index of the category with the code in the workspace's order, -1 when none.
int CategoryIndex(uint32_t code);

}  // namespace kuvo::testing
