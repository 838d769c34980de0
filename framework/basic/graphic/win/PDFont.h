#pragma once
// A font description: typeface, size in points, style flags and colour, read back from and
// turned into GDI fonts through the display's vertical resolution.
#include <windows.h>

#include "basic/graphic/Geometry.h"
#include "basic/simple/String.h"

namespace kuvo {

class PDFont : public virtual Object {
public:
    // Style flags.
    static constexpr uint32_t kNormal = 0x1;
    static constexpr uint32_t kBold = 0x2;
    static constexpr uint32_t kItalic = 0x4;
    static constexpr uint32_t kUnderline = 0x8;
    static constexpr uint32_t kStrikeOut = 0x10;
    // The longest face a GDI font keeps.
    static constexpr size_t kMaxFace = LF_FACESIZE - 1;

    PDFont() = default;
    PDFont(const String& face, int32_t size, uint32_t style, const Color& colour);
    ~PDFont() override = default;

    virtual const String& GetFace() const { return face_; }
    virtual void SetFace(const String& face) { face_ = face; }
    virtual int32_t GetSize() const { return size_; }
    virtual void SetSize(int32_t points) { size_ = points; }
    virtual uint32_t GetStyle() const { return style_; }
    virtual void SetStyle(uint32_t style) { style_ = style; }
    virtual const Color& GetColor() const { return colour_; }
    virtual void SetColor(const Color& colour) { colour_ = colour; }

    // Face, size (points from the character height, keeping its sign) and style of a GDI
    // font; the colour stays.
    void SetFromHandle(HFONT handle);
    // The GDI font of this description, owned by the caller; null for size 0 or an empty face
    // or when GDI refuses it.
    HFONT MakeHandle() const;
    // The LOGFONT MakeHandle asks GDI for (false when no font would be made).
    bool MakeLogFont(LOGFONTA* font) const;

protected:
    String face_;
    int32_t size_ = 0;
    uint32_t style_ = 0;
    Color colour_ = Color::Black;
};

}  // namespace kuvo
