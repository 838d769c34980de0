#!/usr/bin/env python3
"""Checks the files the exporter tests wrote with outside tools, as expect.txt lists them:
  image <FORMAT> <W>x<H> <file>   ImageMagick's identify reads the format and size
  quality <Q> <file>              identify estimates the JPEG quality as Q
  w3d <F> <file>                  a binary glTF 2.0 file read here (not with the writer's code):
                                  header, chunks, six quads and six JPEG textures that djpeg
                                  decodes at F x F
  w3dorder <F> <file>             the same, and texture i has the colour of cube face
                                  0, 3, 1, 2, 4, 5 of the test's face strip
  mov <F> <file>                  ffprobe reads the movie and finds F x F pictures
"""
import json
import os
import struct
import subprocess
import sys

folder, identify, djpeg = sys.argv[1], sys.argv[2], sys.argv[3]
ffprobe = sys.argv[4] if len(sys.argv) > 4 else ""
FACE_COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]
ORDER = [0, 3, 1, 2, 4, 5]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL", message)


def decode_ppm(data):
    """The pixels of a binary PPM (P6) as (width, height, bytes)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6", fields[0]
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + 3 * w * h]


def read_glb(path):
    data = open(path, "rb").read()
    magic, version, length = struct.unpack_from("<III", data, 0)
    assert magic == 0x46546C67, "not glTF"
    assert version == 2, version
    assert length == len(data), (length, len(data))
    json_length, json_type = struct.unpack_from("<II", data, 12)
    assert json_type == 0x4E4F534A and json_length % 4 == 0
    doc = json.loads(data[20:20 + json_length].decode("utf-8"))
    pos = 20 + json_length
    bin_length, bin_type = struct.unpack_from("<II", data, pos)
    assert bin_type == 0x004E4942 and pos + 8 + bin_length == len(data)
    return doc, data[pos + 8:pos + 8 + bin_length]


def check_w3d(path, face, order):
    doc, binary = read_glb(path)
    assert doc["asset"]["version"] == "2.0"
    assert doc["buffers"][0]["byteLength"] == len(binary)
    for view in doc["bufferViews"]:
        assert view["byteOffset"] + view["byteLength"] <= len(binary)
    # A vertex view that several accessors share states its stride.
    for v, view in enumerate(doc["bufferViews"]):
        users = [a for a in doc["accessors"] if a.get("bufferView") == v]
        if view.get("target") == 34962 and len(users) > 1:
            assert "byteStride" in view, "vertex view %d shared by %d accessors has no byteStride" % (v, len(users))
    primitives = doc["meshes"][0]["primitives"]
    assert len(primitives) == 6 and len(doc["images"]) == 6
    centre = []
    for i, primitive in enumerate(primitives):
        positions = doc["accessors"][primitive["attributes"]["POSITION"]]
        view = doc["bufferViews"][positions["bufferView"]]
        start = view["byteOffset"] + positions["byteOffset"]
        corners = [struct.unpack_from("<3f", binary, start + 12 * k) for k in range(4)]
        # Each quad lies on one face of the cube [-1, 1]^3 and faces the centre.
        fixed = [a for a in range(3) if len({round(c[a], 6) for c in corners}) == 1]
        assert len(fixed) == 1 and abs(corners[0][fixed[0]]) == 1.0, corners
        # Indices count the primitive's own vertices: each must be below its accessors' count.
        indices = doc["accessors"][primitive["indices"]]
        iview = doc["bufferViews"][indices["bufferView"]]
        tri = struct.unpack_from("<6H", binary, iview["byteOffset"] + indices["byteOffset"])
        counts = [doc["accessors"][a]["count"] for a in primitive["attributes"].values()]
        assert all(t < min(counts) for t in tri), "quad %d indices %s beyond %s vertices" % (i, tri, counts)
        a, b, c = (corners[t] for t in tri[:3])
        normal = [(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                  (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                  (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])]
        assert sum(n * p for n, p in zip(normal, a)) < 0, "quad %d faces outwards" % i
        material = doc["materials"][primitive["material"]]
        image = doc["images"][doc["textures"][material["pbrMetallicRoughness"]["baseColorTexture"]["index"]]["source"]]
        assert image["mimeType"] == "image/jpeg"
        iv = doc["bufferViews"][image["bufferView"]]
        jpeg = binary[iv["byteOffset"]:iv["byteOffset"] + iv["byteLength"]]
        ppm = subprocess.run([djpeg, "-ppm"], input=jpeg, capture_output=True, check=True).stdout
        w, h, pixels = decode_ppm(ppm)
        if (w, h) != (face, face):
            fail("%s texture %d is %dx%d, not %dx%d" % (path, i, w, h, face, face))
        mid = 3 * ((h // 2) * w + w // 2)
        centre.append(tuple(pixels[mid:mid + 3]))
    extras = doc["extras"]["kuvo"]
    assert extras["faceSize"] == face and 1 <= extras["quality"] <= 100
    assert isinstance(extras["attributes"], list)
    if order:
        for i, colour in enumerate(centre):
            want = FACE_COLOURS[ORDER[i]]
            if any(abs(a - b) > 24 for a, b in zip(colour, want)):
                fail("%s texture %d has colour %s, not face %d's %s" % (path, i, colour, ORDER[i], want))


for line in open(os.path.join(folder, "expect.txt")):
    parts = line.split()
    if not parts:
        continue
    path = os.path.join(folder, parts[-1])
    try:
        if parts[0] == "image":
            size = parts[2].split("x")
            out = subprocess.run([identify, "-format", "%m %w %h\n", path], capture_output=True, text=True,
                                 check=True).stdout.split()
            if not out[0].startswith(parts[1]) or out[1:3] != size:
                fail("%s: identify reads %s, expected %s %s" % (parts[-1], out[:3], parts[1], parts[2]))
        elif parts[0] == "quality":
            # ImageMagick's estimate of a JPEG file's quality from its quantisation tables.
            q = subprocess.run([identify, "-format", "%Q", path], capture_output=True, text=True, check=True).stdout
            if abs(int(q) - int(parts[1])) > 1:
                fail("%s: quality %s, expected %s" % (parts[-1], q, parts[1]))
        elif parts[0] in ("w3d", "w3dorder"):
            check_w3d(path, int(parts[1]), parts[0] == "w3dorder")
        elif parts[0] == "mov":
            if not ffprobe:
                print("skip", parts[-1], "(no ffprobe)")
                continue
            out = subprocess.run([ffprobe, "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                                  "json", path], capture_output=True, text=True, check=True).stdout
            streams = json.loads(out).get("streams", [])
            if not any(s.get("width") == int(parts[1]) and s.get("height") == int(parts[1]) for s in streams):
                fail("%s: no %s x %s pictures among %s" % (parts[-1], parts[1], parts[1], streams))
        print("ok", line.strip())
    except Exception as e:  # a damaged file is a failed check, with its reason
        fail("%s: %r" % (line.strip(), e))

sys.exit(1 if failures else 0)
