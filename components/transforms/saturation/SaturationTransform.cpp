// The saturation transform library: one filter, 'satn', that scales the saturation.
#include "runtime/FilterTransform.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

// {F1EA3D61-CA7F-4177-8663-C9B1AC08D090}
inline constexpr GUID CLSID_SaturationTransform =
    KUVO_GUID(0xF1EA3D61, 0xCA7F, 0x4177, 0x86, 0x63, 0xC9, 0xB1, 0xAC, 0x08, 0xD0, 0x90);

class SaturationTransform : public FilterTransform {
public:
    SaturationTransform() { SetInfo("Kuvo Saturation Transform", FourCC("satn"), "1.0.0.0"); }

protected:
    kvResult ApplyFilter(Pixmap& pixmap) override {
        // The level and the progress hook both come from the base class, so this class keeps no
        // state of its own. A false return from ApplySaturation is handed to the caller as
        // kNotCompleted; the filter has no other result besides kOk.
        return ApplySaturation(RowsOf(pixmap), Level(), ProgressOf(*this)) ? kOk : kNotCompleted;
    }
};

}  // namespace kuvo

namespace {
const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_SaturationTransform, 1.002f, &kuvo::CreateComponent<kuvo::SaturationTransform>},
};
}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
