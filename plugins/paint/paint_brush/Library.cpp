// The paint brush library's one export.
#include "paint_brush/ColorBrushTool.h"

KUVO_PLUGIN_LIBRARY(kuvo::ColorBrushTool, kuvo::CLSID_ColorBrushTool, kuvo::kPluginClassVersion)
