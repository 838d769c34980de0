/*
 * Converts between a font description in points and GDI's LOGFONT, whose heights are in pixels at
 * the display's resolution.
 */
#include "basic/graphic/win/PDFont.h"

#include <cstring>

#include "basic/simple/Exception.h"

namespace kuvo {

PDFont::PDFont(const String& face, int32_t size, uint32_t style, const Color& colour)
    : face_(face), size_(size), style_(style), colour_(colour) {}

void PDFont::SetFromHandle(HFONT handle) {
    LOGFONTA lf;
    // If GetObjectA fills nothing in, the zeros give size 0 and an empty face, for which
    // MakeLogFont returns false.
    std::memset(&lf, 0, sizeof lf);
    GetObjectA(handle, sizeof lf, &lf);
    HDC screen = GetDC(nullptr);
    if (!screen) KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
    SetSize(MulDiv(72, lf.lfHeight, GetDeviceCaps(screen, LOGPIXELSY)));
    ReleaseDC(nullptr, screen);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    SetFace(lf.lfFaceName);
    uint32_t style = lf.lfItalic ? kItalic : 0;
    // Weight becomes one flag: 600 counts as bold and comes back from MakeLogFont as FW_BOLD, 500
    // counts as normal.
    style += lf.lfWeight > 550 ? kBold : kNormal;
    if (lf.lfUnderline) style += kUnderline;
    if (lf.lfStrikeOut) style += kStrikeOut;
    SetStyle(style);
}

bool PDFont::MakeLogFont(LOGFONTA* lf) const {
    const String& face = GetFace();
    int32_t size = GetSize();
    uint32_t style = GetStyle();
    if (size == 0 || face.empty()) return false;
    HDC screen = GetDC(nullptr);
    if (!screen) KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
    std::memset(lf, 0, sizeof *lf);
    // GDI takes a negative height as character height, a positive one as cell height. At 96 dots
    // per inch, 12 points give -16.
    lf->lfHeight = -MulDiv(size, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    lf->lfItalic = (style & kItalic) ? 1 : 0;
    lf->lfWeight = (style & kBold) ? FW_BOLD : FW_NORMAL;
    lf->lfUnderline = (style & kUnderline) ? 1 : 0;
    lf->lfStrikeOut = (style & kStrikeOut) ? 1 : 0;
    std::strncpy(lf->lfFaceName, face.c_str(), kMaxFace);
    // strncpy writes no terminator when the face fills all kMaxFace characters.
    lf->lfFaceName[kMaxFace] = 0;
    return true;
}

HFONT PDFont::MakeHandle() const {
    LOGFONTA lf;
    if (!MakeLogFont(&lf)) return nullptr;
    return CreateFontIndirectA(&lf);
}

}  // namespace kuvo
