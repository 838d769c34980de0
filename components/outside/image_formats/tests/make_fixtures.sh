#!/bin/sh
# Makes the image-format tests' input files with outside tools: photographs written by
# ImageMagick and cjpeg, the decodes of ImageMagick and djpeg to compare with, and damaged and
# hostile files derived from them.
#   make_fixtures.sh <folder>
set -eu
out=$1
rm -rf "$out"
mkdir -p "$out/bad"
cd "$out"

# The source pictures: 97 x 61 (odd sizes catch row-stride faults), smooth colour with fine
# detail and hard edges; an RGBA version with graded transparency.
python3 - <<'PY'
import math, random
random.seed(16)
w, h = 97, 61
rgb, rgba = bytearray(), bytearray()
for y in range(h):
    for x in range(w):
        r = int(128 + 100 * math.sin(x / 9.0) + random.randint(-20, 20))
        g = int(128 + 100 * math.cos(y / 7.0) + random.randint(-20, 20))
        b = 255 if (x // 12 + y // 12) % 2 else 30
        px = [max(0, min(255, v)) for v in (r, g, b)]
        rgb += bytes(px)
        rgba += bytes(px + [min(255, (x * 255) // (w - 1))])
open("photo.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
open("photo_alpha.pam", "wb").write(
    b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h) + rgba)
PY

# JPEG photographs and djpeg's decodes of them.
cjpeg -quality 85 -outfile baseline.jpg photo.ppm
cjpeg -quality 90 -progressive -outfile progressive.jpg photo.ppm
cjpeg -quality 90 -sample 1x1 -outfile full_chroma.jpg photo.ppm
cjpeg -quality 80 -grayscale -outfile gray.jpg photo.ppm
# A camera-style EXIF block saying "rotate 90 degrees clockwise to show" (orientation 6).
python3 - <<'PY'
import struct
data = open("baseline.jpg", "rb").read()
ifd = struct.pack(">H", 1) + struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack(">I", 0)
tiff = b"MM\0\x2a" + struct.pack(">I", 8) + ifd
app1 = b"Exif\0\0" + tiff
segment = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
# After the JFIF block, which readers expect first.
at = 2 + 2 + struct.unpack(">H", data[4:6])[0]
open("orientation6.jpg", "wb").write(data[:at] + segment + data[at:])
PY
for f in baseline progressive full_chroma gray orientation6; do djpeg -pnm -outfile "$f.jpg.pnm" "$f.jpg"; done
# A print file: CMYK inks, stored inverted as the common writers do; ImageMagick's colours.
convert photo.ppm -colorspace CMYK -quality 95 cmyk.jpg
convert cmyk.jpg -colorspace sRGB -depth 8 rgba:cmyk.jpg.rgba

# Lossless photographs and ImageMagick's decodes of them (RGBA bytes).
convert photo.ppm -type TrueColor BMP3:bmp24.bmp
convert photo.ppm -colors 200 -compress None -type Palette BMP3:bmp8.bmp
convert photo.ppm -colors 16 -compress RLE -type Palette BMP3:bmp8_rle.bmp
convert photo.ppm -compress None rgb.tif
convert photo.ppm -compress LZW lzw.tif
convert photo_alpha.pam PNG32:alpha.png
convert photo.ppm -colors 128 palette.gif
# Pixels of less than half opacity become the transparent colour.
convert photo_alpha.pam -colors 64 transparent.gif
# A small frame placed on a larger logical screen.
convert photo.ppm -colors 64 -crop 40x30+0+0 -repage 97x61+20+10 offset_frame.gif
for f in bmp24.bmp bmp8.bmp bmp8_rle.bmp rgb.tif lzw.tif alpha.png palette.gif transparent.gif; do
  convert "$f" -depth 8 "rgba:$f.rgba"
done
# The frame on its screen; what it does not cover is transparent black.
convert offset_frame.gif -background none -flatten -depth 8 rgba:offset_frame.gif.rgba

# Damaged and hostile files (the test's table says what each must give).
python3 - <<'PY'
import struct, zlib

def put(name, data):
    open("bad/" + name, "wb").write(data)

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

jpg = open("baseline.jpg", "rb").read()
png = open("alpha.png", "rb").read()
bmp = open("bmp24.bmp", "rb").read()
gif = open("palette.gif", "rb").read()
tif = open("rgb.tif", "rb").read()

# JPEG: size fields of the frame header (SOF0: marker, length, precision, height, width).
sof = jpg.index(b"\xff\xc0")
def sof_size(h, w):
    return jpg[:sof + 5] + struct.pack(">HH", h, w) + jpg[sof + 9:]
sos = jpg.index(b"\xff\xda")
put("truncated.jpg", jpg[: sos + (len(jpg) - sos) // 2])
# The coded data cut short by the end marker in its middle.
middle = sos + (len(jpg) - sos) // 2
put("marker_in_data.jpg", jpg[:middle] + b"\xff\xd9")
put("huge.jpg", sof_size(65500, 65500))
put("zero_width.jpg", sof_size(61, 0))
put("not_jpeg.jpg", png)
put("empty.jpg", b"")

# BMP: width at 18, height at 22, bits at 28.
put("truncated.bmp", bmp[: len(bmp) // 2])
put("huge.bmp", bmp[:18] + struct.pack("<ii", 60000, 60000) + bmp[26:200])
put("zero_width.bmp", bmp[:18] + struct.pack("<i", 0) + bmp[22:])
put("bad_bits.bmp", bmp[:28] + struct.pack("<H", 7) + bmp[30:])
put("not_bmp.bmp", b"XY" + bmp[2:])

# PNG: IHDR is the first chunk, at 8.
def ihdr(w, h):
    return png[:8] + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) + png[33:]
put("truncated.png", png[: len(png) // 2])
idat = png.index(b"IDAT")
put("bad_crc.png", png[: idat + 10] + bytes([png[idat + 10] ^ 0x55]) + png[idat + 11:])
put("huge.png", ihdr(60000, 60000))
put("zero_width.png", ihdr(0, 61))
put("tiny_data.png", png[:8] + chunk(b"IHDR", struct.pack(">IIBBBBB", 16000, 16000, 8, 6, 0, 0, 0))
    + chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + chunk(b"IEND", b""))
length = struct.unpack(">I", png[idat - 4:idat])[0]
put("bad_zlib.png", png[: idat - 4] + chunk(b"IDAT", bytes(range(256)) * (length // 256 + 1)) + png[idat + 4 + length + 4:])

# GIF: a 4 x 4 picture with a global table of 4 colours and the given LZW codes, all written with
# the first code size (the lists clear the table before it grows).
def gif_with(codes, minimum=2, width=4, height=4, screen=None):
    sw, sh = screen or (width, height)
    head = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x81, 0, 0) + bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255])
    acc, bits, size, out = 0, 0, minimum + 1, bytearray()
    for code in codes:
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 255)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 255)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([minimum]) + blocks + b"\0"
    return head + image + b"\x3b"
put("good_lzw.gif", gif_with([4, 1, 2] * 8 + [5]))     # sixteen literal codes: a valid picture
put("bad_lzw.gif", gif_with([4, 1, 7, 5]))              # code 7 names no table entry yet
put("short_lzw.gif", gif_with([4, 1, 2, 5]))            # two pixels of sixteen
put("code_size.gif", gif_with([4, 1, 5], minimum=12))
put("huge.gif", gif_with([4, 1, 5], width=65535, height=65535, screen=(65535, 65535)))
put("zero_screen.gif", gif_with([4, 1, 2] * 8 + [5], screen=(0, 0)))
put("truncated.gif", gif[: len(gif) // 2])

# TIFF (little-endian, as ImageMagick writes it): walk the first directory.
def fields(data):
    at = struct.unpack("<I", data[4:8])[0]
    n = struct.unpack("<H", data[at:at + 2])[0]
    return at, n, {struct.unpack("<H", data[at + 2 + 12 * i: at + 4 + 12 * i])[0]: at + 2 + 12 * i for i in range(n)}
at, n, entry = fields(tif)
def set_value(data, tag, value):
    e = entry[tag]
    typ = struct.unpack("<H", data[e + 2:e + 4])[0]
    packed = struct.pack("<H", value) + b"\0\0" if typ == 3 else struct.pack("<I", value)
    return data[:e + 8] + packed + data[e + 12:]
e = entry[273]
count = struct.unpack("<I", tif[e + 4:e + 8])[0]
if count == 1:
    offset_past = set_value(tif, 273, 0x7FFF0000)
else:
    where = struct.unpack("<I", tif[e + 8:e + 12])[0]
    offset_past = tif[:where] + struct.pack("<I", 0x7FFF0000) + tif[where + 4:]
put("strip_past_end.tif", offset_past)
put("truncated.tif", tif[: len(tif) * 2 // 3])
put("huge.tif", set_value(set_value(tif, 256, 65535), 257, 65535))
put("zero_width.tif", set_value(tif, 256, 0))
next_at = at + 2 + 12 * n
put("directory_loop.tif", tif[:next_at] + struct.pack("<I", at) + tif[next_at + 4:])
put("bigtiff.tif", tif[:2] + struct.pack("<H", 43) + tif[4:])
PY
echo "fixtures: $(ls | wc -l) files, $(ls bad | wc -l) damaged"
