// The levels filter library: one class, the levels filter.
#include "LevelsPlugin.h"

KUVO_PLUGIN_LIBRARY(kuvo::LevelsPlugin, kuvo::CLSID_LevelsPlugin, kuvo::kPluginClassVersion)
