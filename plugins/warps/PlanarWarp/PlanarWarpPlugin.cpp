// The PlanarWarp library: one class.
#include "PlanarWarpPlugin.h"

KUVO_PLUGIN_LIBRARY(kuvo::PlanarWarpPlugin, kuvo::CLSID_PlanarWarpPlugin, kuvo::kPluginClassVersion)
