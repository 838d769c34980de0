// The brightness transform library: one filter, 'brit', that scales red, green and blue.
#include "runtime/FilterTransform.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

// {7D79A7DA-04CA-4F0C-955B-2E51184BCFCA}
inline constexpr GUID CLSID_BrightnessTransform =
    KUVO_GUID(0x7D79A7DA, 0x04CA, 0x4F0C, 0x95, 0x5B, 0x2E, 0x51, 0x18, 0x4B, 0xCF, 0xCA);

class BrightnessTransform : public FilterTransform {
public:
    BrightnessTransform() { SetInfo("Kuvo Brightness Transform", FourCC("brit"), "1.0.0.0"); }

protected:
    kvResult ApplyFilter(Pixmap& pixmap) override {
        return ApplyBrightness(RowsOf(pixmap), Level(), ProgressOf(*this)) ? kOk : kNotCompleted;
    }
};

}  // namespace kuvo

namespace {
const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_BrightnessTransform, 1.002f, &kuvo::CreateComponent<kuvo::BrightnessTransform>},
};
}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
