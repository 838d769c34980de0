#pragma once
// The font description the system creates.
#include "basic/graphic/win/PDFont.h"

namespace kuvo {

class Font : public PDFont, public virtual Object {
public:
    // "Arial", 1 point, no style, black.
    Font() : PDFont("Arial", 1, 0, Color::Black) {}
    Font(const String& face, int32_t size, uint32_t style, const Color& colour = Color::Black)
        : PDFont(face, size, style, colour) {}
    Font(const Font& other) : Object(), PDFont() { *this = other; }
    Font& operator=(const Font& other) {
        SetSize(other.GetSize());
        SetFace(other.GetFace());
        SetStyle(other.GetStyle());
        SetColor(other.GetColor());
        return *this;
    }
};

}  // namespace kuvo
