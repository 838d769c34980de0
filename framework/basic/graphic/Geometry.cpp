/*
 * Defines the shared colours and zero values; the zero objects get their contents from the default
 * member initialisers.
 */
#include "basic/graphic/Geometry.h"

namespace kuvo {

const Color Color::Black(0, 0, 0);
const Color Color::White(255, 255, 255);
const Color Color::Red(255, 0, 0);
const Color Color::Green(0, 255, 0);
const Color Color::Blue(0, 0, 255);
const Color Color::Grey(128, 128, 128);

const Rect kZeroRect;
const Size kZeroSize;
const Point kZeroPoint;
const Vector2 kZeroVector2;

}  // namespace kuvo
