/*
 * Looks up what a format code stands for without keeping any state: codec type and key class come
 * from the block codecs' own functions, while kind and angle are decided here.
 */
#include "engine/FormatCodes.h"

#include "bubble/BlockCodecs.h"

namespace kuvo::viewer {

int CodecTypeOfFormat(int code) { return CodecTypeOf(code); }

int KeyClassOfFormat(int code) { return KindOf(code); }

bool IsDibCodec(int codecType) { return codecType == kCodecDib || codecType == kCodecSealedDib; }

FormatInfo FormatCodeInfo(int code) {
    FormatInfo f{CodecTypeOfFormat(code), KeyClassOfFormat(code), 0, 70};
    // Kind and angle are chosen independently, and a code in neither list keeps 0 and 70. Code 124
    // gives kind 2 and 93 degrees, 144 gives kind 1 and 70, and 107 gives kind 0 and 93.
    if ((code >= 123 && code <= 130) || (code >= 145 && code <= 147)) {
        f.kind = 2;
    } else if ((code >= 131 && code <= 138) || code == 144) {
        f.kind = 1;
    } else if (code >= 141 && code <= 143) {
        f.kind = 3;
    }
    switch (code) {
        case 107:
        case 120:
        case 124:
        case 128:
        case 132:
        case 136:
        case 142:
        case 143:
        case 146:
        case 147:
            f.angle = 93;
            break;
        case 108:
        case 121:
        case 125:
        case 129:
        case 133:
        case 137:
            f.angle = 30;
            break;
        case 109:
        case 122:
        case 126:
        case 130:
        case 134:
        case 138:
            f.angle = 100;
            break;
        default:
            break;
    }
    return f;
}

}  // namespace kuvo::viewer
