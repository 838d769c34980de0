"""Writes the control's cursors, icons and toolbox bitmap (small line drawings) into a folder.

    make_pictures.py <folder>
"""
import struct
import sys


def mono_image(rows, hot=None):
    """A 32 x 32 monochrome icon image (header, two colours, XOR and AND masks) from 32 strings."""
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, 0, 0, 0, 2, 0)
    colours = struct.pack("<II", 0x000000, 0xFFFFFF)
    xor = b""
    mask = b""
    for row in reversed(rows):
        x = m = 0
        for i, c in enumerate(row.ljust(32)):
            bit = 1 << (31 - i)
            if c == "#":  # black
                pass
            elif c == "o":  # white
                x |= bit
            else:  # transparent
                m |= bit
        xor += struct.pack(">I", x)
        mask += struct.pack(">I", m)
    return header + colours + xor + mask


def write(path, image, kind, hot=(0, 0)):
    if kind == 1:
        entry = struct.pack("<BBBBHHII", 32, 32, 2, 0, 1, 1, len(image), 22)
    else:
        entry = struct.pack("<BBBBHHII", 32, 32, 2, 0, hot[0], hot[1], len(image), 22)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, kind, 1) + entry + image)


def shape(seed):
    rows = []
    for y in range(32):
        row = ""
        for x in range(32):
            if x < 16 and y < 16 and x <= y and y - x < 2 + seed % 3:
                row += "#"
            elif x < 16 and y < 16 and x <= y:
                row += "o" if (x + y + seed) % 5 else "#"
            else:
                row += " "
        rows.append(row)
    return rows


def main():
    folder = sys.argv[1]
    for cursor in range(267, 278):
        write(f"{folder}/cursor{cursor}.cur", mono_image(shape(cursor)), 2, (0, 0))
    for icon in (1, 102, 231):
        rows = ["".join("#" if (x - 16) ** 2 + (y - 16) ** 2 < (10 + icon % 5) ** 2 else " " for x in range(32))
                for y in range(32)]
        write(f"{folder}/icon{icon}.ico", mono_image(rows), 1)
    # The toolbox bitmap: 16 x 15, 4 bits, a grey square with a black frame.
    width, height = 16, 15
    stride = 8
    pixels = b""
    for y in range(height):
        row = bytearray()
        for x in range(0, width, 2):
            def px(xx):
                return 0 if xx in (0, width - 1) or y in (0, height - 1) else 7
            row.append(px(x) << 4 | px(x + 1))
        pixels += bytes(row)
    palette = b"".join(struct.pack("<BBBB", v, v, v, 0) for v in [0, 128, 0, 0, 0, 0, 0, 192] + [0] * 8)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 0, 0, 16, 0)
    offset = 14 + len(info) + len(palette)
    with open(f"{folder}/toolbox.bmp", "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + palette + pixels)
    assert stride == width // 2


main()
