#!/usr/bin/env python3
"""Outside checks of the panorama movie the test program left in its layout folder.

ffprobe must list the VR, panorama and two image tracks (JPEG samples, time scale 3600,
duration 7200), ffmpeg must decode the six faces to the pixels the test wrote, and an atom dump
written here from the QuickTime file format (big-endian atoms and QT atom containers) must find
every atom of the panorama layout with the bytes it must hold.
"""
import json
import math
import os
import struct
import subprocess
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def atoms(data, start=0, end=None):
    """(type, body start, body end) of the atoms that fill data[start:end]."""
    end = len(data) if end is None else end
    out = []
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        assert header <= size <= end - at, "atom %r at %d overruns its parent" % (kind, at)
        out.append((kind.decode("latin-1"), at + header, at + size))
        at += size
    return out


def child(data, parent, kind):
    found = [a for a in atoms(data, parent[1], parent[2]) if a[0] == kind]
    return found[0] if found else None


def qt_atoms(data):
    """A QT atom container: {(type, id): (data, children)} below the 'sean' root."""
    assert data[:10] == b"\0" * 10, "container header"

    def read(at, end):
        nodes = {}
        while at < end:
            size, kind, ident, _, count, _ = struct.unpack(">I4sIHHI", data[at:at + 20])
            assert 20 <= size <= end - at, "QT atom %r overruns" % kind
            body = data[at + 20:at + size]
            key = (kind.decode("latin-1"), ident)
            assert key not in nodes, "duplicate %r" % (key,)
            nodes[key] = (None, read(at + 20, at + size)) if count else (body, {})
            if count:
                assert len(nodes[key][1]) == count, "child count of %r" % (key,)
            at += size
        return nodes

    size, kind, ident, _, count, _ = struct.unpack(">I4sIHHI", data[12:32])
    check(kind == b"sean" and ident == 1, "root atom 'sean' 1")
    root = read(32, 12 + size)
    check(len(root) == count, "root child count")
    return root


def samples(data, trak):
    """The bytes of each sample of a track, through its sample table."""
    stbl = child(data, child(data, child(data, trak, "mdia"), "minf"), "stbl")
    stsz = child(data, stbl, "stsz")
    fixed, count = struct.unpack(">II", data[stsz[1] + 4:stsz[1] + 12])
    sizes = [fixed] * count if fixed else list(struct.unpack(">%dI" % count, data[stsz[1] + 12:stsz[1] + 12 + 4 * count]))
    stco = child(data, stbl, "stco")
    n = struct.unpack(">I", data[stco[1] + 4:stco[1] + 8])[0]
    chunks = struct.unpack(">%dI" % n, data[stco[1] + 8:stco[1] + 8 + 4 * n])
    stsc = child(data, stbl, "stsc")
    m = struct.unpack(">I", data[stsc[1] + 4:stsc[1] + 8])[0]
    entries = [struct.unpack(">III", data[stsc[1] + 8 + 12 * i:stsc[1] + 20 + 12 * i]) for i in range(m)]
    out, s = [], 0
    for e, (first, per, _) in enumerate(entries):
        last = entries[e + 1][0] - 1 if e + 1 < len(entries) else n
        for c in range(first - 1, last):
            at = chunks[c]
            for _ in range(per):
                out.append(data[at:at + sizes[s]])
                at += sizes[s]
                s += 1
    return out


def descriptions(data, trak):
    stbl = child(data, child(data, child(data, trak, "mdia"), "minf"), "stbl")
    stsd = child(data, stbl, "stsd")
    count = struct.unpack(">I", data[stsd[1] + 4:stsd[1] + 8])[0]
    out, at = [], stsd[1] + 8
    for _ in range(count):
        size = struct.unpack(">I", data[at:at + 4])[0]
        out.append(data[at:at + size])
        at += size
    return out


