// The library entry of kvo_stitch_xform: one class, the stitch transform.
#include "KuvoStitchTransform.h"
#include "runtime/ObjectFactory.h"

namespace {

const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_KuvoStitchTransform, 1.202f, &kuvo::CreateComponent<kuvo::KuvoStitchTransform>},
};

}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
