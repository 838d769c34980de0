#pragma once
// The working picture of the stitcher: 32-bit pixels (blue, green, red, alpha bytes), rows from
// the top, owned in one block. The stitch transform copies the images it is given into these and
// copies the rendered sphere back out, so the solvers never hold a caller's pixels.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "parallel/KeptBlocks.h"

namespace kuvo {

struct StitchRect {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const StitchRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

namespace detail {
// Leaves the elements a vector grows by as they come (assign and copies still write theirs): a
// fresh block of pixels is touched first by the rows that draw it, on their threads. Large blocks
// are kept blocks (parallel/KeptBlocks.h): the next picture of the same size, in this stitch or
// the next, finds its pages in place.
template <class T>
struct UnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(kept::Take(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { kept::Give(p, n * sizeof(T)); }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
}  // namespace detail

class StitchImage {
public:
    StitchImage() = default;
    StitchImage(int width, int height, uint8_t fill = 0) { Create(width, height, fill); }

    // Throws std::bad_alloc when the pixels cannot be had.
    void Create(int width, int height, uint8_t fill = 0) {
        if (width < 0 || height < 0) width = height = 0;
        pixels_.assign(size_t(width) * size_t(height) * 4, fill);
        width_ = width;
        height_ = height;
    }
    // The size without the fill: the pixels are whatever the memory held, for a caller that
    // writes every one (throws std::bad_alloc as Create).
    void CreateUncleared(int width, int height) {
        if (width < 0 || height < 0) width = height = 0;
        const size_t bytes = size_t(width) * size_t(height) * 4;
        if (bytes != pixels_.size()) {
            pixels_.clear();
            pixels_.shrink_to_fit();
            pixels_.resize(bytes);
        }
        width_ = width;
        height_ = height;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return pixels_.empty(); }
    size_t RowBytes() const { return size_t(width_) * 4; }
    uint8_t* Row(int y) { return pixels_.data() + size_t(y) * RowBytes(); }
    const uint8_t* Row(int y) const { return pixels_.data() + size_t(y) * RowBytes(); }
    uint8_t* Pixel(int x, int y) { return Row(y) + size_t(x) * 4; }
    const uint8_t* Pixel(int x, int y) const { return Row(y) + size_t(x) * 4; }
    uint8_t* Bits() { return pixels_.data(); }
    const uint8_t* Bits() const { return pixels_.data(); }
    bool SameSize(const StitchImage& o) const { return width_ == o.width_ && height_ == o.height_; }
    void Fill(uint8_t value) { std::memset(pixels_.data(), value, pixels_.size()); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t, detail::UnclearedAllocator<uint8_t>> pixels_;
};

}  // namespace kuvo
