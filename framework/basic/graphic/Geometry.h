#pragma once
// Positions, extents and colours of pixmaps, graphics contexts, windows and events. Coordinates
// are signed 32-bit pixels; x grows to the right, y downwards; right and bottom are exclusive.
#include <cstdint>

#include "object/Object.h"

namespace kuvo {

// Plain records with which the values travel in interface records.
struct PointRecord {
    int32_t x;
    int32_t y;
};
struct SizeRecord {
    int32_t width;
    int32_t height;
};
struct RectRecord {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
struct Vector2Record {
    float x;
    float y;
};
static_assert(sizeof(RectRecord) == 16 && sizeof(SizeRecord) == 8 && sizeof(PointRecord) == 8,
              "interface records are plain 32-bit fields");

class Point : public virtual Object {
public:
    Point() = default;
    Point(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    explicit Point(const PointRecord& r) : x(r.x), y(r.y) {}
    Point(const Point&) = default;
    Point& operator=(const Point&) = default;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point& o) const { return !(*this == o); }
    PointRecord ToPair() const { return {x, y}; }

    int32_t x = 0;
    int32_t y = 0;
};

class Size : public virtual Object {
public:
    Size() = default;
    Size(int32_t width_, int32_t height_) : width(width_), height(height_) {}
    explicit Size(const SizeRecord& r) : width(r.width), height(r.height) {}
    Size(const Size&) = default;
    Size& operator=(const Size&) = default;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
    SizeRecord ToPair() const { return {width, height}; }

    int32_t width = 0;
    int32_t height = 0;
};

class Rect : public virtual Object {
public:
    Rect() = default;
    Rect(int32_t left_, int32_t top_, int32_t right_, int32_t bottom_)
        : left(left_), top(top_), right(right_), bottom(bottom_) {}
    Rect(const Point& origin, const Size& size)
        : left(origin.x), top(origin.y), right(origin.x + size.width), bottom(origin.y + size.height) {}
    explicit Rect(const RectRecord& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
    Rect(const Rect&) = default;
    Rect& operator=(const Rect&) = default;

    bool Contains(const Point& p) const { return top <= p.y && p.y < bottom && left <= p.x && p.x < right; }
    // Only the all-zero rectangle is empty; a zero-width rectangle elsewhere is not.
    bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    int32_t GetWidth() const { return right - left; }
    int32_t GetHeight() const { return bottom - top; }
    Size GetSize() const { return Size(GetWidth(), GetHeight()); }
    Point GetOrigin() const { return Point(left, top); }
    void Offset(int32_t dx, int32_t dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Rect& o) const { return !(*this == o); }
    RectRecord ToRecord() const { return {left, top, right, bottom}; }

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Two 32-bit words, filled with floats by its users; stored and copied, never computed with.
class Vector2 : public virtual Object {
public:
    Vector2() = default;
    Vector2(float x_, float y_) : x(x_), y(y_) {}
    Vector2(const Vector2&) = default;
    Vector2& operator=(const Vector2&) = default;
    Vector2Record ToPair() const { return {x, y}; }

    float x = 0;
    float y = 0;
};

// Exactly the layout of the platform POINT and RECT, for arrays handed to Win32 calls.
struct PDPoint {
    PDPoint() = default;
    PDPoint(const Point& p) : x(p.x), y(p.y) {}
    operator Point() const { return Point(x, y); }
    int32_t x = 0;
    int32_t y = 0;
};
struct PDRect {
    PDRect() = default;
    PDRect(const Rect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
    operator Rect() const { return Rect(left, top, right, bottom); }
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
static_assert(sizeof(PDPoint) == 8 && sizeof(PDRect) == 16, "POINT and RECT layouts");

// A colour in the platform's COLORREF layout 0x00BBGGRR; there is no alpha.
class PDColor {
public:
    PDColor() = default;
    virtual ~PDColor() = default;
    virtual uint8_t GetRed() const { return uint8_t(value_); }
    virtual uint8_t GetGreen() const { return uint8_t(value_ >> 8); }
    virtual uint8_t GetBlue() const { return uint8_t(value_ >> 16); }
    virtual void Set(uint32_t red, uint32_t green, uint32_t blue) {
        value_ = ((blue & 0xFF) << 16) | ((green & 0xFF) << 8) | (red & 0xFF);
    }
    // A raw value as the platform returns it (a pixel read back); the top byte is dropped.
    void SetValue(uint32_t colorRef) { value_ = colorRef & 0x00FFFFFF; }
    uint32_t GetValue() const { return value_; }

protected:
    uint32_t value_ = 0;
};

class Color : public PDColor, public virtual Object {
public:
    Color() = default;
    Color(uint32_t red, uint32_t green, uint32_t blue) { Set(red, green, blue); }
    Color(const Color& o) : Object(), PDColor(o) {}
    Color& operator=(const Color& o) {
        value_ = o.value_;
        return *this;
    }
    bool operator==(const Color& o) const { return value_ == o.value_; }
    bool operator!=(const Color& o) const { return value_ != o.value_; }

    static const Color Black;
    static const Color White;
    static const Color Red;
    static const Color Green;
    static const Color Blue;
    static const Color Grey;
};

extern const Rect kZeroRect;
extern const Size kZeroSize;
extern const Point kZeroPoint;
extern const Vector2 kZeroVector2;

}  // namespace kuvo
