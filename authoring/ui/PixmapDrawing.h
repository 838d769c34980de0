#pragma once
// Drawing helpers of the authoring program's windows: Framework pixmaps put on a window's device
// context, fitted or centred, the program's bitmaps with the system's 3D colours, and pixmaps
// recoloured for the button faces of the system.
#include <windows.h>

#include <cstdint>

#include "basic/graphic/Geometry.h"
#include "basic/graphic/Pixmap.h"

namespace kuvo {

// A bitmap of the program's resources (the resource module) with its greys mapped to the system's 3D colours;
// null when the resource is missing. The caller deletes it.
HBITMAP LoadBitmapResource(uint32_t number);
HBITMAP LoadBitmapResource(const char* name);

// Draws the pixmap scaled by one factor in both directions so that it fits the rectangle, each
// side rounded to the nearest pixel (halves up), centred; rows that run top-down in memory are
// shown upright too. `drawn` is the rectangle drawn: all zero when nothing was (an empty pixmap
// or rectangle).
void DrawPixmapFitted(Rect& drawn, HDC dc, const Pixmap& pixmap, const Rect& rect);
// Draws the pixmap at its own size centred in the rectangle; nothing (and an all-zero `drawn`)
// when it is wider or taller than the rectangle, or empty.
void DrawPixmapCentred(Rect& drawn, HDC dc, const Pixmap& pixmap, const Rect& rect);

// In a 'BGRA' pixmap, the greys 128, 192 and 223 become the system's button shadow, button face
// and 3D light colours, in this order; other formats are left alone.
void ApplySystemColors(Pixmap& pixmap);
// Every pixel of a 32-bit pixmap whose blue, green and red bytes are the colour's becomes the
// 32-bit value (as the pixel's bytes in memory, low byte first).
void ReplaceColor(Pixmap& pixmap, const Color& colour, uint32_t value);
// Sets every pixel of a 32-bit pixmap to the value; the number of rows filled (0 for a pixmap
// without rows or of another depth).
int32_t FillPixmap(Pixmap& pixmap, uint32_t value);

}  // namespace kuvo