def floats(b):
    return struct.unpack(">%df" % (len(b) // 4), b)


def near(a, b, eps=1e-4):
    return all(abs(x - y) <= eps for x, y in zip(a, b)) and len(a) == len(b)


def check_ffprobe(movie):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", movie],
                         check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    streams = info["streams"]
    check(len(streams) == 4, "ffprobe lists four tracks, not %d" % len(streams))
    if len(streams) != 4:
        return
    handlers = [s.get("tags", {}).get("handler_name", "") for s in streams]
    check(streams[0]["codec_type"] == "data" and streams[0]["codec_tag_string"] == "qtvr", "track 1 is the VR track")
    check(streams[1]["codec_type"] == "data" and "Panorama" in handlers[1], "track 2 is the panorama track")
    for s, size in ((streams[2], 120), (streams[3], None)):
        check(s["codec_type"] == "video" and s["codec_tag_string"] == "jpeg", "image track of 'jpeg' samples")
        check(int(s["nb_frames"]) == 6, "six faces in an image track")
        if size:
            check(s["width"] == size and s["height"] == size, "reduced track is 120 by 120")
    for s in streams:
        check(s["time_base"] == "1/3600", "time scale 3600 (%s)" % s["time_base"])
        check(int(s["duration_ts"]) == 7200, "duration 7200 (%s)" % s["duration_ts"])
    check(abs(float(info["format"]["duration"]) - 2.0) < 1e-6, "movie of two seconds")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    w, h = map(int, parts[1].split())
    return w, h, parts[3]


def check_ffmpeg(folder, movie, size):
    for track in (3, 2):
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-map", "0:%d" % track, "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
        side = size if track == 3 else 120
        frame = side * side * 3
        check(len(raw) == 6 * frame, "ffmpeg decodes six frames of track %d" % track)
        if track != 3:
            continue
        for f in range(6):
            w, h, pixels = read_ppm(os.path.join(folder, "face%d.ppm" % f))
            got = raw[f * frame:(f + 1) * frame]
            mse = sum((a - b) ** 2 for a, b in zip(got, pixels)) / len(pixels)
            psnr = 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)
            check(psnr > 35, "ffmpeg's face %d matches the test's (PSNR %.1f)" % (f, psnr))


def check_atoms(movie, expect):
    with open(movie, "rb") as f:
        data = f.read()
    top = atoms(data)
    kinds = [a[0] for a in top]
    check(kinds[:3] == ["ftyp", "moov", "mdat"], "movie resource before its data: %r" % kinds)
    moov = top[kinds.index("moov")]
    mvhd = child(data, moov, "mvhd")
    scale, duration = struct.unpack(">II", data[mvhd[1] + 12:mvhd[1] + 20])
    check((scale, duration) == (3600, 7200), "movie time scale 3600, duration 7200")
    traks = [a for a in atoms(data, moov[1], moov[2]) if a[0] == "trak"]
    check(len(traks) == 4, "four tracks")
    types = []
    for t in traks:
        hdlr = child(data, child(data, t, "mdia"), "hdlr")
        types.append(data[hdlr[1] + 8:hdlr[1] + 12].decode("latin-1"))
    check(types == ["qtvr", "pano", "vide", "vide"], "media types %r" % types)

    def tkhd(t):
        b = child(data, t, "tkhd")
        flags = struct.unpack(">I", data[b[1]:b[1] + 4])[0] & 0xFFFFFF
        ident = struct.unpack(">I", data[b[1] + 12:b[1] + 16])[0]
        volume = struct.unpack(">H", data[b[1] + 36:b[1] + 38])[0]
        w, h = struct.unpack(">II", data[b[2] - 8:b[2]])
        return flags, ident, volume, w >> 16, h >> 16

    heads = [tkhd(t) for t in traks]
    check(heads[0][2:] == (0x100, 480, 320) and heads[1][2:] == (0, 480, 320), "VR and panorama tracks 480 x 320")
    check(not heads[2][0] & 1 and not heads[3][0] & 1, "image tracks disabled")
    check(heads[2][3:] == (120, 120) and heads[3][3:] == (expect["faceSize"],) * 2, "image track sizes")

    def refs(t):
        tref = child(data, t, "tref")
        if not tref:
            return {}
        return {k: list(struct.unpack(">%dI" % ((e - s) // 4), data[s:e])) for k, s, e in atoms(data, tref[1], tref[2])}

    ids = [h[1] for h in heads]
    check(refs(traks[0]) == {"pano": [ids[1]]}, "VR track refers to the panorama track")
    check(refs(traks[1]) == {"imgt": [ids[3], ids[2]]}, "panorama track refers to the main, then the reduced track")
    udta = child(data, moov, "udta")
    ctyp = child(data, udta, "ctyp") if udta else None
    check(ctyp is not None and data[ctyp[1]:ctyp[2]] == b"qtvr", "user data 'ctyp' = \"qtvr\"")

    # The VR world in the VR track's sample description.
    (vr_desc,) = descriptions(data, traks[0])
    size, fmt = struct.unpack(">I4s", vr_desc[:8])
    check(fmt == b"qtvr" and size == len(vr_desc) and vr_desc[8:14] == b"\0" * 6, "'qtvr' description header")
    world = qt_atoms(vr_desc[16:])
    check(len(vr_desc) - 16 == 12 + struct.unpack(">I", vr_desc[28:32])[0], "description = 16 + world container")
    vrsc = world.get(("vrsc", 1), (b"", {}))[0]
    check(vrsc == struct.pack(">HHIIIII", 2, 0, 0, 1, 0, 0, 0), "'vrsc' bytes")
    imgp = world.get(("imgp", 1), (None, {}))[1]
    impn = [imgp.get(("impn", i), (b"", {}))[0] for i in (1, 2)]
    for body, mode, quality, direct in zip(impn, (2, 1), (512, 768), (1, 0)):
        check(body == struct.pack(">HHIIIII6III", 2, 0, mode, 7, 2, quality, direct, 0, 0, 0, 0, 0, 0, 0, 0),
              "'impn' mode %d" % mode)
    nloc = world.get(("vrnp", 1), (None, {}))[1].get(("vrni", 1), (None, {}))[1].get(("nloc", 1), (b"", {}))[0]
    check(nloc == struct.pack(">HH4sIIII", 2, 0, b"pano", 0, 0, 0, 0), "'nloc' bytes")

    # The node information: the VR track's sample.
    (node,) = samples(data, traks[0])
    check(qt_atoms(node).get(("ndhd", 1), (b"", {}))[0] == struct.pack(">HH4sIIIII", 2, 0, b"pano", 1, 0, 0, 0, 0),
          "'ndhd' bytes")

    # The panorama sample.
    # (The data reference index, bytes 14 and 15, is the movie's own: the movie services fill it in.)
    (pano_desc,) = descriptions(data, traks[1])
    check(pano_desc[:14] == struct.pack(">I", 16) + b"\0" * 10, "panorama description of 16 bytes")
    (pano,) = samples(data, traks[1])
    sample = qt_atoms(pano)
    cuvw = expect["cuvw"]
    face = expect["faceSize"]
    pdat = sample.get(("pdat", 1), (b"", {}))[0]
    check(len(pdat) == 84, "'pdat' is 84 bytes")
    if len(pdat) == 84:
        head = struct.unpack(">HHII", pdat[:12])
        check(head == (2, 0, 1, 0), "'pdat' version and track indexes %r" % (head,))
        limited = [cuvw[0], cuvw[1], max(cuvw[2], -45), min(cuvw[3], 45), cuvw[4], min(cuvw[5], 90)] + cuvw[6:]
        check(near(floats(pdat[12:48]), limited), "'pdat' view %r" % (floats(pdat[12:48]),))
        tail = struct.unpack(">IIHHIIHHI4sI", pdat[48:])
        check(tail == (4 * face, face, 4, 1, 0, 0, 4, 1, 1, b"cube", 0), "'pdat' image fields %r" % (tail,))
    tref = sample.get(("tref", 1), (b"", {}))[0]
    check(tref == b"imgt\x80\x00" + struct.pack(">I", 2), "'tref' names the reduced track")
    check(near(floats(sample.get(("cuvw", 1), (b"", {}))[0]), cuvw), "'cuvw' holds the unlimited view")
    h = math.sqrt(0.5)
    faces = [(1, 0, 0, 0), (h, 0, -h, 0), (0, 0, -1, 0), (-h, 0, -h, 0), (h, h, 0, 0), (h, -h, 0, 0)]
    cufa = floats(sample.get(("cufa", 1), (b"", {}))[0])
    check(len(cufa) == 48, "'cufa' of six records")
    for i, q in enumerate(faces):
        check(near(cufa[8 * i:8 * i + 8], q + (0, 0, 1, 0), 1e-6), "'cufa' face %d %r" % (i, cufa[8 * i:8 * i + 8]))

    # The image samples: JPEG at the exporter's quality, each lasting a sixth of the movie.
    for desc in descriptions(data, traks[3]):
        check(desc[4:8] == b"jpeg" and struct.unpack(">I", desc[28:32])[0] == expect["quality"],
              "main faces are 'jpeg' at quality %d" % expect["quality"])
    stbl = child(data, child(data, child(data, traks[3], "mdia"), "minf"), "stbl")
    stts = child(data, stbl, "stts")
    check(data[stts[1] + 4:stts[2]] == struct.pack(">III", 1, 6, 1200), "six samples of 1200")


def main():
    folder = sys.argv[1]
    movie = os.path.join(folder, "cube.mov")
    with open(os.path.join(folder, "expect.json")) as f:
        expect = json.load(f)
    check_ffprobe(movie)
    check_ffmpeg(folder, movie, expect["faceSize"])
    check_atoms(movie, expect)
    if failures:
        print("\n".join("FAIL: " + f for f in failures))
        return 1
    print("the panorama movie agrees with ffprobe, ffmpeg and the layout's byte tables")
    return 0


if __name__ == "__main__":
    sys.exit(main())
