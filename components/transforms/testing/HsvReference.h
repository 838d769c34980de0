#pragma once
// An HSV conversion of the tests' own (double precision, the textbook sector formulas), against
// which the library's hexcone filters are checked.
#include <cmath>
#include <cstdint>

namespace kuvo::testing {

struct RefHsv {
    double h, s, v;  // each 0..1
};

inline RefHsv RefToHsv(int r, int g, int b) {
    const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    RefHsv o{0, 0, mx / 255.0};
    if (mx == 0 || mx == mn) return o;
    const double d = mx - mn;
    o.s = d / mx;
    double h;
    if (mx == r)
        h = std::fmod((g - b) / d + 6.0, 6.0);
    else if (mx == g)
        h = (b - r) / d + 2.0;
    else
        h = (r - g) / d + 4.0;
    o.h = h / 6.0;
    return o;
}

// Into bytes blue, green, red; each channel x 255 rounded and limited to 0..255.
inline void RefToBgr(RefHsv c, uint8_t* out) {
    double h = c.h - std::floor(c.h);
    double x = h * 6.0;
    int i = int(std::floor(x)) % 6;
    double f = x - std::floor(x);
    double v = c.v, p = v * (1 - c.s), q = v * (1 - c.s * f), t = v * (1 - c.s * (1 - f));
    double r, g, b;
    switch (i) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
    auto put = [](double u) {
        long n = std::lround(u * 255.0);
        return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
    };
    out[0] = put(b), out[1] = put(g), out[2] = put(r);
}

}  // namespace kuvo::testing
