// The blur transform library: one filter, 'blur', that 1 to 5 passes of the 3 x 3 mean.
#include "runtime/FilterTransform.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

// {1CA56BA0-B8F7-4317-B6BB-1FBFCD55736B}
inline constexpr GUID CLSID_BlurTransform =
    KUVO_GUID(0x1CA56BA0, 0xB8F7, 0x4317, 0xB6, 0xBB, 0x1F, 0xBF, 0xCD, 0x55, 0x73, 0x6B);

class BlurTransform : public FilterTransform {
public:
    BlurTransform() { SetInfo("Kuvo Blur Transform", FourCC("blur"), "1.0.0.0"); }

protected:
    kvResult ApplyFilter(Pixmap& pixmap) override {
        return ApplyBlur(RowsOf(pixmap), Level(), ProgressOf(*this)) ? kOk : kNotCompleted;
    }
};

}  // namespace kuvo

namespace {
const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_BlurTransform, 1.002f, &kuvo::CreateComponent<kuvo::BlurTransform>},
};
}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
