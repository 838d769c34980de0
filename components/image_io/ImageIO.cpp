// The library entry of kvo_image_io: its factory lists the importers and exporters of the native
// panorama formats.
#include "plugin/NativeClasses.h"

KUVO_COMPONENT_LIBRARY(kuvo::kNativeClasses)
