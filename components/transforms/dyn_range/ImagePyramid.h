#pragma once
// Sample planes with a border, and pyramids of them, for the exposure fusion.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kuvo {

// One plane with a border of b samples on every side: rows and columns from -b to size - 1 + b
// are addressable.
template <class T>
class ImageInfo {
public:
    // Allocates (height + 2b) x (width + 2b) samples when the layout changes and clears every
    // sample to 0; false when memory is missing.
    bool Create(int32_t width, int32_t height, int32_t border) {
        try {
            if (width != width_ || height != height_ || border != border_ || samples_.empty()) {
                std::vector<T>().swap(samples_);
                width_ = width, height_ = height, border_ = border;
                stride_ = ptrdiff_t(width) + 2 * border;
                samples_.assign(size_t(stride_) * (size_t(height) + 2 * size_t(border)), T(0));
            } else {
                std::fill(samples_.begin(), samples_.end(), T(0));
            }
            return true;
        } catch (const std::bad_alloc&) {
            std::vector<T>().swap(samples_);
            width_ = height_ = border_ = 0;
            return false;
        }
    }
    // Column 0 of row `row` (-border .. height - 1 + border).
    T* Row(int32_t row) { return samples_.data() + (ptrdiff_t(row) + border_) * stride_ + border_; }
    const T* Row(int32_t row) const {
        return samples_.data() + (ptrdiff_t(row) + border_) * stride_ + border_;
    }
    T& At(int32_t row, int32_t column) { return Row(row)[column]; }

    // Copies, in every inner row, the nearest inner sample into the outermost left and right
    // border columns, then whole rows into the outermost top and bottom border rows.
    void FillBorder(int32_t left, int32_t right, int32_t top, int32_t bottom) {
        for (int32_t y = 0; y < height_; ++y) {
            T* r = Row(y);
            for (int32_t x = 1; x <= left; ++x) r[-x] = r[0];
            for (int32_t x = 0; x < right; ++x) r[width_ + x] = r[width_ - 1];
        }
        FillRows(top, bottom, 0, height_ - 1);
    }
    // Copies row `first` into the `top` rows above it, row `last` into the `bottom` rows below,
    // each whole (border columns included); rows lying outside the plane are skipped.
    void FillRows(int32_t top, int32_t bottom, int32_t first, int32_t last) {
        const size_t n = size_t(stride_);
        for (int32_t y = first - top; y < first; ++y)
            if (y >= -border_) std::copy(Row(first) - border_, Row(first) - border_ + n, Row(y) - border_);
        for (int32_t y = last + 1; y <= last + bottom; ++y)
            if (y < height_ + border_) std::copy(Row(last) - border_, Row(last) - border_ + n, Row(y) - border_);
    }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Border() const { return border_; }

private:
    std::vector<T> samples_;
    int32_t width_ = 0, height_ = 0, border_ = 0;
    ptrdiff_t stride_ = 0;
};

// Level j has the size (width >> j) x (height >> j), at least 1 x 1, and the border 8.
template <class T>
class ImagePyramid {
public:
    static constexpr int32_t kBorder = 8;
    bool Create(int32_t width, int32_t height, int32_t levels) {
        try {
            levels_.resize(size_t(levels));
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int32_t j = 0; j < levels; ++j) {
            int32_t w = width >> j, h = height >> j;
            if (!levels_[size_t(j)].Create(w > 0 ? w : 1, h > 0 ? h : 1, kBorder)) return false;
        }
        return true;
    }
    ImageInfo<T>& operator[](int32_t j) { return levels_[size_t(j)]; }
    int32_t Count() const { return int32_t(levels_.size()); }

private:
    std::vector<ImageInfo<T>> levels_;
};

}  // namespace kuvo
