// The clone stamp library's one export.
#include "clone_stamp/CloneStampTool.h"

KUVO_PLUGIN_LIBRARY(kuvo::CloneStampTool, kuvo::CLSID_CloneStampTool, kuvo::kPluginClassVersion)
