#pragma once
// The format-code byte of an image block: which block codec decodes it, with the key of which
// class, and the projection kind and field angle the content reports for it. The codec types and
// key classes are those of the native file format's block codecs (bubble/BlockCodecs.h): 1 plain
// DIB, 2 baseline JPEG, 3 progressive JPEG, 4 none (codes below 100 other than 1), 7 the DIB
// enciphered as a whole that the distributable exporter writes for lossless panoramas, 0 refused.
namespace kuvo::viewer {

struct FormatInfo {
    int codecType;
    int keyClass;
    int kind;   // 0, 1, 2 or 3
    int angle;  // degrees: 70, 93, 30 or 100
};

FormatInfo FormatCodeInfo(int code);
int CodecTypeOfFormat(int code);
int KeyClassOfFormat(int code);
// True for the codecs that fill a stored DIB (types 1 and 7) rather than decode a JPEG stream.
bool IsDibCodec(int codecType);

}  // namespace kuvo::viewer
