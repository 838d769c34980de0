// The sharpen transform library: one filter, 'shrp', that 3 x 3 sharpening of strength 1 to 5.
#include "runtime/FilterTransform.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

// {0B0E1F92-C1ED-4E72-9D24-10A9E0BE8C5D}
inline constexpr GUID CLSID_SharpenTransform =
    KUVO_GUID(0x0B0E1F92, 0xC1ED, 0x4E72, 0x9D, 0x24, 0x10, 0xA9, 0xE0, 0xBE, 0x8C, 0x5D);

class SharpenTransform : public FilterTransform {
public:
    SharpenTransform() { SetInfo("Kuvo Sharpen Transform", FourCC("shrp"), "1.0.0.0"); }

protected:
    kvResult ApplyFilter(Pixmap& pixmap) override {
        return ApplySharpen(RowsOf(pixmap), Level(), ProgressOf(*this)) ? kOk : kNotCompleted;
    }
};

}  // namespace kuvo

namespace {
const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_SharpenTransform, 1.002f, &kuvo::CreateComponent<kuvo::SharpenTransform>},
};
}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
