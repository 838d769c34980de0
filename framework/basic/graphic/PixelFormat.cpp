/*
 * Translates between pixel format codes and bit depths. The two directions are not inverses,
 * because several codes share one depth and a depth leads back to a single code: kFormat5551 gives
 * 16, and 16 gives kFormatL565.
 */
#include "basic/graphic/PixelFormat.h"

namespace kuvo {

int32_t PixelFormatBits(PixelFormat format) {
    switch (format) {
        case kFormat1:
            return 1;
        case kFormat4:
            return 4;
        case kFormat8:
        // This code shares its depth with the indexed kFormat8, so a result of 8 alone does not
        // show that pixels are palette indices.
        case kFormatY211:
            return 8;
        case kFormatL555:
        case kFormatL565:
        case kFormat5551:
        case kFormat2vuy:
        case kFormatUYVY:
        case kFormatYVYU:
        case kFormatY411:
        case kFormatYuvs:
        case kFormatYuvu:
            return 16;
        case kFormat24BG:
            return 24;
        case kFormatBGRA:
        case kFormatARGB:
        case kFormatRGBA:
        case kFormatABGR:
            return 32;
        default:
            return 0;
    }
}

PixelFormat BitsToPixelFormat(int32_t bits) {
    switch (bits) {
        case 1:
            return kFormat1;
        case 4:
            return kFormat4;
        case 8:
            return kFormat8;
        case 16:
            return kFormatL565;
        case 24:
            return kFormat24BG;
        case 32:
            return kFormatBGRA;
        default:
            return kNoFormat;
    }
}

bool IsFormat32(PixelFormat format) {
    return format == kFormatBGRA || format == kFormatARGB || format == kFormatRGBA || format == kFormatABGR;
}

}  // namespace kuvo
