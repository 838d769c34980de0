#pragma once
// The dispatch on the pixel size that every renderer loop family uses: the loops are templates
// over the bytes per pixel, and this picks the instance for an image's pixel format code.
#include <type_traits>

namespace kuvo {

// Runs f with the pixel size as a compile-time constant (std::integral_constant<int, N>, N from 1
// to 4); 1 for any other size, else 0.
template <class F>
int ForPixelBytes(int bytes, F&& f) {
    switch (bytes) {
        case 1:
            f(std::integral_constant<int, 1>());
            return 0;
        case 2:
            f(std::integral_constant<int, 2>());
            return 0;
        case 3:
            f(std::integral_constant<int, 3>());
            return 0;
        case 4:
            f(std::integral_constant<int, 4>());
            return 0;
        default:
            return 1;
    }
}

}  // namespace kuvo
