// The colour picker library's one export.
#include "color_picker/ColorPickTool.h"

KUVO_PLUGIN_LIBRARY(kuvo::ColorPickTool, kuvo::CLSID_ColorPickTool, kuvo::kPluginClassVersion)
