// The library entry of kvo_qtpano_io: its factory hands out the QuickTime panorama importer and
// exporter.
#include "QTPanoClasses.h"

namespace kuvo {
const ComponentClass kQTPanoClasses[2] = {
    {CLSID_QTPanoImporter, 1.102f, &CreateComponent<QTPanoImporter>},
    {CLSID_QTPanoExporter, 1.102f, &CreateComponent<QTPanoExporter>},
};
}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kQTPanoClasses)
