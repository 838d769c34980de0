#pragma once
// The plug-in manager of the authoring program: the component manager with the product word
// "Panoforge", which finds the plug-in libraries in the program's folder and the folders below
// it, merges their class tables (the higher version wins, on equal versions the library found
// later) and creates plug-in objects through the winning factory. Libraries stay loaded, their
// files open for shared reading, until the manager's last reference goes; they are then freed in
// load order.
#include <vector>

#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/WorkspaceInterface.h"
#include "basic/simple/String.h"
#include "runtime/Managers.h"

namespace kuvo {

// How far below the program folder plug-in libraries are looked for.
constexpr int kPluginSearchDepth = 4;

// A new plug-in manager with one reference for the caller. It searches the folder of the
// program file and at most kPluginSearchDepth levels below it, skipping reparse points and the
// program's "temp" folder (scratch files); its "Kuvo Downloads" folder, where the updater unpacks
// the plug-ins it fetched, is searched like the others. The common-files component folder is not
// searched. The referral address is the component server's list; the default is the one the
// manager libraries use.
kvIComponentManager* CreatePluginManager(const String& referralAddress = String());

// The folder the plug-in manager of this program searches, with a trailing backslash.
String PluginFolder();

// A new plug-in object of the class, already handed the workspace, answering iid with one
// reference for the caller: the manager's CreateInstance (through kvIPlugin), SetWorkspace,
// then the query for iid (the creation reference is released). Results are passed on unchanged.
kvResult CreatePluginObject(kvIComponentManager* manager, const GUID& classId, const GUID& iid,
                            kvIWorkspace* workspace, void** out);

}  // namespace kuvo
