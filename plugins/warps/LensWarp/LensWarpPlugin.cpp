// The LensWarp library: one class.
#include "LensWarpPlugin.h"

KUVO_PLUGIN_LIBRARY(kuvo::LensWarpPlugin, kuvo::CLSID_LensWarpPlugin, kuvo::kPluginClassVersion)
