// The rectangular selection library's one export.
#include "rect_select/RectangularSelectionTool.h"

KUVO_PLUGIN_LIBRARY(kuvo::RectangularSelectionTool, kuvo::CLSID_RectangularSelectionTool, 1.1f)
