// The hue transform library: one filter, 'hue ', that turns the hue by the level in degrees.
#include "runtime/FilterTransform.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

// {296C3645-7A7B-454E-9751-209582B0692D}
inline constexpr GUID CLSID_HueTransform =
    KUVO_GUID(0x296C3645, 0x7A7B, 0x454E, 0x97, 0x51, 0x20, 0x95, 0x82, 0xB0, 0x69, 0x2D);

class HueTransform : public FilterTransform {
public:
    HueTransform() { SetInfo("Kuvo Hue Transform", FourCC("hue "), "1.0.0.0"); }

protected:
    kvResult ApplyFilter(Pixmap& pixmap) override {
        return ApplyHue(RowsOf(pixmap), Level(), ProgressOf(*this)) ? kOk : kNotCompleted;
    }
};

}  // namespace kuvo

namespace {
const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_HueTransform, 1.002f, &kuvo::CreateComponent<kuvo::HueTransform>},
};
}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
