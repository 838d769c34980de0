#pragma once
// A round brush tip of a diameter and a hardness, read by paint tools as a square table of
// weights (kvIBrush), with the small preview picture the Brushes palette shows for it.
#include <cstdint>
#include <memory>

#include "base/interfaces/BrushInterface.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/Geometry.h"

namespace kuvo {

class Brush : public kvIBrush, public virtual Unknown {
public:
    // The preview colour's bytes are blue, green, red, alpha. A preview size of 0 x 0 draws no
    // picture.
    Brush(const uint8_t previewColour[4], uint32_t diameter, uint32_t hardness, const Size& previewSize);
    ~Brush() override;
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetDiameter(uint32_t* diameter) override;
    kvResult STDMETHODCALLTYPE GetHardness(uint32_t* hardness) override;
    kvResult STDMETHODCALLTYPE GetTipValues(int32_t** values) override;
    kvResult STDMETHODCALLTYPE GetTipWeights(float** weights) override;

    uint32_t GetDiameter() const { return diameter_; }
    uint32_t GetHardness() const { return hardness_; }
    void SetDiameter(uint32_t diameter);
    void SetHardness(uint32_t hardness);
    void SetPreviewSize(const Size& size);
    // Owned by the brush; empty while the preview size is 0 x 0.
    const BufferPixmap& GetPreview() const { return preview_; }
    // The digit strip the preview writes large diameters with: ten 6 x 10 glyphs, 7 pixels
    // apart, 'BGRA'.
    const BufferPixmap& GetDigits();

    // False when the diameter is 0: the earlier tip stays.
    bool BuildTip();

private:
    void DrawPreview();

    uint8_t previewColour_[4];
    BufferPixmap digits_;
    std::unique_ptr<float[]> weights_;
    std::unique_ptr<int32_t[]> values_;
    uint32_t tipSize_ = 0;  // the diameter the arrays were built for
    uint32_t diameter_;
    uint32_t hardness_;
    Size previewSize_;
    BufferPixmap preview_;
};

}  // namespace kuvo
