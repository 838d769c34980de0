// The contrast transform library: one filter, 'cntr', that stretches the value about its mean.
#include "runtime/FilterTransform.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

// {A73490E7-CADD-482C-810A-3E34AB042BC8}
inline constexpr GUID CLSID_ContrastTransform =
    KUVO_GUID(0xA73490E7, 0xCADD, 0x482C, 0x81, 0x0A, 0x3E, 0x34, 0xAB, 0x04, 0x2B, 0xC8);

class ContrastTransform : public FilterTransform {
public:
    ContrastTransform() { SetInfo("Kuvo Contrast Transform", FourCC("cntr"), "1.0.0.0"); }

protected:
    kvResult ApplyFilter(Pixmap& pixmap) override {
        return ApplyContrast(RowsOf(pixmap), Level(), ProgressOf(*this)) ? kOk : kNotCompleted;
    }
};

}  // namespace kuvo

namespace {
const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_ContrastTransform, 1.002f, &kuvo::CreateComponent<kuvo::ContrastTransform>},
};
}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
